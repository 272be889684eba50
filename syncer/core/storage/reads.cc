// The lock-free reads of stored objects and of the "dirty/" and "dchunk/" markers.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/payload.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

std::string_view View(const leveldb::Slice& slice) { return {slice.data(), slice.size()}; }

constexpr std::string_view NAVIGATION_PREFIX_ = "navigation:";
constexpr std::string_view CHUNK_PREFIX_ = "chunk/";
// Sections that the editor made keep ids of this form for good, and count in their root.
constexpr char NEW_SECTION_PREFIX_[] = "temp:C:";
constexpr std::size_t ROOT_ID_PREFIX_SIZE_ = 3;

// The scan prefix of a kind's objects, for a kind that has object keys.
std::optional<std::string> KindPrefix(proto::id::Type kind) {
  if (!HasObjectKey(kind)) return std::nullopt;
  return ObjectKey(kind, leveldb::Slice());
}

// A whole-family scan: one snapshot, and the cache left to the working set.
db::PrefixScan::Settings WholeFamily(const db::Snapshot* snapshot = nullptr) {
  db::PrefixScan::Settings settings;
  settings.fill_cache = false;
  settings.snapshot = snapshot;
  return settings;
}

// Takes back `object`, which AddPayloadObject has just added to the end of one of the payload's
// lists.
void RemoveLastObject(Payload* payload, const google::protobuf::Message* object) {
  const google::protobuf::Reflection& reflection = *payload->GetReflection();
  const google::protobuf::Descriptor& descriptor = *payload->GetDescriptor();
  for (int i = 0; i < descriptor.field_count(); ++i) {
    const google::protobuf::FieldDescriptor* field = descriptor.field(i);
    if (!field->is_repeated() ||
        field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
      continue;
    }
    const int size = reflection.FieldSize(*payload, field);
    if (size > 0 && &reflection.GetRepeatedMessage(*payload, field, size - 1) == object) {
      reflection.RemoveLast(payload, field);
      return;
    }
  }
}

}  // namespace

bool Storage::Read(const leveldb::Slice& id, Message* message, bool follow_temp_ids) const {
  const std::string_view text = View(id);
  if (text.size() > NAVIGATION_PREFIX_.size() && text.starts_with(NAVIGATION_PREFIX_)) {
    return false;
  }
  const proto::id::Type kind = ID::Type(text);
  if (kind == proto::id::CELL_SECTION) {
    LOG(WARN) << "Cell " << text << " should not be read directly.";
    return false;
  }
  const std::optional<std::string> key = FindObjectKey(id);
  if (!IsValidObjectId(id) || !key) {
    LOG(ERROR) << "Attempt to read an invalid object ID '" << text << "'";
    return false;
  }
  // The id decides the hooks that run on the object, so a message of another class is never
  // filled: to the caller it is not stored.
  if (!Type::Get(kind)->Holds(*message)) return false;

  // A record that does not parse is damage, and reported as such: it is not stored.
  std::string value;
  if (Get(*key, &value)) return db_->ParseRecord(*key, value, message);
  if (!follow_temp_ids || !ID::IsTempId(text)) return false;
  std::string real_id;
  if (!Get(TempIdKey(id), &real_id)) return false;
  // The server id may name another kind than the temporary one, or none.
  const std::optional<std::string> real_key = FindObjectKey(real_id);
  if (!real_key || ID::Type(real_id) != kind || !Get(*real_key, &value)) return false;
  return db_->ParseRecord(*real_key, value, message);
}

bool Storage::HasTempObject(const leveldb::Slice& id) const {
  const std::string_view text = View(id);
  if (!ID::IsTempId(text)) return false;
  const proto::id::Type kind = ID::Type(text);
  if (kind < 0 || kind >= 62) return false;
  const std::string key = ObjectKey(kind, id);
  if (write_state()) {
    std::string value;
    return Get(key, &value);
  }
  std::unique_ptr<leveldb::Iterator> iterator = db_->NewIterator({});
  iterator->Seek(key);
  return iterator->Valid() && iterator->key() == leveldb::Slice(key);
}

void Storage::ReadType(
    proto::id::Type kind,
    const std::function<void(const leveldb::Slice& id, const Message& object)>& callback) const {
  if (kind == proto::id::CELL_SECTION) {
    LOG(WARN) << "Not implemented for cell sections";
    return;
  }
  const std::optional<std::string> prefix = KindPrefix(kind);
  if (!prefix) return;
  const std::unique_ptr<Message> message = Type::Get(kind)->New();
  if (!message) return;
  for (db::PrefixScan scan(*db_, *prefix, WholeFamily()); scan.Valid(); scan.Next()) {
    message->Clear();
    if (db_->ParseRecord(scan.key(), scan.value(), message.get())) callback(scan.rest(), *message);
  }
}

