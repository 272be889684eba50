// "Contact/site" and "Contact/sharing": the stored contacts that the signed-in user may share
// with, which depends on the contacts and on the company members at once.

#include <algorithm>
#include <optional>

#include "syncer/core/model/store_reader.h"
#include "syncer/core/state/affinity_order.h"
#include "syncer/core/state/local_indexes.h"

namespace syncer {

namespace {

using Scored = std::vector<std::pair<double, std::string>>;

std::shared_ptr<const LocalIndexes::Ids> ByAffinity(Scored scored) {
  // The sort is stable, so contacts of equal affinity keep the order in which the store gave them.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    return local_indexes::HigherAffinity(a.first, b.first);
  });
  auto ids = std::make_shared<LocalIndexes::Ids>();
  ids->reserve(scored.size());
  for (auto& entry : scored) ids->push_back(std::move(entry.second));
  return ids;
}

}  // namespace

void LocalIndexes::RebuildContactIndexes(const StoreReader& store, Changes* changes) {
  const std::optional<User> user = store.Load<User>(user_id_);
  if (!user || !user->has_company_data() || user->company_data().id().empty()) return;
  const std::string& company_id = user->company_data().id();

  Scored site;
  Scored sharing;
  // No lock is held across the scan; IsCompanyMember takes it for each contact. The lists are
  // built aside and handed over only after the scan.
  store.ReadType(proto::id::CONTACT,
                 [&](const leveldb::Slice& id, const google::protobuf::Message& object) {
                   // The cast below is valid only for the generated Contact class, which this
                   // comparison of descriptors makes sure of.
                   if (object.GetDescriptor() != Contact::descriptor()) return;
                   const auto& contact = static_cast<const Contact&>(object);
                   if (contact.deleted() || contact.disabled() || contact.robot()) return;

                   const bool colleague = IsCompanyMember(contact.user_id(), company_id);
                   if (colleague) site.emplace_back(contact.affinity(), id.ToString());
                   // A colleague with affinity 0 enters both lists, an outsider with 0.4 only the
                   // sharing list, and an outsider with 0 neither.
                   if (colleague || contact.affinity() > 0)
                     sharing.emplace_back(contact.affinity(), id.ToString());
                 });

  SetIndex(SITE_CONTACTS_, changes, ByAffinity(std::move(site)));
  SetIndex(SHARING_CONTACTS_, changes, ByAffinity(std::move(sharing)));
}

}  // namespace syncer
