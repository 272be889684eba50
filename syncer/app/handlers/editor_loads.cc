// What the editor asks while it opens a document: whether it may open it from the store alone,
// that it did open it, and the snapshots of its content that this device keeps.

#include <optional>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/support.h"
#include "syncer/core/model/index.h"

namespace syncer {

bool Handlers::SaveLocalDocumentSnapshot(
    const proto::handlers::SaveLocalDocumentSnapshot_Request& request,
    proto::handlers::SaveLocalDocumentSnapshot_Response*, Changes* changes) {
  // The store dates the snapshot by the time of saving, which it keeps in the key.
  LocalDocumentSnapshot snapshot;
  *snapshot.mutable_document_data() = request.document_data();
  snapshot.set_dom(request.dom());
  return storage().SaveLocalDocumentSnapshot(request.document_id(), snapshot,
                                             database::DecimalText(request.snapshot_ms()), changes);
}

bool Handlers::GetLocalDocumentSnapshots(
    const proto::handlers::GetLocalDocumentSnapshots_Request& request,
    proto::handlers::GetLocalDocumentSnapshots_Response* response, Changes*) {
  storage().GetLocalDocumentSnapshots(request.document_id(), response->mutable_snapshots());
  return true;
}

bool Handlers::RecordEditorLoad(const proto::handlers::RecordEditorLoad_Request& request,
                                proto::handlers::RecordEditorLoad_Response*, Changes*) {
  const std::string& thread_id = request.thread_id();
  if (ID::IsTempId(thread_id) || ID::Type(thread_id) != proto::id::THREAD) {
    LOG(ERROR) << "Bad thread: " << thread_id;
    return false;
  }
  Checksum* checksum = db_->checksum();
  if (checksum->IsRootIdOpened(thread_id)) return true;

  // Only the first opening counts, so a marker that could not be written costs a second count.
  checksum->MarkRootIdOpened(thread_id);
  metrics_->RecordMetric(checksum->IsRootIdChecksummed(thread_id) ? "first_open_available"
                                                                  : "first_open_unavailable");
  return true;
}

bool Handlers::IsSafeToOpen(const proto::handlers::IsSafeToOpen_Request& request,
                            proto::handlers::IsSafeToOpen_Response* response, Changes*) {
  const std::string& id = request.root_id();
  bool safe = db_->checksum()->IsRootIdChecksummed(id);
  if (ID::IsTempId(id)) {
    // Made here: the store holds all there is of it.
    safe = true;
  } else if (ID::Type(id) == proto::id::THREAD) {
    const std::optional<Thread> thread = Load<Thread>(id, /*follow_temp_ids=*/true);
    if (thread && thread->is_guest()) {
      // A guest opens what the service shared, checksummed or not.
      safe = true;
    } else if (thread && !thread->document_id().empty()) {
      safe = safe && db_->index()->HasEntries("Section/" + thread->document_id());
    }
  }
  response->set_is_safe(safe);
  return true;
}

}  // namespace syncer
