// The kinds that make up a folder and its sharing: the folder, its members, the objects placed in
// it, the invitations to it, and a person's notification settings for it.
//
// The store keeps these lists, each in id order unless said otherwise:
//  - "Folder/affinity": standard folders, and "Folder/standard/shared": root shared folders, both
//    by affinity, largest first; an inaccessible folder is in neither, a deleted one stays;
//  - "FolderMember/" + folder id and "InvitedFolderMember/" + folder id: those not gone;
//  - "FolderObject/folder/" + folder id: the placed objects, largest order key first;
//  - "FolderObject/object/" + object id: the placements of one thread, folder or contact.
// A folder also has a search entry. The handlers are stateless; the hooks run under the store's
// write lock and add to its batch.

#pragma once

#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class Folder : public KnownType<syncer::Folder> {
 public:
  proto::id::Type type() const override { return proto::id::FOLDER; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  // Moves the folder's relation lists to the server id, and fixes the dirty folder objects,
  // members, invitations and folders that still point at the temporary id.
  void UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message& stored,
                          const std::string& temp_id, const std::string& server_id,
                          Changes* changes) const override;
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
};

class FolderMember : public KnownType<syncer::FolderMember> {
 public:
  proto::id::Type type() const override { return proto::id::FOLDER_MEMBER; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

class FolderObject : public KnownType<syncer::FolderObject> {
 public:
  proto::id::Type type() const override { return proto::id::FOLDER_OBJECT; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

class InvitedFolderMember : public KnownType<syncer::InvitedFolderMember> {
 public:
  proto::id::Type type() const override { return proto::id::INVITED_FOLDER_MEMBER; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

// Keeps no list and no in-memory state.
class FolderUser : public KnownType<syncer::FolderUser> {
 public:
  proto::id::Type type() const override { return proto::id::FOLDER_USER; }
};

}  // namespace syncer::types
