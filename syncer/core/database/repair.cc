// The repair of a damaged store. LevelDB's repair makes a new descriptor of whatever tables and
// logs the folder holds, turning each log into a table, and the store trusts it with that alone.
// Around it, the store:
//  - takes back what a repair that did not finish set aside, and sets aside the tables and logs
//    that the store's descriptor no longer names, whose records a compaction may have deleted,
//    when the folder bears the descriptor out;
//  - opens every file that the repair is to take, so that one that cannot be opened (its mode
//    refuses it, say) fails the start and stays where it is;
//  - hands the repair copies of the logs that hold only their records that read: it reads logs
//    without their checksums, and would apply a write that a crash tore;
//  - hands it, in a log, the records of the data blocks that read in each table whose footer or
//    index block is damaged: it gives up every record of a table that it cannot open;
//  - fails at the first I/O error that it or LevelDB's repair meets: LevelDB's repair goes on
//    past a read, a write or a rename that failed, drops what it could not read, sets a log aside
//    even when it could not turn it into a table, and a table it could not copy, and answers OK.
//    An I/O error is no damage: the next start repairs with the whole store;
//  - compacts the repaired store whole before anything reads it.
// Until the store is consistent again, its mark names what the repair may move, so that any later
// start takes it back and repairs again. It runs under the store's lock, which the start holds.

#include <leveldb/env.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syncer/core/base/log.h"
#include "syncer/core/base/log_text.h"
#include "syncer/core/database/database.h"
#include "syncer/core/database/store_folder.h"
#include "syncer/core/database/watched_file_layer.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/descriptor.h"
#include "syncer/core/db/log_format.h"
#include "syncer/core/db/options.h"
#include "syncer/core/db/table_salvage.h"
#include "syncer/leveldb_env/env.h"

namespace syncer {
namespace {

using database::RepairMark;

// The name that LevelDB gives the log of that number.
std::string LogName(std::uint64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.log", static_cast<unsigned long long>(number));
  return name;
}

// The work of one repair on the folder, in the order of the calls. Each fails with the status
// that stopped it.
class FolderRepair {
 public:
  // `marked`: the files that the mark names, sorted.
  FolderRepair(leveldb::Env& env, std::string path, std::vector<std::string> marked)
      : env_(env), path_(std::move(path)), marked_(std::move(marked)) {}

  // The mark now names `marked`, sorted: what Undo takes back.
  void set_marked(std::vector<std::string> marked) { marked_ = std::move(marked); }

  // What an unfinished repair moved into lost/, back where this one looks.
  leveldb::Status TakeBack() {
    int returned = 0;
    const leveldb::Status status = database::ReturnFromLost(env_, path_, marked_, &returned);
    if (returned) {
      LOG(WARN) << "SYNCER Took back " << returned << " files that an unfinished repair of DB at "
                << path_ << " set aside";
    }
    return status;
  }

  // Sets aside the tables and logs that the store's descriptor no longer names, unless an
  // unfinished repair found them in use. Only a descriptor that the folder bears out decides (see
  // WhyNotBorneOut); without one, all are kept. A file numbered at or above its next file number
  // was made after its last change, and is kept too. Where its last change is cut short, of the
  // tables only those that its whole changes retired go: the lost change may have made one that
  // it names nowhere. A descriptor that is there but cannot be read fails the repair: taken for
  // none, it would have the repair take what it retired.
  leveldb::Status SetAsideRetired() {
    std::vector<std::string> names;
    std::optional<db::Descriptor> descriptor;
    leveldb::Status status = env_.GetChildren(path_, &names);
    if (status.ok()) status = DecidingDescriptor(names, &descriptor);
    if (!status.ok() || !descriptor) return status;
    int retired = 0;
    for (const std::string& name : names) {
      const std::optional<std::uint64_t> table = database::TableNumber(name);
      const std::optional<std::uint64_t> log = database::LogNumber(name);
      if ((!table && !log) || std::binary_search(marked_.begin(), marked_.end(), name)) continue;
      if (!descriptor->KnowsOf(table ? *table : *log)) continue;
      if (table ? descriptor->tables.contains(*table) : descriptor->NamesLog(*log)) continue;
      if (table && descriptor->cut_short && !descriptor->retired.contains(*table)) continue;
      if (status = SetAside(name); !status.ok()) return status;
      ++retired;
    }
    if (retired) {
      LOG(INFO) << "SYNCER Set aside " << retired << " tables and logs that DB at " << path_
                << " no longer used";
    }
    return leveldb::Status::OK();
  }

