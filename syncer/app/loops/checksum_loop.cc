/*
 * Brings the store into agreement with the service by comparing checksums per root. A pass first
 * sends a filter request; if the answer names roots to sync, SyncRoots sends a second request for
 * them and applies what comes back. A pass that is not stopped ends by scheduling the next: after
 * a delay on agreement, failure or lack of progress, at once while the store still changes.
 * Between passes the loop remembers the last match, the base of the filter request, the pending
 * load-object states and the last mismatching checksum.
 */
#include "syncer/app/loops/checksum_loop.h"

#include <set>
#include <utility>

#include "proto/id.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/api/delegate.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// While in agreement, the least time between two passes; also the hold-off after a match.
constexpr std::int64_t PROBE_WINDOW_USEC_ = 300'000'000;
// How long the service's load-object state rides along on later requests.
constexpr std::int64_t LOAD_OBJECT_STATE_USEC_ = 600'000'000;
constexpr double WAIT_SECONDS_ = 20.0;
constexpr double NOTHING_TO_SYNC_SECONDS_ = 10.0;
constexpr double AT_ONCE_ = 0.0;

// Gives an empty string for an id whose type is not a value of the enum, so a metric still gets a
// label.
std::string KindName(const std::string& root_id) {
  const proto::id::Type kind = ID::Type(root_id);
  return proto::id::Type_IsValid(kind) ? proto::id::Type_Name(kind) : std::string();
}

}  // namespace

ChecksumLoop::ChecksumLoop(API* api, Database* database, Delegate* delegate, Metrics* metrics)
    : api_(api), database_(database), delegate_(delegate), metrics_(metrics) {}

// Stops here, while the members that a pass uses are still whole.
ChecksumLoop::~ChecksumLoop() { Stop(); }

// A restart, as after a bulk download, checks at once however recent the last match.
void ChecksumLoop::OnLoopStart() { last_match_usec_ = 0; }

void ChecksumLoop::ExecuteUpdate() {
  if (!database_->CompoundRecipe3ChecksumChanged()) {
    // An empty store agrees too, but has nothing to mark.
    if (database_->ComputeCompoundChecksum() != 0) OnChecksumMatch();
    // While in agreement, passes check locally every 20 seconds, but the service is asked only
    // once 300 seconds have gone by since the last request: after 100 seconds this waits, after
    // 320 it goes on.
    if (timestamp() - last_checksum_usec_ < PROBE_WINDOW_USEC_) {
      ScheduleAgain(WAIT_SECONDS_);
      return;
    }
  }
  // A fresh mismatch is left alone until 300 seconds after agreement was last seen, in steps of 20
  // seconds. With a match at second 1000, a store that differs at second 1100 is not sent before
  // second 1300. A zero `last_match_usec_` switches this off.
  if (database_->CompoundRecipe3ChecksumChanged() && last_match_usec_ > 0 &&
      timestamp() - last_match_usec_ < PROBE_WINDOW_USEC_) {
    ScheduleAgain(WAIT_SECONDS_);
    return;
  }

  // Set before the request goes out, so a failed call counts as a probe as well.
  last_checksum_usec_ = timestamp();
  proto::api::ChecksumRequest full;
  database_->FillChecksumRequest(&full);
  if (Stopping()) return;

  proto::api::SyncerResponse response;
  if (!api_->ChecksumFilter(BuildFilterRequest(full), &response)) {
    ScheduleAgain(WAIT_SECONDS_);
    return;
  }
  if (Stopping()) return;
  if (!response.filter_base_checksum_found()) {
    // The service no longer knows the base: all roots go, as the base for next time.
    ClearFilterBase();
    // The same message takes the second answer; nothing of the first may be left in it.
    response.Clear();
    if (!api_->ChecksumFilter(full, &response)) {
      ScheduleAgain(WAIT_SECONDS_);
      return;
    }
  }
  if (Stopping()) return;
  // Zero means that no new base was offered, and the one in use stays. The base is `full` even
  // when only a filtered part was sent, because the next comparison needs the checksum of every
  // root.
  if (response.next_filter_base_checksum() != 0) {
    SetFilterBase(response.next_filter_base_checksum(), full);
  }
  if (Stopping()) return;
  // Destroyed roots leave the base out of date.
  if (!response.root_ids_to_destroy().empty()) ClearFilterBase();

  const bool service_dirty = response.compound_recipe3_checksum_dirty();
  Changes changes(Changes::NETWORK);
  if (database_->ApplySyncerResponse(response, &changes, Source::CHECKSUM)) {
    delegate_->ApplyChanges(changes);
  }
  if (Stopping()) return;

  // Nothing to sync leaves three cases: agreement, which waits 20 seconds; a mismatch after roots
  // were destroyed, which checks again at once; and any other mismatch, which waits 10 seconds and
  // is reported unless the answer carried the dirty flag.
  if (response.root_ids_to_sync().empty()) {
    if (!database_->CompoundRecipe3ChecksumChanged()) {
      OnChecksumMatch();
      ScheduleAgain(WAIT_SECONDS_);
    } else if (!response.root_ids_to_destroy().empty()) {
      ScheduleAgain(AT_ONCE_);
    } else {
      if (!service_dirty) {
        LOG(ERROR) << "CHECKSUM Server returned no root IDs to sync, "
                   << "but our checksums don't match";
        metrics_->RecordMetric("checksum_loop", {{"loop_type", "zero"}});
      }
      ScheduleAgain(NOTHING_TO_SYNC_SECONDS_);
    }
    return;
  }
  SyncRoots(response);
}

