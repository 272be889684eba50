// What the store's folder tells before LevelDB opens it, and the store's own file in it.
//
// Beside LevelDB's files the folder may hold REPAIR, the store's mark that it must be repaired:
// written when damage is found (a first open that fails on damage, or a corruption that a read or
// a write meets while the store is open) and removed once a repair has made the store consistent
// again, so that a store is repaired at its next open even when the process dies first. Its first
// line is the status that called for the repair, as text; a repair about to start adds a line for
// each log and table that it may move into lost/, so that a repair that died halfway is followed
// by one that has them all. Once the host's alarm for its damage is kept in the store, a line
// `told` says so: a mark that outlives its repair (a rebuild after it that failed, a removal that
// failed) asks for the rebuild again, not for the repair nor the alarm (damage_ledger.h). A build
// that knows no such line ignores it. It is written whole under a name of
// its own, REPAIR.tmp, and renamed. LevelDB leaves both alone; a wipe removes them.
//
// Each reads or writes the folder through the store's file layer, but for RemoveForeignEntries
// and WhatRemains.
// ExamineStoreFolder, and the calls that a repair makes, fail with the error that they meet: a file
// that cannot be read is no missing file, and a look for one that fails is no absence (each look
// goes by the folder's listing).

#pragma once

#include <leveldb/env.h>
#include <leveldb/status.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace syncer::database {

inline constexpr char REPAIR_MARK_[] = "REPAIR";
// Where a repair moves what it cannot use.
inline constexpr char LOST_FOLDER_[] = "lost";

struct RepairMark {
  // Read from a mark, as ForTheLog gives it, with the store's path whole.
  std::string reason;
  // The logs and tables that the folder held when a repair was about to start. Read from a mark,
  // they are sorted, each once.
  std::vector<std::string> files;
  // Whether the host's alarm for this damage is kept in the store already.
  bool told = false;
};

struct StoreFolder {
  // Tables or logs, and no usable CURRENT: none, or one that reads but does not name a descriptor
  // that is there (another name, other text, a second line, nothing). LevelDB would take the
  // folder for a new store and delete them, or fail as on a disk error at every start. A CURRENT
  // that cannot be read is no sign of damage.
  bool holds_data_without_current = false;
  // Neither CURRENT nor a table or a log: the only folder in which LevelDB's open may make a new
  // store. Where CURRENT is listed, the open reads it, and makes nothing.
  bool holds_no_store = false;
  // A log that an open replays may never have been closed (its size is one that only the writer's
  // padding gives): a process died with the store open, and the last record of any
  // log that it had open may be torn. A later process that died inside its open leaves the log
  // that it was about to write, empty and newer, beside the one that it had not yet replaced.
  bool log_left_open = false;
  // When a log was left open: the first log that an open replays in which something that does not
  // read is followed by a record that does. Only a write that a death tore, at the end of a log, is
  // no damage: an open that is not strict drops this as it would a torn write, with what follows
  // in its block, and the rest is applied without what it needed.
  std::optional<std::string> damaged_log;
  // A table made after the last change that the descriptor holds, when the log that the descriptor
  // names is gone: a change that the descriptor has lost, cut short or cut away whole, recorded
  // the table and retired that log. An open would take the store as the descriptor leaves it and
  // delete the table as unknown, with the writes that it holds. Where the log is still there, an
  // open replays it, and a change that the descriptor lost costs nothing.
  std::optional<std::string> unrecorded_table;
  // The repair mark, when there is one.
  std::optional<RepairMark> repair_mark;
  // Why the folder could not be judged: it could not be listed, or CURRENT, the descriptor, a log
  // that an open replays, or a mark that is there could not be read. A judgement without it could
  // take a store that a crash left open for one closed or the other way round, miss damage or see
  // damage where there is none, and a repair without the names that a mark holds would leave in
  // lost/ what an unfinished repair set aside. The other fields then hold nothing.
  leveldb::Status unreadable;
};

// The number in the name of a log (NUMBER.log) or a table (NUMBER.ldb, or NUMBER.sst before);
// nothing for any other name.
std::optional<std::uint64_t> LogNumber(std::string_view name);
std::optional<std::uint64_t> TableNumber(std::string_view name);
// The number in the name of any file that LevelDB numbers: a log, a table, a descriptor, or what
// its repair writes under a temporary name (NUMBER.dbtmp). LevelDB gives them all their numbers
// from one count.
std::optional<std::uint64_t> FileNumber(std::string_view name);

// What the folder is cleared for.
enum class ClearingFor { OPEN, WIPE };

// Removes, and logs, each symbolic link and each file of another kind than a regular one (a FIFO,
// a device, an empty folder) that stands where the store keeps a file of its own, and a link in
// the place of its lost/ folder. None of them holds the store's data, and the store never follows
// one: through a link, what the store writes, moves or removes would be somewhere else. What is
// missing then is found missing, and handled as such. A folder that holds something is left, and
// logged. What a judgement of the folder left behind (platform::IsFolderProbe: a file, a link, or
// an empty folder) is removed too; a folder of such a name that holds something is not the
// store's, and is left as it is, unlogged, as any other entry that is not the store's. Every name
// reaches the log through ForTheLog. Before an open, a regular file in the place of lost/, which
// would fail every repair, is moved to a name of its own beside it (lost.1, or the first number
// free), kept, and logged; a wipe moves nothing, and leaves it to WhatRemains. Goes to the system,
// not through the file layer.
void RemoveForeignEntries(const std::string& path, ClearingFor purpose = ClearingFor::OPEN);

// What a wipe left in the folder: whether any of it is the store's own (its files, lost/ and any
// file in it, what a judgement left), and the names of the rest, which are not the store's, sorted:
// a folder of a judgement's name that holds something, and a folder inside lost/ ("lost/NAME"),
// which a repair never makes, among them; lost/ stays with those. Nothing for a folder that is not
// there; one that cannot be listed, or whose lost/ or such a folder cannot be, counts as holding
// the store's own. Goes to the system, not through the file layer.
struct Remains {
  bool of_the_store = false;
  std::vector<std::string> others;
};
Remains WhatRemains(const std::string& path);

// What the folder at `path` tells, read through `env`.
StoreFolder ExamineStoreFolder(leveldb::Env& env, const std::string& path);

// Asks for a repair at the next open and syncs the mark to the disk, in place of any mark before.
// A mark that could not be written leaves an earlier one as it was.
leveldb::Status MarkForRepair(leveldb::Env& env, const std::string& path, const RepairMark& mark);
// Rewrites the mark that is there as `told`. A mark that cannot be read, or written, is left as it
// was.
leveldb::Status MarkDamageTold(leveldb::Env& env, const std::string& path);
// Removes the mark, and a mark that was being written; the first failure, after trying both.
leveldb::Status ClearRepairMark(leveldb::Env& env, const std::string& path);

// The logs and tables in the folder, sorted: what a repair may move into lost/. Empty when the
// folder cannot be listed.
leveldb::Status SalvageableFiles(leveldb::Env& env, const std::string& path,
                                 std::vector<std::string>* names);
// Moves each of `names`, which are sorted, that is a log or a table, is in lost/, and is missing
// from the folder, back into the folder: what a repair that did not finish set aside is then where
// the next one looks. Lists each folder once, however many names a mark holds. `returned`, the
// number moved back, even when a later one could not be: the first failure, from which on none is
// moved. No lost/ is nothing to take back.
leveldb::Status ReturnFromLost(leveldb::Env& env, const std::string& path,
                               const std::vector<std::string>& names, int* returned);

}  // namespace syncer::database
