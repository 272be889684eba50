// A user's database in a temporary folder, with a clock that stands still and a network delegate
// that records what it is asked, for tests of the save cycle: the claim of local edits, and the
// merge of the service's answer. The objects are sections and cells of one spreadsheet document.

#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_save {

using testing_storage::RecordingNetworkDelegate;

inline constexpr char USER_ID_[] = "abcAE000001";
inline constexpr char THREAD_ID_[] = "thrAA000001";
inline constexpr char DOCUMENT_ID_[] = "docAB000001";
inline constexpr char COLUMN_ID_[] = "colAC000001";
inline constexpr int ALT_ = Section::kAltRtmlFieldNumber;

// The id of the cell of a row in the one column.
inline std::string CellId(const std::string& row_id) {
  return (row_id.starts_with("temp:") ? "temp:s:" : "s:") + row_id + ";" + COLUMN_ID_;
}

// A section of the document, or a cell of the column when `row_id` is given.
inline Section MakeSection(const std::string& id, std::int64_t sequence, const std::string& alt,
                           const std::string& author, const std::string& row_id = "") {
  Section section;
  section.set_id(id);
  section.set_sequence(sequence);
  section.set_alt_rtml(alt);
  section.set_author_id(author);
  section.set_part_checksum(0x1000 + sequence);
  if (row_id.empty()) {
    section.set_thread_id(THREAD_ID_);
    section.set_document_id(DOCUMENT_ID_);
    section.set_position_path("p" + id);
  } else {
    section.mutable_parents()->add_ids(row_id);
    section.mutable_parents()->add_ids(COLUMN_ID_);
  }
  return section;
}

inline std::vector<int> Numbers(const google::protobuf::RepeatedField<std::int32_t>& list) {
  return {list.begin(), list.end()};
}

class SaveTest : public testing::Test {
 protected:
  static constexpr char API_URL_[] = "https://api.tuvo.invalid";

  SaveTest() {
    EXPECT_TRUE(database_.Open(USER_ID_, folder_.path(), API_URL_, /*wipe_first=*/false,
                               /*create_if_missing=*/true, nullptr, nullptr));
    database_.SetNetworkDelegate(&delegate_);
  }

  Storage& storage() { return *database_.storage(); }

  void Write(const google::protobuf::Message& object) {
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(storage().Write(object, &changes));
  }

  // The chunk of one row with one cell in the column.
  void WriteCell(const std::string& row_id, const Section& cell,
                 const std::string& thread_id = THREAD_ID_,
                 const std::string& document_id = DOCUMENT_ID_) {
    CellChunk chunk;
    chunk.set_thread_id(thread_id);
    chunk.set_document_id(document_id);
    CellChunk::Row* row = chunk.add_rows();
    row->set_row_id(row_id);
    CellChunk::Cell* stored = row->add_cells();
    stored->set_col_id(COLUMN_ID_);
    *stored->mutable_cell_section() = cell;
    Changes changes(Changes::LOCAL);
    db::WriteBatch batch;
    const Storage::ScopedLock lock(&storage());
    ASSERT_TRUE(storage().WriteObjects({}, {&chunk}, &batch, &changes));
  }

  std::optional<Section> LoadSection(const std::string& id) { return storage().Load<Section>(id); }

  // The one cell of a row, as stored.
  std::optional<Section> LoadCell(const std::string& row_id,
                                  const std::string& thread_id = THREAD_ID_) {
    CellChunk chunk;
    if (!storage().ReadChunk(&chunk, false, thread_id, row_id) || chunk.rows().empty() ||
        chunk.rows(0).cells().empty()) {
      return std::nullopt;
    }
    return chunk.rows(0).cells(0).cell_section();
  }

  // Claims what is dirty, as the save loop does before a request.
  Payload Claim() {
    Payload request;
    std::string client_id;
    std::int64_t client_sequence = 0;
    Changes changes(Changes::LOCAL);
    storage().ClaimDirtyObjects(&request, &client_id, &client_sequence, &changes);
    return request;
  }

  bool Merge(const Payload& request, const Payload& response, Changes* changes) {
    return storage().SavePayloads(request, response, changes);
  }

  std::optional<std::string> Raw(const std::string& key) {
    std::string value;
    if (!database_.db()->Get({}, key, &value).ok()) return std::nullopt;
    return value;
  }
  void PutRaw(const std::string& key, const std::string& value) {
    ASSERT_TRUE(database_.db()->Put({}, key, value).ok());
  }

  test::ManualClock clock_;
  const test::TempFolder folder_;
  RecordingNetworkDelegate delegate_;
  Database database_;
};

}  // namespace syncer::testing_save
