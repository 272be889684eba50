// Taking in the service's responses: the one place where what the service sends enters the engine.
// The database only orders the steps; each belongs to the part that it calls.
//
// The order is part of the contract with the service. The backlog checkpoint and the compound
// checksum move before the objects are stored, whatever follows. The partial and update
// checkpoints move only once the objects are stored, so that a failed write is asked for again
// from the old point; and only then are the group markers stored.

#include <cstdint>
#include <string>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/decimal.h"
#include "syncer/core/base/id.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/database/support.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/state/presence.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using RootChecksums = google::protobuf::RepeatedPtrField<proto::api::RootChecksum>;

constexpr std::int64_t USEC_PER_SEC_ = 1'000'000;
// The record of the service's root checksums is pruned at most this often, of entries older than
// the age below.
constexpr std::int64_t ROOT_CHECKSUM_PRUNE_INTERVAL_SEC_ = 60;
constexpr std::int64_t ROOT_CHECKSUM_MAX_AGE_SEC_ = 300;

// A root is marked as matching the service once the checksum that the service sent for it equals
// the stored one.
void MarkRootIfMatching(Checksum& checksum, const std::string& root_id,
                        std::uint64_t service_checksum) {
  if (service_checksum == 0 || checksum.IsRootIdChecksummed(root_id)) return;
  if (checksum.GetRootChecksum(root_id) == service_checksum) {
    checksum.MarkRootIdChecksummed(root_id);
  }
}

}  // namespace

bool Database::ApplySyncerResponse(const proto::api::SyncerResponse& response, Changes* changes,
                                   Source_Type source) {
  // A root named in both lists ends up not destroyed.
  if (!response.root_ids_to_destroy().empty()) {
    checksum_->AddDestroyedRootIds(response.root_ids_to_destroy());
  }
  if (!response.root_ids_to_sync().empty()) {
    checksum_->RemoveDestroyedRootIds(response.root_ids_to_sync());
  }

  const Payload& payload = response.payloads();
  if (payload.has_backlog_updated_usec()) {
    preferences_->SetPreference("backlog_updated_usec",
                                DecimalText(payload.backlog_updated_usec()));
  }
  if (response.has_compound_recipe3_checksum() && response.compound_recipe3_checksum() != 0) {
    preferences_->SetPreference("compound_recipe3_checksum",
                                DecimalText(response.compound_recipe3_checksum()));
  }
  if (!payload.sessions().empty() || !payload.presence_updates().empty()) {
    presence_->Apply(payload.sessions(), payload.presence_updates(), changes);
  }
  if (payload.has_rollout_state()) preferences_->SetRolloutState(payload.rollout_state(), changes);

  // Their own parts report their failures.
  for (const proto::id::GroupTombstone& tombstone : response.group_tombstones()) {
    storage_->Tombstone(tombstone, changes);
  }
  for (const proto::id::RebuildChecksumsForRoot& rebuild : response.rebuild_checksums_for_root()) {
    storage_->RebuildChecksumsForRoot(rebuild, changes);
  }
  RecordServerRootChecksums(response.root_checksums());

  const bool applied = storage_->ApplyPayload(payload, changes);

  // Compared with the root records as the payload left them, stored or not.
  for (const proto::api::RootChecksum& root : response.root_checksums()) {
    if (ID::Type(root.id()) == proto::id::THREAD) {
      MarkRootIfMatching(*checksum_, root.id(), root.recipe3_root_checksum());
    }
  }
  for (const Thread& thread : payload.threads()) {
    MarkRootIfMatching(*checksum_, thread.id(), thread.recipe3_root_checksum());
  }
  if (!applied) return false;

  // A store that has never had its first partial answer takes its checkpoints from that answer
  // alone.
  if (payload.has_min_updated_usec() && (source == Source::PARTIAL || !Empty())) {
    preferences_->SetPreference("min_updated_usec", DecimalText(payload.min_updated_usec()));
  }
  if (payload.has_update_checkpoint_usec() && (source == Source::PARTIAL || !Empty())) {
    preferences_->SetPreference("update_checkpoint_usec",
                                DecimalText(payload.update_checkpoint_usec()));
  }

  bool markers_stored = true;
  for (const proto::api::RootData& update : response.group_marker_updates()) {
    markers_stored = storage_->UpdateGroupMarkers(update, changes) && markers_stored;
  }
  return markers_stored;
}

void Database::RecordServerRootChecksums(const RootChecksums& roots) {
  const Lock lock(&lock_);
  const std::int64_t now = timestamp() / USEC_PER_SEC_;
  for (const proto::api::RootChecksum& root : roots) {
    server_root_checksums_[root.id()] = {root.recipe3_root_checksum(), now};
  }
  // A clock that went back prunes nothing.
  if (now - last_root_checksum_prune_ <= ROOT_CHECKSUM_PRUNE_INTERVAL_SEC_) return;
  std::erase_if(server_root_checksums_, [now](const auto& entry) {
    return now - entry.second.received_sec > ROOT_CHECKSUM_MAX_AGE_SEC_;
  });
  last_root_checksum_prune_ = now;
}

bool Database::ApplySavePayloadsResponse(const proto::api::SavePayloadsRequest& request,
                                         const proto::api::SyncerResponse& response,
                                         Changes* changes) {
  const Payload& payload = response.payloads();
  if (payload.has_rollout_state()) preferences_->SetRolloutState(payload.rollout_state(), changes);
  return storage_->SavePayloads(request.payloads(), payload, changes);
}

}  // namespace syncer
