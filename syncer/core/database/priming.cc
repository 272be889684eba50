// Priming: the one-shot upgrades that bring a store's derived data up to this program, the load
// of the kinds that the editor needs at once, and the in-memory indexes built from them.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "proto/fragments.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/constant_sets.h"
#include "syncer/core/base/decimal.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/database/support.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/type.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using database::KindName;
using database::MillisecondsSince;

// The kinds whose index layout changed, with the version of their current layout, in the order
// their rebuilds run.
struct IndexUpgrade {
  proto::id::Type kind;
  int version;
};
constexpr IndexUpgrade INDEX_UPGRADES_[] = {
    {proto::id::THREAD, 10},
    {proto::id::FOLDER, 8},
    {proto::id::FOLDER_OBJECT, 7},
    {proto::id::CONTACT, 6},
    {proto::id::COMPANY, 3},
    {proto::id::WORKGROUP, 12},
    {proto::id::COMPANY_MEMBER, 2},
    {proto::id::WORKGROUP_MEMBER, 9},
    {proto::id::INVITED_COMPANY_MEMBER, 2},
};
// Thread members are upgraded only in stores that went through their first upgrade.
constexpr IndexUpgrade THREAD_MEMBER_UPGRADE_ = {proto::id::THREAD_MEMBER, 2};
constexpr char THREAD_MEMBER_FIRST_UPGRADE_[] = "perform_index_upgrade_THREAD_MEMBER_1";

constexpr char PARCELS_INITIALIZED_[] = "parcels_initialized";
constexpr char RESYNC_THREAD_MEMBERS_[] = "resync_thread_members3";
constexpr char RESYNC_ROBOT_THREAD_MEMBERS_[] = "resync_robot_thread_members";

// The highest kind number whose local indexes are filled at start-up.
constexpr int LAST_KIND_ = 84;

std::string TimestampText() { return DecimalText(timestamp()); }

// Whether a one-shot step's preference says that it has run; nothing when the preference cannot
// be read. Such a step is left as it is, to a start that can read it: run again, it would act as
// on a first start, and a start on a damaged store, which the next one repairs, still opens.
std::optional<bool> HasRun(const Preferences& preferences, const std::string& name) {
  const std::optional<std::string> value = preferences.GetPreference(name);
  if (!value) {
    LOG(ERROR) << "SYNCER Could not read the preference " << name << "; its step waits";
    return std::nullopt;
  }
  return !value->empty();
}

std::string IndexUpgradeKey(const IndexUpgrade& upgrade) {
  return "perform_index_upgrade_" + KindName(upgrade.kind) + "_" + DecimalText(upgrade.version);
}

// In ascending order of kind.
template <typename Kinds>
void LoadKinds(const StoreReader& store, const Kinds& kinds, Payload* payload) {
  for (const proto::id::Type kind : kinds) store.LoadType(kind, payload);
}

// Every kind fills its part of the local indexes from the loaded objects.
void FillLocalIndexes(Storage* storage, LocalIndexes* indexes, const Payload& payload) {
  for (int number = 0; number <= LAST_KIND_; ++number) {
    if (!proto::id::Type_IsValid(number)) continue;
    Type::Get(static_cast<proto::id::Type>(number))
        ->InitializeLocalIndexesFromPayload(storage, indexes, payload);
  }
}

}  // namespace

void Database::EnableThumbnailParcels() {
  storage_->EnableThumbnailParcels();
  if (HasRun(*preferences_, PARCELS_INITIALIZED_).value_or(true)) return;

  // Marked first, so that a request that fails is not repeated at every start.
  preferences_->SetPreference(PARCELS_INITIALIZED_, TimestampText());
  LOG(INFO) << "Downloading parcels for the first time";
  Changes changes(Changes::NETWORK);
  storage_->RequestDocumentThumbnails(&changes);
}

bool Database::InitializeObjects(Payload* payload) {
  if (!PerformIndexUpgrades()) return false;
  LoadKinds(*storage_, PRELOADED_TYPES_, payload);
  FillLocalIndexes(storage_.get(), local_indexes_.get(), *payload);
  return checksum_->LoadChecksummedRootIds();
}

bool Database::InitializeObjectsAndIndexes() {
  if (!PerformIndexUpgrades()) return false;
  Payload payload;
  LoadKinds(*storage_, PRELOADED_TYPES_, &payload);
  FillLocalIndexes(storage_.get(), local_indexes_.get(), payload);
  return checksum_->LoadChecksummedRootIds() && InitializeIndexes(payload, nullptr);
}

bool Database::InitializeSignalsAndThreads() {
  if (!PerformIndexUpgrades()) return false;
  Payload payload;
  LoadKinds(*storage_, SIGNAL_THREAD_TYPES_, &payload);
  FillLocalIndexes(storage_.get(), local_indexes_.get(), payload);
  return true;
}

