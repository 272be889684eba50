// Which objects made here mention which temporary ids. A save merge keeps one while it takes in
// the service's names, so that each name given is written into the objects that may point at the
// old id, found by lookup, instead of into a search of every object that awaits a save.
//
// It may list an object under an id that the object no longer mentions, never the other way
// round: whoever changes a listed object notes it again. Not thread-safe; it lives inside one
// write, under the storage lock.

#pragma once

#include <google/protobuf/message.h>

#include <map>
#include <set>
#include <string>

namespace syncer {

class TempIdReferrers {
 public:
  // Lists `id` under every temporary id that a string of `object` holds, at any depth.
  void Note(const std::string& id, const google::protobuf::Message& object);
  // The objects listed under `temp_id`, in ascending order of id; empty for none.
  const std::set<std::string>& Of(const std::string& temp_id) const;

 private:
  std::map<std::string, std::set<std::string>> referrers_;
};

}  // namespace syncer
