// What the fetchers' tests share: a store in a temporary folder, the fake service, a metrics
// recorder, and a context that applies answers to the store, or refuses them when told to.

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/services/metrics.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer::testing_app {

class FetcherTest : public testing::Test, public SyncContext {
 protected:
  FetcherTest() {
    EXPECT_TRUE(database_.Open("abcAE000001", folder_.path(), "https://api.tuvo.invalid",
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
  }

  API* api() override { return &api_; }
  Database* database() override { return &database_; }
  Metrics* metrics() override { return &metrics_; }
  bool UpdateFromNetwork(const proto::api::SyncerResponse& response, Source_Type source,
                         const std::string& root_id, Changes* changes) override {
    {
      const std::lock_guard lock(roots_mutex_);
      applied_roots_.push_back(root_id);
    }
    applied.Add();
    if (refuse_) return false;
    return database_.ApplySyncerResponse(response, changes, source);
  }
  void TellHostOfFailedWrite(const Changes&, Source_Type) override {}
  bool UpdateInbox(bool) override { return false; }
  ElementResourceStore* element_resources() override { return nullptr; }

  // Answers the calls in turn with `pages`, the last one again once they run out.
  void AnswerWith(const std::vector<const google::protobuf::Message*>& pages) {
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    std::vector<std::string> wire;
    for (const auto* page : pages) wire.push_back(page->SerializePartialAsString());
    api_.set_answer([wire, next](const FakeApi::Call&, google::protobuf::Message* out) {
      const std::size_t i = std::min(next->fetch_add(1), wire.size() - 1);
      out->ParsePartialFromString(wire[i]);
      return 200;
    });
  }

  // The names of the metrics recorded so far, each with its arguments as "name=value" in order.
  std::vector<std::string> TakeMetrics() {
    proto::api::RecordMetricsRequest taken;
    metrics_.TakePendingMetrics(&taken);
    std::vector<std::string> names;
    for (const auto& metric : taken.metrics()) {
      std::string text = metric.name();
      for (const auto& argument : metric.arguments()) {
        text += " " + argument.name() + "=" + argument.value();
      }
      names.push_back(text);
    }
    return names;
  }

  test::ManualClock clock_;
  const test::TempFolder folder_;
  Database database_;
  FakeApi api_;
  Metrics metrics_;
  Events applied;
  std::atomic<bool> refuse_ = false;
  std::vector<std::string> applied_roots() {
    const std::lock_guard lock(roots_mutex_);
    return applied_roots_;
  }

  std::mutex roots_mutex_;
  std::vector<std::string> applied_roots_;
};

}  // namespace syncer::testing_app
