// Preferences: named values in the store, and the cached feature flags.

#include "syncer/core/state/preferences.h"

#include <google/protobuf/descriptor.h>

#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"

namespace syncer {

namespace {

constexpr const char* ROLLOUT_STATE_ = "rollout_state";

}  // namespace

std::string Preferences::PreferenceKey(const std::string& name) {
  // The qualified name reaches the free function of the namespace; unqualified, the method would
  // call itself.
  return syncer::PreferenceKey(leveldb::Slice(name));
}

Preferences::Preferences(db::DB* db) : db_(db) {}

Preferences::~Preferences() = default;

bool Preferences::SetPreference(const std::string& name, const std::string& value) {
  if (!db_) return true;
  return db_->Put(db::WriteOptions(), PreferenceKey(name), value).ok();
}

std::optional<std::string> Preferences::GetPreference(const std::string& name) const {
  std::string value;
  if (!db_) return value;
  const leveldb::Status status = db_->Get(db::ReadOptions(), PreferenceKey(name), &value);
  // A missing entry reads as empty, while other failures give nothing, so callers can tell "never
  // set" from "cannot be read".
  if (status.IsNotFound()) return std::string();
  if (!status.ok()) return std::nullopt;
  return value;
}

void Preferences::GetAllPreferences(std::map<std::string, std::string>* out) const {
  if (!db_) return;
  // An empty name yields the bare prefix, so the scan covers every preference and rest() is its
  // name.
  for (db::PrefixScan scan(*db_, PreferenceKey("")); scan.Valid(); scan.Next()) {
    (*out)[scan.rest().ToString()] = scan.value().ToString();
  }
}

void Preferences::LoadRolloutState() {
  // The pointer records that loading was tried, not that it worked: after a failed read the flags
  // stay empty and the store is not asked again.
  if (rollout_state_) return;
  rollout_state_ = std::make_unique<proto::rollouts::RolloutState>();
  // Flags that do not parse, or cannot be read, are all off until the service sends them again.
  const std::optional<std::string> stored = GetPreference(ROLLOUT_STATE_);
  // A null store gives an empty string, so db_ is not null once the value is known to be
  // non-empty.
  if (stored && !stored->empty() &&
      !db_->ParseRecord(PreferenceKey(ROLLOUT_STATE_), *stored, rollout_state_.get())) {
    // A failed parse can leave some fields filled in, which would turn on part of the damaged
    // flags.
    rollout_state_->Clear();
  }
}

void Preferences::GetRolloutState(proto::rollouts::RolloutState* out) {
  const Lock lock(&lock_);
  LoadRolloutState();
  out->CopyFrom(*rollout_state_);
}

void Preferences::SetRolloutState(const proto::rollouts::RolloutState& state, Changes* changes) {
  const Lock write(&write_lock_);
  // A failed write leaves the old flags stored; these stay in force for this run all the same.
  SetPreference(ROLLOUT_STATE_, state.SerializePartialAsString());
  if (changes) changes->SetRolloutState(state);

  // Taken only now, so that readers of cached flags need not wait for the store write.
  const Lock lock(&lock_);
  LoadRolloutState();
  rollout_state_->CopyFrom(state);
}

bool Preferences::EnableRolloutFlag(const std::string& name) {
  // Held from the read to the write, so that flags set by another thread in between are not
  // overwritten with the older copy. SetRolloutState locks it again, which needs a Mutex that its
  // holder may retake.
  const Lock write(&write_lock_);
  proto::rollouts::RolloutState state;
  GetRolloutState(&state);

  const google::protobuf::FieldDescriptor* field = state.GetDescriptor()->FindFieldByName(name);
  // The type is checked first because GetBool and SetBool accept only a singular bool field.
  if (!field || field->is_repeated() ||
      field->type() != google::protobuf::FieldDescriptor::TYPE_BOOL) {
    return false;
  }
  const google::protobuf::Reflection* reflection = state.GetReflection();
  if (reflection->GetBool(state, field)) return false;
  reflection->SetBool(&state, field, true);

  Changes changes(Changes::LOCAL);
  SetRolloutState(state, &changes);
  return true;
}

}  // namespace syncer