void ChecksumLoop::SyncRoots(const proto::api::SyncerResponse& filter_response) {
  if (Stopping()) return;
  // States the service sent more than ten minutes ago no longer ride along.
  const std::int64_t oldest = timestamp() - LOAD_OBJECT_STATE_USEC_;
  std::vector<proto::api::LoadObjectState> pruned;
  for (proto::api::LoadObjectState& state : pending_load_object_states_) {
    const auto it = load_object_state_times_.find(state.id());
    // The limit is inclusive: a state received at second 1000 still goes at second 1600, but not
    // at 1601. A state without a recorded time is dropped.
    if (it != load_object_state_times_.end() && it->second >= oldest) {
      pruned.push_back(std::move(state));
    }
  }
  // A copy, since CarryLoadObjectStates takes `pruned` after the answer. The loop above moved
  // states out of the old list, so it must be replaced here; if the call fails, this list serves
  // the next pass.
  pending_load_object_states_ = pruned;

  proto::api::ChecksumRequest request;
  database_->PrepareChecksumRequest(&request, filter_response, pending_load_object_states_);
  if (Stopping()) return;

  proto::api::SyncerResponse response;
  if (!api_->Checksum(request, &response)) {
    ScheduleAgain(WAIT_SECONDS_);
    return;
  }
  if (Stopping()) return;

  Changes changes(Changes::NETWORK);
  if (database_->ApplySyncerResponse(response, &changes, Source::CHECKSUM)) {
    changes.Log(Source::CHECKSUM);
    delegate_->ApplyChanges(changes);
  }
  // Comes after the apply, so the probes are checked against the store as the answer left it.
  ReportProbes(response);
  CarryLoadObjectStates(response, std::move(pruned));

  if (Stopping()) return;
  if (!database_->CompoundRecipe3ChecksumChanged()) {
    OnChecksumMatch();
    ScheduleAgain(WAIT_SECONDS_);
    return;
  }
  DetectRepeat();
}

void ChecksumLoop::ReportProbes(const proto::api::SyncerResponse& response) {
  // Made by the first mismatching probe, and shared by the rest of them.
  std::unique_ptr<Checksum::DirtyRootIds> dirty_root_ids;
  for (const proto::api::RootProbe& probe : response.checksum_probes()) {
    const std::string type = KindName(probe.root_id());
    std::string reason;
    // There are three outcomes: true is a pass, false with a reason is a skipped probe, and false
    // without one is a real mismatch. `reason` is declared inside the loop so that one probe's
    // reason cannot pass for the next one's.
    if (database_->checksum()->CheckRootProbe(database_->storage(), probe, &reason,
                                              &dirty_root_ids)) {
      metrics_->RecordMetric(
          "checksum_probe_pass",
          {{"type", type}, {"source", probe.source()}, {"root_id", probe.root_id()}});
    } else if (!reason.empty()) {
      metrics_->RecordMetric("checksum_probe_skip", {{"type", type},
                                                     {"reason", reason},
                                                     {"source", probe.source()},
                                                     {"root_id", probe.root_id()}});
    } else {
      metrics_->RecordMetric(
          "checksum_probe_fail",
          {{"type", type}, {"source", probe.source()}, {"root_id", probe.root_id()}});
    }
  }
}

