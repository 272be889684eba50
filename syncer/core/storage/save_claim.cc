// The claim of local edits for a save request, and its withdrawal when the request fails.
//
// A claim copies every object and cell that carries a "dirty/" or "dchunk/" marker into the
// request and moves its `dirty` numbers to `pending`, so that edits made while the request is in
// flight stay apart from those it carries. Markers stay until the merge of the response clears
// them. Each request is named by this store's client id and a client sequence that only grows,
// across restarts too: a ceiling about five minutes ahead is stored before any sequence reaches
// it, and after a start the first sequence is raised above the stored ceiling.

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/decimal.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/payload.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

constexpr char CLIENT_ID_PREFERENCE_[] = "client_id";
constexpr char MAX_CLIENT_SEQUENCE_PREFERENCE_[] = "max_client_sequence";
// How far ahead of the sequence handed out the stored ceiling lies: five minutes ...
constexpr double CEILING_LEAD_USEC_ = 300'000'000;
// ... rounded down to a whole second.
constexpr std::int64_t CEILING_GRAIN_USEC_ = 1'000'000;

std::string View(const leveldb::Slice& slice) { return slice.ToString(); }

// Calls back with each "dchunk/" marker's key and the thread and row ids that it names.
void ForEachChunkMarker(
    db::DB& db, const db::Snapshot* snapshot,
    const std::function<void(const leveldb::Slice& key, const std::string& thread_id,
                             const std::string& row_id)>& callback) {
  db::PrefixScan::Settings settings;
  settings.snapshot = snapshot;
  for (db::PrefixScan scan(db, "dchunk/", settings); scan.Valid(); scan.Next()) {
    const auto [thread_id, row_id] = SplitChunkRest(scan.rest());
    callback(scan.key(), View(thread_id), View(row_id));
  }
}

// The ceiling to store for a sequence about to be handed out: in double precision, as it always
// was, and kept within range, since a damaged stored ceiling can bring the sequence near the top.
std::int64_t CeilingAbove(std::int64_t sequence) {
  const double ahead = static_cast<double>(sequence) + CEILING_LEAD_USEC_;
  const std::int64_t truncated =
      ahead >= 0x1p63 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ahead);
  return truncated / CEILING_GRAIN_USEC_ * CEILING_GRAIN_USEC_;
}

}  // namespace

