// The folder family's lists, the move of a new folder's lists to its server id, and its search
// entry.

#include "syncer/core/types/folder.h"

#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/model/order.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

namespace {

std::string MemberIndex(const std::string& folder_id) { return "FolderMember/" + folder_id; }
std::string InvitationIndex(const std::string& folder_id) {
  return "InvitedFolderMember/" + folder_id;
}
std::string FolderContentsIndex(const std::string& folder_id) {
  return "FolderObject/folder/" + folder_id;
}
std::string PlacementsIndex(const std::string& object_id) {
  return "FolderObject/object/" + object_id;
}

}  // namespace

void Folder::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                           const Message& msg, bool remove, Changes* changes) const {
  const syncer::Folder& folder = Cast(msg);
  // A deleted folder stays listed; only one that the user can no longer open leaves.
  const bool gone = remove || folder.inaccessible();
  UpdateIndexEntry(batch, changes, "Folder/standard/shared", folder.id(), folder.affinity(),
                   gone || !folder.is_root_shared_folder());
  UpdateIndexEntry(batch, changes, "Folder/affinity", folder.id(), folder.affinity(),
                   gone || folder.folder_class() != proto::folders::FolderEnum::STANDARD);
}

void Folder::UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message&,
                                const std::string& temp_id, const std::string& server_id,
                                Changes* changes) const {
  // "Workgroup" heads no stored list; the editor still learns its new name.
  UpdateRelationIndexIds(
      Index(storage->db()), batch, temp_id, server_id,
      {"FolderObject/folder", "FolderMember", "InvitedFolderMember", "Workgroup"}, changes);
  storage->ReplaceTempIdInDirtyObjects(
      batch, temp_id, server_id,
      {proto::id::FOLDER_OBJECT, proto::id::FOLDER_MEMBER, proto::id::INVITED_FOLDER_MEMBER,
       proto::id::FOLDER},
      {"folder_id", "root_id", "object_id", "full_path", "parent_id"});
}

void Folder::UpdateLocalIndexes(const Message& msg, Storage*, LocalIndexes* indexes,
                                Changes*) const {
  indexes->autocomplete().UpdateFolder(Cast(msg));
}

void FolderMember::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                                 const Message& msg, bool remove, Changes* changes) const {
  const syncer::FolderMember& member = Cast(msg);
  const bool gone = remove || member.deleted() || member.disabled() || member.level() < 0;
  UpdateIndexEntry(batch, changes, MemberIndex(member.folder_id()), member.id(), member.id(), gone);
}

void FolderMember::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::FolderMember& member = Cast(msg);
  changes->AddIndexEntry(MemberIndex(member.folder_id()), member.id(), /*in_place=*/true);
}

void FolderObject::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                                 const Message& msg, bool remove, Changes* changes) const {
  const syncer::FolderObject& object = Cast(msg);
  const bool gone = remove || object.deleted();
  // An object without a place is in the folder, but not among its arranged objects.
  UpdateIndexEntry(batch, changes, FolderContentsIndex(object.folder_id()), object.id(),
                   ReverseOrderKey(object.position()), gone || object.position().empty());
  UpdateIndexEntry(batch, changes, PlacementsIndex(object.object_id()), object.id(), object.id(),
                   gone);
}

void FolderObject::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::FolderObject& object = Cast(msg);
  changes->AddIndexEntry(FolderContentsIndex(object.folder_id()), object.id(), /*in_place=*/true);
  changes->AddIndexEntry(PlacementsIndex(object.object_id()), object.id(), /*in_place=*/true);
}

void InvitedFolderMember::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                                        const Message& msg, bool remove, Changes* changes) const {
  const syncer::InvitedFolderMember& invitation = Cast(msg);
  // Both a withdrawn invitation and one that became a membership are gone.
  const bool gone = remove || invitation.deleted() || invitation.level() < 0;
  UpdateIndexEntry(batch, changes, InvitationIndex(invitation.folder_id()), invitation.id(),
                   invitation.id(), gone);
}

void InvitedFolderMember::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::InvitedFolderMember& invitation = Cast(msg);
  changes->AddIndexEntry(InvitationIndex(invitation.folder_id()), invitation.id(),
                         /*in_place=*/true);
}

}  // namespace syncer::types
