#include "syncer/app/loops/save_payloads_loop.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/api/delegate.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/payload.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

constexpr double IDLE_SECONDS_ = 60.0;
// The wait after the Nth failure in a row; the last one holds from then on.
constexpr double BACK_OFF_SECONDS_[] = {2.0, 4.0, 8.0, 16.0, 32.0, 60.0};
// From this failure in a row on, the host is told what is waiting.
constexpr int FAILURES_BEFORE_WARNING_ = 3;

double BackOffSeconds(int consecutive_failures) {
  const int last = static_cast<int>(std::size(BACK_OFF_SECONDS_)) - 1;
  return BACK_OFF_SECONDS_[std::clamp(consecutive_failures - 1, 0, last)];
}

std::string Decimal(int value) {
  char text[16];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

SavePayloadsLoop::SavePayloadsLoop(API* api, Database* database, Delegate* delegate,
                                   Metrics* metrics)
    : api_(api), database_(database), delegate_(delegate), metrics_(metrics) {}

// Stops here, while the members that a pass uses are still whole.
SavePayloadsLoop::~SavePayloadsLoop() { Stop(); }

void SavePayloadsLoop::OnLoopStart() {
  consecutive_failures_ = 0;
  // The last run may have died between a claim and its answer.
  reset_pending_ = true;
}

void SavePayloadsLoop::ExecuteUpdate() {
  // What an earlier claim marked pending would otherwise never be claimed again.
  if (reset_pending_) ResetPending();

  proto::api::SavePayloadsRequest request;
  Changes claim(Changes::LOCAL);
  const bool claimed = database_->ClaimSavePayloads(&request, &claim);
  // Damage to the store, or its repair when it opened, may have cost the user edits: the host
  // hears of it as it does of a failed write, and the store forgets the report only then.
  const bool damage = database_->TakeDamageReport();
  if (damage) claim.set_leveldb_write_error();
  if (!claimed) {
    OnNothingClaimed(claim);
  } else if (claim.leveldb_write_error()) {
    delegate_->ApplyChanges(claim);
  }
  if (damage) database_->DamageReported();
  if (!claimed) return;
  SetSavingPayloads(true);

  proto::api::SyncerResponse response;
  int status_code = 0;
  // An answer that comes while the loop stops is not applied: the claim is put back, and sent
  // again after the next start.
  if (!api_->SavePayloads(request, &response, &status_code) || Stopping()) {
    OnFailed(request, status_code);
    return;
  }
  // The service's error says that it saved nothing: merged, the answer would leave out all that
  // was sent, and what was made here would be deleted as ignored.
  if (response.has_error()) {
    LOG(ERROR) << "Save payloads failed: " << response.error().message();
    OnFailed(request, status_code);
    return;
  }

  Changes changes(Changes::NETWORK);
  changes.set_cache_policy(Changes::CACHE_ALL_BUT_SECTIONS);
  const bool applied = database_->ApplySavePayloadsResponse(request, response, &changes);
  // The host hears that nothing waits to be saved before it sees what was saved.
  if (applied) OnSaved();
  // A failed merge has still written some of the answer, which the host must see.
  delegate_->ApplyChanges(changes);
  changes.Log(Source::SAVE_PAYLOADS);
  if (!applied) OnFailed(request, status_code);
}

void SavePayloadsLoop::OnNothingClaimed(const Changes& claim) {
  SetSavingPayloads(false);
  if (claim.leveldb_write_error()) delegate_->ApplyChanges(claim);
  // A back-off has nothing left to wait for; the next write must be able to ask for a save.
  AllowEarlierSchedule();
  ScheduleAgain(IDLE_SECONDS_);
}

void SavePayloadsLoop::OnSaved() {
  if (unsaved_changes_reported_) {
    delegate_->UpdateUnsavedChanges(UnsavedChanges());
    unsaved_changes_reported_ = false;
  }
  consecutive_failures_ = 0;
  AllowEarlierSchedule();
  // What became dirty meanwhile goes at once; if nothing did, the next pass says saving stopped.
  ScheduleAgain(0);
}

void SavePayloadsLoop::OnFailed(const proto::api::SavePayloadsRequest& request, int status_code) {
  ResetPending();
  if (Stopping()) SetSavingPayloads(false);
  ++consecutive_failures_;
  metrics_->RecordMetric("save_payloads_error", {{"status_code", Decimal(status_code)}});

  if (consecutive_failures_ >= FAILURES_BEFORE_WARNING_) {
    UnsavedChanges unsaved_changes;
    FillUnsavedChanges(request, &unsaved_changes);
    unsaved_changes.set_most_recent_response_status_code(status_code);
    delegate_->UpdateUnsavedChanges(unsaved_changes);
    unsaved_changes_reported_ = true;
  }
  ScheduleAgainNotBefore(BackOffSeconds(consecutive_failures_));
}

// A reset that is not written is tried again at the next pass; the host hears of each.
void SavePayloadsLoop::ResetPending() {
  Changes reset(Changes::LOCAL);
  reset_pending_ = !database_->storage()->ResetPendingObjects(&reset);
  if (reset.leveldb_write_error()) delegate_->ApplyChanges(reset);
}

void SavePayloadsLoop::SetSavingPayloads(bool saving) {
  if (saving_payloads_ == saving) return;
  saving_payloads_ = saving;
  delegate_->SavingPayloadsChanged(saving);
}

void SavePayloadsLoop::FillUnsavedChanges(const proto::api::SavePayloadsRequest& request,
                                          UnsavedChanges* unsaved_changes) const {
  // Sections, and the messages that the service has never seen, by thread.
  std::map<std::string, std::set<std::string>> ids_by_thread;
  ForEachPayloadObject(request.payloads(), [&](const std::string& id, const Type& handler,
                                               const google::protobuf::Message& object) {
    const proto::id::Type kind = ID::Type(id);
    if (kind == proto::id::SECTION || (kind == proto::id::MESSAGE && ID::IsTempId(id))) {
      ids_by_thread[handler.root_id(object)].insert(id);
    }
    return true;
  });
  for (const Payload_DocumentCellSections& cells : request.payloads().document_cell_sections()) {
    for (const Section& cell : cells.cell_sections())
      ids_by_thread[cells.thread_id()].insert(cell.id());
  }

  for (const auto& [thread_id, ids] : ids_by_thread) {
    if (thread_id.empty()) continue;
    const std::optional<Thread> thread =
        database_->storage()->Load<Thread>(thread_id, /*follow_temp_ids=*/true);
    if (!thread || thread->deleted()) continue;

    UnsavedChanges_UnsavedChange* change = unsaved_changes->add_unsaved_changes();
    change->set_thread_id(thread_id);
    for (const std::string& id : ids) {
      switch (ID::Type(id)) {
        case proto::id::SECTION:
        case proto::id::CELL_SECTION:
          change->add_section_ids(id);
          break;
        case proto::id::MESSAGE:
          change->add_message_ids(id);
          break;
        default:
          break;
      }
    }
  }
}

}  // namespace syncer