  // Each of `names`, the files that the repair is to take, opens for reading.
  leveldb::Status CheckFilesOpen(const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
      const std::string file = path_ + "/" + name;
      leveldb::Status status;
      if (database::LogNumber(name)) {
        leveldb::SequentialFile* log = nullptr;
        status = env_.NewSequentialFile(file, &log);
        delete log;
      } else {
        leveldb::RandomAccessFile* table = nullptr;
        status = env_.NewRandomAccessFile(file, &table);
        delete table;
      }
      if (!status.ok()) return status;
    }
    return leveldb::Status::OK();
  }

  // Replaces each log that holds something that does not read with a copy, under a new number,
  // of the records that do, and sets the log aside.
  leveldb::Status CleanLogs() {
    std::vector<std::string> names;
    std::uint64_t next_number = 0;
    leveldb::Status status = List(&names);
    if (status.ok()) status = NextFreeNumber(names, &next_number);
    if (!status.ok()) return status;
    for (const std::string& name : names) {
      if (!database::LogNumber(name)) continue;
      db::LogReading reading;
      status = db::ReadLog(env_, path_ + "/" + name, nullptr, &reading);
      if (!status.ok()) return status;
      if (reading.dropped == 0) continue;

      const std::string copy = LogName(next_number++);
      copies_.push_back(copy);
      status = CopyRecordsThatRead(name, copy);
      if (status.ok()) status = SetAside(name);
      if (!status.ok()) return status;
      LOG(WARN) << "SYNCER Dropped " << reading.dropped << " records of " << name << " in DB at "
                << path_ << " that do not read";
    }
    return leveldb::Status::OK();
  }

  // Replaces each table that does not open, its footer or index block damaged, whose every record
  // the repair would give up, with a log, under a new number, of the records of its data blocks
  // that pass their checksums, and sets the table aside. A table that cannot be read is no damage,
  // and fails the repair.
  leveldb::Status SalvageTables() {
    std::vector<std::string> names;
    std::uint64_t next_number = 0;
    leveldb::Status status = List(&names);
    if (status.ok()) status = NextFreeNumber(names, &next_number);
    if (!status.ok()) return status;
    for (const std::string& name : names) {
      if (!database::TableNumber(name)) continue;
      status = db::OpenTable(env_, path_ + "/" + name);
      if (!status.IsCorruption()) {
        if (!status.ok()) return status;
        continue;
      }
      const std::string damage = status.ToString();
      const std::string copy = LogName(next_number++);
      copies_.push_back(copy);
      std::int64_t kept = 0;
      status = db::SalvageTable(env_, path_ + "/" + name, path_ + "/" + copy, &kept);
      if (status.ok()) status = SetAside(name);
      if (!status.ok()) return status;
      LOG(WARN) << "SYNCER Kept " << kept << " records of " << name << " in DB at " << path_
                << ", which does not open: " << ForTheLog(damage);
    }
    return leveldb::Status::OK();
  }

  // LevelDB's repair, which fails at its first I/O error, even where LevelDB would go on. What the
  // file layer sees of it is all that it changes in the folder but its info log, which it turns
  // over, and is undone after a failure: it writes files (a table of each log; a copy, under a new
  // number, of each table in which it meets damage; the descriptor and CURRENT under a temporary
  // name), removes none but those, renames them to their names (a copy to that of the table
  // copied, once that table is in lost/), and moves into lost/ each log that it has read, each
  // table that it has copied or cannot use, and each descriptor, in place of any file of that name
  // there. Once what it made is removed, under its latest name, each name that it moved a file
  // from is free again.
  leveldb::Status Run(const db::Options& options) {
    database::WatchedFileLayer watched(&env_);
    db::Options watched_options = options;
    watched_options.set_env(&watched);
    const leveldb::Status status = db::RepairDB(path_, watched_options);
    if (watched.failure().ok()) return status;
    // What it made would be taken for the store's by the next repair: a table cut short, a
    // repaired copy of a table that stands in its place. What it set aside goes back, descriptors
    // too, which the mark does not name.
    for (const std::string& file : watched.made()) {
      if (!file.ends_with("/LOG")) Remove(file);
    }
    for (const auto& [from, to] : watched.set_aside()) {
      bool there = false;
      leveldb::Status back = leveldb::Win32::Exists(env_, from, &there);
      if (back.ok() && !there) back = env_.RenameFile(to, from);
      if (!back.ok()) {
        LOG(ERROR) << "SYNCER Could not move " << to << " back: " << back.ToString();
      }
    }
    return watched.failure();
  }