bool Database::InitializeIndexes(const Payload& payload, Changes* changes) {
  const std::int64_t start = timestamp();
  Autocomplete& search = *autocomplete();
  for (const Thread& thread : payload.threads()) search.UpdateThread(thread);
  for (const Folder& folder : payload.folders()) search.UpdateFolder(folder);

  // A user with a contact is indexed with the contact's affinity; the last contact counts.
  std::map<std::string, const Contact*> contacts_by_user;
  for (const Contact& contact : payload.contacts()) {
    if (!contact.deleted()) contacts_by_user[contact.user_id()] = &contact;
  }
  for (const User& user : payload.users()) {
    if (user.deleted()) continue;
    const auto contact = contacts_by_user.find(user.id());
    if (contact != contacts_by_user.end()) {
      search.AddContactUser(user, *contact->second);
    } else {
      search.UpdateUser(user, autocomplete::USER, 0);
    }
  }
  for (const CompanyMember& member : payload.company_members()) search.UpdateCompanyMember(member);
  for (const ElementConfig& config : payload.element_configs()) search.UpdateElementConfig(config);
  for (const Workgroup& workgroup : payload.workgroups()) search.UpdateWorkgroup(workgroup);

  std::map<std::string, proto::fragments::Fragment> fragments;
  storage_->ReadFragmentsWithPrefix("fragment/", &fragments);
  for (const auto& [key, fragment] : fragments) {
    search.UpdateThreadFragment(fragment, FragmentLabel(key));
  }
  LOG(INFO) << "Autocomplete initialized in " << MillisecondsSince(start) << "ms.";

  Type::Get(proto::id::SERVICE_IMPORT)
      ->InitializeLocalIndexes(storage_.get(), local_indexes_.get(), changes);
  return true;
}

bool Database::PerformIndexUpgrades() {
  for (const IndexUpgrade& upgrade : INDEX_UPGRADES_) {
    if (!PerformIndexUpgrade(upgrade.kind, upgrade.version)) return false;
  }
  if (HasRun(*preferences_, THREAD_MEMBER_FIRST_UPGRADE_).value_or(false) &&
      !PerformIndexUpgrade(THREAD_MEMBER_UPGRADE_.kind, THREAD_MEMBER_UPGRADE_.version)) {
    return false;
  }
  // After the upgrades, which finish what they began themselves.
  if (!FinishIndexRebuilds()) return false;

  // Each step runs while its preference is absent, and writes it once it has succeeded.
  const struct {
    const char* preference;
    std::function<bool()> run;
  } steps[] = {
      {"upgrade_companies_intercept_public_sharing2",
       [this] { return ForceResyncForType(proto::id::COMPANY); }},
      {"user_requests", [this] { return ForceResyncForType(proto::id::USER_REQUEST); }},
      {"resync_folder_members", [this] { return ForceResyncForType(proto::id::FOLDER_MEMBER); }},
      {"resync_wg_members", [this] { return ForceResyncForType(proto::id::WORKGROUP_MEMBER); }},
      {"resync_folders_for_company_stub", [this] { return ForceResyncForType(proto::id::FOLDER); }},
      {"resync_threads_3", [this] { return ForceResyncForType(proto::id::THREAD); }},
      // Every member is resent, robots included, so their own step has nothing left to do.
      {RESYNC_THREAD_MEMBERS_,
       [this] {
         if (!ForceResyncForType(proto::id::THREAD_MEMBER)) return false;
         preferences_->SetPreference(RESYNC_ROBOT_THREAD_MEMBERS_, TimestampText());
         return true;
       }},
      {RESYNC_ROBOT_THREAD_MEMBERS_,
       [this] {
         return ForceResyncForType<ThreadMember>(
             proto::id::THREAD_MEMBER, [](const ThreadMember& member) { return member.robot(); });
       }},
      {"local_document_snapshots_prelaunch_purge",
       [this] { return storage_->DeleteLocalDocumentSnapshots(); }},
      {"resource_manifest_parcels", [this] { return storage_->MigrateResourceParcels(); }},
  };
  for (const auto& step : steps) {
    if (HasRun(*preferences_, step.preference).value_or(true)) continue;
    if (!step.run()) return false;
    preferences_->SetPreference(step.preference, TimestampText());
  }
  return true;
}

bool Database::PerformIndexUpgrade(proto::id::Type kind, int version) {
  const std::string key = IndexUpgradeKey({kind, version});
  if (HasRun(*preferences_, key).value_or(true)) return true;
  if (!RebuildIndexesForType(kind)) return false;
  preferences_->SetPreference(key, TimestampText());
  return true;
}

}  // namespace syncer
