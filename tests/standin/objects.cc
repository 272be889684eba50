#include "tests/standin/objects.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace standin {
namespace {

using google::protobuf::FieldDescriptor;
using Kind = proto::id::Type;
using syncer::Payload;

constexpr std::string_view BASE62_ =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view TEMP_PREFIX_ = "temp:";
constexpr std::string_view NEW_SECTION_PREFIX_ = "temp:C:";
constexpr std::size_t SERIAL_DIGITS_ = 6;

// The engine stores 666 in an object whose kind it means to fetch again.
constexpr std::uint64_t INVALIDATED_CHECKSUM_ = 666;
constexpr std::uint64_t FNV_OFFSET_ = 0xcbf29ce484222325;
constexpr std::uint64_t FNV_PRIME_ = 0x100000001b3;

// In the order in which a save answers them: roots before what they hold.
constexpr std::array<std::pair<Kind, int>, 24> LISTS_ = {{
    {proto::id::USER, Payload::kUsersFieldNumber},
    {proto::id::COMPANY, Payload::kCompaniesFieldNumber},
    {proto::id::WORKGROUP, Payload::kWorkgroupsFieldNumber},
    {proto::id::FOLDER, Payload::kFoldersFieldNumber},
    {proto::id::THREAD, Payload::kThreadsFieldNumber},
    {proto::id::DOCUMENT, Payload::kDocumentsFieldNumber},
    {proto::id::SECTION, Payload::kSectionsFieldNumber},
    {proto::id::MESSAGE, Payload::kMessagesFieldNumber},
    {proto::id::THREAD_MEMBER, Payload::kThreadMembersFieldNumber},
    {proto::id::INVITED_THREAD_MEMBER, Payload::kInvitedThreadMembersFieldNumber},
    {proto::id::CONTACT, Payload::kContactsFieldNumber},
    {proto::id::SERVICE_IMPORT, Payload::kServiceImportsFieldNumber},
    {proto::id::SIGNAL, Payload::kSignalsFieldNumber},
    {proto::id::USER_REQUEST, Payload::kUserRequestsFieldNumber},
    {proto::id::FOLDER_MEMBER, Payload::kFolderMembersFieldNumber},
    {proto::id::FOLDER_OBJECT, Payload::kFolderObjectsFieldNumber},
    {proto::id::INVITED_FOLDER_MEMBER, Payload::kInvitedFolderMembersFieldNumber},
    {proto::id::FOLDER_USER, Payload::kFolderUsersFieldNumber},
    {proto::id::FOLDER_WORKGROUP, Payload::kFolderWorkgroupsFieldNumber},
    {proto::id::WORKGROUP_MEMBER, Payload::kWorkgroupMembersFieldNumber},
    {proto::id::COMPANY_MEMBER, Payload::kCompanyMembersFieldNumber},
    {proto::id::INVITED_COMPANY_MEMBER, Payload::kInvitedCompanyMembersFieldNumber},
    {proto::id::ELEMENT_CONFIG, Payload::kElementConfigsFieldNumber},
    {proto::id::ORBISPHERE_RECORD, Payload::kOrbisphereRecordsFieldNumber},
}};

const FieldDescriptor* Field(const Object& object, std::string_view name) {
  return object.GetDescriptor()->FindFieldByName(std::string(name));
}

const FieldDescriptor* FieldOfType(const Object& object, std::string_view name,
                                   FieldDescriptor::CppType type) {
  const FieldDescriptor* field = Field(object, name);
  return field && !field->is_repeated() && field->cpp_type() == type ? field : nullptr;
}

}  // namespace

const FieldDescriptor* PayloadList(Kind kind) {
  for (const auto& [list_kind, number] : LISTS_) {
    if (list_kind == kind) return Payload::descriptor()->FindFieldByNumber(number);
  }
  return nullptr;
}

void ForEachObject(const Payload& payload, const std::function<void(Kind, const Object&)>& visit) {
  const auto* reflection = payload.GetReflection();
  for (const auto& [kind, number] : LISTS_) {
    const FieldDescriptor* list = Payload::descriptor()->FindFieldByNumber(number);
    for (int i = 0; i < reflection->FieldSize(payload, list); ++i) {
      visit(kind, reflection->GetRepeatedMessage(payload, list, i));
    }
  }
}

Object* AddObject(Kind kind, Payload* payload) {
  return payload->GetReflection()->AddMessage(payload, PayloadList(kind));
}

