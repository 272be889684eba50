// Rewrites of dirty objects in place, among them the server ids given to what they point at, and
// the lists of changed field numbers that every stored message carries: `dirty` (changed here, not
// yet sent) and `pending` (sent, not yet confirmed).

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/shared_fields.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"
#include "syncer/core/storage/temp_id_referrers.h"

namespace syncer {
namespace {

using google::protobuf::FieldDescriptor;

using fields::DIRTY_FIELD_;
using fields::PENDING_FIELD_;
// Fields from this number on hold what the engine derives locally; they never leave the device.
constexpr int FIRST_LOCAL_ONLY_FIELD_ = 200;

// The repeated int32 field of that number, or null when the message has none.
const FieldDescriptor* NumberList(const google::protobuf::Message& message, int number) {
  return fields::Field(message, number, FieldDescriptor::CPPTYPE_INT32, /*repeated=*/true);
}

std::vector<std::int32_t> Numbers(const google::protobuf::Message& message,
                                  const FieldDescriptor* field) {
  const auto list = message.GetReflection()->GetRepeatedFieldRef<std::int32_t>(message, field);
  return {list.begin(), list.end()};
}

void SetNumbers(google::protobuf::Message* message, const FieldDescriptor* field,
                std::vector<std::int32_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  const google::protobuf::Reflection* reflection = message->GetReflection();
  reflection->ClearField(message, field);
  for (const std::int32_t number : numbers) reflection->AddInt32(message, field, number);
}

// Moves the numbers of `from` into `to`, as an ascending union without repeats.
void MoveNumbers(google::protobuf::Message* message, const FieldDescriptor* from,
                 const FieldDescriptor* to) {
  std::vector<std::int32_t> numbers = Numbers(*message, to);
  const std::vector<std::int32_t> moved = Numbers(*message, from);
  numbers.insert(numbers.end(), moved.begin(), moved.end());
  SetNumbers(message, to, std::move(numbers));
  message->GetReflection()->ClearField(message, from);
}

// A singular string field of that name, or null.
const FieldDescriptor* StringField(const google::protobuf::Message& message, const char* name) {
  const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
  if (!field || field->is_extension() || field->is_repeated() ||
      field->cpp_type() != FieldDescriptor::CPPTYPE_STRING) {
    return nullptr;
  }
  return field;
}

// Made here and never saved yet, so that it may still point at a temporary id: an object under a
// temporary id, or a section that the editor made, whose id the service keeps.
bool MayReferToTempIds(std::string_view id) { return ID::IsTempId(id) || ID::IsNewSectionId(id); }

}  // namespace

void Storage::UpdateDirtyObject(const leveldb::Slice& id, const Message& object,
                                db::WriteBatch* batch) {
  const std::string_view text(id.data(), id.size());
  if (ID::Type(text) == proto::id::CELL_SECTION) {
    LOG(WARN) << "Did not save write to cell: " << text;
    return;
  }
  const std::optional<std::string> key = FindObjectKey(id);
  if (!key) {
    LOG(ERROR) << "Did not save write of an object with an invalid id: '" << text << "'";
    return;
  }
  batch->Put(*key, object.SerializePartialAsString());
  NoteTempIdReferrer(std::string(text), object);
}

void Storage::ReplaceTempIdInDirtyObjects(db::WriteBatch* batch, const std::string& old_id,
                                          const std::string& new_id,
                                          const std::set<proto::id::Type>& kinds,
                                          const std::vector<const char*>& field_names) {
  ForEachTempIdReferrer(old_id, kinds, [&](const std::string& id) {
    const std::unique_ptr<Message> object = Type::Get(id)->New();
    // Read sees this write's batch, so an object that the write has deleted stays deleted.
    if (!object || !Read(id, object.get(), /*follow_temp_ids=*/false)) return;
    bool changed = false;
    for (const char* name : field_names) {
      const FieldDescriptor* field = StringField(*object, name);
      if (!field || object->GetReflection()->GetString(*object, field) != old_id) continue;
      object->GetReflection()->SetString(object.get(), field, new_id);
      changed = true;
    }
    if (changed) UpdateDirtyObject(id, *object, batch);
  });
}

void Storage::ForEachTempIdReferrer(const std::string& temp_id,
                                    const std::set<proto::id::Type>& kinds,
                                    const std::function<void(const std::string& id)>& callback) {
  // Only objects that were never saved can still point at a temporary id; the object being renamed
  // is rewritten by the write that renames it, and its temporary copy is on its way out.
  const auto may_refer = [&](std::string_view id) {
    return id != temp_id && MayReferToTempIds(id) && kinds.contains(ID::Type(id));
  };
  std::vector<std::string> ids;
  if (!looks_up_temp_id_referrers_) {
    ForEachDirtyId(nullptr, [&](const leveldb::Slice& id) {
      if (may_refer(std::string_view(id.data(), id.size()))) ids.emplace_back(id.ToString());
    });
  } else {
    if (!temp_id_referrers_) temp_id_referrers_ = ReadTempIdReferrers();
    std::string marker;
    for (const std::string& id : temp_id_referrers_->Of(temp_id)) {
      // Still awaiting a save, as the marker that the search would find says.
      if (may_refer(id) && db_->Get({}, DirtyKey(id), &marker).ok()) ids.push_back(id);
    }
  }
  for (const std::string& id : ids) callback(id);
}

std::unique_ptr<TempIdReferrers> Storage::ReadTempIdReferrers() const {
  auto referrers = std::make_unique<TempIdReferrers>();
  ForEachDirtyId(nullptr, [&](const leveldb::Slice& key_id) {
    const std::string id = key_id.ToString();
    if (!MayReferToTempIds(id)) return;
    const std::unique_ptr<Message> object = Type::Get(id)->New();
    if (object && Read(id, object.get(), /*follow_temp_ids=*/false)) referrers->Note(id, *object);
  });
  return referrers;
}

void Storage::NoteTempIdReferrer(const std::string& id, const Message& object) {
  if (temp_id_referrers_ && MayReferToTempIds(id)) temp_id_referrers_->Note(id, object);
}

void MoveDirtyToPending(google::protobuf::Message* message) {
  const FieldDescriptor* dirty = NumberList(*message, DIRTY_FIELD_);
  const FieldDescriptor* pending = NumberList(*message, PENDING_FIELD_);
  if (dirty && pending) MoveNumbers(message, dirty, pending);
}

bool MovePendingToDirty(google::protobuf::Message* message) {
  const FieldDescriptor* dirty = NumberList(*message, DIRTY_FIELD_);
  const FieldDescriptor* pending = NumberList(*message, PENDING_FIELD_);
  if (!dirty || !pending || message->GetReflection()->FieldSize(*message, pending) == 0) {
    return false;
  }
  MoveNumbers(message, pending, dirty);
  return true;
}

void ClearLocalOnlyFields(google::protobuf::Message* message) {
  const google::protobuf::Descriptor* descriptor = message->GetDescriptor();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (field->number() >= FIRST_LOCAL_ONLY_FIELD_) {
      message->GetReflection()->ClearField(message, field);
    }
  }
}

}  // namespace syncer
