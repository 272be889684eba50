/*
 * Covers what the engine reads out of its records for the service: checksum requests, object
 * requests, root probes and plain lookups. The tests put root and group records straight into the
 * store, then compare the filled message as text. A full request lists the roots with their sums;
 * a partial one adds groups and markers for the roots a response names. Probes go the other way:
 * they compare a given checksum with the stored root, and ask the StoreReader for dirty roots only
 * when the two differ.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/model/store_reader.h"
#include "tests/syncer/core/checksum/checksum_fixture.h"

namespace syncer::test_checksum {
namespace {

// Folder ids carry kind 14, "O".
constexpr char FOLDER_ID_[] = "fldAO000001";

// A store whose only dirty root is given, and which counts how often it is asked.
class DirtyRoots final : public StoreReader {
 public:
  // Apart from GetDirtyRootIds, the reader acts as an empty store, and db() gives null.
  bool Read(const leveldb::Slice&, google::protobuf::Message*, bool) const override {
    return false;
  }
  bool HasTempObject(const leveldb::Slice&) const override { return false; }
  void ReadType(proto::id::Type,
                const std::function<void(const leveldb::Slice&, const google::protobuf::Message&)>&)
      const override {}
  void LoadType(proto::id::Type, Payload*) const override {}
  void ReadAllObjects(const std::function<void(const Type&, const leveldb::Slice&,
                                               const google::protobuf::Message&)>&,
                      const std::string&) const override {}
  void ForEachDirtyId(const db::Snapshot*,
                      const std::function<void(const leveldb::Slice&)>&) const override {}
  void ForEachDirtyChunk(
      const db::Snapshot*,
      const std::function<void(const leveldb::Slice&, const leveldb::Slice&)>&) const override {}
  std::set<std::string> GetDirtyRootIds() const override {
    ++scans;
    return {OTHER_THREAD_ID_};
  }
  db::DB* db() const override { return nullptr; }

  // Mutable because GetDirtyRootIds is const in the interface.
  mutable int scans = 0;
};

// Stores records directly instead of through Update, so a test can hold combinations such as a
// hash without a sequence.
class RequestsTest : public ChecksumTest {
 protected:
  void PutRoot(const std::string& root_id, const std::string& text) {
    PutValue(ChecksumRootKey(root_id), test::Parse<ChecksumValue>(text));
  }
  // The kind is a plain int so that numbers outside proto::id::Type can be stored.
  void PutGroup(const std::string& root_id, int kind, const std::string& text) {
    PutValue(ChecksumGroupKey(root_id, kind), test::Parse<ChecksumValue>(text));
  }

  // The groups of the thread and of the folder, with every kind of marker.
  void PutGroups() {
    PutRoot(THREAD_ID_, "hash: 1");
    // The metadata index is 2 here and 0 for the folder. That 0 is set explicitly and has to be
    // sent as a set field.
    PutGroup(THREAD_ID_, proto::id::THREAD,
             "hash: 1 sequence: 3 load_object_marker_sequence: 7 load_object_metadata_index: 2 "
             "root_metadata { metadata_index: 2 }");
    // Neither a sequence nor a metadata index is stored; the partial request sends both as 0.
    PutGroup(THREAD_ID_, proto::id::MESSAGE, "hash: 2 checksum_marker_sequence: 9");
    // No markers are stored, so the data sent for this group must carry none.
    PutGroup(THREAD_ID_, proto::id::CELL_SECTION, "hash: 5 sequence: 4");
    PutGroup(THREAD_ID_, 999, "hash: 6");  // Of no kind this version knows.
    PutRoot(FOLDER_ID_, "hash: 4");
    PutGroup(FOLDER_ID_, proto::id::FOLDER,
             "hash: 4 sequence: 1 checksum_marker_sequence: 3 checksum_metadata_index: 0 "
             "root_metadata { metadata_index: 0 }");
  }
};

template <typename Expected>
std::string Normal(const std::string& text) {
  // Parsing and printing again gives the expected text the quoting, spacing and field order of the
  // real output, so it can be written with single quotes and over several lines. The order of
  // repeated entries still counts.
  return test::Parse<Expected>(text).ShortDebugString();
}

TEST_F(RequestsTest, EmptyStoreSendsNoRoots) {
  proto::api::ChecksumRequest request;
  checksum_->FillChecksumRequest(&request);
  // The settings go out even with no roots. A partial request sends the first two of them,
  // together with partial_request.
  EXPECT_EQ(request.ShortDebugString(),
            "use_modal_checksums: true use_recipe3_checksums: true "
            "fix_dirty_recipe3_compound: true");
  // Without records the sum is 0, the value that changes nothing under XOR.
  EXPECT_EQ(checksum_->ComputeCompoundChecksum(), 0u);
  EXPECT_EQ(checksum_->GetRootChecksum(THREAD_ID_), 0u);
}

TEST_F(RequestsTest, FullRequestLeavesOutGuestAndDestroyedRoots) {
  // One bit per root, so a sum shows which roots went into it.
  PutRoot(THREAD_ID_, "hash: 1");
  PutRoot(OTHER_THREAD_ID_, "hash: 2");
  PutRoot(FOLDER_ID_, "hash: 4");
  PutRoot("thrAA000003", "hash: 8 is_guest: true");
  PutRoot("thrAA000004", "hash: 16");
  PutRoot("thrAA000005", "hash: 32 deleted: true");
  // Takes never_matched off this thread; the other threads sent keep it.
  ASSERT_TRUE(checksum_->MarkRootIdChecksummed(THREAD_ID_));
  google::protobuf::RepeatedPtrField<std::string> destroyed;
  // The record of this root stays in the store, yet the root must be skipped.
  destroyed.Add("thrAA000004");
  checksum_->AddDestroyedRootIds(destroyed);

  proto::api::ChecksumRequest request;
  checksum_->FillChecksumRequest(&request);
  // Checked in EmptyStoreSendsNoRoots, and cleared here to leave the roots alone in the text.
  request.clear_use_modal_checksums();
  request.clear_use_recipe3_checksums();
  request.clear_fix_dirty_recipe3_compound();
  // Key order; only threads can be unmatched.
  EXPECT_EQ(request.ShortDebugString(),
            Normal<proto::api::ChecksumRequest>(
                "root_data { root_id: 'fldAO000001' checksum: 4 } "
                "root_data { root_id: 'thrAA000001' checksum: 1 } "
                "root_data { root_id: 'thrAA000002' checksum: 2 never_matched: true } "
                "root_data { root_id: 'thrAA000005' checksum: 32 never_matched: true }"));
  // The same roots as in the request, 39 in total: the guest's 8 and the destroyed root's 16 are
  // out, the deleted root's 32 is in.
  EXPECT_EQ(checksum_->ComputeCompoundChecksum(), 1u ^ 2u ^ 4u ^ 32u);
  // A guest root is left out of the request and the compound, but can still be looked up by id.
  EXPECT_EQ(checksum_->GetRootChecksum("thrAA000003"), 8u);
}

TEST_F(RequestsTest, PartialRequestSendsMarkersOnlyForTheKindsToLoad) {
  PutGroups();
  proto::api::SyncerResponse response;
  // Roots are sent in the order of the response, not in key order, and one without a record goes
  // out with checksum 0.
  response.add_root_ids_to_sync("thrAA000009");  // No record.
  response.add_root_ids_to_sync(THREAD_ID_);
  response.add_root_ids_to_sync(FOLDER_ID_);
  // THREAD is the only type to load. The thread's groups go out with their markers and its root
  // metadata; the folder's group goes out with hash and sequence alone, though it has a marker
  // stored.
  response.add_load_object_types(proto::id::THREAD);

  proto::api::ChecksumRequest request;
  checksum_->FillPartialChecksumRequest(&request, response);
  // The group of kind 999 is absent: it has no id_type to be sent as.
  EXPECT_EQ(request.ShortDebugString(),
            Normal<proto::api::ChecksumRequest>(
                "partial_request: true use_modal_checksums: true use_recipe3_checksums: true "
                "root_data { root_id: 'thrAA000009' checksum: 0 } "
                "root_data { root_id: 'thrAA000001' checksum: 1 "
                "  group_data { id_type: THREAD group_checksum: 1 max_sequence: 3 "
                "    load_object_marker_sequence: 7 load_object_metadata_index: 2 } "
                "  group_data { id_type: MESSAGE group_checksum: 2 max_sequence: 0 "
                "    checksum_marker_sequence: 9 checksum_metadata_index: 0 } "
                "  group_data { id_type: CELL_SECTION group_checksum: 5 max_sequence: 4 } "
                "  root_metadata { metadata_index: 2 } } "
                "root_data { root_id: 'fldAO000001' checksum: 4 "
                "  group_data { id_type: FOLDER group_checksum: 4 max_sequence: 1 } }"));
}

TEST_F(RequestsTest, ObjectRequestCarriesTheRootsGroupsWithMarkers) {
  PutGroups();
  proto::api::ObjectRequest request;
  checksum_->FillObjectRequest(FOLDER_ID_, &request);
  // No types to load are given here, and the folder's marker and root metadata, left out of the
  // partial request, are included.
  EXPECT_EQ(request.ShortDebugString(),
            Normal<proto::api::ObjectRequest>(
                "id: 'fldAO000001' group_data { id_type: FOLDER group_checksum: 4 max_sequence: 1 "
                "checksum_marker_sequence: 3 checksum_metadata_index: 0 } "
                "root_metadata { metadata_index: 0 }"));
}

TEST_F(RequestsTest, ProbesScanTheDirtyRootsOncePerPass) {
  PutRoot(THREAD_ID_, "hash: 1");
  PutRoot(OTHER_THREAD_ID_, "hash: 2");
  // The scans column is the running total. The third case is the first whose checksum differs from
  // a stored one, and takes the single scan; the cases after it look into the set that scan left.
  const struct {
    const char* root_id;
    std::uint64_t checksum;
    bool matches;
    const char* reason;
    int scans;
  } cases[] = {
      {THREAD_ID_, 1, true, "untouched", 0},
      {"thrAA000009", 1, false, "failed", 0},  // No record: no scan.
      {OTHER_THREAD_ID_, 7, false, "dirty", 1},
      {THREAD_ID_, 7, false, "untouched", 1},  // Differs, and is not dirty.
      {OTHER_THREAD_ID_, 8, false, "dirty", 1},
  };
  const DirtyRoots storage;
  // Starts null and outlives the loop's cases: the engine fills it at the first mismatch and uses
  // it again afterwards. A new pass needs a null pointer again, or it would go by the old set.
  std::unique_ptr<Checksum::DirtyRootIds> dirty;
  for (const auto& c : cases) {
    proto::api::RootProbe probe;
    probe.set_root_id(c.root_id);
    probe.set_checksum(c.checksum);
    // Preset, so that a reason the engine did not write can be told from one it did.
    std::string reason = "untouched";
    EXPECT_EQ(checksum_->CheckRootProbe(&storage, probe, &reason, &dirty), c.matches) << c.root_id;
    EXPECT_EQ(reason, c.reason) << c.root_id;
    EXPECT_EQ(storage.scans, c.scans) << c.root_id;
  }
}

TEST_F(RequestsTest, ObjectChecksumsLeaveOutCellsAndIdsWithoutRecords) {
  PutValue(ChecksumObjectKey(MESSAGE_1_ID_), test::Parse<ChecksumValue>("hash: 5"));
  // This cell has a record, so it is left out because of its id. MESSAGE_2_ID_ has no record and
  // must not appear with a 0.
  PutValue(ChecksumObjectKey("s:row;col"), test::Parse<ChecksumValue>("hash: 6"));
  // The entry already present is overwritten: 1 becomes 5.
  std::map<std::string, std::uint64_t> checksums = {{MESSAGE_1_ID_, 1}};
  checksum_->GetObjectChecksums({MESSAGE_1_ID_, "s:row;col", MESSAGE_2_ID_}, &checksums);
  EXPECT_EQ(checksums, (std::map<std::string, std::uint64_t>{{MESSAGE_1_ID_, 5}}));
}

}  // namespace
}  // namespace syncer::test_checksum
