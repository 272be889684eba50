// The objects of one store write, gathered by a handler as it goes. The list shares ownership of
// what it is given, so that a handler can keep changing an object after it listed it and still
// write its final state; an object listed twice is written once, at its first place.
//
// Not thread-safe: one handler call owns it.

#pragma once

#include <google/protobuf/message.h>

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace syncer {

class WriteList {
 public:
  using Message = google::protobuf::Message;

  void Add(std::shared_ptr<const Message> object) {
    if (!object || !listed_.insert(object.get()).second) return;
    objects_.push_back(object.get());
    owned_.push_back(std::move(object));
  }

  bool empty() const { return objects_.empty(); }
  // In the order of their first addition, for Storage::Write.
  const std::vector<const Message*>& objects() const { return objects_; }

 private:
  std::vector<std::shared_ptr<const Message>> owned_;
  std::vector<const Message*> objects_;
  std::unordered_set<const Message*> listed_;
};

// An object that a handler read, held so that a WriteList can share it.
template <typename T>
std::shared_ptr<T> Shared(std::optional<T>&& object) {
  return object ? std::make_shared<T>(*std::move(object)) : nullptr;
}

}  // namespace syncer
