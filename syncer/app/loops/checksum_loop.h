// Keeps the replica in agreement with the service by checksum. The store keeps an XOR checksum per
// object, group and root; the loop compares the XOR of every root's checksum (the compound) with
// the one the service last reported and, when they differ, asks the service which roots differ
// ("checksum-filter") and then for those roots' repairs ("checksum"), merging each answer as any
// other sync response. It also reports the service's probes, carries the load-object states the
// service hands out to later requests, and slows down when passes keep ending with the same
// mismatch.
//
// While in agreement, each wake records a match and a full pass runs at most every five minutes;
// after a match, a mismatch waits out the same five minutes unless the loop was restarted.
//
// Threads. All members belong to the loop's thread; other threads reach the loop only through
// Loop's start, stop and run-now. The service client, the store, the delegate and the recorder are
// borrowed and outlive the loop.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "syncer/app/loops/loop.h"

namespace syncer {

class API;
class Database;
class Delegate;
class Metrics;

class ChecksumLoop final : public Loop {
 public:
  ChecksumLoop(API* api, Database* database, Delegate* delegate, Metrics* metrics);
  ~ChecksumLoop() override;

 private:
  void ExecuteUpdate() override;
  void OnLoopStart() override;
  std::string LoopName() const override { return "ChecksumLoop"; }

  // The second half of a pass: the repairs of the roots that the filter answer named.
  void SyncRoots(const proto::api::SyncerResponse& filter_response);
  void ReportProbes(const proto::api::SyncerResponse& response);
  void CarryLoadObjectStates(const proto::api::SyncerResponse& response,
                             std::vector<proto::api::LoadObjectState> pruned);
  // After a pass that ended with the checksums still differing.
  void DetectRepeat();

  void OnChecksumMatch();
  proto::api::ChecksumRequest BuildFilterRequest(const proto::api::ChecksumRequest& full) const;
  void ClearFilterBase();
  void SetFilterBase(std::uint64_t base_checksum, const proto::api::ChecksumRequest& full);

  API* const api_;
  Database* const database_;
  Delegate* const delegate_;
  Metrics* const metrics_;

  std::int64_t last_match_usec_ = 0;  // 0: none since the thread started.
  std::int64_t last_checksum_usec_ = 0;
  std::optional<std::uint64_t> last_compound_checksum_;
  int same_result_count_ = 0;
  std::uint64_t filter_base_checksum_ = 0;
  std::unique_ptr<proto::api::ChecksumRequest> filter_base_request_;
  std::vector<proto::api::LoadObjectState> pending_load_object_states_;
  std::map<std::string, std::int64_t> load_object_state_times_;  // Never shrinks.
};

}  // namespace syncer
