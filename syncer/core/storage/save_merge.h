// The working state of one merge of a save response, shared by the files that carry it out.

#pragma once

#include <set>
#include <string>

#include "proto/id.pb.h"
#include "syncer/core/storage/storage.h"

namespace syncer {

struct Storage::SaveMerge {
  // For the post-write hooks at the end.
  std::set<proto::id::Type> written_kinds;
  // Every id and temporary id that the response answers, objects and cells alike. A request
  // object or cell not among them has its claim withdrawn.
  std::set<std::string> answered_ids;
};

// The temporary id that the service says an object or cell had, or empty: one of another kind
// than `id` would carry another kind's copy over, and is ignored.
std::string SavedTempId(const std::string& id, const std::string& temp_id);

}  // namespace syncer