  // After a failure: the marked files go back where the next repair looks, and no copy is left
  // to be taken twice. What cannot be done is logged, and left to the next repair, which the mark
  // tells what to take back. After Run, what LevelDB's repair moved into lost/ is back already,
  // the copies that it turned into tables among them: each copy is in the folder.
  void Undo() {
    if (const leveldb::Status status = TakeBack(); !status.ok()) {
      LOG(ERROR) << "SYNCER Could not take back all that the repair of DB at " << path_
                 << " set aside: " << status.ToString();
    }
    for (const std::string& copy : copies_) Remove(path_ + "/" + copy);
  }

 private:
  // Removes what a failed repair made, if it is there; what cannot be removed is logged, and left
  // to the next repair.
  void Remove(const std::string& file) {
    if (const leveldb::Status status = leveldb::Win32::RemoveIfThere(env_, file); !status.ok()) {
      LOG(ERROR) << "SYNCER Could not remove " << file << ": " << status.ToString();
    }
  }

  leveldb::Status SetAside(const std::string& name) {
    const std::string lost = path_ + "/" + database::LOST_FOLDER_;
    leveldb::Status status = env_.CreateDir(lost);
    if (status.ok()) status = env_.RenameFile(path_ + "/" + name, lost + "/" + name);
    return status;
  }

  // The descriptor that says what the store is done with, given `names`, the folder's listing: the
  // one that CURRENT names, if the folder bears it out. Without a CURRENT that names one that is
  // there, the newest of the folder's own that LevelDB would open (ReadDescriptorAt) and that the
  // folder bears out: the repair that follows would otherwise take what the last compaction
  // retired, and a crash while the store deletes it leaves it in the folder. Nothing when none
  // does, and why is logged.
  leveldb::Status DecidingDescriptor(const std::vector<std::string>& names,
                                     std::optional<db::Descriptor>* descriptor) const {
    descriptor->reset();
    std::optional<std::string> current;
    leveldb::Status status = db::CurrentDescriptor(env_, path_, names, &current);
    if (!status.ok()) return status;
    if (current) {
      status = db::ReadDescriptorAt(env_, path_ + "/" + *current, descriptor);
      if (!status.ok() || !*descriptor) return status;
      if (const std::string why = WhyNotBorneOut(**descriptor, names); !why.empty()) {
        LOG(WARN) << "SYNCER Setting nothing aside in DB at " << path_ << ": " << why;
        descriptor->reset();
      }
      return status;
    }
    for (const std::string& name : db::Descriptors(names)) {
      if (status = db::ReadDescriptorAt(env_, path_ + "/" + name, descriptor); !status.ok()) break;
      if (*descriptor && WhyNotBorneOut(**descriptor, names).empty()) {
        LOG(INFO) << "SYNCER Judging what DB at " << path_ << " no longer uses by " << name
                  << ", as its CURRENT names no descriptor that is there";
        return status;
      }
      descriptor->reset();
    }
    if (status.ok()) {
      LOG(WARN) << "SYNCER Setting nothing aside in DB at " << path_
                << ": its CURRENT names no descriptor that is there, and none of its own would "
                   "open and is borne out by the folder";
    }
    return status;
  }

  // Why the folder, whose listing `names` is, does not bear the descriptor out; empty when it does.
  static std::string WhyNotBorneOut(const db::Descriptor& descriptor,
                                    const std::vector<std::string>& names) {
    std::set<std::uint64_t> tables;
    for (const std::string& name : names) {
      if (const std::optional<std::uint64_t> table = database::TableNumber(name)) {
        tables.insert(*table);
      }
    }
    const auto missing =
        std::count_if(descriptor.tables.begin(), descriptor.tables.end(),
                      [&](std::uint64_t table) { return !tables.contains(table); });
    if (missing == 0) return "";
    return "its descriptor names " + std::to_string(missing) + " tables that are not there";
  }

