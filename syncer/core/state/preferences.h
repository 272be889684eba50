// The engine's small named values, one store entry each under "preference/" + name, and the
// feature flags that the service sends, which are kept as the preference "rollout_state" and
// cached after the first read.
//
// Names and values are any bytes, stored as they are. Numbers are kept as decimal text, and an
// empty value counts as absent; a value that cannot be read is no absent one. The names in use:
//
//   rollout_state                      the RolloutState, in wire form
//   min_updated_usec                   sync checkpoints (times, decimal)
//   update_checkpoint_usec
//   update_checkpoint_version
//   backlog_updated_usec
//   compound_recipe3_checksum          unsigned 64-bit, decimal
//   update_inbox_first_response_complete   "1"
//   parcels_initialized                when thumbnail parcels were first enabled
//   perform_index_upgrade_KIND_VERSION and the names of the one-time resyncs: when each ran
//   unfinished_index_rebuild[_KIND]   when a rebuild of index entries that has not finished began
//   client_id, max_client_sequence     kept by the store's save path through PreferenceKey
//   damage_unreported                  "1" from a repair until the host has heard of it
//
// Thread-safe. The store serialises its own reads and writes; the lock guards only the cache and
// is the innermost. Without an open store (a null handle) writes succeed and store nothing, and
// reads find nothing. A stored flag state that does not parse is damage (db::DB::ParseRecord), and
// reads as all flags off.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "proto/rollouts.pb.h"
#include "syncer/core/base/mutex.h"

namespace syncer {

namespace db {
class DB;
}
class Changes;

class Preferences {
 public:
  // "preference/" + name, with no separator or escaping.
  static std::string PreferenceKey(const std::string& name);

  // The store is borrowed, and may be null.
  explicit Preferences(db::DB* db);
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;
  ~Preferences();

  // One put, not synced. False when the store refuses it.
  bool SetPreference(const std::string& name, const std::string& value);
  // The stored value, empty when there is none; nothing when it cannot be read, which the caller
  // must not take for "never set".
  std::optional<std::string> GetPreference(const std::string& name) const;
  // Sets an entry of `out` for every stored preference; other entries stay.
  void GetAllPreferences(std::map<std::string, std::string>* out) const;

  // Replaces `out` with the flags in force.
  void GetRolloutState(proto::rollouts::RolloutState* out);
  // Stores the flags, records them in `changes`, which must not be null, and puts them in force.
  // A failed store write is not reported: the flags are in force until the next start.
  void SetRolloutState(const proto::rollouts::RolloutState& state, Changes* changes);
  // Turns on the bool flag of that exact field name. False, changing nothing, for a name of no
  // bool field and for a flag that is on already.
  bool EnableRolloutFlag(const std::string& name);

 private:
  // Expects lock_ to be held.
  void LoadRolloutState();

  db::DB* const db_;
  // Taken around every change of the flags, so that the store and the cache take them in the
  // same order and no flag is lost. Taken before lock_, and held across the store write.
  Mutex write_lock_;
  Mutex lock_;  // Guards the cache.
  std::unique_ptr<proto::rollouts::RolloutState> rollout_state_;
};

}  // namespace syncer
