#include "syncer/core/database/database.h"

#include <leveldb/env.h>
#include <re2/re2.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "platform/private_file.h"
#include "syncer/core/base/log.h"
#include "syncer/core/base/log_text.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/damage_ledger.h"
#include "syncer/core/database/store_folder.h"
#include "syncer/core/database/store_lock.h"
#include "syncer/core/database/watched_file_layer.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/options.h"
#include "syncer/core/model/index.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/state/presence.h"
#include "syncer/core/storage/storage.h"
#include "syncer/leveldb_env/env.h"

#ifndef TUVO_QA_HOST
#define TUVO_QA_HOST ""
#endif

namespace syncer {
namespace {

constexpr int MAX_OPEN_FILES = 20;
constexpr int BLOOM_FILTER_BITS_PER_KEY = 10;

// The service's internal QA host, which also names a development store. Empty matches nothing.
constexpr std::string_view QA_HOST = TUVO_QA_HOST;

// Whether an entry is at `path`, as leveldb::Win32::Exists tells, which fails where it could not
// look; a folder above that is gone, or a link in its place that leads nowhere, is no failure, but
// holds nothing.
leveldb::Status LookFor(leveldb::Env& env, const std::string& path, bool* there) {
  const leveldb::Status status = leveldb::Win32::Exists(env, path, there);
  platform::FileInfo folder;
  if (!status.ok() && platform::GetFileInfo(platform::ParentFolder(path), &folder) ==
                          std::errc::no_such_file_or_directory) {
    return leveldb::Status::OK();
  }
  return status;
}

// Removes the files of a folder as a repair leaves it, and then the folder. A link in its place is
// removed beforehand, and never followed; a file there is none of the store's, and is left, and so
// is a folder inside, which a repair never makes: WhatRemains tells what stays. Fails only where
// the folder could not be looked at, so that a look that failed is never taken for an absence.
leveldb::Status RemoveFlatFolder(leveldb::Env& env, const std::string& path) {
  bool there = false;
  leveldb::Status status = LookFor(env, path, &there);
  if (!status.ok() || !there) return status;
  platform::FileInfo entry;
  if (const std::error_code error = platform::GetEntryInfo(path, &entry)) {
    return leveldb::Status::IOError(path, error.message());
  }
  if (!entry.is_folder) return status;
  std::vector<std::string> names;
  status = env.GetChildren(path, &names);
  if (!status.ok()) return status;
  for (const std::string& name : names) env.RemoveFile(path + "/" + name);
  env.RemoveDir(path);
  return status;
}

// Why a store folder that another user controls (platform/private_file.h) is no store of ours.
// What the store writes, moves or removes there would be theirs to read, or to replace: it is
// neither opened nor wiped.
constexpr char FOREIGN_[] = "the folder belongs to another user";
// Why one on a read-only drive, which is not reported as the user's, is neither.
constexpr char READ_ONLY_[] = "the folder is on a drive mounted read-only";
// Why one whose drive is too full to tell whose it is is neither.
constexpr char NO_ROOM_[] = "the drive has no room left to tell whose the folder is";

// Why the store does not go into a folder so judged; nothing where it may.
const char* RefusalOf(platform::FolderOwner owner) {
  switch (owner) {
    case platform::FolderOwner::ANOTHER_USERS:
      return FOREIGN_;
    case platform::FolderOwner::READ_ONLY:
      return READ_ONLY_;
    case platform::FolderOwner::NO_ROOM:
      return NO_ROOM_;
    case platform::FolderOwner::OWN:
    case platform::FolderOwner::OWN_UNGUARDED:
      return nullptr;
  }
  return FOREIGN_;
}

// Whose the folder is, and why the store does not go there: nothing where it may. A folder that
// cannot be looked at is no one's own, and the store goes neither in it nor through it.
struct Judgement {
  platform::FolderOwner owner = platform::FolderOwner::OWN;
  std::optional<std::string> refusal;
};

Judgement Judge(const std::string& path) {
  Judgement judgement;
  if (const std::error_code error = platform::JudgeFolder(path, &judgement.owner)) {
    judgement.refusal = "the folder could not be looked at: " + error.message();
  } else if (const char* refusal = RefusalOf(judgement.owner)) {
    judgement.refusal = refusal;
  }
  return judgement;
}

// Removes what LevelDB's destroy of the store at `path` leaves of it. The destroy removes only the
// names that it reads in the listing, and a drive that lists a name in another case than its own
// (FAT with shortname=lower lists CURRENT as "current") keeps CURRENT and the log from it. A
// folder that the destroy removed holds nothing more. Fails where a look or a removal fails.
leveldb::Status RemoveWhatDestroyLeft(leveldb::Env& env, const std::string& path) {
  for (const char* name : {"CURRENT", "LOG"}) {
    const std::string file = path + "/" + name;
    bool there = false;
    leveldb::Status status = LookFor(env, file, &there);
    if (status.ok() && there) status = env.RemoveFile(file);
    if (!status.ok()) return status;
  }
  return leveldb::Status::OK();
}

// Destroys the store in the folder at `path`, judged so, through `env`: WipeDatabase.
bool Wipe(leveldb::Env& env, const std::string& path, const Judgement& judgement) {
  if (judgement.refusal) {
    LOG(ERROR) << "Not destroying the database at " << path << ": " << *judgement.refusal;
    return false;
  }
  LOG(INFO) << "Destroying old database files at: " << path;
  // LevelDB would take the lock through a link in its place, and fail.
  database::RemoveForeignEntries(path, database::ClearingFor::WIPE);
  db::Options options;
  options.set_env(&env);
  leveldb::Status status = db::DestroyDB(path, options);
  if (status.ok()) status = RemoveWhatDestroyLeft(env, path);
  if (!status.ok()) {
    LOG(ERROR) << "Failed to destroy the database: " << ForTheLog(status.ToString());
    return false;
  }
  // A repair moves what it cannot use into lost/, which still holds the user's data.
  leveldb::Status looked = RemoveFlatFolder(env, path + "/" + database::LOST_FOLDER_);
  database::ClearRepairMark(env, path);
  // A link of the user's own in the folder's place says where they keep the store, and stays, with
  // the folder that it leads to: the store is gone once that folder holds nothing of its own.
  platform::FileInfo entry;
  const bool link = !platform::GetEntryInfo(path, &entry) && entry.is_link;
  bool there = false;
  if (looked.ok()) looked = LookFor(env, path, &there);
  if (!link && there) env.RemoveDir(path);
  const database::Remains remains = database::WhatRemains(path);
  // What is not the store's is not the wipe's to remove; it keeps the folder.
  for (const std::string& name : remains.others) {
    LOG(WARN) << "Kept " << path << "/" << ForTheLog(name)
              << " in the destroyed database's folder: it is not the database's";
  }
  if (!looked.ok()) {
    LOG(ERROR) << "Failed to destroy the database: " << path
               << " could not be looked at: " << ForTheLog(looked.ToString());
    return false;
  }
  if (remains.of_the_store) {
    LOG(ERROR) << "Failed to destroy the database: " << path << " remains";
    return false;
  }
  return true;
}

// Only damage calls for a repair: a status that says so, or a store whose files LevelDB cannot
// find its way into. A disk that is full or refuses access, or a lock that someone holds, is no
// damage, and a repair would move the log aside for nothing, or lose it on a full disk.
bool IsDamage(const leveldb::Status& status, const database::StoreFolder& folder) {
  return status.IsCorruption() || folder.holds_data_without_current;
}

// The damage that a mark names.
leveldb::Status MarkedDamage(const database::RepairMark& mark) {
  return leveldb::Status::Corruption("damage found while the store was open", mark.reason);
}

// A store whose mark calls for a repair does not open until it is repaired, and neither does one
// whose open would drop more of a log than a crash tore, or a table that a change missing from its
// descriptor made.
std::optional<leveldb::Status> DamageSeenBeforeOpen(const database::StoreFolder& folder) {
  if (folder.repair_mark && database::DamageLedger::CallsForRepair(*folder.repair_mark)) {
    return MarkedDamage(*folder.repair_mark);
  }
  if (folder.damaged_log) {
    return leveldb::Status::Corruption("damage inside the log that a crash left open",
                                       *folder.damaged_log);
  }
  if (folder.unrecorded_table) {
    return leveldb::Status::Corruption(
        "the store's descriptor has lost the change that made a table", *folder.unrecorded_table);
  }
  return std::nullopt;
}

}  // namespace

Database::Database() = default;
Database::Database(std::int64_t snapshot_budget) : snapshot_budget_(snapshot_budget) {}
Database::~Database() = default;

std::string Database::StorePath(const std::string& user_id, const std::string& directory,
                                const std::string& api_base_url) {
  return directory + "/" + user_id + "." + (IsDevelopmentUrl(api_base_url) ? "local." : "") + "2.0";
}

bool Database::IsDevelopmentUrl(const std::string& api_base_url) {
  static const RE2 ipv4_url(R"(https?://\d+\.\d+\.\d+\.\d+(?::\d+)?/?)");
  return api_base_url.find("localhost") != std::string::npos ||
         (!QA_HOST.empty() && api_base_url.find(QA_HOST) != std::string::npos) ||
         RE2::FullMatch(api_base_url, ipv4_url);
}

bool Database::Open(const std::string& user_id, const std::string& directory,
                    const std::string& api_base_url, bool wipe_first, bool create_if_missing,
                    leveldb::Status* open_status, leveldb::Status* repair_status) {
  CHECK(!db_);
  user_id_ = user_id;
  path_ = StorePath(user_id, directory, api_base_url);

  db_options_ = std::make_unique<db::Options>();
  db_options_->set_max_open_files(MAX_OPEN_FILES);
  db_options_->set_bloom_filter_bits_per_key(BLOOM_FILTER_BITS_PER_KEY);
  if (file_layer_) db_options_->set_env(file_layer_);

  // LevelDB makes the folder too, but pays no heed to whether it could, nor to whose it then is:
  // it is made here, and the folder made now is judged as every later start judges it, once: the
  // judgement serves all that this open does there. One that could not be made fails LevelDB's
  // open.
  db_options_->env()->CreateDir(path_);
  const Judgement judgement = Judge(path_);
  if (judgement.refusal) {
    LOG(ERROR) << "SYNCER Not opening DB at " << path_ << ": " << *judgement.refusal;
    if (open_status) *open_status = leveldb::Status::IOError(path_, *judgement.refusal);
    return false;
  }
  if (judgement.owner == platform::FolderOwner::OWN_UNGUARDED) {
    LOG(WARN) << "SYNCER DB at " << path_ << " is on a drive that keeps no owners: its modes do"
              << " not keep other users out";
  }
  // The wipe removes the folder, which is made again as it was.
  if (wipe_first && Wipe(*db_options_->env(), path_, judgement)) {
    db_options_->env()->CreateDir(path_);
  }

  database::RemoveForeignEntries(path_);
  // One start at a time: the lock is held from before anything looks at the store until the store
  // closes, across every open, close and repair of this start.
  store_lock_ = std::make_unique<database::StoreLock>(db_options_->env(), path_);
  if (!store_lock_->status().ok()) {
    const leveldb::Status& locked = store_lock_->status();
    LOG(ERROR) << "SYNCER Not opening DB at " << path_ << ": "
               << (leveldb::Win32::IsLockedElsewhere(locked) ? "another instance has it open"
                                                             : locked.ToString());
    if (open_status) *open_status = locked;
    return false;
  }
  db_options_->set_env(store_lock_.get());
  damage_ = std::make_unique<database::DamageLedger>(*db_options_->env(), path_);
  const database::StoreFolder folder = database::ExamineStoreFolder(*db_options_->env(), path_);
  // What cannot be read is no sign of anything: judged without it, the store might be opened
  // leniently, or repaired, for nothing, or its damage missed.
  if (!folder.unreadable.ok()) {
    LOG(ERROR) << "SYNCER Not opening DB at " << path_
               << ": its folder cannot be read: " << folder.unreadable.ToString();
    if (open_status) *open_status = folder.unreadable;
    store_lock_->Release();
    return false;
  }
  // LevelDB takes a folder without CURRENT for a new store, and deletes the old one's files
  // before a repair could salvage them: such a folder is opened as it is, and fails. A folder
  // that lists CURRENT needs no new store either, and the open is told so rather than list the
  // folder again to find it out.
  db_options_->set_create_if_missing(create_if_missing && folder.holds_no_store);
  // A closed log ends with whole records, so that what LevelDB cannot read in it is damage, and
  // takes the repair. One that a dying process left open may end with a torn record, which
  // LevelDB drops, as it should, only when it is not strict; damage before its end is found
  // beforehand, and repaired.
  db_options_->set_paranoid_checks(!folder.log_left_open);

  const std::optional<database::RepairMark>& mark = folder.repair_mark;
  const bool for_the_mark = mark && database::DamageLedger::CallsForRepair(*mark);
  const std::optional<leveldb::Status> damage = DamageSeenBeforeOpen(folder);
  leveldb::Status status = damage                 ? *damage
                           : folder.log_left_open ? OpenLeniently()
                                                  : db::Open(*db_options_, path_, &db_);
  // Strictness also has the tables' checksums verified where a compaction or a table's index is
  // read, and a damaged block read unchecked may be taken for data or abort the process. Once the
  // lenient open has written the torn log into a table, closing leaves no log to be lenient with,
  // and the store is opened again strictly for the session.
  db_options_->set_paranoid_checks(true);
  if (status.ok() && folder.log_left_open) status = db::Open(*db_options_, path_, &db_);
  if (open_status) *open_status = status;
  if (!status.ok()) {
    // LevelDB's status may quote its files: a comparator's name that a descriptor holds, say.
    LOG(WARN) << "SYNCER Could not open DB at " << path_
              << " as it is: " << ForTheLog(status.ToString(), path_);
    if (!IsDamage(status, folder)) {
      LOG(ERROR) << "SYNCER Not repairing DB at " << path_ << ": "
                 << (leveldb::Win32::IsLockedElsewhere(status) ? "another instance has it open"
                                                               : "it is not damaged");
      store_lock_->Release();
      return false;
    }
    // The repair is the mark's where the mark calls for one, and tells what the mark does; damage
    // found now is new.
    const leveldb::Status repaired = RepairAndReopen(
        for_the_mark ? mark->reason : status.ToString(),
        mark ? mark->files : std::vector<std::string>(), for_the_mark && mark->told);
    if (repair_status) *repair_status = repaired;
    if (!repaired.ok()) {
      store_lock_->Release();
      return false;
    }
  }

  CHECK(db_);
  db_->set_corruption_observer(
      [this](const leveldb::Status& corruption) { damage_->Met(corruption); });
  LOG(INFO) << "SYNCER Opened DB at " << path_;
  BuildMembers();
  damage_->Opened(*preferences_);
  if (!status.ok()) {
    RestoreConsistency(status, for_the_mark && mark->told);
  } else if (mark) {
    // A told mark's repair is done, and its rebuild is not.
    RestoreConsistency(MarkedDamage(*mark), /*told=*/true);
  }
  return true;
}

leveldb::Status Database::OpenLeniently() {
  // Not strict, LevelDB takes a log that it cannot read for one that ends there: it would write
  // what it read into a table and delete the log. The first I/O error fails every later call, so
  // that the log stays for the next start.
  database::WatchedFileLayer watched(db_options_->env());
  db::Options lenient = *db_options_;
  lenient.set_env(&watched);
  leveldb::Status status = db::Open(lenient, path_, &db_);
  db_.reset();
  if (const leveldb::Status failure = watched.failure(); !failure.ok()) status = failure;
  return status;
}

bool Database::TakeDamageReport() { return damage_ && damage_->TakeReport(); }

void Database::DamageReported() { damage_->Reported(); }

void Database::BuildMembers() {
  preferences_ = std::make_unique<Preferences>(db_.get());
  // The search index does not depend on the feature flags, so the local indexes need none.
  local_indexes_ = std::make_unique<LocalIndexes>(user_id_);
  presence_ = std::make_unique<Presence>(user_id_);
  checksum_ = std::make_unique<Checksum>(db_.get());
  storage_ = snapshot_budget_
                 ? std::make_unique<Storage>(db_.get(), checksum_.get(), local_indexes_.get(),
                                             presence_.get(), *snapshot_budget_)
                 : std::make_unique<Storage>(db_.get(), checksum_.get(), local_indexes_.get(),
                                             presence_.get());
  index_ = std::make_unique<Index>(db_.get());
}

bool Database::WipeDatabase(const std::string& path) {
  return Wipe(leveldb::Win32::Win32Env::instance(), path, Judge(path));
}

bool Database::WipeDatabase(const std::string& user_id, const std::string& directory,
                            const std::string& api_base_url) {
  return WipeDatabase(StorePath(user_id, directory, api_base_url));
}

void Database::SetNetworkDelegate(NetworkDelegate* delegate) {
  network_delegate_ = delegate;
  storage_->set_network_delegate(delegate);
  checksum_->set_network_delegate(delegate);
}

Autocomplete* Database::autocomplete() const { return &local_indexes_->autocomplete(); }

}  // namespace syncer
