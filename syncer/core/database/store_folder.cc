#include "syncer/core/database/store_folder.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/private_file.h"
#include "syncer/core/base/log.h"
#include "syncer/core/base/log_text.h"
#include "syncer/core/db/descriptor.h"
#include "syncer/core/db/integers.h"
#include "syncer/core/db/log_format.h"
#include "syncer/leveldb_env/env.h"

namespace syncer::database {
namespace {

// The most of REPAIR that is read: a status's text, and the names of the store's logs and tables,
// a line of 11 bytes each. It is far more than any store writes, which keeps a file that is no
// mark of ours from filling the memory.
constexpr std::size_t LONGEST_REPAIR_MARK_ = 64 * 1024 * 1024;
// How many names MoveAside tries.
constexpr int MOST_NAMES_TRIED_ = 1000;
// What is read at a time.
constexpr std::size_t READ_CHUNK_ = 64 * 1024;
constexpr char REPAIR_MARK_TEMPORARY_[] = "REPAIR.tmp";
// The line of a mark whose damage the host's alarm is kept for; no log or table has that name.
constexpr std::string_view TOLD_LINE_ = "told";

// LevelDB's names: NUMBER.log for a log, NUMBER.ldb (NUMBER.sst before) for a table.
std::optional<std::uint64_t> NumberOf(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(suffix)) return std::nullopt;
  name.remove_suffix(suffix.size());
  return db::DecimalNumber(name);
}

bool IsLog(std::string_view name) { return LogNumber(name).has_value(); }
bool IsTable(std::string_view name) { return TableNumber(name).has_value(); }

// The names under which the store keeps a file of its own, LevelDB's and its own.
bool IsStoreFileName(std::string_view name) {
  return name == "CURRENT" || name == "LOCK" || name == "LOG" || name == "LOG.old" ||
         name == REPAIR_MARK_ || name == REPAIR_MARK_TEMPORARY_ || FileNumber(name);
}

// The first of `logs` in which damage is followed by a record that reads, or nothing; fails on a
// log that cannot be read.
leveldb::Status FirstDamagedLog(leveldb::Env& env, const std::string& path,
                                const std::vector<std::string>& logs,
                                std::optional<std::string>* damaged) {
  damaged->reset();
  for (const std::string& name : logs) {
    db::LogReading reading;
    if (leveldb::Status status = db::ReadLog(env, path + "/" + name, nullptr, &reading);
        !status.ok()) {
      return status;
    }
    if (reading.damaged) {
      *damaged = name;
      break;
    }
  }
  return leveldb::Status::OK();
}

// Whether one of `logs` has a size that only a log left open has; fails on a size that cannot be
// read.
leveldb::Status AnyLeftOpen(leveldb::Env& env, const std::string& path,
                            const std::vector<std::string>& logs, bool* left_open) {
  *left_open = false;
  for (const std::string& name : logs) {
    std::uint64_t size = 0;
    if (leveldb::Status status = env.GetFileSize(path + "/" + name, &size); !status.ok()) {
      return status;
    }
    *left_open = *left_open || leveldb::Win32::MayBeUnclosed(size);
  }
  return leveldb::Status::OK();
}

// The names in a folder but for "." and ".."; nothing where it cannot be listed whole.
std::optional<std::vector<std::string>> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (platform::ListFolder(folder, &names)) return std::nullopt;
  std::erase_if(names, [](const std::string& name) { return name == "." || name == ".."; });
  return names;
}

// An entry of the folder at `path`, as the log shows it: the name, which anyone who can write the
// folder chooses, through ForTheLog.
std::string Shown(const std::string& path, std::string_view name) {
  return path + "/" + ForTheLog(name);
}

