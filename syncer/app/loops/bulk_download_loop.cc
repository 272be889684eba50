/*
 * Works through a queue of URLs, one per pass. A pass reads the front URL, downloads and applies
 * it with the lock released, and only then calls Dequeue, which schedules the next pass.
 * EnqueueUrl may add to the back meanwhile.
 */
#include "syncer/app/loops/bulk_download_loop.h"

#include "platform/url.h"
#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/loops/apply_changes.h"
#include "syncer/app/loops/checksum_loop.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"

namespace syncer {

BulkDownloadLoop::BulkDownloadLoop(API* api, Database* database, Delegate* delegate,
                                   ChecksumLoop* checksum_loop)
    : api_(api), database_(database), delegate_(delegate), checksum_loop_(checksum_loop) {}

BulkDownloadLoop::~BulkDownloadLoop() { Stop(); }

void BulkDownloadLoop::EnqueueUrl(const std::string& url) {
  {
    const Lock lock(&queue_lock_);
    if (!queued_urls_.insert(url).second) return;
    queue_.push_back(url);
  }
  // A pass that is ending may have found the queue empty: the request must outlive it.
  ScheduleAgain(0);
}

void BulkDownloadLoop::ExecuteUpdate() {
  std::string url;
  {
    const Lock lock(&queue_lock_);
    if (queue_.empty()) {
      // Nothing is scheduled: the next URL or start wakes the loop.
      checksum_loop_->Start();
      checksum_loop_->RunNow();
      return;
    }
    // Copied, not removed: while the download runs, `queued_urls_` still refuses the same URL.
    url = queue_.front();
  }

  checksum_loop_->Stop();
  if (Stopping()) return;
  proto::api::SyncerResponse response;
  if (!api_->DownloadBulkPayload(url, response.mutable_payloads())) {
    if (Stopping()) return;
    if (!api_->DownloadBulkPayload(url, response.mutable_payloads())) {
      if (Stopping()) return;
      LOG(WARN) << "BULK Skipping after two attempts: " << platform::UrlForTheLog(url);
      Dequeue(url);
      return;
    }
  }
  Changes changes(Changes::NETWORK);
  ApplyAndTell(database_, delegate_, response, Source::BULK_PAYLOAD, &changes);
  Dequeue(url);
}

void BulkDownloadLoop::Dequeue(const std::string& url) {
  const Lock lock(&queue_lock_);
  // Holds because EnqueueUrl only appends and nothing but this method removes.
  CHECK(!queue_.empty() && queue_.front() == url);
  queue_.pop_front();
  queued_urls_.erase(url);
  // Needed even when the queue is now empty: it is the next pass, finding nothing, that starts the
  // checksum loop again.
  ScheduleAgain(0);
}

}  // namespace syncer
