// Lookups by id, slug and secret path in the maps that the local indexes and the search index keep
// in memory. None reads or writes the store; each map's owner takes its own lock for the lookup
// and hands back a copy, with which the response is filled.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "syncer/app/handlers/handlers.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"

namespace syncer {
namespace {

// A lookup that finds nothing fails the call, so that the editor gets no response at all.
bool Answer(std::optional<std::string> found, std::string* field) {
  if (!found) return false;
  *field = *std::move(found);
  return true;
}

}  // namespace

bool Handlers::ResolveSecretPath(const proto::handlers::ResolveSecretPath_Request& request,
                                 proto::handlers::ResolveSecretPath_Response* response, Changes*) {
  return Answer(db_->autocomplete()->GetIdForSecretPath(request.secret_path()),
                response->mutable_thread_id());
}

bool Handlers::ResolveChatSlug(const proto::handlers::ResolveChatSlug_Request& request,
                               proto::handlers::ResolveChatSlug_Response* response, Changes*) {
  return Answer(db_->autocomplete()->GetIdForUrlSlug(request.url_slug()),
                response->mutable_thread_id());
}

bool Handlers::ResolveFolderSlug(const proto::handlers::ResolveFolderSlug_Request& request,
                                 proto::handlers::ResolveFolderSlug_Response* response, Changes*) {
  return Answer(db_->autocomplete()->GetIdForFolderUrlSlug(request.url_slug()),
                response->mutable_folder_id());
}

bool Handlers::GetThreadIdForDocId(const proto::handlers::GetThreadIdForDocId_Request& request,
                                   proto::handlers::GetThreadIdForDocId_Response* response,
                                   Changes*) {
  std::string thread_id;
  if (!db_->local_indexes()->GetDocumentThreadId(request.document_id(), &thread_id)) return false;
  response->set_thread_id(std::move(thread_id));
  return true;
}

bool Handlers::GetCompanyMemberIdsByUserIds(
    const proto::handlers::GetCompanyMemberIdsByUserIds_Request& request,
    proto::handlers::GetCompanyMemberIdsByUserIds_Response* response, Changes*) {
  for (const std::string& user_id : request.user_ids()) {
    std::optional<std::string> member_id =
        db_->autocomplete()->GetCompanyMemberIdForUserId(user_id);
    if (!member_id) continue;
    auto* member = response->add_company_member_users();
    member->set_user_id(user_id);
    member->set_company_member_id(*std::move(member_id));
  }
  return true;
}

bool Handlers::GetFolderIdsByRootFolderId(
    const proto::handlers::GetFolderIdsByRootFolderId_Request& request,
    proto::handlers::GetFolderIdsByRootFolderId_Response* response, Changes*) {
  // In the set's order, which is that of the ids, not that of the folders.
  const std::optional<std::set<std::string>> folder_ids =
      db_->autocomplete()->GetFolderIdsForRoot(request.root_folder_id());
  if (folder_ids) {
    for (const std::string& id : *folder_ids) response->add_folder_ids(id);
  }
  return true;
}

bool Handlers::GetThreadIdsWithTablesFromList(
    const proto::handlers::GetThreadIdsWithTablesFromList_Request& request,
    proto::handlers::GetThreadIdsWithTablesFromList_Response* response, Changes*) {
  const std::vector<std::string> thread_ids(request.thread_ids().begin(),
                                            request.thread_ids().end());
  for (std::string& id : db_->autocomplete()->GetThreadIdsWithTables(thread_ids)) {
    response->add_thread_ids(std::move(id));
  }
  return true;
}

}  // namespace syncer
