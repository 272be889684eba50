/*
 * Checks how a payload is walked and filled by kind, which kinds are known, and how parcel
 * versions are ordered. The kind read from an id decides which repeated field an object belongs
 * to, and the walk goes through those fields in kind order whatever the order of adding. Walk
 * records each visit and checks that the callback's answer comes back as the result.
 */
#include "syncer/core/model/payload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "syncer/core/model/type.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::Pair;
using Visit = std::pair<std::string, int>;

std::vector<Visit> Walk(const Payload& payload, const std::string& stop_at = "") {
  std::vector<Visit> visits;
  const bool complete = ForEachPayloadObject(
      payload, [&](const std::string& id, const Type& handler, const google::protobuf::Message&) {
        // Recorded before the decision to stop, so the object that ends the walk is the last of
        // the visits. A stop_at id that is not in the payload would fail the expectation below,
        // because the walk would then complete.
        visits.emplace_back(id, handler.type());
        return stop_at.empty() || id != stop_at;
      });
  EXPECT_EQ(complete, stop_at.empty());
  return visits;
}

TEST(PayloadTest, WalkGoesKindByKindAndStopsWhenAsked) {
  EXPECT_THAT(Walk(Payload()), ElementsAre());

  Payload payload;
  // Added out of kind order on purpose: the folder object goes in first and still comes out last.
  // Within one kind the order of adding is kept.
  payload.add_folder_objects()->set_id("abcAQ000001");
  payload.add_messages()->set_id("abcAD000001");
  payload.add_messages()->set_id("abcAD000002");
  payload.add_threads()->set_id("abcAA000001");
  EXPECT_THAT(Walk(payload), ElementsAre(Pair("abcAA000001", proto::id::THREAD),
                                         Pair("abcAD000001", proto::id::MESSAGE),
                                         Pair("abcAD000002", proto::id::MESSAGE),
                                         Pair("abcAQ000001", proto::id::FOLDER_OBJECT)));

  // The section is added last but is visited right after the thread, and stopping there leaves the
  // messages and the folder object unvisited.
  payload.add_sections()->set_id("abcAC000001");
  EXPECT_THAT(Walk(payload, "abcAC000001"), ElementsAre(Pair("abcAA000001", proto::id::THREAD),
                                                        Pair("abcAC000001", proto::id::SECTION)));
}

TEST(PayloadTest, ObjectsAreAddedOnlyForKindsWithAField) {
  Payload payload;
  google::protobuf::Message* thread = AddPayloadObject(&payload, "abcAA000001");
  ASSERT_EQ(payload.threads_size(), 1);
  // The returned pointer is the element inside the payload, so the caller fills it in place and
  // the payload keeps ownership.
  EXPECT_EQ(thread, &payload.threads(0));
  google::protobuf::Message* record = AddPayloadObject(&payload, "sr:AD000001");
  ASSERT_EQ(payload.orbisphere_records_size(), 1);
  EXPECT_EQ(record, &payload.orbisphere_records(0));

  // For these ids nothing is added, as the final count of two shows.
  for (const char* id :
       {"s:r;c", "abcAM000001" /* a session */, "abcAf000001" /* a folder's workgroup */,
        "abcA9000001" /* 61, no kind */, ""}) {
    EXPECT_EQ(AddPayloadObject(&payload, id), nullptr) << id;
  }
  EXPECT_EQ(Walk(payload).size(), 2u);
}

TEST(PayloadTest, EveryValidKindIsVisitedOnceInOrder) {
  std::vector<int> kinds;
  ForEachKnownType([&](const Type& handler) { kinds.push_back(handler.type()); });
  // A newly registered kind changes this count, and one numbered beyond the current ends changes
  // the first or last kind too.
  ASSERT_EQ(kinds.size(), 46u);
  EXPECT_EQ(kinds.front(), proto::id::THREAD);
  EXPECT_EQ(kinds.back(), proto::id::ORBISPHERE_RECORD);
  EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));
}

// A shorter version is less, so decimal numbers compare by value without being parsed: "9" has one
// byte and "10" has two. At equal length the bytes decide, and 0xff must rank above 'a', which a
// signed char would turn around.
TEST(PayloadTest, ParcelVersionsCompareByLengthThenBytes) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"9", "10", true}, {"10", "11", true}, {"10", "10", false}, {"11", "10", false},
      {"", "1", true},   {"1", "", false},   {"a", "\xff", true},  // Bytes compare unsigned.
  };
  const std::unique_ptr<ParcelType> policy = ParcelType::Get(Parcel_Type_THUMBNAIL);
  ASSERT_NE(policy, nullptr);
  for (const auto& c : cases) EXPECT_EQ(policy->VersionLess(c.a, c.b), c.less) << c.a << " " << c.b;

  EXPECT_NE(ParcelType::Get(Parcel_Type_ELEMENT_RESOURCE_MANIFEST), nullptr);
  EXPECT_NE(ParcelType::Get(Parcel_Type_ORBISPHERE_RECORD_DESCRIBE), nullptr);
  EXPECT_EQ(ParcelType::Get(static_cast<Parcel_Type>(1)), nullptr);
  EXPECT_EQ(ParcelType::Get(static_cast<Parcel_Type>(3)), nullptr);
}

}  // namespace
}  // namespace syncer
