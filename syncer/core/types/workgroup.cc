// Workgroups and their members: the lists in the store, the move of a new workgroup's member list
// to its server id, the search entry and the person-to-member map.

#include "syncer/core/types/workgroup.h"

#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

namespace {

// UpdateIndexes writes these four lists and AddIndexChanges reports them, so a new list has to be
// added in both.
constexpr const char* ALL_INDEX_ = "Workgroup/all";
constexpr const char* JOINED_INDEX_ = "Workgroup/joined";
constexpr const char* DISCOVERABLE_INDEX_ = "Workgroup/discoverable";
constexpr const char* TEAMS_JOINED_INDEX_ = "Workgroup/teams/joined";

std::string MembersIndex(const std::string& workgroup_id) {
  return "WorkgroupMember/" + workgroup_id;
}
// Shares its prefix with MembersIndex; the "user/" part keeps a person's list apart from a
// workgroup's.
std::string UserIndex(const std::string& user_id) { return "WorkgroupMember/user/" + user_id; }

}  // namespace

void Workgroup::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                              const Message& msg, bool remove, Changes* changes) const {
  const syncer::Workgroup& workgroup = Cast(msg);
  // The signed-in user's own level; a workgroup that names none is one they have not joined.
  const bool joined = workgroup.has_member_level() && workgroup.member_level() >= 0;
  const bool gone = remove || workgroup.deleted();
  const std::string& id = workgroup.id();
  const double affinity = workgroup.affinity();
  // Every call puts or drops the id on all four lists, so a workgroup that changes sides leaves
  // its old list without a look at the stored copy. Level 0 with teams_visible false puts it in
  // all and joined and drops it from the other two; level -1 puts it in all and discoverable only.
  UpdateIndexEntry(batch, changes, ALL_INDEX_, id, affinity, gone);
  UpdateIndexEntry(batch, changes, JOINED_INDEX_, id, affinity, gone || !joined);
  UpdateIndexEntry(batch, changes, DISCOVERABLE_INDEX_, id, affinity, gone || joined);
  UpdateIndexEntry(batch, changes, TEAMS_JOINED_INDEX_, id, affinity,
                   gone || !joined || !workgroup.teams_visible());
}

void Workgroup::UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message&,
                                   const std::string& temp_id, const std::string& server_id,
                                   Changes* changes) const {
  // The prefix is given without its slash and must stay the one that MembersIndex uses. The lists
  // by person need no move, as their keys hold no workgroup id.
  UpdateRelationIndexIds(Index(storage->db()), batch, temp_id, server_id, {"WorkgroupMember"},
                         changes);
  // Without this a dirty member would still name the temporary id, and its next write would put it
  // back on the old list.
  storage->ReplaceTempIdInDirtyObjects(batch, temp_id, server_id,
                                       {proto::id::WORKGROUP, proto::id::WORKGROUP_MEMBER},
                                       {"workgroup_id", "root_id"});
}

void Workgroup::UpdateLocalIndexes(const Message& msg, Storage*, LocalIndexes* indexes,
                                   Changes*) const {
  indexes->autocomplete().UpdateWorkgroup(Cast(msg));
}

void Workgroup::AddIndexChanges(const Message& msg, Changes* changes) const {
  const std::string& id = Cast(msg).id();
  // Reports all four whether or not the workgroup is on them now, as the tests of UpdateIndexes
  // are not repeated here.
  for (const char* index_id :
       {ALL_INDEX_, JOINED_INDEX_, DISCOVERABLE_INDEX_, TEAMS_JOINED_INDEX_}) {
    changes->AddIndexEntry(index_id, id, /*in_place=*/true);
  }
}

void WorkgroupMember::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                                    const Message& msg, bool remove, Changes* changes) const {
  const syncer::WorkgroupMember& member = Cast(msg);
  // Level 0 still counts as a member; only a negative level takes one off the lists.
  const bool gone = remove || member.deleted() || member.disabled() || member.level() < 0;
  // The id is passed twice, as the entry and as its position, which gives the list its id order.
  UpdateIndexEntry(batch, changes, MembersIndex(member.workgroup_id()), member.id(), member.id(),
                   gone);
  UpdateIndexEntry(batch, changes, UserIndex(member.user_id()), member.id(), member.id(), gone);
}

void WorkgroupMember::UpdateLocalIndexes(const Message& msg, Storage*, LocalIndexes* indexes,
                                         Changes*) const {
  indexes->UpdateWorkgroupMember(Cast(msg));
}

void WorkgroupMember::InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                                        const Payload&) const {
  // Makes the same call as a later write does, so the map is built and kept up by one rule.
  storage->ReadType(proto::id::WORKGROUP_MEMBER, [&](const leveldb::Slice&, const Message& msg) {
    indexes->UpdateWorkgroupMember(Cast(msg));
  });
}

void WorkgroupMember::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::WorkgroupMember& member = Cast(msg);
  changes->AddIndexEntry(MembersIndex(member.workgroup_id()), member.id(), /*in_place=*/true);
  changes->AddIndexEntry(UserIndex(member.user_id()), member.id(), /*in_place=*/true);
}

}  // namespace syncer::types
