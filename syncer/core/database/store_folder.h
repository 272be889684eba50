// What the store's folder tells before LevelDB opens it, and the store's own file in it.
//
// Beside LevelDB's files the folder may hold REPAIR, the store's mark that it must be repaired:
// written when damage is found (a first open that fails, or a corruption that a read or a write
// meets while the store is open) and removed once a repair has made the store consistent again,
// so that a store is repaired at its next open even when the process dies first. It holds the
// status that called for the repair, as text. LevelDB leaves it alone; a wipe removes it.
//
// Each reads or writes the folder through the store's file layer; what cannot be read counts as
// absent.

#pragma once

#include <leveldb/env.h>
#include <leveldb/status.h>

#include <optional>
#include <string>

namespace syncer::database {

inline constexpr char REPAIR_MARK_[] = "REPAIR";

struct StoreFolder {
  // Tables or logs, and no CURRENT: LevelDB would take the folder for a new store and delete them.
  bool holds_data_without_current = false;
  // The newest log may never have been closed (its size is one that only the writer's padding
  // gives, or is unknown): the process died with the store open, and the last record may be torn.
  bool log_left_open = false;
  // The text of the repair mark, when there is one.
  std::optional<std::string> repair_mark;
};

StoreFolder ExamineStoreFolder(leveldb::Env& env, const std::string& path);

// Asks for a repair at the next open, for `reason`; false when the mark could not be written.
bool MarkForRepair(leveldb::Env& env, const std::string& path, const leveldb::Status& reason);
void ClearRepairMark(leveldb::Env& env, const std::string& path);

}  // namespace syncer::database
