// Company members and invitations: their lists in the store, the member's search entry and
// membership, and the contact lists that follow from membership.

#include "syncer/core/types/company.h"

#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

namespace {

std::string ActiveIndex(const std::string& company_id) { return "CompanyMember/" + company_id; }
std::string DisabledIndex(const std::string& company_id) {
  return "CompanyMember/disabled/" + company_id;
}
std::string InvitationIndex(const std::string& company_id) {
  return "InvitedCompanyMember/" + company_id;
}

}  // namespace

void CompanyMember::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                                  const Message& msg, bool remove, Changes* changes) const {
  const syncer::CompanyMember& member = Cast(msg);
  // A member that is not gone is in exactly one of the two lists.
  const bool gone = remove || member.deleted() || member.level() < 0;
  UpdateIndexEntry(batch, changes, ActiveIndex(member.company_id()), member.id(), member.id(),
                   gone || member.disabled());
  UpdateIndexEntry(batch, changes, DisabledIndex(member.company_id()), member.id(), member.id(),
                   gone || !member.disabled());
}

void CompanyMember::UpdateLocalIndexes(const Message& msg, Storage*, LocalIndexes* indexes,
                                       Changes*) const {
  const syncer::CompanyMember& member = Cast(msg);
  indexes->autocomplete().UpdateCompanyMember(member);
  indexes->UpdateCompanyMember(member);
}

void CompanyMember::InitializeLocalIndexes(Storage* storage, LocalIndexes* indexes,
                                           Changes* changes) const {
  indexes->RebuildContactIndexes(*storage, changes);
}

void CompanyMember::InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                                      const Payload&) const {
  storage->ReadType(proto::id::COMPANY_MEMBER, [&](const leveldb::Slice&, const Message& msg) {
    indexes->UpdateCompanyMember(Cast(msg));
  });
  indexes->RebuildContactIndexes(*storage, nullptr);
}

void CompanyMember::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::CompanyMember& member = Cast(msg);
  changes->AddIndexEntry(ActiveIndex(member.company_id()), member.id(), /*in_place=*/true);
  changes->AddIndexEntry(DisabledIndex(member.company_id()), member.id(), /*in_place=*/true);
}

void InvitedCompanyMember::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*,
                                         const std::string&, const Message& msg, bool remove,
                                         Changes* changes) const {
  const syncer::InvitedCompanyMember& invitation = Cast(msg);
  // Both a withdrawn invitation and one that became a membership are gone.
  const bool gone = remove || invitation.deleted() || invitation.level() < 0;
  UpdateIndexEntry(batch, changes, InvitationIndex(invitation.company_id()), invitation.id(),
                   invitation.id(), gone);
}

void InvitedCompanyMember::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::InvitedCompanyMember& invitation = Cast(msg);
  changes->AddIndexEntry(InvitationIndex(invitation.company_id()), invitation.id(),
                         /*in_place=*/true);
}

}  // namespace syncer::types
