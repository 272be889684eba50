// The signed-in user's company, a person's membership of a company, and an invitation to join
// one. The store keeps, in id order: "CompanyMember/" + company id for active members and
// "CompanyMember/disabled/" + company id for disabled ones (a removed or deleted member is in
// neither), and "InvitedCompanyMember/" + company id for pending invitations. In memory a member
// has a search entry and its (person, company) pair is held. Invitations take no part in the
// checksums. Stateless; the hooks run under the store's write lock, or at start-up.

#pragma once

#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

// Keeps no list.
class Company : public KnownType<syncer::Company> {
 public:
  proto::id::Type type() const override { return proto::id::COMPANY; }
};

class CompanyMember : public KnownType<syncer::CompanyMember> {
 public:
  proto::id::Type type() const override { return proto::id::COMPANY_MEMBER; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  // The member's search entry and membership; the contact lists wait for InitializeLocalIndexes.
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
  // Rebuilds the contact lists that follow from company membership. `changes` may be null.
  void InitializeLocalIndexes(Storage* storage, LocalIndexes* indexes,
                              Changes* changes) const override;
  // The memberships of every stored member, then the contact lists; the payload is not read.
  void InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                         const Payload& payload) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

class InvitedCompanyMember : public KnownType<syncer::InvitedCompanyMember> {
 public:
  proto::id::Type type() const override { return proto::id::INVITED_COMPANY_MEMBER; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
  // Nothing: invitations are not checksummed.
  void UpdateChecksum(db::WriteBatch*, const Message&, Checksum*) const override {}
};

}  // namespace syncer::types