// Moves a file that stands where the store keeps a folder of its own to a name that nothing has,
// beside it, where it is kept.
void MoveAside(const std::string& path, const std::string& name) {
  const std::string entry = path + "/" + name;
  for (int suffix = 1; suffix <= MOST_NAMES_TRIED_; ++suffix) {
    const std::string aside = name + "." + std::to_string(suffix);
    const std::error_code error = platform::RenameWithoutReplacing(entry, path + "/" + aside);
    if (!error) {
      LOG(WARN) << "SYNCER Moved " << Shown(path, name)
                << ", a file where the store keeps a folder, to " << Shown(path, aside);
      return;
    }
    if (error != std::errc::file_exists) {
      LOG(ERROR) << "SYNCER Could not move " << Shown(path, name)
                 << ", a file where the store keeps a folder: " << error.message();
      return;
    }
  }
  LOG(ERROR) << "SYNCER Could not move " << Shown(path, name)
             << ", a file where the store keeps a folder: every name beside it is taken";
}

// Removes what a judgement of the folder made and a death kept it from removing: a file, or an
// empty folder as older builds made. A folder that holds something is none of that, whoever made
// it, and stays; it is looked at first, since some drives refuse to remove it with EPERM.
void RemoveProbe(const std::string& path, const std::string& name) {
  const std::string entry = path + "/" + name;
  platform::FileInfo info;
  if (platform::GetEntryInfo(entry, &info)) return;
  if (info.is_folder) {
    const std::optional<std::vector<std::string>> inside = Entries(entry);
    if (inside && !inside->empty()) return;
  }
  const std::error_code error =
      info.is_folder ? platform::RemoveFolder(entry) : platform::RemoveFile(entry);
  if (error) {
    LOG(ERROR) << "SYNCER Could not remove " << Shown(path, name)
               << ", left by a judgement of whose the folder is: " << error.message();
  } else {
    LOG(WARN) << "SYNCER Removed " << Shown(path, name)
              << ", left by a judgement of whose the folder is";
  }
}

// What remains in lost/ after a wipe. A repair moves only files there, so a folder inside is not
// the store's, and keeps lost/ with it; any other entry, or an empty lost/, is what the wipe could
// not remove.
void AddWhatRemainsInLost(const std::string& lost, Remains* remains) {
  const std::optional<std::vector<std::string>> names = Entries(lost);
  if (!names || names->empty()) remains->of_the_store = true;
  for (const std::string& name : names.value_or(std::vector<std::string>())) {
    platform::FileInfo info;
    if (!platform::GetEntryInfo(lost + "/" + name, &info) && info.is_folder) {
      remains->others.push_back(std::string(LOST_FOLDER_) + "/" + name);
    } else {
      remains->of_the_store = true;
    }
  }
}

// A regular file from its start to its end, or to `limit` bytes if it is longer, which `cut` then
// tells; nothing when it cannot be read.
std::optional<std::string> ReadStart(leveldb::Env& env, const std::string& path, std::size_t limit,
                                     bool* cut) {
  *cut = false;
  leveldb::SequentialFile* opened = nullptr;
  if (!env.NewSequentialFile(path, &opened).ok()) return std::nullopt;
  const std::unique_ptr<leveldb::SequentialFile> file(opened);
  std::string text;
  // Read whole, a long file is not copied as its text grows.
  if (std::uint64_t size = 0; env.GetFileSize(path, &size).ok()) {
    text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit + 1)));
  }
  std::string buffer(std::min(limit, READ_CHUNK_), '\0');
  for (;;) {
    leveldb::Slice read;
    // A byte past the limit tells a longer file from one of just that size.
    const std::size_t wanted = std::min(limit + 1 - text.size(), buffer.size());
    if (!file->Read(wanted, &read, buffer.data()).ok()) return std::nullopt;
    if (read.empty()) break;
    text.append(read.data(), read.size());
    if (text.size() > limit) {
      text.resize(limit);
      *cut = true;
      break;
    }
  }
  return text;
}

