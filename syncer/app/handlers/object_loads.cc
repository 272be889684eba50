// The editor's loads of one object from the service, through the object loader.

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/object_loader.h"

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

}  // namespace syncer
