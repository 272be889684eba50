// A team, and a person's membership of one. The store keeps, by affinity, largest first and
// without deleted workgroups: "Workgroup/all"; "Workgroup/joined" or else "Workgroup/discoverable",
// by whether the signed-in user's level is present and not negative; "Workgroup/teams/joined" for
// joined ones shown among teams. Members that are not gone are in "WorkgroupMember/" + workgroup
// id and "WorkgroupMember/user/" + person id, in id order. In memory a workgroup has a search
// entry, and each person maps to their workgroup member. Stateless; the hooks run under the store's
// write lock, or at start-up, and add to the caller's batch.

#pragma once

#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class Workgroup : public KnownType<syncer::Workgroup> {
 public:
  proto::id::Type type() const override { return proto::id::WORKGROUP; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  // Moves the member list to the server id, and fixes the dirty workgroups and members that still
  // point at the temporary id. The threads' workgroup lists are not moved.
  void UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message& stored,
                          const std::string& temp_id, const std::string& server_id,
                          Changes* changes) const override;
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

class WorkgroupMember : public KnownType<syncer::WorkgroupMember> {
 public:
  proto::id::Type type() const override { return proto::id::WORKGROUP_MEMBER; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
  // Builds the person-to-member map from every stored member; the payload is not read.
  void InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                         const Payload& payload) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

}  // namespace syncer::types