// The first table made after the descriptor's last change, when the log that the descriptor names
// is gone: a change that the descriptor has lost recorded the flush that wrote that log into the
// table, and retired the log. While the log is there, such a table is the unrecorded output of a
// flush or a compaction, which an open makes again from the log and the tables that it names.
std::optional<std::string> UnrecordedTable(const db::Descriptor& descriptor,
                                           const std::vector<std::string>& names) {
  // A repaired store's descriptor names no log.
  if (descriptor.log_number == 0) return std::nullopt;
  if (std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return LogNumber(name) == descriptor.log_number;
      })) {
    return std::nullopt;
  }
  std::optional<std::string> found;
  for (const std::string& name : names) {
    const std::optional<std::uint64_t> table = TableNumber(name);
    if (table && !descriptor.KnowsOf(*table) && (!found || *table < *TableNumber(*found))) {
      found = name;
    }
  }
  return found;
}

// A mark as it is written: lines that each end with a newline.
std::string Text(const RepairMark& mark) {
  std::string text = mark.reason;
  std::replace(text.begin(), text.end(), '\n', ' ');
  text += '\n';
  for (const std::string& file : mark.files) text += file + '\n';
  if (mark.told) text += std::string(TOLD_LINE_) + '\n';
  return text;
}

// What the mark of the store at `path` says; an older one holds its reason alone, without a
// newline. A name that is not a log's or a table's, which the folder would not give, is left out,
// and each is kept once.
RepairMark Parse(std::string_view text, const std::string& path) {
  RepairMark mark;
  const std::size_t end = text.find('\n');
  mark.reason = ForTheLog(text.substr(0, end), path);
  if (end == std::string_view::npos) return mark;
  text.remove_prefix(end + 1);
  std::vector<std::string_view> names;
  for (std::size_t next; (next = text.find('\n')) != std::string_view::npos;
       text.remove_prefix(next + 1)) {
    const std::string_view name = text.substr(0, next);
    if (IsLog(name) || IsTable(name)) names.push_back(name);
    if (name == TOLD_LINE_) mark.told = true;
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  mark.files.assign(names.begin(), names.end());
  return mark;
}

}  // namespace

std::optional<std::uint64_t> LogNumber(std::string_view name) { return NumberOf(name, ".log"); }

std::optional<std::uint64_t> TableNumber(std::string_view name) {
  const std::optional<std::uint64_t> number = NumberOf(name, ".ldb");
  return number ? number : NumberOf(name, ".sst");
}

std::optional<std::uint64_t> FileNumber(std::string_view name) {
  for (const std::optional<std::uint64_t> number :
       {LogNumber(name), TableNumber(name), db::DescriptorNumber(name), NumberOf(name, ".dbtmp")}) {
    if (number) return number;
  }
  return std::nullopt;
}

void RemoveForeignEntries(const std::string& path, ClearingFor purpose) {
  std::vector<std::string> names;
  if (platform::ListFolder(path, &names)) return;
  for (const std::string& name : names) {
    if (platform::IsFolderProbe(name)) {
      RemoveProbe(path, name);
      continue;
    }
    const bool lost = name == LOST_FOLDER_;
    if (!lost && !IsStoreFileName(name)) continue;
    const std::string entry = path + "/" + name;
    platform::FileInfo info;
    if (platform::GetEntryInfo(entry, &info)) continue;
    if (lost && info.is_regular) {
      if (purpose == ClearingFor::OPEN) MoveAside(path, name);
      continue;
    }
    if (info.is_regular || (lost && info.is_folder)) continue;
    // Where the store keeps a file, a folder would fail every start; one that holds something is
    // not the store's to remove, and is left for LevelDB to fail on.
    if (info.is_folder) {
      if (const std::error_code error = platform::RemoveFolder(entry)) {
        LOG(ERROR) << "SYNCER Could not remove " << Shown(path, name)
                   << ", a folder where the store keeps a file of its own: " << error.message();
      } else {
        LOG(WARN) << "SYNCER Removed " << Shown(path, name)
                  << ": an empty folder stood where the store keeps a file of its own";
      }
      continue;
    }
    if (const std::error_code error = platform::RemoveFile(entry)) {
      LOG(ERROR) << "SYNCER Could not remove " << Shown(path, name)
                 << ", which is not the store's own: " << error.message();
    } else {
      LOG(WARN) << "SYNCER Removed " << Shown(path, name)
                << ": a link or a special file stood where the store keeps its own";
    }
  }
}

