// Which objects made here mention which temporary ids, read from the strings of the objects
// themselves, so that it holds for any field that a kind rewrites when an id is given.

#include "syncer/core/storage/temp_id_referrers.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <functional>
#include <vector>

#include "syncer/core/base/id.h"

namespace syncer {
namespace {

using google::protobuf::FieldDescriptor;

// Recurses depth first through submessages and passes on each string that ID::IsTempId accepts; an
// id held in two fields is reported twice, which the set in Note absorbs.
void ForEachTempId(const google::protobuf::Message& message,
                   const std::function<void(const std::string& temp_id)>& callback) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // ListFields yields only fields that are set, so the recursion ends even for a message type that
  // contains itself; reading an unset submessage would give its default instance, and so on
  // without end.
  reflection->ListFields(message, &fields);
  std::string scratch;
  for (const FieldDescriptor* field : fields) {
    const bool repeated = field->is_repeated();
    const int count = repeated ? reflection->FieldSize(message, field) : 1;
    for (int i = 0; i < count; ++i) {
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        ForEachTempId(repeated ? reflection->GetRepeatedMessage(message, field, i)
                               : reflection->GetMessage(message, field),
                      callback);
      } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
        // The reference may point into `scratch`, which the next read can overwrite, so a callback
        // must copy any text it keeps. CPPTYPE_STRING covers bytes fields too.
        const std::string& text =
            repeated ? reflection->GetRepeatedStringReference(message, field, i, &scratch)
                     : reflection->GetStringReference(message, field, &scratch);
        if (ID::IsTempId(text)) callback(text);
      }
    }
  }
}

}  // namespace

void TempIdReferrers::Note(const std::string& id, const google::protobuf::Message& object) {
  ForEachTempId(object, [&](const std::string& temp_id) { referrers_[temp_id].insert(id); });
}

// The reference is to the live set, so a later Note under the same `temp_id` shows through it.
const std::set<std::string>& TempIdReferrers::Of(const std::string& temp_id) const {
  static const std::set<std::string>* const sNone = new std::set<std::string>;
  const auto found = referrers_.find(temp_id);
  return found == referrers_.end() ? *sNone : found->second;
}

}  // namespace syncer
