#include "syncer/core/database/damage_ledger.h"

#include "syncer/core/base/log.h"
#include "syncer/core/base/log_text.h"
#include "syncer/core/state/preferences.h"

namespace syncer::database {
namespace {

// The preference that keeps the alarm until the host has heard it.
constexpr char DAMAGE_UNREPORTED_[] = "damage_unreported";

}  // namespace

void DamageLedger::Opened(Preferences& preferences) {
  preferences_ = &preferences;
  if (!preferences.GetPreference(DAMAGE_UNREPORTED_).value_or("").empty()) unreported_ = true;
}

bool DamageLedger::RebuildBegins(const leveldb::Status& reason, bool told) {
  {
    const std::lock_guard lock(mutex_);
    rebuilding_ = true;
  }
  if (told) {
    LOG(WARN) << "SYNCER Rebuilding DB at " << path_
              << ", repaired for damage already told: " << ForTheLog(reason.ToString(), path_);
    return true;
  }
  LOG(WARN) << "SYNCER Data may have been lost in DB at " << path_
            << ", repaired after: " << ForTheLog(reason.ToString(), path_);
  unreported_ = true;
  if (!preferences_->SetPreference(DAMAGE_UNREPORTED_, "1")) {
    LOG(ERROR) << "SYNCER Could not keep the report of the repair of DB at " << path_
               << " for the host; the next start repairs and reports it again";
    return false;
  }
  // Damage that the store met as it opened has marked it anew, and is not yet told.
  const std::lock_guard lock(mutex_);
  if (met_) return true;
  if (const leveldb::Status marked = MarkDamageTold(env_, path_); !marked.ok()) {
    LOG(ERROR) << "SYNCER Could not note in the repair mark of DB at " << path_
               << " that its damage was told: " << marked.ToString();
  }
  return true;
}

void DamageLedger::RebuildEnded(bool finished) {
  const std::lock_guard lock(mutex_);
  rebuilding_ = false;
  if (!finished) {
    LOG(ERROR) << "SYNCER Could not rebuild DB at " << path_
               << "; the next start takes it up again";
    return;
  }
  if (const leveldb::Status cleared = ClearRepairMark(env_, path_); !cleared.ok()) {
    LOG(ERROR) << "SYNCER Could not remove the repair mark of DB at " << path_ << ": "
               << cleared.ToString() << "; the next start takes it up again";
    return;
  }
  // What was met is repaired, or removed by the rebuild, and no mark covers what comes next.
  met_ = false;
}

void DamageLedger::Met(const leveldb::Status& corruption) {
  const std::lock_guard lock(mutex_);
  if (met_) return;
  met_ = true;
  unreported_ = true;
  // A status may quote a stored key, or a file's text after the store's path.
  const std::string what = ForTheLog(corruption.ToString(), path_);
  if (rebuilding_) {
    LOG(ERROR) << "SYNCER Damage found in DB at " << path_ << " while it is rebuilt: " << what
               << "; it stays marked for repair unless the rebuild removes it";
  } else {
    LOG(ERROR) << "SYNCER Damage found in DB at " << path_ << ": " << what
               << "; it is repaired at the next start";
  }
  if (const leveldb::Status marked = MarkForRepair(env_, path_, {what, {}}); !marked.ok()) {
    LOG(ERROR) << "SYNCER Could not mark DB at " << path_ << " for repair: " << marked.ToString();
  }
}

void DamageLedger::Reported() {
  if (!preferences_ || !preferences_->SetPreference(DAMAGE_UNREPORTED_, "")) {
    LOG(ERROR) << "SYNCER Could not note in DB at " << path_ << " that its damage was reported";
  }
}

}  // namespace syncer::database
