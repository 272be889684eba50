#include "syncer/app/application.h"

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/api/delegate.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/loops/apply_changes.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/state/preferences.h"

namespace syncer {
namespace {

// The length of an id that the service gave.
constexpr std::size_t SERVER_ID_LENGTH_ = 11;
// How long an inbox update waits for the first page of a paged update.
// The background's first backlog pass.
constexpr double BACKLOG_START_SECONDS_ = 60.0;
constexpr double PARTIAL_TIMEOUT_SECONDS_ = 60.0;
// How long an inbox update waits for the updater's batch.
constexpr float UPDATER_TIMEOUT_SECONDS_ = 15.0f;

}  // namespace

Application::Application(API* api, Database* database, Delegate* delegate,
                         const std::string& resources_dir, bool use_updater)
    : api_(api),
      database_(database),
      delegate_(delegate),
      use_updater_(use_updater),
      save_payloads_api_(api->Copy()),
      backlog_api_(api->Copy()),
      element_resource_store_(database, resources_dir),
      checksum_loop_(api, database, delegate, &metrics_),
      save_payloads_loop_(save_payloads_api_.get(), database, delegate, &metrics_),
      metrics_loop_(api, &metrics_),
      bulk_download_loop_(api, database, delegate, &checksum_loop_),
      parcels_loop_(api, database, delegate),
      pending_parcels_loop_(api, database, delegate, &element_resource_store_),
      backlog_loop_(backlog_api_.get(), database, delegate),
      obsp_records_loop_(api, database, delegate),
      partial_handler_(this, &metrics_),
      updater_(std::make_unique<UpdaterImpl>(this, &metrics_)) {
  database_->SetNetworkDelegate(this);
  handlers_ = std::make_unique<Handlers>(database_, this);
}

Application::~Application() {
  StopUpdating(/*continue_saving_payloads=*/false, /*continue_background_loops=*/false);
  database_->SetNetworkDelegate(nullptr);
}

void Application::StartUpdating(bool update_inbox) {
  // What was changed while the engine was stopped goes at once.
  save_payloads_loop_.Start();
  save_payloads_loop_.RunNow();
  // The backlog is the background's way of catching up, and the inbox update does it at once.
  StopBacklog();
  partial_handler_.Start();
  updater_->Resume();
  if (update_inbox) UpdateInbox(/*user_initiated=*/false);
  // Its passes come from the bulk download loop, which holds it while downloading.
  checksum_loop_.Start();
  handlers_->StartObjectLoader();

  metrics_loop_.Start();
  parcels_loop_.Start();
  pending_parcels_loop_.Start();
  bulk_download_loop_.Start();
  bulk_download_loop_.RunNow();
  parcels_loop_.RunNow();
  pending_parcels_loop_.RunNow();
  metrics_loop_.RunNow();
  if (use_updater_) {
    obsp_records_loop_.Start();
    obsp_records_loop_.RunNow();
  }
}

void Application::StartBackgroundUpdating() {
  save_payloads_loop_.Start();
  StartBacklog();
  save_payloads_loop_.RunNow();
}

// A pass that is due earlier keeps its time.
void Application::StartBacklog() {
  backlog_loop_.Start();
  backlog_loop_.Schedule(BACKLOG_START_SECONDS_);
}

void Application::StopBacklog() {
  backlog_loop_.Stop([this] { backlog_api_->StopAcceptingRequests(); });
  backlog_api_->ResumeAcceptingRequests();
}

void Application::StopUpdating(bool continue_saving_payloads, bool continue_background_loops) {
  // Whatever waits on the main client returns at once, so that nothing below waits long.
  api_->StopAcceptingRequests();
  checksum_loop_.Stop();
  if (!continue_background_loops) {
    bulk_download_loop_.Stop();
    parcels_loop_.Stop();
    pending_parcels_loop_.Stop();
    StopBacklog();
    if (use_updater_) obsp_records_loop_.Stop();
  } else {
    StartBacklog();
  }
  // Once more, after the bulk download loop: its last pass may have started it again.
  if (!continue_background_loops) checksum_loop_.Stop();
  // Metrics that it took are put back, not sent.
  metrics_loop_.Stop();
  // While calls still fail: a worker between two pages would otherwise start an exchange that
  // nothing cancels.
  handlers_->StopObjectLoader();
  partial_handler_.Stop();
  updater_->Stop();
  api_->ResumeAcceptingRequests();

  if (continue_saving_payloads) {
    ScheduleSavePayloads(0);
  } else {
    // A save in flight fails, as a failure while stopping: its claim is put back for the next
    // start, and the host hears that saving has stopped.
    save_payloads_loop_.Stop([this] { save_payloads_api_->StopAcceptingRequests(); });
    save_payloads_api_->ResumeAcceptingRequests();
  }
}

bool Application::UpdateFromNetwork(const proto::api::SyncerResponse& response, Source_Type source,
                                    const std::string& root_id, Changes* changes) {
  if (!database_->ApplySyncerResponse(response, changes, source)) return false;
  if (root_id.size() == SERVER_ID_LENGTH_) MarkRootChecksummed(root_id);
  changes->Log(source);
  delegate_->ApplyChanges(*changes);

  if (!response.resources().empty()) {
    LOG(INFO) << "BULK Server sent " << response.resources_size() << " bulk payloads to download";
  }
  for (const proto::api::SyncerResource& resource : response.resources()) {
    if (resource.type() == proto::api::SyncerResource::PAYLOADS) {
      bulk_download_loop_.EnqueueUrl(resource.url());
    }
  }
  const auto& notifications = response.payloads().notifications();
  if (source == notification_source_ && !notifications.empty()) {
    delegate_->ShowNotifications(notifications);
    LOG(DATA) << Source_Type_Name(source) << ": " << notifications.size() << " NOTIFICATION";
  }
  return true;
}

void Application::TellHostOfFailedWrite(const Changes& changes, Source_Type source) {
  TellHost(delegate_, changes, source, /*written=*/false);
}

void Application::MarkRootChecksummed(const std::string& root_id) {
  switch (ID::Type(root_id)) {
    case proto::id::THREAD:
    case proto::id::FOLDER:
      database_->checksum()->MarkRootIdChecksummed(root_id);
      break;
    case proto::id::DOCUMENT: {
      // A document is checksummed as part of its thread.
      Document document;
      if (database_->LoadObject(root_id, &document, /*follow_temp_ids=*/true) &&
          document.thread_id().size() == SERVER_ID_LENGTH_) {
        database_->checksum()->MarkRootIdChecksummed(document.thread_id());
      }
      break;
    }
    default:
      break;
  }
}

bool Application::UpdateInbox(bool user_initiated) {
  if (use_updater_) return updater_->Update({}, UPDATER_TIMEOUT_SECONDS_);
  proto::rollouts::RolloutState rollouts;
  database_->preferences()->GetRolloutState(&rollouts);
  if (rollouts.partial_eventual_sync()) {
    return partial_handler_.Await(user_initiated, RandomHexId(), PARTIAL_TIMEOUT_SECONDS_);
  }
  proto::api::PartialRequest request;
  database_->PreparePartialRequest(&request);
  request.set_user_initiated(user_initiated);
  proto::api::SyncerResponse response;
  // Without a checkpoint the service sends everything, from its own starting point.
  const bool answered = request.min_updated_usec() > 0 ? api_->Partial(request, &response)
                                                       : api_->ZeroPartial(request, &response);
  return answered && UpdateFromNetwork(response, Source::PARTIAL);
}

bool Application::GetResourceFilePath(const std::string& element_config_id,
                                      const std::string& version, const std::string& path,
                                      std::string* file_path) {
  return element_resource_store_.GetLocalResourcePath(element_config_id, version, path, file_path);
}

bool Application::ChecksumObject(const std::string& root_id, bool user_initiated,
                                 const std::string& user_action_id,
                                 std::int32_t user_action_sequence) {
  proto::api::ChecksumRequest request;
  database_->PrepareObjectChecksumRequest(&request, root_id);
  request.set_user_initiated(user_initiated);
  if (!user_action_id.empty()) request.set_user_action_id(user_action_id);
  request.set_user_action_sequence(user_action_sequence);
  proto::api::SyncerResponse response;
  return api_->Checksum(request, &response) && UpdateFromNetwork(response, Source::CHECKSUM);
}

bool Application::Backlog(int* count) { return Backlog(std::string(), count); }

bool Application::Backlog(const std::string& object_id, int* count) {
  proto::api::BacklogRequest request;
  database_->PrepareBacklogRequest(&request);
  if (!object_id.empty()) request.set_object_id(object_id);
  proto::api::SyncerResponse response;
  if (!api_->Backlog(request, &response)) return false;

  Changes changes(Changes::NETWORK);
  if (!database_->ApplySyncerResponse(response, &changes, Source::BACKLOG)) return false;
  changes.Log(Source::BACKLOG);
  delegate_->ApplyChanges(changes);
  if (count) *count = static_cast<int>(changes.ids().size());
  return true;
}

void Application::SetNotificationSource(Source_Type source) { notification_source_ = source; }

void Application::SavePayloads() { ScheduleSavePayloads(0); }

// Also during a pass, which may be one that has just found nothing to send: a request dropped
// then would wait a minute. A back-off still holds.
void Application::ScheduleSavePayloads(double seconds) {
  save_payloads_loop_.ScheduleAgain(seconds);
}

// Also during a pass, which may have listed what it wanted before this write.
void Application::ScheduleParcels() { parcels_loop_.ScheduleAgain(0); }

void Application::SchedulePendingParcels() { pending_parcels_loop_.ScheduleAgain(0); }

void Application::RecordMetric(const std::string& name, const MetricArguments& arguments) {
  metrics_.RecordMetric(name, arguments);
}

void Application::RecordMetric(const std::string& name) { metrics_.RecordMetric(name); }

}  // namespace syncer
