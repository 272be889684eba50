// The engine's callbacks turned into the host's: store changes, the count of unseen signals and
// failed writes become editor messages and warnings for the user's windows; a refused token becomes
// a sign-out; new messages become desktop notifications.
//
// Built by the session once its store is open, with the host's callbacks as they were then; it
// borrows the database, which outlives it. Called on any engine thread, several at once: it keeps
// no state of its own. Every callback must be set.

#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "syncer/app/api/delegate.h"

namespace syncer {
class Database;
}  // namespace syncer

namespace tuvo {

// The session's six callbacks, as the host gave them.
struct HostCallbacks {
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      to_js_message;
  std::function<void(bool delete_database)> sign_out;
  std::function<void(const std::string& object_id, const std::string& message_id,
                     const std::string& title, const std::string& text, const std::string& img,
                     const std::string& recipient_id, std::int32_t timeout_ms)>
      show_notification;
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      update_linked_account;
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      update_unsaved_changes;
  std::function<void()> warn_database_error;
};

class HostDelegate final : public syncer::Delegate {
 public:
  HostDelegate(HostCallbacks callbacks, const syncer::Database* database);

  // The editor hears of the changes, then the account switcher of the unseen count, then the user
  // of a failed write: each only when the change set calls for it.
  void ApplyChanges(const syncer::Changes& changes) override;
  // Only a token that the service calls invalid takes the local store with it.
  void ClientShouldSignOut(proto::api::SignOutReason::Code reason) override;
  // Only messages with a title and a text are shown; every text goes in base64.
  void ShowNotifications(
      const google::protobuf::RepeatedPtrField<syncer::Notification>& notifications) override;
  void UpdateUnsavedChanges(const syncer::UnsavedChanges& status) override;

  const HostCallbacks& callbacks() const { return callbacks_; }

 private:
  const HostCallbacks callbacks_;
  const syncer::Database* const database_;
};

}  // namespace tuvo
