// The session's syncing: starting and stopping the loops, the inbox, and the host's websocket.

#include <string_view>
#include <utility>

#include "desktop/win/application/session.h"
#include "proto/api.pb.h"
#include "proto/bridge.pb.h"
#include "syncer/app/api/parsed_size.h"
#include "syncer/app/application.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/state/presence.h"
#include "tuvo/application_bridge.h"

namespace tuvo {
namespace {

// Sections that name no user count as another user's, so they too are passed on to the editor.
bool IsOtherUsers(const syncer::TransientSections& sections, const std::string& user_id) {
  return !sections.has_user_id() || sections.user_id() != user_id;
}

}  // namespace

void ApplicationBridge::StartUpdating(bool update_inbox) {
  CHECK(!IsMainThread());
  // Made before the application is touched and alive until the method returns, so the whole call
  // falls inside it.
  const Session::UpdateCall call(*session_);
  session_->application().StartUpdating(update_inbox);
}

void ApplicationBridge::StartBackgroundUpdating() {
  CHECK(!IsMainThread());
  const Session::UpdateCall call(*session_);
  session_->application().StartBackgroundUpdating();
}

void ApplicationBridge::StopUpdating(bool continue_saving_payloads,
                                     bool continue_background_loops) {
  // The main thread gets a warning here and the stop goes ahead, where the starting calls fail a
  // check.
  if (IsMainThread()) LOG(WARN) << "StopUpdating called on the main thread.";
  const Session::UpdateCall call(*session_);
  session_->application().StopUpdating(continue_saving_payloads, continue_background_loops);
}

bool ApplicationBridge::UpdateInbox() {
  CHECK(!IsMainThread());
  const Session::UpdateCall call(*session_);
  // Reported as not started by the user, whatever made the host ask.
  return session_->application().UpdateInbox(/*user_initiated=*/false);
}

bool ApplicationBridge::UpdateFromWebsocket(std::span<const std::uint8_t> message, bool notify) {
  CHECK(!IsMainThread());
  const Session::UpdateCall call(*session_);
  syncer::Application& application = session_->application();
  // An empty frame counts as handled: it returns true with no parsing and nothing sent to the
  // editor.
  if (message.empty()) return true;

  proto::api::SyncerResponse response;
  const std::string_view bytes(reinterpret_cast<const char*>(message.data()), message.size());
  switch (syncer::ParseWithinBudget(bytes, syncer::LARGEST_PARSED_ANSWER_, &response)) {
    case syncer::BudgetedParse::PARSED:
      break;
    case syncer::BudgetedParse::TOO_LARGE:
      // Both refusals return false; the wire length merely picks the log line. A frame one byte
      // over LONGEST_PARSED_WIRE_ gets the first, one of exactly that length the second.
      if (message.size() > syncer::LONGEST_PARSED_WIRE_) {
        LOG(ERROR) << "Websocket frame of " << message.size() << " bytes refused: it passes the "
                   << syncer::LONGEST_PARSED_WIRE_ << " bytes that a message can have";
      } else {
        LOG(ERROR) << "Websocket frame of " << message.size() << " bytes refused: it would pass "
                   << syncer::LARGEST_PARSED_ANSWER_ << " bytes once parsed";
      }
      return false;
    case syncer::BudgetedParse::MALFORMED:
      return false;
  }
  // The engine takes the response while it is still whole, since the steps below move parts out of
  // it. If it fails, the editor is sent nothing from this frame.
  if (!application.UpdateFromNetwork(response,
                                     notify ? syncer::Source::NOTIFY : syncer::Source::LISTEN)) {
    return false;
  }

  // A response without a payload gets an empty one here, so both tests below fail and the method
  // returns true.
  syncer::Payload* payload = response.mutable_payloads();
  if (payload->has_transient_sections() &&
      IsOtherUsers(payload->transient_sections(), session_->database_->user_id())) {
    // Lent to the envelope, and taken back, rather than copied.
    proto::bridge::ToJs transient;
    transient.set_op(proto::bridge::ToJs::RECEIVE_TRANSIENT_SECTIONS);
    transient.mutable_receive_transient_sections()->Swap(payload->mutable_transient_sections());
    session_->PushToEditor(transient);
    transient.mutable_receive_transient_sections()->Swap(payload->mutable_transient_sections());
  }
  if (payload->sessions_size() > 0 || payload->presence_updates_size() > 0) {
    // Moved, not copied: a copy would hold the frame's heaviest part twice, past its budget.
    proto::bridge::ToJs presence;
    presence.set_op(proto::bridge::ToJs::UPDATE_FROM_NETWORK);
    syncer::Payload* data =
        presence.mutable_update_from_network()->mutable_changes()->mutable_data();
    // The new message's lists are empty, so each swap leaves an empty list in the payload. Unlike
    // the transient sections these are not put back, as nothing reads the payload afterwards.
    data->mutable_sessions()->Swap(payload->mutable_sessions());
    data->mutable_presence_updates()->Swap(payload->mutable_presence_updates());
    session_->PushToEditor(presence);
  }
  return true;
}

void ApplicationBridge::WebsocketDisconnected() {
  const Session::UpdateCall call(*session_);
  // Collects what clearing the presence sessions changes, so that the editor can be told in the
  // same form as a network update. When nothing changed, no message goes out.
  syncer::Changes changes(syncer::Changes::LOCAL);
  session_->database_->presence()->ClearSessions(&changes);
  if (changes.empty()) return;

  proto::bridge::ToJs message;
  message.set_op(proto::bridge::ToJs::UPDATE_FROM_NETWORK);
  changes.SerializeForJs(message.mutable_update_from_network()->mutable_changes());
  session_->PushToEditor(message);
}

}  // namespace tuvo
