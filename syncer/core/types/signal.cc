// Signals: the feed's lists in the store, and the unseen and unread state in memory.

#include "syncer/core/types/signal.h"

#include <cstdint>
#include <optional>

#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

namespace {

constexpr const char* ALL_INDEX_ = "Signal/all";

std::string ThreadIndex(const std::string& thread_id) { return "Signal/thread/" + thread_id; }

std::optional<syncer::User> LoadSignedInUser(const Storage& storage, const LocalIndexes& indexes) {
  return storage.Load<syncer::User>(indexes.user_id());
}

}  // namespace

void Signal::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                           const Message& msg, bool remove, Changes* changes) const {
  const syncer::Signal& signal = Cast(msg);
  // A deleted signal is handled as in the remove pass: its entries are deleted rather than
  // written.
  const bool gone = remove || signal.deleted();
  const auto display_usec = static_cast<std::uint64_t>(signal.display_usec());
  UpdateIndexEntry(batch, changes, ALL_INDEX_, signal.id(), display_usec, gone,
                   /*descending=*/true);
  // A signal that loses its thread leaves that list through its stored copy's remove pass.
  if (!signal.thread_id().empty()) {
    UpdateIndexEntry(batch, changes, ThreadIndex(signal.thread_id()), signal.id(), display_usec,
                     gone, /*descending=*/true);
  }
}

void Signal::UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                                Changes* changes) const {
  const syncer::Signal& signal = Cast(msg);
  // UpdateUnseenSignals takes a payload, so the one signal is wrapped in its own.
  Payload payload;
  *payload.add_signals() = signal;
  // The count is compared around the update, so that a signal which leaves it unchanged raises no
  // flag: 3 before and 3 after reports nothing, 3 and then 4 does.
  const int unseen_before = indexes->SignalsNumUnseen();
  indexes->UpdateUnseenSignals(payload, /*seen_signals_usec=*/-1);
  if (indexes->SignalsNumUnseen() != unseen_before) changes->set_unseen_signals_count_changed();

  // A deleted signal is never unread, whatever its times say; no read time is needed to say so.
  if (signal.deleted()) {
    // The read time passed is the one the indexes already hold, so this works without the stored
    // user.
    indexes->UpdateUnreadSignal(signal.id(), signal.display_usec(), LocalIndexes::NOT_UNREAD_USEC_,
                                indexes->SignalsReadUsec(), changes);
    return;
  }
  // A live signal needs the user's read time. While the user is not stored, the unread state is
  // left as it was.
  if (const std::optional<syncer::User> user = LoadSignedInUser(*storage, *indexes)) {
    indexes->UpdateUnreadSignal(signal.id(), signal.display_usec(), signal.unread_usec(),
                                user->read_signals_usec(), changes);
  }
}

void Signal::InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                               const Payload& payload) const {
  const std::optional<syncer::User> user = LoadSignedInUser(*storage, *indexes);
  if (!user) return;
  // Both times come from the one copy of the user loaded above, so unseen and unread are measured
  // against the same state.
  indexes->UpdateUnseenSignals(payload, user->seen_signals_usec());
  indexes->ResetUnreadSignals(payload, user->read_signals_usec());
}

// Writes nothing to the store: it reports the signal as changed in place in the lists that
// UpdateIndexes uses, under the same test for a thread id, so the two must be kept in step.
void Signal::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::Signal& signal = Cast(msg);
  changes->AddIndexEntry(ALL_INDEX_, signal.id(), /*in_place=*/true);
  if (!signal.thread_id().empty()) {
    changes->AddIndexEntry(ThreadIndex(signal.thread_id()), signal.id(), /*in_place=*/true);
  }
}

}  // namespace syncer::types
