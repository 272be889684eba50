// Visits over every stored object of one kind, typed by the kind's class, and what the editor's
// diagnostic report makes of them: the objects of one thread, gathered into a payload and written
// as JSON.
//
// A visit sees the store as it was when it began, whatever other threads write meanwhile, and takes
// no lock. It reads every object of the kind: no index is used.

#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "proto/handlers.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/storage/storage.h"

namespace syncer {

// The kind whose stored objects have the class T, and the list of a payload that holds them.
template <typename T>
struct StoredKind;
template <>
struct StoredKind<ThreadMember> {
  static constexpr proto::id::Type KIND_ = proto::id::THREAD_MEMBER;
  static auto* List(Payload* payload) { return payload->mutable_thread_members(); }
};
template <>
struct StoredKind<InvitedThreadMember> {
  static constexpr proto::id::Type KIND_ = proto::id::INVITED_THREAD_MEMBER;
  static auto* List(Payload* payload) { return payload->mutable_invited_thread_members(); }
};
template <>
struct StoredKind<Document> {
  static constexpr proto::id::Type KIND_ = proto::id::DOCUMENT;
  static auto* List(Payload* payload) { return payload->mutable_documents(); }
};
template <>
struct StoredKind<Message> {
  static constexpr proto::id::Type KIND_ = proto::id::MESSAGE;
  static auto* List(Payload* payload) { return payload->mutable_messages(); }
};
template <>
struct StoredKind<Section> {
  static constexpr proto::id::Type KIND_ = proto::id::SECTION;
  static auto* List(Payload* payload) { return payload->mutable_sections(); }
};

// Calls `visit` with each stored object of T's kind, deleted ones too, in id order. A record that
// is not of the class T is passed over.
template <typename T>
void ForEachStoredObject(const Storage& storage, const std::function<void(const T&)>& visit) {
  storage.ReadType(StoredKind<T>::KIND_,
                   [&visit](const leveldb::Slice&, const google::protobuf::Message& object) {
                     if (object.GetDescriptor() == T::descriptor()) {
                       visit(static_cast<const T&>(object));
                     }
                   });
}

// Copies into the payload each visited object that belongs to the report's thread, compared byte
// for byte. Borrows both; not thread-safe.
class CollectThreadObject {
 public:
  CollectThreadObject(const proto::handlers::GetEditorDiagnosticReport_Request& request,
                      Payload* payload)
      : thread_id_(request.thread_id()), payload_(payload) {}

  template <typename T>
  void operator()(const T& object) const {
    if (object.thread_id() == thread_id_) *StoredKind<T>::List(payload_)->Add() = object;
  }

 private:
  const std::string& thread_id_;
  Payload* const payload_;
};

// Writes the payload as a JSON array indexed by field number, with booleans as 1 and 0. The
// writer's result.
bool WritePayloadJson(const Payload& payload, std::ostream& out);

}  // namespace syncer
