#include "syncer/core/database/store_folder.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "syncer/leveldb_env/env.h"

namespace syncer::database {
namespace {

// LevelDB's names: NUMBER.log for a log, NUMBER.ldb (NUMBER.sst before) for a table.
std::optional<std::uint64_t> NumberOf(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(suffix)) return std::nullopt;
  name.remove_suffix(suffix.size());
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return number;
}

// A size that only a log left open has, or no size at all.
bool LeftOpen(leveldb::Env& env, const std::string& path) {
  std::uint64_t size = 0;
  return !env.GetFileSize(path, &size).ok() || leveldb::Win32::MayBeUnclosed(size);
}

}  // namespace

StoreFolder ExamineStoreFolder(leveldb::Env& env, const std::string& path) {
  StoreFolder folder;
  std::vector<std::string> names;
  if (!env.GetChildren(path, &names).ok()) return folder;

  bool current = false;
  bool data = false;
  std::optional<std::uint64_t> newest_number;
  const std::string* newest_log = nullptr;
  for (const std::string& name : names) {
    if (name == "CURRENT") current = true;
    if (NumberOf(name, ".ldb") || NumberOf(name, ".sst")) data = true;
    if (const std::optional<std::uint64_t> number = NumberOf(name, ".log")) {
      data = true;
      if (!newest_number || *number > *newest_number) {
        newest_number = number;
        newest_log = &name;
      }
    }
  }
  folder.holds_data_without_current = data && !current;
  if (newest_log) folder.log_left_open = LeftOpen(env, path + "/" + *newest_log);

  const std::string mark = path + "/" + REPAIR_MARK_;
  if (env.FileExists(mark)) {
    std::string reason;
    if (!leveldb::ReadFileToString(&env, mark, &reason).ok()) reason.clear();
    folder.repair_mark = reason;
  }
  return folder;
}

bool MarkForRepair(leveldb::Env& env, const std::string& path, const leveldb::Status& reason) {
  return leveldb::WriteStringToFile(&env, reason.ToString(), path + "/" + REPAIR_MARK_).ok();
}

void ClearRepairMark(leveldb::Env& env, const std::string& path) {
  const std::string mark = path + "/" + REPAIR_MARK_;
  if (env.FileExists(mark)) env.RemoveFile(mark);
}

}  // namespace syncer::database
