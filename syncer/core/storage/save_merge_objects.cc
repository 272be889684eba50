// The three-way merge of one saved object: the claimed copy (its `pending` numbers are on the
// wire), the service's result, and what was edited here since the claim (its `dirty` numbers).
// The response wins, except for the fields edited again, and the claim is acknowledged. An object
// that the response leaves out has its claim withdrawn instead.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/unknown_field_set.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "syncer/core/base/decimal.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/model/network_delegate.h"
#include "syncer/core/model/shared_fields.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Reflection;

using namespace fields;

std::vector<std::int32_t> DirtyNumbers(const google::protobuf::Message& message) {
  const FieldDescriptor* field = Field(message, DIRTY_FIELD_, FieldDescriptor::CPPTYPE_INT32, true);
  if (!field) return {};
  const auto list = message.GetReflection()->GetRepeatedFieldRef<std::int32_t>(message, field);
  return {list.begin(), list.end()};
}

void ClearNumberList(google::protobuf::Message* message, int number) {
  if (const FieldDescriptor* field =
          Field(*message, number, FieldDescriptor::CPPTYPE_INT32, /*repeated=*/true)) {
    message->GetReflection()->ClearField(message, field);
  }
}

void SetDirtyNumbers(google::protobuf::Message* message, const std::vector<std::int32_t>& numbers) {
  const FieldDescriptor* field =
      Field(*message, DIRTY_FIELD_, FieldDescriptor::CPPTYPE_INT32, true);
  if (!field) return;
  message->GetReflection()->ClearField(message, field);
  for (const std::int32_t number : numbers)
    message->GetReflection()->AddInt32(message, field, number);
}

void MarkSavePayloadsSource(google::protobuf::Message* message) {
  const FieldDescriptor* field =
      Field(*message, SOURCE_FIELD_, FieldDescriptor::CPPTYPE_ENUM, /*repeated=*/false);
  if (!field) return;
  if (const auto* value = field->enum_type()->FindValueByNumber(Source_Type_SAVE_PAYLOADS)) {
    message->GetReflection()->SetEnum(message, field, value);
  }
}

// The editor's own version counter lives here only; the service does not send it back.
void KeepLocalSequence(const google::protobuf::Message& local, google::protobuf::Message* merged) {
  const FieldDescriptor* field = local.GetDescriptor()->FindFieldByName("local_sequence");
  if (!field || field->is_repeated() || field->cpp_type() != FieldDescriptor::CPPTYPE_INT64 ||
      !local.GetReflection()->HasField(local, field)) {
    return;
  }
  merged->GetReflection()->SetInt64(merged, field, local.GetReflection()->GetInt64(local, field));
}

// Leaves `local` holding only the fields numbered in `kept` and its dirty list, and nothing that
// it does not know: what the merge adds must not pile up on what is already there.
void KeepOnly(google::protobuf::Message* local, const std::set<std::int32_t>& kept) {
  const Reflection* reflection = local->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(*local, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->number() != DIRTY_FIELD_ && !kept.contains(field->number())) {
      reflection->ClearField(local, field);
    }
  }
  reflection->MutableUnknownFields(local)->Clear();
}

}  // namespace

std::unique_ptr<Storage::Message> Storage::MergeSavePayloadsObjects(const std::string& id,
                                                                    const Type& handler,
                                                                    const Message& response,
                                                                    Message* local,
                                                                    bool from_temp_id, bool found) {
  if (found && !from_temp_id) {
    const std::int64_t local_sequence = handler.sequence(*local);
    const std::int64_t response_sequence = handler.sequence(response);
    const bool local_is_as_new =
        local_sequence > response_sequence ||
        (local_sequence == response_sequence &&
         handler.modality(*local) == handler.modality(response) &&
         handler.overlay_sequence(*local) >= handler.overlay_sequence(response));
    if (local_is_as_new && !handler.pending(*local)) return nullptr;
    if (local_is_as_new && local_sequence > response_sequence) {
      const std::string local_text = DecimalText(local_sequence);
      const std::string response_text = DecimalText(response_sequence);
      if (network_delegate_) {
        network_delegate_->RecordMetric(
            "save_payloads_older_sequence_number_error",
            {{"object_id", id}, {"local_seq", local_text}, {"response_seq", response_text}});
      }
      LOG(ERROR) << "Save payloads response contained an older "
                 << "sequence number than our local object (back-in-time "
                 << "error) for id " << id << ". This should never occur "
                 << "except in forced-failover scenarios. Local seq: " << local_text
                 << ", response seq: " << response_text;
    }
  }

  std::unique_ptr<Message> merged(response.New());
  merged->CopyFrom(response);
  MarkSavePayloadsSource(merged.get());
  if (!found) return merged;
  const bool dirty = handler.dirty(*local);
  if (!dirty && !handler.pending(*local)) return merged;
  KeepLocalSequence(*local, merged.get());
  if (!dirty) return merged;

  // Edited again since the claim: the fields edited keep the local value, and stay dirty for the
  // next claim. The id is the service's whatever the list says, or the object would be made twice.
  std::vector<std::int32_t> numbers = DirtyNumbers(*local);
  if (std::erase(numbers, ID_FIELD_) > 0) SetDirtyNumbers(local, numbers);
  const std::set<std::int32_t> edited(numbers.begin(), numbers.end());
  const google::protobuf::Descriptor* descriptor = merged->GetDescriptor();
  for (const std::int32_t number : edited) {
    if (const FieldDescriptor* field = descriptor->FindFieldByNumber(number)) {
      merged->GetReflection()->ClearField(merged.get(), field);
    }
  }
  KeepOnly(local, edited);

  std::unique_ptr<Message> result(local->New());
  result->CopyFrom(*local);
  result->MergeFrom(*merged);
  ClearNumberList(result.get(), PENDING_FIELD_);
  return result;
}

void Storage::RevertSavePayloadsObject(Message* local, const std::string& id) {
  ClearNumberList(local, PENDING_FIELD_);
  if (!ID::IsTempId(id)) {
    LOG(ERROR) << "Save payloads did not send back a response for " << id
               << ". We are clearing pending bits on our local copy "
               << "in hopes the server will eventually send us the update.";
    return;
  }
  LOG(ERROR) << "Save payloads did not send back a response for " << id
             << ". This is a bad bug - the network ignored our "
             << "object and we have to delete the local copy.";
  if (const FieldDescriptor* field =
          Field(*local, DELETED_FIELD_, FieldDescriptor::CPPTYPE_BOOL, /*repeated=*/false)) {
    local->GetReflection()->SetBool(local, field, true);
  }
}

}  // namespace syncer