  leveldb::Status CopyRecordsThatRead(const std::string& name, const std::string& copy) {
    leveldb::WritableFile* file = nullptr;
    leveldb::Status status = env_.NewWritableFile(path_ + "/" + copy, &file);
    if (!status.ok()) return status;
    db::LogWriter writer(file);
    db::LogReading reading;
    status = db::ReadLog(
        env_, path_ + "/" + name, [&](const leveldb::Slice& record) { writer.Add(record); },
        &reading);
    return status.ok() ? writer.Finish() : status;
  }

  // The folder's entries, sorted.
  leveldb::Status List(std::vector<std::string>* names) const {
    const leveldb::Status status = env_.GetChildren(path_, names);
    std::sort(names->begin(), names->end());
    return status;
  }

  // A number that no file of the store, nor any it set aside, has, given `names`, the folder's
  // entries: LevelDB's repair moves each log that it has read into lost/, copies too, in place of
  // any file of that name there.
  leveldb::Status NextFreeNumber(const std::vector<std::string>& names, std::uint64_t* next) const {
    std::vector<std::string> set_aside;
    bool lost = false;
    leveldb::Status status =
        leveldb::Win32::Listed(env_, path_, names, database::LOST_FOLDER_, &lost);
    if (status.ok() && lost) {
      status = env_.GetChildren(path_ + "/" + database::LOST_FOLDER_, &set_aside);
    }
    if (!status.ok()) return status;
    std::uint64_t largest = 0;
    for (const std::vector<std::string>* listing : {&names, &std::as_const(set_aside)}) {
      for (const std::string& name : *listing) {
        if (const std::optional<std::uint64_t> number = database::FileNumber(name)) {
          largest = std::max(largest, *number);
        }
      }
    }
    *next = largest + 1;
    return status;
  }

  leveldb::Env& env_;
  const std::string path_;
  std::vector<std::string> marked_;
  std::vector<std::string> copies_;
};

}  // namespace

leveldb::Status Database::RepairAndReopen(const std::string& why,
                                          const std::vector<std::string>& marked, bool told) {
  // The store's lock is held: no other instance has the store open, or repairs it meanwhile.
  leveldb::Env& env = *db_options_->env();
  {
    FolderRepair repair(env, path_, marked);
    leveldb::Status status = repair.TakeBack();
    if (status.ok()) status = repair.SetAsideRetired();
    std::vector<std::string> files;
    if (status.ok()) status = database::SalvageableFiles(env, path_, &files);
    if (status.ok()) status = repair.CheckFilesOpen(files);
    if (!status.ok()) {
      LOG(ERROR) << "SYNCER Not repairing DB at " << path_ << ": " << status.ToString();
      return status;
    }
    // Until the repaired store is consistent again, every open repairs it, even after a crash:
    // nothing more is moved before the mark is on the disk, with what the repair may move.
    status = database::MarkForRepair(env, path_, {why, files, told});
    if (!status.ok()) {
      LOG(ERROR) << "SYNCER Not repairing DB at " << path_
                 << ": it could not be marked for repair: " << status.ToString();
      return status;
    }
    repair.set_marked(std::move(files));
    status = repair.CleanLogs();
    if (status.ok()) status = repair.SalvageTables();
    if (status.ok()) status = repair.Run(*db_options_);
    if (!status.ok()) {
      repair.Undo();
      LOG(WARN) << "SYNCER The repair of DB at " << path_ << " failed: " << status.ToString();
      LOG(ERROR) << "SYNCER Unable to repair DB at " << path_;
      return status;
    }
    // What the finished repair set aside stays there: a log that it has turned into a table, taken
    // back after the store has changed, would bring back what was deleted since.
    status = database::MarkForRepair(env, path_, {why, {}, told});
    if (!status.ok()) {
      LOG(ERROR) << "SYNCER Unable to repair DB at " << path_ << ": its mark cannot be written";
      return status;
    }
  }
  LOG(INFO) << "SYNCER Repaired DB at " << path_;

  leveldb::Status status = db::Open(*db_options_, path_, &db_);
  if (status.ok()) status = db_->CompactWhole();
  if (!status.ok()) {
    db_.reset();
    LOG(ERROR) << "Could not open " << path_ << ": " << status.ToString();
  }
  return status;
}

}  // namespace syncer
