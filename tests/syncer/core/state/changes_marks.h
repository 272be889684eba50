// What a change set tells the editor, read back for the tests of the in-memory state.

#pragma once

#include <set>
#include <string>

#include "syncer/core/model/changes.h"

namespace test {

// The lists that the editor is told to reload whole.
inline std::set<std::string> ReloadedIndexes(const syncer::Changes& changes) {
  syncer::ChangesData data;
  changes.Serialize(&data);
  std::set<std::string> ids;
  for (const auto& index : data.indexes()) {
    if (!index.in_place()) ids.insert(index.index_id());
  }
  return ids;
}

// The users, threads and folders whose presence the editor is told to refresh.
inline std::set<std::string> PresenceIds(const syncer::Changes& changes) {
  syncer::ChangesData data;
  changes.Serialize(&data);
  return {data.presence_ids().begin(), data.presence_ids().end()};
}

}  // namespace test