void Storage::LoadType(proto::id::Type kind, Payload* payload) const {
  if (kind == proto::id::CELL_SECTION) {
    LOG(WARN) << "Not implemented for cell sections";
    return;
  }
  const std::optional<std::string> prefix = KindPrefix(kind);
  if (!prefix) return;
  for (db::PrefixScan scan(*db_, *prefix, WholeFamily()); scan.Valid(); scan.Next()) {
    Message* object = AddPayloadObject(payload, scan.rest());
    if (!object) return;  // No field of the payload holds this kind.
    if (!db_->ParseRecord(scan.key(), scan.value(), object)) RemoveLastObject(payload, object);
  }
}

void Storage::ReadAllObjects(const std::function<void(const Type& handler, const leveldb::Slice& id,
                                                      const Message& object)>& callback,
                             const std::string& prefix) const {
  const std::unique_ptr<db::Snapshot> snapshot = db_->NewSnapshot();
  // The id starts after a one-character kind; CRM records ("sr") therefore yield ids that no
  // kind accepts, and are left out below.
  for (db::PrefixScan scan(*db_, "object/", WholeFamily(snapshot.get())); scan.Valid();
       scan.Next()) {
    const leveldb::Slice key = scan.key();
    if (key.size() < OBJECT_KEY_ID_OFFSET_) continue;
    const leveldb::Slice id(key.data() + OBJECT_KEY_ID_OFFSET_, key.size() - OBJECT_KEY_ID_OFFSET_);
    if (!id.starts_with(prefix)) continue;
    // The key's own kind character must agree with the id's, or the id names another class.
    const proto::id::Type kind = ID::Type(View(id));
    const std::optional<std::string> expected = FindObjectKey(id);
    if (!expected || leveldb::Slice(*expected) != key) continue;
    const std::unique_ptr<Type> handler = Type::Get(kind);
    const std::unique_ptr<Message> message = handler->New();
    // One that lacks a required field is left out, but is no damage: the editor may send such.
    if (message && db_->ParseRecord(key, scan.value(), message.get()) && message->IsInitialized()) {
      callback(*handler, id, *message);
    }
  }

  const std::unique_ptr<Type> cell_handler = Type::Get(proto::id::CELL_SECTION);
  for (db::PrefixScan scan(*db_, std::string(CHUNK_PREFIX_) + prefix, WholeFamily(snapshot.get()));
       scan.Valid(); scan.Next()) {
    const leveldb::Slice rest(scan.key().data() + CHUNK_PREFIX_.size(),
                              scan.key().size() - CHUNK_PREFIX_.size());
    const std::string thread_id(rest.data(), FindChunkSeparatorIndex(rest));
    CellChunk chunk;
    if (!db_->ParseRecord(scan.key(), scan.value(), &chunk)) continue;
    for (CellChunk::Row& row : *chunk.mutable_rows()) {
      for (CellChunk::Cell& cell : *row.mutable_cells()) {
        Section* section = cell.mutable_cell_section();
        section->set_thread_id(thread_id);
        callback(*cell_handler, section->id(), *section);
      }
    }
  }
}

void Storage::ForEachDirtyId(const db::Snapshot* snapshot,
                             const std::function<void(const leveldb::Slice& id)>& callback) const {
  db::PrefixScan::Settings settings;
  settings.snapshot = snapshot;
  for (db::PrefixScan scan(*db_, "dirty/", settings); scan.Valid(); scan.Next()) {
    callback(scan.rest());
  }
}

void Storage::ForEachDirtyChunk(
    const db::Snapshot* snapshot,
    const std::function<void(const leveldb::Slice& thread_id, const leveldb::Slice& row_id)>&
        callback) const {
  db::PrefixScan::Settings settings;
  settings.snapshot = snapshot;
  for (db::PrefixScan scan(*db_, "dchunk/", settings); scan.Valid(); scan.Next()) {
    const auto [thread_id, row_id] = SplitChunkRest(scan.rest());
    callback(thread_id, row_id);
  }
}

std::vector<std::string> RootObjectIdPrefixes(proto::id::Type kind, const std::string& root_id) {
  std::vector<std::string> prefixes = {root_id.substr(0, ROOT_ID_PREFIX_SIZE_)};
  if (kind == proto::id::SECTION) prefixes.push_back(NEW_SECTION_PREFIX_ + prefixes.front());
  return prefixes;
}

std::set<std::string> Storage::GetDirtyRootIds() const {
  std::set<std::string> root_ids;
  const std::unique_ptr<db::Snapshot> snapshot = db_->NewSnapshot();
  ForEachDirtyId(snapshot.get(), [&](const leveldb::Slice& id) {
    if (ID::IsTempId(View(id))) return;
    const std::unique_ptr<Type> handler = Type::Get(id);
    const std::unique_ptr<Message> object = handler->New();
    if (object && Read(id, object.get(), /*follow_temp_ids=*/false)) {
      root_ids.insert(handler->root_id(*object));
    }
  });
  ForEachDirtyChunk(snapshot.get(), [&](const leveldb::Slice& thread_id, const leveldb::Slice&) {
    root_ids.insert(thread_id.ToString());
  });
  return root_ids;
}

}  // namespace syncer