Remains WhatRemains(const std::string& path) {
  Remains remains;
  std::vector<std::string> names;
  if (const std::error_code error = platform::ListFolder(path, &names)) {
    // A folder that is gone holds nothing; one that cannot be listed may hold anything.
    remains.of_the_store = error != std::errc::no_such_file_or_directory;
    return remains;
  }
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    const std::string entry = path + "/" + name;
    platform::FileInfo info;
    const bool folder = !platform::GetEntryInfo(entry, &info) && info.is_folder;
    if (name == LOST_FOLDER_ && folder) {
      AddWhatRemainsInLost(entry, &remains);
    } else if (platform::IsFolderProbe(name) && folder) {
      // A judgement leaves an empty folder at most: one that holds something is not its own.
      const std::optional<std::vector<std::string>> inside = Entries(entry);
      if (inside && !inside->empty()) {
        remains.others.push_back(name);
      } else {
        remains.of_the_store = true;
      }
    } else if (IsStoreFileName(name) || platform::IsFolderProbe(name)) {
      remains.of_the_store = true;
    } else {
      remains.others.push_back(name);
    }
  }
  std::sort(remains.others.begin(), remains.others.end());
  return remains;
}

StoreFolder ExamineStoreFolder(leveldb::Env& env, const std::string& path) {
  StoreFolder folder;
  // A judgement made without what could not be read would be wrong: the folder is judged whole, or
  // not at all.
  const auto unreadable = [](const leveldb::Status& status) {
    StoreFolder unjudged;
    unjudged.unreadable = status;
    return unjudged;
  };
  std::vector<std::string> names;
  if (leveldb::Status status = env.GetChildren(path, &names); !status.ok()) {
    return unreadable(status);
  }

  // The logs that an open replays: those that the descriptor names, or all without one.
  std::optional<std::string> current;
  std::optional<db::Descriptor> descriptor;
  leveldb::Status status = db::CurrentDescriptor(env, path, names, &current);
  if (status.ok() && current) {
    status = db::ReadDescriptorAt(env, path + "/" + *current, &descriptor);
  }
  if (!status.ok()) return unreadable(status);
  bool data = false;
  std::vector<std::string> replayed;
  for (const std::string& name : names) {
    if (IsTable(name)) data = true;
    if (const std::optional<std::uint64_t> number = LogNumber(name)) {
      data = true;
      if (!descriptor || descriptor->NamesLog(*number)) replayed.push_back(name);
    }
  }
  std::sort(replayed.begin(), replayed.end(),
            [](const std::string& a, const std::string& b) { return LogNumber(a) < LogNumber(b); });
  folder.holds_data_without_current = data && !current;
  bool current_listed = false;
  status = leveldb::Win32::Listed(env, path, names, "CURRENT", &current_listed);
  folder.holds_no_store = !data && !current_listed;
  if (status.ok()) status = AnyLeftOpen(env, path, replayed, &folder.log_left_open);
  if (status.ok() && folder.log_left_open) {
    status = FirstDamagedLog(env, path, replayed, &folder.damaged_log);
  }
  if (!status.ok()) return unreadable(status);
  // Whether the descriptor was left open or closed, the end of a change may be missing (a write
  // that a death or a full disk cut short), or whole changes (a copy cut short), and what the
  // folder holds tells whether an open loses anything by it.
  if (descriptor) folder.unrecorded_table = UnrecordedTable(*descriptor, names);

  bool marked = false;
  if (status = leveldb::Win32::Listed(env, path, names, REPAIR_MARK_, &marked); !status.ok()) {
    return unreadable(status);
  }
  if (marked) {
    const std::string mark = path + "/" + REPAIR_MARK_;
    bool cut = false;
    const std::optional<std::string> text = ReadStart(env, mark, LONGEST_REPAIR_MARK_, &cut);
    if (!text) return unreadable(leveldb::Status::IOError(mark, "could not be read"));
    folder.repair_mark = Parse(*text, path);
    if (cut) {
      LOG(WARN) << "SYNCER The repair mark of DB at " << path << " is longer than "
                << LONGEST_REPAIR_MARK_ / (1024 * 1024) << " MiB: what follows is not read";
    }
  }
  return folder;
}

