// The resource files of live elements: where one resource lies on disk, and all that the engine
// holds about an element's resources, for diagnosis. Neither writes or calls the service.

#include <string>
#include <utility>
#include <vector>

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/element_resource_store.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

bool Handlers::GetElementResourceFilePath(
    const proto::handlers::GetElementResourceFilePath_Request& request,
    proto::handlers::GetElementResourceFilePath_Response* response, Changes*) {
  ElementResourceStore* const resources = context_ ? context_->element_resources() : nullptr;
  if (resources == nullptr) return false;
  std::string file_path;
  if (!resources->GetLocalResourcePath(request.element_config_id(), request.version(),
                                       request.path(), &file_path)) {
    return false;
  }
  response->set_file_path(std::move(file_path));
  return true;
}

bool Handlers::DebugElementConfig(const proto::handlers::DebugElementConfig_Request& request,
                                  proto::handlers::DebugElementConfig_Response* response,
                                  Changes*) {
  const std::string& id = request.element_config_id();
  // The parcels are shown without their data, which the manifests beside them show decoded. A
  // manifest that does not decode shows what could be read of it.
  Parcel* const parcel = response->mutable_parcel();
  if (db_->LoadParcel(Parcel::ELEMENT_RESOURCE_MANIFEST, id, parcel)) {
    response->mutable_manifest()->ParsePartialFromString(parcel->data());
    parcel->clear_data();
  }

  std::vector<Parcel> pending;
  db_->GetPendingParcels(&pending);
  for (Parcel& pending_parcel : pending) {
    if (pending_parcel.key() != id) continue;
    response->mutable_pending_manifest()->ParsePartialFromString(pending_parcel.data());
    pending_parcel.clear_data();
    *response->mutable_pending_parcel() = std::move(pending_parcel);
  }

  ElementResourceStore* const resources = context_ ? context_->element_resources() : nullptr;
  if (resources == nullptr) return true;
  ElementResourceStore::Hashes hashes;
  resources->GetResourceHashes(id, &hashes);
  for (const auto& [key, hash] : hashes) {
    proto::handlers::DebugElementConfig_Response_ResourceHash* entry =
        response->add_resource_hashes();
    entry->set_key(key);
    entry->set_hash(hash);
    entry->set_file_exists(resources->ResourceFileExists(id, hash));
  }
  return true;
}

}  // namespace syncer