bool Storage::ClaimDirtyObjects(Payload* payload, std::string* client_id,
                                std::int64_t* client_sequence, Changes* changes) {
  CHECK(client_id && client_sequence);
  const ScopedLock lock(this);
  db::WriteBatch batch;
  // A marker goes only when its object is not stored: a read that fails refuses the claim.
  const WriteState state(this, &batch);
  std::unique_ptr<db::Snapshot> snapshot = db_->NewSnapshot();
  bool met_marker = false;
  bool claimed = false;

  ForEachDirtyId(snapshot.get(), [&](const leveldb::Slice& key_id) {
    met_marker = true;
    const std::string id = View(key_id);
    const std::unique_ptr<Message> stored = Type::Get(id)->New();
    Message* sent = stored && Read(id, stored.get(), /*follow_temp_ids=*/false)
                        ? AddPayloadObject(payload, id)
                        : nullptr;
    if (!sent) {
      // A read that failed says nothing of that: the claim is refused, and the marker kept.
      if (ReadFailed()) return;
      LOG(ERROR) << "ERROR Dirty ID " << id << " no longer in database";
      batch.Delete(DirtyKey(id));
      return;
    }
    claimed = true;
    // The request carries the marks as they were; the store keeps them as claimed.
    sent->CopyFrom(*stored);
    ClearLocalOnlyFields(sent);
    MoveDirtyToPending(stored.get());
    UpdateDirtyObject(id, *stored, &batch);
  });

  const std::unique_ptr<Type> cell_handler = Type::Get(proto::id::CELL_SECTION);
  Payload::DocumentCellSections* entry = nullptr;
  ForEachChunkMarker(
      *db_, snapshot.get(),
      [&](const leveldb::Slice& key, const std::string& thread_id, const std::string& row_id) {
        met_marker = true;
        CellChunk chunk;
        if (!ReadChunk(&chunk, /*follow_temp_ids=*/false, thread_id, row_id)) {
          if (ReadFailed()) return;
          LOG(ERROR) << "ERROR Dirty chunk " << thread_id << " " << row_id
                     << " no longer in database";
          batch.Delete(key);
          return;
        }
        // The markers come in key order, so the rows of one thread follow each other.
        if (!entry || entry->thread_id() != chunk.thread_id()) {
          entry = payload->add_document_cell_sections();
          entry->set_document_id(chunk.document_id());
          entry->set_thread_id(chunk.thread_id());
        }
        bool claimed_cell = false;
        for (CellChunk::Row& row : *chunk.mutable_rows()) {
          for (CellChunk::Cell& cell : *row.mutable_cells()) {
            if (!cell_handler->dirty(cell.cell_section())) continue;
            Section* sent = entry->add_cell_sections();
            *sent = cell.cell_section();
            ClearLocalOnlyFields(sent);
            MoveDirtyToPending(cell.mutable_cell_section());
            claimed_cell = true;
          }
        }
        // Cells that are only pending were sent before and are not sent again.
        if (!claimed_cell) return;
        claimed = true;
        batch.Put(ChunkKey(thread_id, row_id), chunk.SerializePartialAsString());
      });

  if (!met_marker) return false;

  constexpr std::int64_t TOP = std::numeric_limits<std::int64_t>::max();
  std::int64_t sequence =
      std::max(timestamp(), client_sequence_ < TOP ? client_sequence_ + 1 : TOP);
  *client_sequence = sequence;
  std::string id = client_id_;
  std::optional<std::int64_t> ceiling;
  if (sequence >= max_client_sequence_) {
    if (id.empty()) {
      std::string value;
      const leveldb::Status status = db_->Get({}, PreferenceKey(CLIENT_ID_PREFERENCE_), &id);
      if (status.IsNotFound()) {
        id = RandomHexId();
        batch.Put(PreferenceKey(CLIENT_ID_PREFERENCE_), id);
      } else if (!status.ok()) {
        LOG(ERROR) << "Could not read client_id: " << status.ToString();
        return false;
      } else {
        const leveldb::Status read =
            db_->Get({}, PreferenceKey(MAX_CLIENT_SEQUENCE_PREFERENCE_), &value);
        if (read.ok()) {
          // A ceiling that does not parse is taken as 0; one at the very top is not passed.
          const std::int64_t stored = ParseDecimalText<std::int64_t>(value).value_or(0);
          if (stored < TOP) sequence = std::max(sequence, stored + 1);
          *client_sequence = sequence;
        } else if (!read.IsNotFound()) {
          LOG(ERROR) << "Could not read max_client_sequence: " << read.ToString();
          return false;
        }
      }
    }
    ceiling = CeilingAbove(sequence);
    batch.Put(PreferenceKey(MAX_CLIENT_SEQUENCE_PREFERENCE_), DecimalText(*ceiling));
  }
  client_sequence_ = sequence;

  snapshot.reset();
  if (!Apply(&batch, changes)) {
    LOG(ERROR) << "Could not write SavePayloads";
    return false;
  }
  client_id_ = id;
  *client_id = client_id_;
  if (ceiling) max_client_sequence_ = *ceiling;
  return claimed;
}

bool Storage::ResetPendingObjects(Changes* changes) {
  const ScopedLock lock(this);
  db::WriteBatch batch;
  // A claim whose object cannot be read stays to reset: a read that fails refuses the reset.
  const WriteState state(this, &batch);
  std::unique_ptr<db::Snapshot> snapshot = db_->NewSnapshot();

  ForEachDirtyId(snapshot.get(), [&](const leveldb::Slice& key_id) {
    const std::string id = View(key_id);
    const std::unique_ptr<Message> stored = Type::Get(id)->New();
    if (!stored || !Read(id, stored.get(), /*follow_temp_ids=*/false)) return;
    if (MovePendingToDirty(stored.get())) UpdateDirtyObject(id, *stored, &batch);
  });

  ForEachChunkMarker(
      *db_, snapshot.get(),
      [&](const leveldb::Slice&, const std::string& thread_id, const std::string& row_id) {
        CellChunk chunk;
        if (!ReadChunk(&chunk, /*follow_temp_ids=*/false, thread_id, row_id)) return;
        bool moved = false;
        for (CellChunk::Row& row : *chunk.mutable_rows()) {
          for (CellChunk::Cell& cell : *row.mutable_cells()) {
            if (cell.has_cell_section()) moved |= MovePendingToDirty(cell.mutable_cell_section());
          }
        }
        if (moved) batch.Put(ChunkKey(thread_id, row_id), chunk.SerializePartialAsString());
      });

  snapshot.reset();
  return Apply(&batch, changes);
}

}  // namespace syncer
