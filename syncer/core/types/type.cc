// Type's own behaviour, which serves the kinds without a class: the shared fields read by
// reflection, hooks that do nothing, and the table of kinds behind Get.

#include "syncer/core/model/type.h"

#include <google/protobuf/descriptor.h>

#include "syncer/core/base/id.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/model/shared_fields.h"
#include "syncer/core/types/company.h"
#include "syncer/core/types/contact.h"
#include "syncer/core/types/document.h"
#include "syncer/core/types/element_config.h"
#include "syncer/core/types/folder.h"
#include "syncer/core/types/message.h"
#include "syncer/core/types/orbisphere_record.h"
#include "syncer/core/types/section.h"
#include "syncer/core/types/service_import.h"
#include "syncer/core/types/signal.h"
#include "syncer/core/types/thread.h"
#include "syncer/core/types/thread_member.h"
#include "syncer/core/types/unknown_type.h"
#include "syncer/core/types/user.h"
#include "syncer/core/types/user_request.h"
#include "syncer/core/types/workgroup.h"

namespace syncer {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Reflection;

using namespace fields;

// The field is looked up by number and C++ type together, because a protobuf reflection getter
// called on a field of another type is a fatal error. Where Field gives null the result is empty,
// so a caller can't tell a kind that lacks the field from one that left it unset.
std::string ReadString(const Type::Message& msg, int number) {
  const FieldDescriptor* field = Field(msg, number, FieldDescriptor::CPPTYPE_STRING);
  return field ? msg.GetReflection()->GetString(msg, field) : std::string();
}

// Falls back to 0 without a matching field, so a sequence of 0 may also mean that the kind has
// none.
std::int64_t ReadInt64(const Type::Message& msg, int number) {
  const FieldDescriptor* field = Field(msg, number, FieldDescriptor::CPPTYPE_INT64);
  return field ? msg.GetReflection()->GetInt64(msg, field) : 0;
}

std::uint64_t ReadUInt64(const Type::Message& msg, int number) {
  const FieldDescriptor* field = Field(msg, number, FieldDescriptor::CPPTYPE_UINT64);
  return field ? msg.GetReflection()->GetUInt64(msg, field) : 0;
}

bool ReadBool(const Type::Message& msg, int number) {
  const FieldDescriptor* field = Field(msg, number, FieldDescriptor::CPPTYPE_BOOL);
  return field ? msg.GetReflection()->GetBool(msg, field) : false;
}

// The last argument asks for a repeated field, since FieldSize may not be called on a singular
// one. Only the count matters here, not which numbers the list holds.
bool HasElements(const Type::Message& msg, int number) {
  const FieldDescriptor* field = Field(msg, number, FieldDescriptor::CPPTYPE_INT32, true);
  return field && msg.GetReflection()->FieldSize(msg, field) > 0;
}

// The shortest id that can tell a kind.
constexpr std::size_t MIN_TYPED_ID_LENGTH_ = 6;

}  // namespace

// The kinds with a class of their own; every other number keeps an UnknownType.
std::unique_ptr<Type> Type::Get(proto::id::Type type) {
  // The switch is over int, so a number outside the enum is an ordinary case for the default
  // branch, and its handler's type() gives the same number back. A new handler class needs a case
  // here; without one its kind gets an UnknownType and none of its own hooks run.
  switch (static_cast<int>(type)) {
    case proto::id::THREAD:
      return std::make_unique<types::Thread>();
    case proto::id::DOCUMENT:
      return std::make_unique<types::Document>();
    case proto::id::SECTION:
      return std::make_unique<types::Section>();
    case proto::id::MESSAGE:
      return std::make_unique<types::Message>();
    case proto::id::USER:
      return std::make_unique<types::User>();
    case proto::id::THREAD_MEMBER:
      return std::make_unique<types::ThreadMember>();
    case proto::id::CONTACT:
      return std::make_unique<types::Contact>();
    case proto::id::FOLDER:
      return std::make_unique<types::Folder>();
    case proto::id::FOLDER_MEMBER:
      return std::make_unique<types::FolderMember>();
    case proto::id::FOLDER_OBJECT:
      return std::make_unique<types::FolderObject>();
    case proto::id::WORKGROUP:
      return std::make_unique<types::Workgroup>();
    case proto::id::WORKGROUP_MEMBER:
      return std::make_unique<types::WorkgroupMember>();
    case proto::id::INVITED_THREAD_MEMBER:
      return std::make_unique<types::InvitedThreadMember>();
    case proto::id::INVITED_FOLDER_MEMBER:
      return std::make_unique<types::InvitedFolderMember>();
    case proto::id::SERVICE_IMPORT:
      return std::make_unique<types::ServiceImport>();
    case proto::id::FOLDER_USER:
      return std::make_unique<types::FolderUser>();
    case proto::id::USER_REQUEST:
      return std::make_unique<types::UserRequest>();
    case proto::id::COMPANY:
      return std::make_unique<types::Company>();
    case proto::id::COMPANY_MEMBER:
      return std::make_unique<types::CompanyMember>();
    case proto::id::SIGNAL:
      return std::make_unique<types::Signal>();
    case proto::id::INVITED_COMPANY_MEMBER:
      return std::make_unique<types::InvitedCompanyMember>();
    case proto::id::ELEMENT_CONFIG:
      return std::make_unique<types::ElementConfig>();
    case proto::id::CELL_SECTION:
      return std::make_unique<types::CellSection>();
    case proto::id::ORBISPHERE_RECORD:
      return std::make_unique<types::OrbisphereRecord>();
    default:
      return std::make_unique<types::UnknownType>(static_cast<std::int32_t>(type));
  }
}

