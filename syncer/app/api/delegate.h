#pragma once

#include <google/protobuf/repeated_ptr_field.h>

#include "proto/api.pb.h"

namespace syncer {

class Changes;

// The engine's callbacks to the host. They come on any of the engine's threads, several at once,
// and with no lock held. An implementation must not stop the engine from inside one, and must copy
// what it keeps of the arguments.
class Delegate {
 public:
  virtual ~Delegate() = default;

  // Data from the service has been merged into the store.
  virtual void ApplyChanges(const Changes& changes) = 0;

  // The service has refused the session's token. The engine carries on; the host decides.
  virtual void ClientShouldSignOut(proto::api::SignOutReason::Code reason) = 0;

  // Local changes have begun, or have ceased, to be on their way to the service.
  virtual void SavingPayloadsChanged(bool /*saving_payloads*/) {}

  virtual void ShowNotifications(
      const google::protobuf::RepeatedPtrField<Notification>& /*notifications*/) {}

  // What has failed to save several times in a row. An empty message withdraws the warning.
  virtual void UpdateUnsavedChanges(const UnsavedChanges& /*status*/) {}
};

}  // namespace syncer
