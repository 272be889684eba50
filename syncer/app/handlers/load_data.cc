// LOAD_DATA: the editor's data loads, answered by a loader of their own from the store alone.

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/js_syncer_loader.h"

namespace syncer {

bool Handlers::LoadData(const proto::handlers::LoadData_Request& request,
                        proto::handlers::LoadData_Response* response, Changes*) {
  JsSyncerLoader loader(db_, metrics_, &request.load_data_request(),
                        response->mutable_load_data_response());
  loader.Load();
  return true;
}

}  // namespace syncer