// A slice need not end in a null byte, so its size goes along with the pointer. The length test is
// ForMessage's alone; here the id reaches ID::Type as it is.
std::unique_ptr<Type> Type::Get(const leveldb::Slice& id) {
  return Get(ID::Type(std::string_view(id.data(), id.size())));
}

// Goes by the message's id and not by its protobuf class, so a message whose id isn't filled in
// yet gets an UnknownType even if its kind has a handler.
std::unique_ptr<Type> Type::ForMessage(const Message& message) {
  const std::string id = ReadString(message, ID_FIELD_);
  // An id of five characters, or the empty string read from a message without an id field, stops
  // here with kind -1; one of six goes on to ID::Type.
  if (id.size() < MIN_TYPED_ID_LENGTH_) return std::make_unique<types::UnknownType>(-1);
  return Get(ID::Type(id));
}

std::string Type::id(const Message& msg) const { return ReadString(msg, ID_FIELD_); }

std::int64_t Type::sequence(const Message& msg) const { return ReadInt64(msg, SEQUENCE_FIELD_); }

std::int64_t Type::overlay_sequence(const Message& msg) const {
  return ReadInt64(msg, OVERLAY_SEQUENCE_FIELD_);
}

bool Type::deleted(const Message& msg) const { return ReadBool(msg, DELETED_FIELD_); }

std::string Type::temp_id(const Message& msg) const { return ReadString(msg, TEMP_ID_FIELD_); }

std::string Type::root_id(const Message& msg) const {
  std::string root = ReadString(msg, ROOT_ID_FIELD_);
  // An object that names no root is its own root: an empty root_id with the id "A" gives "A". The
  // result is empty only when the id is empty too.
  return root.empty() ? id(msg) : root;
}

std::uint64_t Type::part_checksum(const Message& msg) const {
  return ReadUInt64(msg, PART_CHECKSUM_FIELD_);
}

std::uint64_t Type::modality(const Message& msg) const { return ReadUInt64(msg, MODALITY_FIELD_); }

bool Type::is_guest(const Message& msg) const { return ReadBool(msg, IS_GUEST_FIELD_); }

// The field is a list of numbers, and the object counts as dirty while the list has at least one.
bool Type::dirty(const Message& msg) const { return HasElements(msg, DIRTY_FIELD_); }

bool Type::pending(const Message& msg) const { return HasElements(msg, PENDING_FIELD_); }

// A bare kind number names no message class to create, so a caller must be ready for null.
std::unique_ptr<Type::Message> Type::New() const { return nullptr; }

void Type::UpdateIndexes(db::WriteBatch*, Storage*, Index*, const std::string&, const Message&,
                         bool, Changes*) const {}

void Type::UpdateParcels(db::WriteBatch*, Storage*, const Message&, bool, Changes*) const {}

void Type::UpdateIdReferences(db::WriteBatch*, Storage*, const Message&, const std::string&,
                              const std::string&, Changes*) const {}

void Type::UpdateLocalIndexes(const Message&, Storage*, LocalIndexes*, Changes*) const {}

void Type::InitializeLocalIndexes(Storage*, LocalIndexes*, Changes*) const {}

void Type::InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                             const Payload&) const {
  // No change set is at hand here, so an InitializeLocalIndexes reached this way gets null and
  // must not use it untested. A handler that overrides this method, as WorkgroupMember does,
  // bypasses the call.
  InitializeLocalIndexes(storage, indexes, nullptr);
}

void Type::AddIndexChanges(const Message&, Changes*) const {}

void Type::UpdateChecksum(db::WriteBatch* batch, const Message& msg, Checksum* checksum) const {
  // Unlike the empty hooks above, this default does work. The handler passes itself along with the
  // message, so the checksum knows which kind it is given.
  checksum->Update(batch, *this, msg);
}

void Type::InvalidateChecksum(Message* msg) const {
  const Reflection* reflection = msg->GetReflection();
  for (int number : {PART_CHECKSUM_FIELD_, MODALITY_FIELD_}) {
    // Both fields are marked, so that neither keeps a value from the message's former content. A
    // kind that lacks one of them is skipped for that field alone.
    if (const FieldDescriptor* field = Field(*msg, number, FieldDescriptor::CPPTYPE_UINT64)) {
      reflection->SetUInt64(msg, field, INVALID_CHECKSUM_);
    }
  }
}

}  // namespace syncer
