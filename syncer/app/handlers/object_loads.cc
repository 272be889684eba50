// The editor's loads of one object from the service: through the object loader, which pages and
// shares loads, and as one download whose answer is applied at once.

#include <memory>
#include <string>

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/object_loader.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/base/id.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/type.h"

namespace syncer {
namespace {

// How long the editor's call waits for its stage.
constexpr double LOAD_OBJECT_TIMEOUT_SECONDS_ = 60.0;

}  // namespace

bool Handlers::LoadObject(const proto::handlers::LoadObject_Request& request,
                          proto::handlers::LoadObject_Response* response, Changes* changes) {
  if (!object_loader_) return false;
  return object_loader_->Await(request.user_action_id(), request.id(), request.secret_path(),
                               request.stage(), response, changes, LOAD_OBJECT_TIMEOUT_SECONDS_);
}

void Handlers::StartObjectLoader() {
  if (object_loader_) object_loader_->Start();
}

void Handlers::StopObjectLoader() {
  if (object_loader_) object_loader_->Stop();
}

bool Handlers::DownloadObject(const proto::handlers::DownloadObject_Request& request,
                              proto::handlers::DownloadObject_Response* response,
                              Changes* changes) {
  if (context_ == nullptr) return false;
  proto::api::ObjectRequest download;
  if (request.has_object_id()) download.set_id(request.object_id());
  download.set_user_initiated(request.user_initiated());
  if (request.has_secret_path()) download.set_secret_path(request.secret_path());
  if (request.has_user_action_id()) download.set_user_action_id(request.user_action_id());
  proto::api::ObjectResponse answer;
  if (!context_->api()->GetObject(download, &answer)) return false;

  // Only an object that the service let the user have is known to agree with it.
  const bool granted = !answer.has_error() && !answer.request_access();
  context_->UpdateFromNetwork(answer.syncer_response(), Source::PARTIAL,
                              granted ? answer.id() : std::string());
  if (answer.has_error()) {
    response->set_error_message(answer.error().message());
    return true;
  }
  // An answer that speaks of access, either way, carries no object for the editor.
  if (answer.has_request_access()) {
    if (answer.has_id()) response->set_object_id(answer.id());
    response->set_request_access(answer.request_access());
    return true;
  }

  response->set_object_id(answer.id());
  // The editor finds the object under either id: the one that it asked for may be a temporary
  // one or an alias.
  AddStoredObject(answer.id(), answer.id_type(), changes);
  if (request.object_id() != answer.id()) {
    AddStoredObject(request.object_id(), ID::Type(request.object_id()), changes);
  }
  return true;
}

void Handlers::AddStoredObject(const std::string& id, proto::id::Type kind,
                               Changes* changes) const {
  // A download by secret path alone asked for no id, and an answer may name none.
  if (id.empty()) return;
  const std::unique_ptr<Type> handler = Type::Get(kind);
  const std::unique_ptr<google::protobuf::Message> object = handler->New();
  // A kind without a class has nothing to load.
  if (!object || !db_->LoadObject(id, object.get(), /*follow_temp_ids=*/true)) return;
  changes->AddObject(*handler, *object, /*add_index_changes=*/true);
}

}  // namespace syncer
