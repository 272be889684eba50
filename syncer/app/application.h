// The engine's driver for one signed-in user. Built once the store is open, it builds and owns
// what works in the background (the metrics recorder, the editor's handlers, the sync loops) and
// starts and stops them as one: in the foreground, everything runs; in the background, saving and
// the background loops; stopped, nothing. It is also the one road by which responses of the
// service reach the store and the host (SyncContext), and what the store asks for when it has
// something to save or fetch (NetworkDelegate).
//
// Threads. The host calls StartUpdating, StartBackgroundUpdating, StopUpdating and the destructor
// one at a time, from its worker threads, never from a loop's thread or a fetcher's worker, which
// StopUpdating waits for. Everything else may be called from any thread, several at once. The
// application has no lock of its own.
//
// Ownership. The service client, the database and the delegate are borrowed: the host destroys
// the application first. The database must not be written once the application is gone.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/app/loops/backlog_loop.h"
#include "syncer/app/loops/bulk_download_loop.h"
#include "syncer/app/loops/checksum_loop.h"
#include "syncer/app/loops/metrics_loop.h"
#include "syncer/app/loops/obsp_records_loop.h"
#include "syncer/app/loops/parcels_loop.h"
#include "syncer/app/loops/pending_parcels_loop.h"
#include "syncer/app/loops/save_payloads_loop.h"
#include "syncer/app/services/element_resource_store.h"
#include "syncer/app/services/metrics.h"
#include "syncer/app/services/partial_handler.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/app/services/updater.h"
#include "syncer/core/model/network_delegate.h"

namespace syncer {

class API;
class Changes;
class Database;
class Delegate;
class Handlers;

class Application : public SyncContext, public NetworkDelegate {
 public:
  // Builds everything and registers as the store's network delegate; starts nothing.
  // `use_updater` sends inbox updates through the updater; the host passes false.
  Application(API* api, Database* database, Delegate* delegate, const std::string& resources_dir,
              bool use_updater);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  // Stops everything, then withdraws from the store and frees what it owns.
  virtual ~Application();

  // The foreground: starts every loop but the backlog's, which it stops and whose exchange it
  // cancels, or wakes those that run, and sends what was saved while the engine was stopped at
  // once. With `update_inbox`, first fetches the inbox on this thread.
  void StartUpdating(bool update_inbox);
  // The background: starts the save loop, and runs it at once.
  void StartBackgroundUpdating();
  // Stops the foreground work, and saving and the background loops unless asked to keep them.
  // Cancels the service calls in flight that it must wait for.
  void StopUpdating(bool continue_saving_payloads, bool continue_background_loops);

  Handlers* handlers() const { return handlers_.get(); }

  // ---- SyncContext ----

  API* api() override { return api_; }
  Database* database() override { return database_; }
  Metrics* metrics() override { return &metrics_; }
  using SyncContext::UpdateFromNetwork;
  bool UpdateFromNetwork(const proto::api::SyncerResponse& response, Source_Type source,
                         const std::string& root_id, Changes* changes) override;
  void TellHostOfFailedWrite(const Changes& changes, Source_Type source) override;
  bool UpdateInbox(bool user_initiated) override;
  ElementResourceStore* element_resources() override { return &element_resource_store_; }

  // Sets `file_path` to the local file of an element's resource. False when the resource is not
  // on disk.
  bool GetResourceFilePath(const std::string& element_config_id, const std::string& version,
                           const std::string& path, std::string* file_path);

  // Asks the service about one root, and applies its answer. False when the call failed.
  bool ChecksumObject(const std::string& root_id, bool user_initiated,
                      const std::string& user_action_id, std::int32_t user_action_sequence);
  // Fetches and applies a page of the backlog, of one object or of all; `count`, which may be
  // null, receives the number of objects it changed. False when the call or the apply failed.
  bool Backlog(int* count);
  bool Backlog(const std::string& object_id, int* count);
  // The source whose responses raise notifications; LISTEN unless the host sets another before
  // it starts the engine.
  void SetNotificationSource(Source_Type source);
  // Asks the save loop for a pass at once, and returns without waiting for it.
  void SavePayloads();

  // ---- NetworkDelegate: called with the storage lock held. ----

  void ScheduleSavePayloads(double seconds) override;
  void ScheduleParcels() override;
  void SchedulePendingParcels() override;
  void RecordMetric(const std::string& name, const MetricArguments& arguments) override;
  void RecordMetric(const std::string& name) override;

 private:
  void StartBacklog();
  // Stops the backlog loop, and cancels its exchange in flight rather than wait for it.
  void StopBacklog();
  // Marks the root that a response was fetched for as in agreement with the service.
  void MarkRootChecksummed(const std::string& root_id);

  API* const api_;
  Database* const database_;
  Delegate* const delegate_;
  const bool use_updater_;
  // A client of the save loop's own, so that stopping the main one never cancels a save.
  const std::unique_ptr<API> save_payloads_api_;
  // The backlog loop's own, so that stopping the loop cancels its exchange and nothing else.
  const std::unique_ptr<API> backlog_api_;
  Metrics metrics_;
  std::unique_ptr<Handlers> handlers_;
  ElementResourceStore element_resource_store_;
  // Started here, but run by the bulk download loop whenever it has nothing queued.
  ChecksumLoop checksum_loop_;
  SavePayloadsLoop save_payloads_loop_;
  MetricsLoop metrics_loop_;
  BulkDownloadLoop bulk_download_loop_;
  ParcelsLoop parcels_loop_;
  PendingParcelsLoop pending_parcels_loop_;
  BacklogLoop backlog_loop_;
  // Runs only with `use_updater`.
  ObspRecordsLoop obsp_records_loop_;
  // Inbox updates, when the service's flag sends them page by page.
  PartialHandler partial_handler_;
  // Inbox updates, coalesced, when the application was built to use it.
  const std::unique_ptr<Updater> updater_;
  std::atomic<Source_Type> notification_source_ = Source::LISTEN;
};

}  // namespace syncer
