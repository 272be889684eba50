// The line under a person's name on the editor's hovercard, from the store and the indexes in
// memory alone: an e-mail address, a workgroup's name or a company's name. Reads only.

#include <optional>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"

namespace syncer {
namespace {

// Every read here follows temporary ids.
template <typename T>
std::optional<T> Stored(const StoreReader& store, const std::string& id) {
  return store.Load<T>(id, /*follow_temp_ids=*/true);
}

// A colleague: their address in the company, or else the company's name.
std::optional<std::string> CompanyMemberLine(const StoreReader& store,
                                             const std::string& member_id) {
  const std::optional<CompanyMember> member = Stored<CompanyMember>(store, member_id);
  if (!member) return std::nullopt;
  if (member->has_email_address()) return member->email_address();
  const std::optional<Company> company = Stored<Company>(store, member->company_id());
  if (!company) return std::nullopt;
  return company->name();
}

// A member of a workgroup of a domain: their address there, or else the workgroup's name.
std::optional<std::string> WorkgroupMemberLine(const StoreReader& store,
                                               const std::string& member_id) {
  const std::optional<WorkgroupMember> member = Stored<WorkgroupMember>(store, member_id);
  if (!member) return std::nullopt;
  const std::optional<Workgroup> workgroup = Stored<Workgroup>(store, member->workgroup_id());
  if (!workgroup || !workgroup->has_domain()) return std::nullopt;
  return member->has_email_address() ? member->email_address() : workgroup->name();
}

// Anyone else whose user names a company.
std::optional<std::string> UserCompanyLine(const StoreReader& store, const std::string& user_id) {
  const std::optional<User> user = Stored<User>(store, user_id);
  if (!user || !user->has_company_id()) return std::nullopt;
  const std::optional<Company> company = Stored<Company>(store, user->company_id());
  if (!company) return std::nullopt;
  return company->name();
}

}  // namespace

bool Handlers::GetHovercardInfo(const proto::handlers::GetHovercardInfo_Request& request,
                                proto::handlers::GetHovercardInfo_Response* response, Changes*) {
  const std::string& user_id = request.user_id();
  std::optional<std::string> line;
  if (const std::optional<std::string> member_id =
          db_->autocomplete()->GetCompanyMemberIdForUserId(user_id)) {
    line = CompanyMemberLine(storage(), *member_id);
  }
  std::string workgroup_member_id;
  if (!line && db_->local_indexes()->GetWorkgroupMemberId(user_id, &workgroup_member_id)) {
    line = WorkgroupMemberLine(storage(), workgroup_member_id);
  }
  if (!line) line = UserCompanyLine(storage(), user_id);
  if (!line) return false;
  response->set_subtitle(*std::move(line));
  return true;
}

}  // namespace syncer
