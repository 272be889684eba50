/*
 * Checks how stored objects of one thread are gathered into a payload and how a payload is turned
 * into JSON. The first test stores objects in two threads, runs one collector over five classes
 * and inspects the payload's lists. The second fills a payload by hand, writes it and parses the
 * text back.
 */
#include "syncer/app/handlers/stored_objects.h"

#include <gmock/gmock.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

template <typename List>
std::vector<std::string> IdsOf(const List& list) {
  std::vector<std::string> ids;
  for (const auto& object : list) ids.push_back(object.id());
  return ids;
}

class StoredObjectsTest : public HandlersTest {
 protected:
  // Writes one object of the class with the id number and thread.
  template <typename T>
  void Add(proto::id::Type kind, int number, const std::string& thread_id) {
    T object;
    object.set_id(ServerId(kind, number));
    object.set_thread_id(thread_id);
    EXPECT_TRUE(Write(object));
  }

  const std::string thread_ = ServerId(proto::id::THREAD, 1);
  const std::string other_ = ServerId(proto::id::THREAD, 2);
};

TEST_F(StoredObjectsTest, AThreadsObjectsAreCollectedInIdOrder) {
  // Numbers are written as 3, 2, 1, so the expected order 1, 3 cannot come from the order of
  // writing. Message 2 belongs to the other thread and must drop out.
  Add<Message>(proto::id::MESSAGE, 3, thread_);
  Add<Message>(proto::id::MESSAGE, 2, other_);
  Add<Message>(proto::id::MESSAGE, 1, thread_);
  Add<ThreadMember>(proto::id::THREAD_MEMBER, 1, thread_);
  // This invitation and the section below exist just in the other thread, so both lists must stay
  // empty although their classes are visited.
  Add<InvitedThreadMember>(proto::id::INVITED_THREAD_MEMBER, 1, other_);
  Add<Document>(proto::id::DOCUMENT, 1, thread_);
  Add<Section>(proto::id::SECTION, 1, other_);

  proto::handlers::GetEditorDiagnosticReport_Request request;
  request.set_thread_id(thread_);
  Payload payload;
  // The collector fills the payload through the pointer, so all five passes add to the same
  // object.
  const CollectThreadObject collect(request, &payload);
  ForEachStoredObject<ThreadMember>(*db_.storage(), collect);
  ForEachStoredObject<InvitedThreadMember>(*db_.storage(), collect);
  ForEachStoredObject<Document>(*db_.storage(), collect);
  ForEachStoredObject<Message>(*db_.storage(), collect);
  ForEachStoredObject<Section>(*db_.storage(), collect);

  EXPECT_THAT(IdsOf(payload.messages()),
              ElementsAre(ServerId(proto::id::MESSAGE, 1), ServerId(proto::id::MESSAGE, 3)));
  EXPECT_THAT(IdsOf(payload.thread_members()), ElementsAre(ServerId(proto::id::THREAD_MEMBER, 1)));
  EXPECT_THAT(IdsOf(payload.documents()), ElementsAre(ServerId(proto::id::DOCUMENT, 1)));
  EXPECT_THAT(payload.invited_thread_members(), IsEmpty());
  EXPECT_THAT(payload.sections(), IsEmpty());
}

TEST_F(StoredObjectsTest, APayloadIsWrittenAsJsonWithBooleansAsDigits) {
  Payload payload;
  Thread* thread = payload.add_threads();
  thread->set_id(thread_);
  thread->set_deleted(true);
  std::ostringstream out;
  ASSERT_TRUE(WritePayloadJson(payload, out));

  const std::string json = out.str();
  EXPECT_EQ(json.find("true"), std::string::npos) << json;

  Payload read;
  google::protobuf::io::ArrayInputStream in(json.data(), static_cast<int>(json.size()));
  // Parsing the text back shows that the digit still reads as true, which the missing word alone
  // would not prove.
  ASSERT_TRUE(read.ParsePartialFromZeroCopyJsonStream(/*compact=*/true, &in)) << json;
  ASSERT_EQ(read.threads_size(), 1);
  EXPECT_EQ(read.threads(0).id(), thread_);
  EXPECT_TRUE(read.threads(0).deleted());
}

}  // namespace
}  // namespace syncer