leveldb::Status MarkForRepair(leveldb::Env& env, const std::string& path, const RepairMark& mark) {
  const std::string temporary = path + "/" + REPAIR_MARK_TEMPORARY_;
  leveldb::WritableFile* opened = nullptr;
  leveldb::Status status = env.NewWritableFile(temporary, &opened);
  if (!status.ok()) return status;
  std::unique_ptr<leveldb::WritableFile> file(opened);
  status = file->Append(Text(mark));
  if (status.ok()) status = file->Sync();
  if (status.ok()) status = file->Close();
  file.reset();
  if (status.ok()) status = env.RenameFile(temporary, path + "/" + REPAIR_MARK_);
  if (!status.ok()) env.RemoveFile(temporary);
  return status;
}

leveldb::Status MarkDamageTold(leveldb::Env& env, const std::string& path) {
  const std::string name = path + "/" + REPAIR_MARK_;
  bool cut = false;
  const std::optional<std::string> text = ReadStart(env, name, LONGEST_REPAIR_MARK_, &cut);
  if (!text) return leveldb::Status::IOError(name, "could not be read");
  RepairMark mark = Parse(*text, path);
  mark.told = true;
  return MarkForRepair(env, path, mark);
}

leveldb::Status ClearRepairMark(leveldb::Env& env, const std::string& path) {
  leveldb::Status first;
  for (const char* name : {REPAIR_MARK_, REPAIR_MARK_TEMPORARY_}) {
    const leveldb::Status status = leveldb::Win32::RemoveIfThere(env, path + "/" + name);
    if (first.ok()) first = status;
  }
  return first;
}

leveldb::Status SalvageableFiles(leveldb::Env& env, const std::string& path,
                                 std::vector<std::string>* names) {
  names->clear();
  const leveldb::Status status = env.GetChildren(path, names);
  if (!status.ok()) {
    names->clear();
    return status;
  }
  std::erase_if(*names, [](const std::string& name) { return !IsLog(name) && !IsTable(name); });
  std::sort(names->begin(), names->end());
  return status;
}

leveldb::Status ReturnFromLost(leveldb::Env& env, const std::string& path,
                               const std::vector<std::string>& names, int* returned) {
  *returned = 0;
  const std::string lost = path + "/" + LOST_FOLDER_;
  std::vector<std::string> set_aside, present;
  // A name that the folder holds is not moved back over: unlisted, it would be replaced.
  leveldb::Status status = env.GetChildren(path, &present);
  bool there = false;
  if (status.ok()) status = leveldb::Win32::Listed(env, path, present, LOST_FOLDER_, &there);
  if (!status.ok() || !there) return status;
  if (status = env.GetChildren(lost, &set_aside); !status.ok()) return status;
  for (const std::string& name : set_aside) {
    if (!IsLog(name) && !IsTable(name)) continue;
    if (!std::binary_search(names.begin(), names.end(), name)) continue;
    if (status = leveldb::Win32::Listed(env, path, present, name, &there); !status.ok()) {
      return status;
    }
    if (there) continue;
    status = env.RenameFile(lost + "/" + name, path + "/" + name);
    if (!status.ok()) return status;
    ++*returned;
  }
  return status;
}

}  // namespace syncer::database
