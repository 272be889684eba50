// Deleting a thread, and a thread's document. Both take the thread out of every folder that holds
// it; a deleted document thread goes to the user's trash, tied to its tombstoned entries by one
// deletion id. Each step is a write of its own, and a later failure leaves the earlier ones.

#include <memory>
#include <string>

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/id.h"

namespace syncer {
namespace {

// The length of the id that ties the records of one deletion together.
constexpr std::size_t DELETION_ID_LENGTH_ = 12;

}  // namespace

bool Handlers::DeleteThread(const proto::handlers::DeleteThread_Request& request,
                            proto::handlers::DeleteThread_Response*, Changes* changes) {
  std::optional<Thread> thread = Load<Thread>(request.thread_id(), /*follow_temp_ids=*/true);
  if (!thread) return false;
  // Only a document can be restored from the trash, so only its deletion has an id.
  const std::string deletion_id =
      thread->has_document_id() ? RandomHexId().substr(0, DELETION_ID_LENGTH_) : "";
  thread->set_deleted(true);
  thread->set_deletion_id(deletion_id);
  MarkDirty(&*thread, {Thread::kDeletedFieldNumber});
  metrics_->RecordMetric("delete_thread", {{"thread_id", thread->id()}});
  if (!storage().Write(*thread, changes)) return false;

  // Entries made before the service named the thread are listed under its server id by now.
  if (!DeleteFolderObjectsOf(request.thread_id(), changes, deletion_id)) return false;
  if (thread->id() != request.thread_id() &&
      !DeleteFolderObjectsOf(thread->id(), changes, deletion_id)) {
    return false;
  }

  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/true);
  WriteList objects;
  if (!deletion_id.empty() && user && user->has_trash_folder_id()) {
    const std::string& trash_id = user->trash_folder_id();
    auto trashed = CreateFolderObject(trash_id, thread->id(), proto::access::ThreadAccess::OWN);
    trashed->set_deletion_id(deletion_id);
    trashed->set_position(FolderObjectPosition(FolderEntryIds(trash_id), /*at_end=*/false));
    objects.Add(trashed);
  }
  // The sidebar lists channels; rewriting it tells the editor to draw it again.
  if (thread->thread_class() == proto::threads::ThreadEnum::CHANNEL && user &&
      user->has_sidebar_folder_id()) {
    objects.Add(Shared(Load<Folder>(user->sidebar_folder_id(), /*follow_temp_ids=*/true)));
  }
  return storage().Write(objects.objects(), changes);
}

bool Handlers::DeleteDocument(const proto::handlers::DeleteDocument_Request& request,
                              proto::handlers::DeleteDocument_Response*, Changes* changes) {
  std::optional<Document> document =
      Load<Document>(request.document_id(), /*follow_temp_ids=*/true);
  if (!document) return false;
  std::optional<Thread> thread = Load<Thread>(document->thread_id(), /*follow_temp_ids=*/true);
  if (!thread) return false;

  MarkDirty(&*document, {Document::kDeletedFieldNumber});
  document->set_deleted(true);
  MarkDirty(&*thread, {Thread::kDocumentIdFieldNumber});
  thread->clear_document_id();
  metrics_->RecordMetric("delete_document",
                         {{"thread_id", thread->id()}, {"document_id", document->id()}});
  if (!storage().Write({&*document, &*thread}, changes)) return false;
  return DeleteFolderObjectsOf(thread->id(), changes, "");
}

}  // namespace syncer
