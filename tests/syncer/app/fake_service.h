// Stand-ins for the service and the host, for tests of the loops and the application: a service
// client that records each call and answers as the test says, a delegate that records what the
// engine tells the host, and a counter of events that a test waits for. All are thread-safe.

#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/api/delegate.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/model/changes.h"

namespace syncer::testing_app {

// Things that happened on other threads, counted.
class Events {
 public:
  void Add() {
    const std::lock_guard lock(mutex_);
    ++count_;
    signal_.notify_all();
  }
  int count() {
    const std::lock_guard lock(mutex_);
    return count_;
  }
  // False, rather than a hang, when they have not come within a minute.
  [[nodiscard]] bool Await(int count) {
    std::unique_lock lock(mutex_);
    return signal_.wait_for(lock, std::chrono::minutes(1), [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  int count_ = 0;
};

// A door that a thread waits at until the test opens it.
class Gate {
 public:
  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    signal_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    signal_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool open_ = false;
};

// The service. By default a save is answered with status 200 and the objects that it sent.
class FakeApi final : public API {
 public:
  struct Call {
    std::string endpoint;
    std::string request;  // Serialized.
    std::int64_t usec;    // The engine's clock when the call came.
  };
  // Fills the answer to a call and returns its HTTP status; only 200 is success.
  using Answer = std::function<int(const Call& call, google::protobuf::Message* response)>;

  FakeApi() : API(nullptr, "https://api.tuvo.invalid", "token", "") {}

  // Each copy is a service of its own, which the test reaches through copy().
  std::unique_ptr<API> Copy() const override {
    auto copy = std::make_unique<FakeApi>();
    const std::lock_guard lock(mutex_);
    copies_.push_back(copy.get());
    return copy;
  }
  // The copies in the order in which they were made; null past the last.
  FakeApi* copy(std::size_t index = 0) const {
    const std::lock_guard lock(mutex_);
    return index < copies_.size() ? copies_[index] : nullptr;
  }
  void StopAcceptingRequests() override {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    signal_.notify_all();
  }
  void ResumeAcceptingRequests() override {
    const std::lock_guard lock(mutex_);
    stopped_ = false;
  }
  // Fails unless the test says how to fetch; every attempt is recorded.
  using BulkDownload = std::function<bool(const std::string& url, Payload* payload)>;
  bool DownloadBulkPayload(const std::string& url, Payload* payload) override {
    BulkDownload download;
    {
      const std::lock_guard lock(mutex_);
      bulk_urls_.push_back(url);
      download = bulk_download_;
    }
    return download && download(url, payload);
  }
  void set_bulk_download(BulkDownload download) {
    const std::lock_guard lock(mutex_);
    bulk_download_ = std::move(download);
  }
  std::vector<std::string> bulk_urls() {
    const std::lock_guard lock(mutex_);
    return bulk_urls_;
  }
  // Fails unless the test says how to fetch.
  using CdnDownload = std::function<bool(const std::string& hash, const std::string& path)>;
  bool CdnDownloadHashToPath(const std::string& hash, const std::string& path) override {
    CdnDownload download;
    {
      const std::lock_guard lock(mutex_);
      cdn_hashes_.push_back(hash);
      download = cdn_download_;
    }
    return download && download(hash, path);
  }
  void set_cdn_download(CdnDownload download) {
    const std::lock_guard lock(mutex_);
    cdn_download_ = std::move(download);
  }
  std::vector<std::string> cdn_hashes() {
    const std::lock_guard lock(mutex_);
    return cdn_hashes_;
  }

  void set_answer(Answer answer) {
    const std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // Calls wait before they are answered, from now until Release.
  void Hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    held_ = false;
    signal_.notify_all();
  }

  std::vector<Call> calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  // The requests of one endpoint, parsed.
  template <typename Request>
  std::vector<Request> Requests(const std::string& endpoint) {
    std::vector<Request> requests;
    for (const Call& call : calls()) {
      if (call.endpoint != endpoint) continue;
      requests.emplace_back().ParsePartialFromString(call.request);
    }
    return requests;
  }

  Events arrived;  // A call has come, and is held or answered.

  // Answers a save with everything that it sent, as saved: with no edits outstanding.
  static int EchoSave(const Call& call, google::protobuf::Message* response) {
    proto::api::SavePayloadsRequest request;
    request.ParsePartialFromString(call.request);
    proto::api::SyncerResponse answer;
    *answer.mutable_payloads() = request.payloads();
    ClearEdits(answer.mutable_payloads());
    response->ParsePartialFromString(answer.SerializePartialAsString());
    return 200;
  }

  // Clears every `dirty` and `pending` list, at any depth.
  static void ClearEdits(google::protobuf::Message* message) {
    const google::protobuf::Reflection* reflection = message->GetReflection();
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    reflection->ListFields(*message, &fields);
    for (const google::protobuf::FieldDescriptor* field : fields) {
      if (field->name() == "dirty" || field->name() == "pending") {
        reflection->ClearField(message, field);
      } else if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
        if (!field->is_repeated()) {
          ClearEdits(reflection->MutableMessage(message, field));
          continue;
        }
        for (int i = 0; i < reflection->FieldSize(*message, field); ++i) {
          ClearEdits(reflection->MutableRepeatedMessage(message, field, i));
        }
      }
    }
  }

 protected:
  void FillDeviceVersion(proto::api::DeviceVersion*) override {}

  bool ApiCall(std::string_view endpoint, std::string request_data,
               google::protobuf::Message* response, bool, int* status_code) override {
    Answer answer;
    Call call{std::string(endpoint), std::move(request_data), timestamp()};
    {
      std::unique_lock lock(mutex_);
      if (stopped_) return false;
      calls_.push_back(call);
      arrived.Add();
      signal_.wait(lock, [&] { return !held_ || stopped_; });
      if (stopped_) return false;
      answer = answer_;
    }
    const int status = answer ? answer(call, response) : EchoSave(call, response);
    if (status_code) *status_code = status;
    return status == 200;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable signal_;
  mutable std::vector<FakeApi*> copies_;
  Answer answer_;
  CdnDownload cdn_download_;
  BulkDownload bulk_download_;
  std::vector<std::string> bulk_urls_;
  std::vector<std::string> cdn_hashes_;
  bool held_ = false;
  bool stopped_ = false;
  std::vector<Call> calls_;
};

// The host.
class RecordingDelegate final : public Delegate {
 public:
  void ApplyChanges(const Changes& changes) override {
    {
      const std::lock_guard lock(mutex_);
      applied_.push_back(changes);
      calls_.push_back("ApplyChanges");
    }
    applied.Add();
  }
  void ClientShouldSignOut(proto::api::SignOutReason::Code) override {}
  void SavingPayloadsChanged(bool saving_payloads) override {
    std::function<void(bool)> hook;
    {
      const std::lock_guard lock(mutex_);
      saving_.push_back(saving_payloads);
      calls_.push_back("SavingPayloadsChanged");
      hook = on_saving_changed_;
    }
    if (hook) hook(saving_payloads);
  }
  // Runs on the engine's thread, inside SavingPayloadsChanged.
  void set_on_saving_changed(std::function<void(bool)> hook) {
    const std::lock_guard lock(mutex_);
    on_saving_changed_ = std::move(hook);
  }
  void ShowNotifications(const google::protobuf::RepeatedPtrField<Notification>& list) override {
    const std::lock_guard lock(mutex_);
    notifications_.push_back(list.size());
  }
  void UpdateUnsavedChanges(const UnsavedChanges& status) override {
    const std::lock_guard lock(mutex_);
    unsaved_.push_back(status);
    calls_.push_back("UpdateUnsavedChanges");
  }

  std::vector<Changes> applied_changes() {
    const std::lock_guard lock(mutex_);
    return applied_;
  }
  std::vector<bool> saving() {
    const std::lock_guard lock(mutex_);
    return saving_;
  }
  std::vector<int> notifications() {
    const std::lock_guard lock(mutex_);
    return notifications_;
  }
  std::vector<UnsavedChanges> unsaved() {
    const std::lock_guard lock(mutex_);
    return unsaved_;
  }
  // The names of the callbacks above, in the order in which they came.
  std::vector<std::string> calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

  Events applied;

 private:
  std::mutex mutex_;
  std::vector<Changes> applied_;
  std::vector<bool> saving_;
  std::function<void(bool)> on_saving_changed_;
  std::vector<int> notifications_;
  std::vector<UnsavedChanges> unsaved_;
  std::vector<std::string> calls_;
};

}  // namespace syncer::testing_app
