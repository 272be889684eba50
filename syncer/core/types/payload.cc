// The walks over a payload's objects, and the version order of parcels.

#include "syncer/core/model/payload.h"

#include "syncer/core/base/id.h"
#include "syncer/core/model/type.h"

namespace syncer {

namespace {

using Callback = std::function<bool(const std::string& id, const Type& handler,
                                    const google::protobuf::Message& object)>;

// One field's objects, with a handler of their kind made for the walk.
template <typename T>
bool Visit(proto::id::Type kind, const google::protobuf::RepeatedPtrField<T>& objects,
           const Callback& callback) {
  // An empty field answers true, which lets the && chain in ForEachPayloadObject go on, and no
  // handler is made for it.
  if (objects.empty()) return true;
  // One handler serves the whole field and is destroyed when this function returns, so a callback
  // must not keep the reference it is given.
  const std::unique_ptr<Type> handler = Type::Get(kind);
  for (const T& object : objects) {
    // The callback's false ends the walk at once: the objects left in this field are skipped, and
    // so are the fields after it.
    if (!callback(object.id(), *handler, object)) return false;
  }
  return true;
}

// Every kind number below this one is visited by ForEachKnownType.
constexpr int KNOWN_TYPE_END_ = 85;

}  // namespace

// Threads first, then what hangs off them, then folders, people and the rest, in an order that
// the callers may rely on.
bool ForEachPayloadObject(const Payload& payload, const Callback& callback) {
  using namespace proto::id;
  const Payload& p = payload;
  // The operands run left to right and stop at the first false, so the order written here is the
  // order of the visit. The result is true when no callback stopped the walk, an empty payload
  // included.
  return Visit(THREAD, p.threads(), callback) && Visit(DOCUMENT, p.documents(), callback) &&
         Visit(SECTION, p.sections(), callback) && Visit(MESSAGE, p.messages(), callback) &&
         Visit(THREAD_MEMBER, p.thread_members(), callback) &&
         Visit(INVITED_THREAD_MEMBER, p.invited_thread_members(), callback) &&
         Visit(FOLDER_OBJECT, p.folder_objects(), callback) &&
         Visit(FOLDER, p.folders(), callback) &&
         Visit(FOLDER_MEMBER, p.folder_members(), callback) &&
         Visit(INVITED_FOLDER_MEMBER, p.invited_folder_members(), callback) &&
         Visit(FOLDER_USER, p.folder_users(), callback) && Visit(USER, p.users(), callback) &&
         Visit(SIGNAL, p.signals(), callback) && Visit(CONTACT, p.contacts(), callback) &&
         Visit(USER_REQUEST, p.user_requests(), callback) &&
         Visit(SERVICE_IMPORT, p.service_imports(), callback) &&
         Visit(WORKGROUP, p.workgroups(), callback) &&
         Visit(WORKGROUP_MEMBER, p.workgroup_members(), callback) &&
         Visit(COMPANY, p.companies(), callback) &&
         Visit(COMPANY_MEMBER, p.company_members(), callback) &&
         Visit(INVITED_COMPANY_MEMBER, p.invited_company_members(), callback) &&
         Visit(ELEMENT_CONFIG, p.element_configs(), callback) &&
         Visit(ORBISPHERE_RECORD, p.orbisphere_records(), callback);
}

// Takes the kind from the id and appends an empty object to the field of that kind. The payload
// owns the object; its id is left unset, and a second call with the same id appends a second
// object. The answer is null when the payload has no field for the kind, so a caller has to test
// it before filling the object.
google::protobuf::Message* AddPayloadObject(Payload* payload, const leveldb::Slice& id) {
  const proto::id::Type kind = ID::Type(std::string_view(id.data(), id.size()));
  if (!proto::id::Type_IsValid(kind)) return nullptr;
  switch (kind) {
    case proto::id::THREAD:
      return payload->add_threads();
    case proto::id::DOCUMENT:
      return payload->add_documents();
    case proto::id::SECTION:
      return payload->add_sections();
    case proto::id::MESSAGE:
      return payload->add_messages();
    case proto::id::THREAD_MEMBER:
      return payload->add_thread_members();
    case proto::id::INVITED_THREAD_MEMBER:
      return payload->add_invited_thread_members();
    case proto::id::FOLDER_OBJECT:
      return payload->add_folder_objects();
    case proto::id::FOLDER:
      return payload->add_folders();
    case proto::id::FOLDER_MEMBER:
      return payload->add_folder_members();
    case proto::id::INVITED_FOLDER_MEMBER:
      return payload->add_invited_folder_members();
    case proto::id::FOLDER_USER:
      return payload->add_folder_users();
    case proto::id::USER:
      return payload->add_users();
    case proto::id::SIGNAL:
      return payload->add_signals();
    case proto::id::CONTACT:
      return payload->add_contacts();
    case proto::id::USER_REQUEST:
      return payload->add_user_requests();
    case proto::id::SERVICE_IMPORT:
      return payload->add_service_imports();
    case proto::id::WORKGROUP:
      return payload->add_workgroups();
    case proto::id::WORKGROUP_MEMBER:
      return payload->add_workgroup_members();
    case proto::id::COMPANY:
      return payload->add_companies();
    case proto::id::COMPANY_MEMBER:
      return payload->add_company_members();
    case proto::id::INVITED_COMPANY_MEMBER:
      return payload->add_invited_company_members();
    case proto::id::ELEMENT_CONFIG:
      return payload->add_element_configs();
    case proto::id::ORBISPHERE_RECORD:
      return payload->add_orbisphere_records();
    default:
      // Cells live in their chunks, and the other kinds have no field of their own.
      return nullptr;
  }
}

// Gaps in the enum's numbering are skipped. Each handler is a temporary that dies once its
// callback returns, so the callback must not keep it. Type::Get has to answer a handler for every
// valid number below the end, as the result is dereferenced untested.
void ForEachKnownType(const std::function<void(const Type& handler)>& callback) {
  for (int number = 0; number < KNOWN_TYPE_END_; ++number) {
    if (!proto::id::Type_IsValid(number)) continue;
    callback(*Type::Get(static_cast<proto::id::Type>(number)));
  }
}

// The three kinds share one implementation, hence one version order. The caller owns the result,
// which is null for the other kinds.
std::unique_ptr<ParcelType> ParcelType::Get(Parcel_Type type) {
  switch (type) {
    case Parcel_Type_THUMBNAIL:
    case Parcel_Type_ELEMENT_RESOURCE_MANIFEST:
    case Parcel_Type_ORBISPHERE_RECORD_DESCRIBE:
      return std::make_unique<ParcelTypeImpl>();
    default:
      return nullptr;
  }
}

// A strict order: equal versions are not less either way. Length decides first, so digit strings
// without leading zeros compare by value: "9" is less than "10" because it is shorter, where a
// plain string comparison would put "10" first.
bool ParcelTypeImpl::VersionLess(const std::string& a, const std::string& b) const {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // std::string compares its bytes as unsigned.
}

}  // namespace syncer
