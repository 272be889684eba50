// An entry of the signed-in user's notification feed. The store keeps "Signal/all" and, for a
// signal about a thread, "Signal/thread/" + thread id, both newest display time first and without
// deleted signals. In memory a signal is unseen while its unseen time is after the user's seen
// time, and unread (in "Signal/unread") while its unread time is after the user's read time; a
// deleted signal is neither. Stateless; the hooks run under the store's write lock.

#pragma once

#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class Signal : public KnownType<syncer::Signal> {
 public:
  proto::id::Type type() const override { return proto::id::SIGNAL; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  // The unread state needs the signed-in user's object; without it only the unseen state changes.
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
  // Fills the unseen and unread state from the payload's signals, against the signed-in user's
  // stored times; does nothing while that user is not stored.
  void InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                         const Payload& payload) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

}  // namespace syncer::types