std::string GetString(const Object& object, std::string_view name) {
  const FieldDescriptor* field = FieldOfType(object, name, FieldDescriptor::CPPTYPE_STRING);
  return field ? object.GetReflection()->GetString(object, field) : std::string();
}

void SetString(Object* object, std::string_view name, std::string_view value) {
  const FieldDescriptor* field = FieldOfType(*object, name, FieldDescriptor::CPPTYPE_STRING);
  if (field) object->GetReflection()->SetString(object, field, std::string(value));
}

std::int64_t GetInt64(const Object& object, std::string_view name) {
  const FieldDescriptor* field = FieldOfType(object, name, FieldDescriptor::CPPTYPE_INT64);
  return field ? object.GetReflection()->GetInt64(object, field) : 0;
}

void SetInt64(Object* object, std::string_view name, std::int64_t value) {
  const FieldDescriptor* field = FieldOfType(*object, name, FieldDescriptor::CPPTYPE_INT64);
  if (field) object->GetReflection()->SetInt64(object, field, value);
}

void SetFixed64(Object* object, std::string_view name, std::uint64_t value) {
  const FieldDescriptor* field = FieldOfType(*object, name, FieldDescriptor::CPPTYPE_UINT64);
  if (field) object->GetReflection()->SetUInt64(object, field, value);
}

std::vector<int> ChangedFields(const Object& object) {
  std::vector<int> numbers;
  for (const char* name : {"dirty", "pending"}) {
    const FieldDescriptor* field = Field(object, name);
    if (!field || !field->is_repeated() || field->cpp_type() != FieldDescriptor::CPPTYPE_INT32) {
      continue;
    }
    const auto* reflection = object.GetReflection();
    for (int i = 0; i < reflection->FieldSize(object, field); ++i) {
      numbers.push_back(reflection->GetRepeatedInt32(object, field, i));
    }
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

bool IsTempId(std::string_view id) {
  return id.starts_with(TEMP_PREFIX_) && !id.starts_with(NEW_SECTION_PREFIX_);
}

std::string ServerId(std::string_view root_prefix, Kind kind, std::uint64_t serial) {
  std::string id(root_prefix.substr(0, 3));
  id += 'A';
  id += BASE62_[static_cast<std::size_t>(kind) % BASE62_.size()];
  std::string digits(SERIAL_DIGITS_, BASE62_[0]);
  for (std::size_t i = SERIAL_DIGITS_; i-- > 0; serial /= BASE62_.size()) {
    digits[i] = BASE62_[serial % BASE62_.size()];
  }
  return id + digits;
}

std::string RootPrefix(std::uint64_t serial) {
  std::string prefix(3, BASE62_[0]);
  for (std::size_t i = prefix.size(); i-- > 0; serial /= BASE62_.size()) {
    prefix[i] = BASE62_[serial % BASE62_.size()];
  }
  return prefix;
}

std::string RootOf(Kind kind, const Object& object) {
  const std::string id = GetString(object, "id");
  if (kind == proto::id::THREAD) return id;
  const bool in_thread = kind == proto::id::MESSAGE || kind == proto::id::SECTION ||
                         kind == proto::id::DOCUMENT || kind == proto::id::THREAD_MEMBER ||
                         kind == proto::id::INVITED_THREAD_MEMBER;
  std::string root = GetString(object, in_thread ? "thread_id" : "root_id");
  return root.empty() ? id : root;
}

bool IsChecksummed(Kind kind) {
  return kind != proto::id::ELEMENT_CONFIG && kind != proto::id::INVITED_COMPANY_MEMBER &&
         kind != proto::id::ORBISPHERE_RECORD;
}

// FNV-1a over the object's deterministic encoding, without its own checksum.
std::uint64_t PartChecksum(const Object& object) {
  const std::unique_ptr<Object> copy(object.New());
  copy->CopyFrom(object);
  if (const FieldDescriptor* field = Field(*copy, "part_checksum")) {
    copy->GetReflection()->ClearField(copy.get(), field);
  }
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    copy->SerializePartialToCodedStream(&coded);
  }
  std::uint64_t hash = FNV_OFFSET_;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= FNV_PRIME_;
  }
  return hash == 0 || hash == INVALIDATED_CHECKSUM_ ? hash + 1 : hash;
}

}  // namespace standin
