// The answer of an account call that the service may refuse with a reason for the user: an
// `error` and, otherwise, the `updates` to apply. Shared by the handlers that send such calls.
//
// Runs on the handler's thread; applying the updates takes the storage lock inside the context.

#pragma once

#include "proto/syncer.pb.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

// A reason goes to the editor as the response's `error_message`, with nothing applied, and the
// call succeeds; a refusal without one fails it. Otherwise the updates (empty when the answer has
// none) are applied as a partial update, whose own result does not count.
template <typename Answer, typename Response>
bool ApplyAccountAnswer(SyncContext& context, const Answer& answer, Response* response) {
  if (answer.has_error()) {
    if (!answer.error().has_message()) return false;
    response->set_error_message(answer.error().message());
    return true;
  }
  context.UpdateFromNetwork(answer.updates(), Source::PARTIAL);
  return true;
}

}  // namespace syncer
