// The folders that one walk over the folder tree has entered. The store can hold a cycle (a
// collection filed inside itself, parents that lead back to where they began) that the service
// has not untangled yet; every walk over folders, up through parents or down through entries,
// enters each folder once and so comes to an end.
//
// Not thread-safe: one walk owns it.

#pragma once

#include <string>
#include <unordered_set>

namespace syncer {

class FolderWalk {
 public:
  // True the first time that the walk reaches the folder: enter it. False after that.
  bool Enter(const std::string& folder_id) { return entered_.insert(folder_id).second; }

 private:
  std::unordered_set<std::string> entered_;
};

}  // namespace syncer
