// A written user refreshes the person's search entry; the signed-in user's own object moves the
// times up to which the signal feed has been seen and read.

#include "syncer/core/types/user.h"

#include "syncer/core/model/changes.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"

namespace syncer::types {

void User::UpdateLocalIndexes(const Message& msg, Storage*, LocalIndexes* indexes,
                              Changes* changes) const {
  const syncer::User& user = Cast(msg);
  // A person who is also a contact or a company member keeps the kind and affinity of that entry.
  indexes->autocomplete().UpdateUser(user);

  // The feed's times are the signed-in user's alone; another person's record says nothing of them.
  if (user.id() != indexes->user_id()) return;

  if (user.seen_signals_usec() != indexes->SignalsSeenUsec()) {
    const int unseen_before = indexes->SignalsNumUnseen();
    indexes->UpdateUnseenSignals(Payload(), user.seen_signals_usec());
    if (indexes->SignalsNumUnseen() != unseen_before) changes->set_unseen_signals_count_changed();
  }
  // Reading the feed only moves forward.
  if (user.read_signals_usec() > indexes->SignalsReadUsec()) {
    indexes->SetReadSignalsUsec(user.read_signals_usec(), changes);
  }
}

}  // namespace syncer::types
