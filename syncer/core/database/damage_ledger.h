// What the store knows of its damage, and the one rule for what the host hears of it and what the
// next start does about it.
//
// Damage is a corruption that LevelDB reports, or a stored record that does not parse. What is
// known of it:
//  - the repair mark (store_folder.h), which says what the next start repairs, and whether the
//    host's alarm for that is kept already (`told`);
//  - the alarm that the host has not taken yet, kept in the store until it has, so that a session
//    that ends first leaves it to the next;
//  - whether damage has been met since the store opened, or since a rebuild last removed the
//    mark.
//
// The rule:
//  - Damage met while the store is open is new. The first since the store opened, or since a
//    rebuild last finished and removed the mark, marks the store for repair in place of any mark,
//    and the host hears of it; what is met after it is covered by that mark and that alarm until a
//    rebuild removes the mark. A rebuild that does not finish leaves the mark, and what it covers.
//  - A repair that finishes raises the alarm and keeps it, and the mark then says `told`; unless
//    the mark that called for it said so already.
//  - A told mark's repair has finished: what it still asks for is the rebuild after the repair,
//    run on the store as it opens, which meets any damage since as new. A second repair would
//    drop that damage without a word.
//  - A rebuild that finishes clears the mark.
//
// Thread-safe: damage is met on any thread.

#pragma once

#include <leveldb/env.h>
#include <leveldb/status.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "syncer/core/database/store_folder.h"

namespace syncer {
class Preferences;
}  // namespace syncer

namespace syncer::database {

class DamageLedger {
 public:
  // For the store in the folder `path`, whose mark is reached through `env`, which must outlive
  // the ledger.
  DamageLedger(leveldb::Env& env, std::string path) : env_(env), path_(std::move(path)) {}
  DamageLedger(const DamageLedger&) = delete;
  DamageLedger& operator=(const DamageLedger&) = delete;

  // Whether a start that finds `mark` repairs the store before it opens it. One that does not
  // rebuilds the store once it is open. A told mark that names files is one that a repair began
  // and did not finish, which the repair takes back.
  static bool CallsForRepair(const RepairMark& mark) { return !mark.told || !mark.files.empty(); }

  // Once the store is open, with its preferences, which must outlive the ledger: takes up the
  // alarm that an earlier session kept for the host. A read that fails leaves it to the next start
  // that can read it.
  void Opened(Preferences& preferences);

  // The rebuild after a repair for `reason` begins; `told` when the mark that called for it said
  // so. Raises and keeps the alarm unless it was told. False when the alarm could not be kept:
  // then nothing is rebuilt, and the next start repairs and alarms again, one alarm too many
  // rather than none.
  bool RebuildBegins(const leveldb::Status& reason, bool told);
  // The rebuild ended; one that `finished` clears the mark, after which the next damage met is
  // new. One that did not leaves the mark, which still covers the damage met so far.
  void RebuildEnded(bool finished);

  // Damage met while the store is open, on any thread.
  void Met(const leveldb::Status& corruption);

  // Whether the host has yet to hear of damage, since the last call. The caller tells the host,
  // and then calls Reported.
  bool TakeReport() { return unreported_.exchange(false); }
  // The host has heard: the alarm that the store keeps goes.
  void Reported();

 private:
  leveldb::Env& env_;
  const std::string path_;
  Preferences* preferences_ = nullptr;
  std::atomic<bool> unreported_ = false;

  // Guards the two members below, and the mark while it is written. Never held across a call to
  // the store, whose failed write may meet damage, and call Met, on the same thread.
  std::mutex mutex_;
  // Since the store opened, or since a rebuild last removed the mark.
  bool met_ = false;
  bool rebuilding_ = false;
};

}  // namespace syncer::database