void ChecksumLoop::CarryLoadObjectStates(const proto::api::SyncerResponse& response,
                                         std::vector<proto::api::LoadObjectState> pruned) {
  // What the answer addresses replaces, or ends, what was pending for the same id.
  std::set<std::string> addressed;
  for (const proto::api::LoadObjectState& state : response.load_object_states()) {
    addressed.insert(state.id());
  }
  // With a, b and c pending, an answer that brings a new b and deletes c leaves the new b and the
  // old a.
  for (const std::string& id : response.load_object_ids_to_delete()) addressed.insert(id);
  for (const proto::api::RootData& update : response.group_marker_updates()) {
    addressed.insert(update.root_id());
  }

  const std::int64_t now = timestamp();
  std::vector<proto::api::LoadObjectState> pending(response.load_object_states().begin(),
                                                   response.load_object_states().end());
  for (const proto::api::LoadObjectState& state : response.load_object_states()) {
    // Only states in this answer get a new time. Those carried over keep their old one, so
    // carrying them does not extend their ten minutes.
    load_object_state_times_[state.id()] = now;
  }
  for (proto::api::LoadObjectState& state : pruned) {
    if (!addressed.contains(state.id())) pending.push_back(std::move(state));
  }
  pending_load_object_states_ = std::move(pending);
}

// Reached only while the checksums still disagree. It compares the store's checksum with the one
// the previous such pass ended on, to tell slow progress from none.
void ChecksumLoop::DetectRepeat() {
  const std::uint64_t compound = database_->ComputeCompoundChecksum();
  // Passes that end on X, X, Y after some other value count 0, 1, 0: the first and third go on at
  // once, the second warns and waits 20 seconds.
  if (last_compound_checksum_ == compound) {
    ++same_result_count_;
  } else {
    last_compound_checksum_ = compound;
    same_result_count_ = 0;
  }
  if (same_result_count_ == 0) {
    // Each pass that changes the store brings it closer: the next one goes at once.
    ScheduleAgain(AT_ONCE_);
    return;
  }
  LOG(WARN) << "CHECKSUM Detected possible infinite checksum loop "
            << "(checksum returned same result " << static_cast<unsigned>(same_result_count_)
            << " times in a row)";
  metrics_->RecordMetric("checksum_loop", {{"loop_type", "mismatch"}});
  ScheduleAgain(WAIT_SECONDS_);
}

// Runs each time agreement is seen, which can be twice in one pass: before the request and after
// the answer.
void ChecksumLoop::OnChecksumMatch() {
  Changes changes(Changes::LOCAL);
  database_->checksum()->MarkFreshRootIdsChecksummed(&changes);
  delegate_->ApplyChanges(changes);
  metrics_->RecordMetric("checksum_match");
  // Starts the hold-off that ExecuteUpdate applies to the next mismatch.
  last_match_usec_ = timestamp();
}

proto::api::ChecksumRequest ChecksumLoop::BuildFilterRequest(
    const proto::api::ChecksumRequest& full) const {
  proto::api::ChecksumRequest filter = full;
  // Without a base the copy goes as it is, with all roots.
  if (!filter_base_request_) return filter;

  // Only the roots whose checksum moved since the base go.
  filter.clear_root_data();
  filter.set_filter_base_checksum(filter_base_checksum_);
  // With a base of a=1, b=2 and current roots a=1, b=3, c=4, the request carries b and c: one
  // moved, the other is new.
  std::map<std::string, std::uint64_t> base;
  for (const proto::api::RootData& root : filter_base_request_->root_data()) {
    base[root.root_id()] = root.checksum();
  }
  for (const proto::api::RootData& root : full.root_data()) {
    const auto it = base.find(root.root_id());
    if (it != base.end() && it->second == root.checksum()) continue;
    proto::api::RootData* changed = filter.add_root_data();
    changed->set_root_id(root.root_id());
    changed->set_checksum(root.checksum());
    changed->set_never_matched(root.never_matched());
  }
  return filter;
}

// Both members change together: the pointer decides whether BuildFilterRequest filters, and the
// number tells the service against what. After this, the next request carries all roots.
void ChecksumLoop::ClearFilterBase() {
  filter_base_checksum_ = 0;
  filter_base_request_.reset();
}

// Replaces any earlier base. Only the root data is kept, as BuildFilterRequest reads nothing else
// of it.
void ChecksumLoop::SetFilterBase(std::uint64_t base_checksum,
                                 const proto::api::ChecksumRequest& full) {
  filter_base_checksum_ = base_checksum;
  filter_base_request_ = std::make_unique<proto::api::ChecksumRequest>();
  *filter_base_request_->mutable_root_data() = full.root_data();
}

}  // namespace syncer
