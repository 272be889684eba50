#include <gtest/gtest.h>

#include <string>

#include "proto/api.pb.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/core/checksum/checksum_fixture.h"

namespace syncer::test_checksum {
namespace {

using test::Parse;

class GroupMarkersTest : public ChecksumTest {
 protected:
  std::string Group(proto::id::Type kind) { return Text(ChecksumGroupKey(THREAD_ID_, kind)); }

  void PutGroup(proto::id::Type kind, const std::string& text) {
    PutValue(ChecksumGroupKey(THREAD_ID_, kind), Parse<ChecksumValue>(text));
  }

  bool Report(const std::string& text) {
    return checksum_->UpdateGroupMarkers(Parse<proto::api::RootData>(text), nullptr);
  }
};

TEST_F(GroupMarkersTest, MarkerTakesTheIndexOfEqualMetadataAndRewritesOnlyItsGroup) {
  // Fields out of their usual order, so that a rewrite would show.
  const std::string thread_group =
      Parse<ChecksumValue>("root_metadata { modality: 4 metadata_index: 0 }").SerializeAsString() +
      Parse<ChecksumValue>("hash: 9 load_object_marker_sequence: 3").SerializeAsString();
  ASSERT_TRUE(db_->Put({}, ChecksumGroupKey(THREAD_ID_, proto::id::THREAD), thread_group).ok());
  PutGroup(proto::id::MESSAGE, "hash: 6 sequence: 2");

  EXPECT_TRUE(Report(R"(
      root_id: "thrAA000001" root_metadata { modality: 4 }
      group_data { id_type: MESSAGE load_object_marker_sequence: 11 }
  )"));
  EXPECT_EQ(Group(proto::id::MESSAGE), "hash: 6 sequence: 2 load_object_marker_sequence: 11");
  EXPECT_EQ(Get(ChecksumGroupKey(THREAD_ID_, proto::id::THREAD)), thread_group);

  // Metadata sent with an index is never equal to a stored entry: it gets the first free index.
  EXPECT_TRUE(Report(R"(
      root_id: "thrAA000001" root_metadata { modality: 4 metadata_index: 0 }
      group_data { id_type: MESSAGE load_object_marker_sequence: 12 }
  )"));
  EXPECT_EQ(Group(proto::id::THREAD),
            "hash: 9 load_object_marker_sequence: 3 root_metadata { modality: 4 metadata_index: 0 "
            "} root_metadata { modality: 4 metadata_index: 1 }");
  EXPECT_EQ(Group(proto::id::MESSAGE),
            "hash: 6 sequence: 2 load_object_marker_sequence: 12 load_object_metadata_index: 1");
}

TEST_F(GroupMarkersTest, MetadataThatNoMarkerRefersToIsDropped) {
  PutGroup(proto::id::THREAD, R"(
      hash: 9 root_metadata { modality: 1 metadata_index: 0 }
      root_metadata { modality: 2 metadata_index: 2 }
  )");
  PutGroup(proto::id::MESSAGE, "hash: 6 load_object_marker_sequence: 5");
  PutGroup(proto::id::SECTION, "hash: 5 checksum_marker_sequence: 7 checksum_metadata_index: 2");

  // New metadata takes the free index 1; the message group leaves 0, its last reference.
  EXPECT_TRUE(Report(R"(
      root_id: "thrAA000001" root_metadata { modality: 3 }
      group_data { id_type: MESSAGE load_object_marker_sequence: 6 }
  )"));
  EXPECT_EQ(Group(proto::id::THREAD),
            "hash: 9 root_metadata { modality: 2 metadata_index: 2 } "
            "root_metadata { modality: 3 metadata_index: 1 }");
  EXPECT_EQ(Group(proto::id::MESSAGE),
            "hash: 6 load_object_marker_sequence: 6 load_object_metadata_index: 1");

  // Likewise for a checksum marker, which the sections' group holds.
  EXPECT_TRUE(Report(R"(
      root_id: "thrAA000001" root_metadata { modality: 3 }
      group_data { id_type: SECTION checksum_marker_sequence: 8 }
  )"));
  EXPECT_EQ(Group(proto::id::THREAD), "hash: 9 root_metadata { modality: 3 metadata_index: 1 }");
  EXPECT_EQ(Group(proto::id::SECTION),
            "hash: 5 checksum_marker_sequence: 8 checksum_metadata_index: 1");
}

TEST_F(GroupMarkersTest, CellGroupKeepsItsHash) {
  PutGroup(proto::id::CELL_SECTION, "hash: 6 sequence: 6");
  EXPECT_TRUE(Report(R"(
      root_id: "thrAA000001" root_metadata { modality: 3 }
      group_data { id_type: CELL_SECTION checksum_marker_sequence: 4 }
  )"));
  EXPECT_EQ(Group(proto::id::CELL_SECTION),
            "hash: 6 sequence: 6 checksum_marker_sequence: 4 checksum_metadata_index: 0");
  EXPECT_EQ(Group(proto::id::THREAD), "root_metadata { modality: 3 metadata_index: 0 }");
}

TEST_F(GroupMarkersTest, ReportsThatCannotBeStoredChangeNothing) {
  PutValue(ChecksumGroupKey(THREAD_ID_, 99), Parse<ChecksumValue>("hash: 1"));  // no kind
  const struct {
    const char* text;
    bool result;
    std::size_t errors;
  } cases[] = {
      {R"(root_id: "thrAA000001" root_metadata { modality: 3 })", true, 0},
      {R"(root_id: "thrAA000001"
          group_data { id_type: MESSAGE load_object_marker_sequence: 6 })",
       true, 0},
      {R"(root_id: "thrAA000001" root_metadata { modality: 3 }
          group_data { id_type: MESSAGE load_object_marker_sequence: 6 }
          group_data { id_type: SECTION checksum_marker_sequence: 6 })",
       false, 1},
      {R"(root_id: "" root_metadata { modality: 3 }
          group_data { id_type: MESSAGE load_object_marker_sequence: 6 })",
       false, 1},
  };
  for (const auto& c : cases) {
    const test::LogCapture log;
    EXPECT_EQ(Report(c.text), c.result) << c.text;
    EXPECT_EQ(log.Errors().size(), c.errors) << c.text;
    for (const proto::id::Type kind : {proto::id::THREAD, proto::id::MESSAGE, proto::id::SECTION}) {
      EXPECT_EQ(Group(kind), "absent") << c.text;
    }
  }
  EXPECT_EQ(Text(ChecksumGroupKey(THREAD_ID_, 99)), "hash: 1");
}

}  // namespace
}  // namespace syncer::test_checksum
