// The unseen count and the unread list of the signed-in user's signals.
//
// A signal is unseen while its unseen time is after the user's seen time, unless its badge time,
// when it has one, was already seen; it is unread while its unread time is after the user's read
// time. A deleted signal is neither.

#include <algorithm>

#include "syncer/core/model/changes.h"
#include "syncer/core/state/local_indexes.h"

namespace syncer {

void LocalIndexes::UpdateUnseenSignals(const Payload& payload, std::int64_t seen_usec) {
  const Lock lock(&lock_);
  // The signal hooks pass no seen time of their own.
  if (seen_usec > 0) {
    seen_signals_usec_ = seen_usec;
    for (auto it = unseen_signals_.begin(); it != unseen_signals_.end();) {
      if (it->second <= seen_usec) {
        badge_seen_signal_ids_.erase(it->first);
        it = unseen_signals_.erase(it);
      } else {
        ++it;
      }
    }
  }

  for (const Signal& signal : payload.signals()) {
    latest_signal_usec_ = std::max(latest_signal_usec_, signal.unseen_usec());
    if (signal.deleted() || signal.unseen_usec() <= seen_signals_usec_) {
      ForgetUnseenSignal(signal.id());
      continue;
    }
    unseen_signals_[signal.id()] = signal.unseen_usec();
    if (signal.badge_usec() != 0 && signal.badge_usec() <= seen_signals_usec_) {
      badge_seen_signal_ids_.insert(signal.id());
    }
  }
}

void LocalIndexes::ForgetUnseenSignal(const std::string& id) {
  unseen_signals_.erase(id);
  badge_seen_signal_ids_.erase(id);
}

std::int32_t LocalIndexes::SignalsNumUnseen() const {
  const Lock lock(&lock_);
  return static_cast<std::int32_t>(unseen_signals_.size()) -
         static_cast<std::int32_t>(badge_seen_signal_ids_.size());
}

std::int64_t LocalIndexes::SignalsSeenUsec() const {
  const Lock lock(&lock_);
  return seen_signals_usec_;
}

std::int64_t LocalIndexes::LatestSignalUsec() const {
  const Lock lock(&lock_);
  return latest_signal_usec_;
}

std::int64_t LocalIndexes::SignalsReadUsec() const {
  const Lock lock(&lock_);
  return read_signals_usec_;
}

void LocalIndexes::ResetUnreadSignals(const Payload& payload, std::int64_t read_usec) {
  const Lock lock(&lock_);
  read_signals_usec_ = read_usec;
  for (const Signal& signal : payload.signals()) {
    if (!signal.deleted() && signal.unread_usec() > read_usec) {
      unread_signals_.emplace(signal.id(), signal.display_usec());
    }
  }
  // Lists are being built: there is no editor to tell yet.
  HoldIndex(UNREAD_SIGNALS_, UnreadSignalIds());
  unread_signals_changed_ = false;
}

void LocalIndexes::UpdateUnreadSignal(const std::string& id, std::int64_t display_usec,
                                      std::int64_t unread_usec, std::int64_t read_usec,
                                      Changes* changes) {
  const Lock lock(&lock_);
  if (unread_usec > read_usec) {
    // An unread signal keeps the place it has.
    if (!unread_signals_.emplace(id, display_usec).second) return;
  } else if (unread_signals_.erase(id) == 0) {
    return;
  }
  unread_signals_changed_ = true;
  if (changes) changes->ReloadIndex(UNREAD_SIGNALS_);
}

void LocalIndexes::SetReadSignalsUsec(std::int64_t read_usec, Changes* changes) {
  const Lock lock(&lock_);
  // The list as it stands, so that emptying it is told when it held anything.
  HoldUnreadSignalsIfChanged();
  read_signals_usec_ = read_usec;
  unread_signals_.clear();
  SetIndex(UNREAD_SIGNALS_, changes, std::make_shared<const Ids>());
}

void LocalIndexes::HoldUnreadSignalsIfChanged() const {
  if (!unread_signals_changed_) return;
  indexes_[UNREAD_SIGNALS_] = UnreadSignalIds();
  unread_signals_changed_ = false;
}

std::shared_ptr<const LocalIndexes::Ids> LocalIndexes::UnreadSignalIds() const {
  std::vector<std::pair<std::int64_t, const std::string*>> by_time;
  by_time.reserve(unread_signals_.size());
  for (const auto& [id, display_usec] : unread_signals_) by_time.emplace_back(display_usec, &id);
  std::stable_sort(by_time.begin(), by_time.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });

  auto ids = std::make_shared<Ids>();
  ids->reserve(by_time.size());
  for (const auto& entry : by_time) ids->push_back(*entry.second);
  return ids;
}

}  // namespace syncer
