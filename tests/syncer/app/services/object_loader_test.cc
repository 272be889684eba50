/*
 * Drives an object loader against a fake service and checks its requests, its metrics, the roots
 * it applies and what the caller gets back. The fixture scripts the service's answers, and the
 * loader's workers call back into the fixture as their context. A load sends one request, then
 * another for each answer that announces more data, until the last page, an error, a refusal or a
 * stop. Tests that depend on timing hold the service, wait for requests to arrive and then release
 * it or stop everything.
 */
#include "syncer/app/services/object_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "proto/api.pb.h"
#include "syncer/core/base/id.h"
#include "tests/syncer/app/services/fetcher_fixture.h"

namespace syncer {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

using Stage = proto::handlers::LoadObject_Stage;

// Builds an id from a fixed prefix, the character for the type and a fixed tail, so two ids differ
// just in that character. The lookup result is dereferenced unchecked, so the type must have a
// character.
std::string ServerId(proto::id::Type type) {
  return std::string("abcA") + *ID::CharFromType(type) + "000001";
}

class ObjectLoaderTest : public testing_app::FetcherTest {
 protected:
  ObjectLoaderTest() {
    // An answer that keeps the load going: it announces more data and challenges the thread, so
    // the loader has to send a follow-up request.
    more_.mutable_syncer_response()->set_more_data(true);
    more_.add_challenge_ids(thread_id_);
    last_.mutable_syncer_response()->set_more_data(false);
  }
  // Before the fixture, which is the workers' context, begins to go.
  void TearDown() override {
    // The service stops first, so an exchange that a test left held is ended before the loader is
    // told to stop.
    api_.StopAcceptingRequests();
    loader_.Stop();
  }

  // Results gather in response_ and changes_, which last for the whole test, so a test that loads
  // repeatedly has to clear response_ itself.
  bool Load(const std::string& id, Stage stage, const std::string& secret_path = "") {
    return loader_.Await("act1", id, secret_path, stage, &response_, &changes_, 60);
  }
  // Covers the whole test so far, so a test with several loads has to subtract the count from
  // before each one.
  std::vector<proto::api::ObjectRequest> Sent() {
    return api_.Requests<proto::api::ObjectRequest>("load-object");
  }
  // An answer with a service error.
  static proto::api::ObjectResponse Error(bool should_retry) {
    proto::api::ObjectResponse answer;
    answer.mutable_error()->set_message("gone");
    // This flag picks the path: true makes the loader ask once more, false ends the load on this
    // answer and passes the message to the caller.
    answer.mutable_error()->set_should_retry(should_retry);
    return answer;
  }

  const std::string thread_id_ = ServerId(proto::id::THREAD);
  proto::api::ObjectResponse more_;
  proto::api::ObjectResponse last_;
  proto::handlers::LoadObject_Response response_;
  Changes changes_{Changes::LOCAL};
  // Declared last and so destroyed first, while the answers and results above still exist.
  ObjectLoader loader_{this, &metrics_};
};

TEST_F(ObjectLoaderTest, StoppedLoaderLeavesTheCallersResultAlone) {
  loader_.Stop();
  response_.set_error_message("before");
  EXPECT_FALSE(Load(thread_id_, proto::handlers::LoadObject::COMPLETE));
  EXPECT_EQ(response_.error_message(), "before");
  EXPECT_THAT(api_.calls(), IsEmpty());
}

TEST_F(ObjectLoaderTest, AnswersChallengesPageByPage) {
  more_.set_id(thread_id_);
  last_.set_id(thread_id_);
  AnswerWith({&more_, &more_, &last_});
  EXPECT_TRUE(Load(thread_id_, proto::handlers::LoadObject::COMPLETE));
  EXPECT_EQ(response_.id(), thread_id_);

  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].id(), thread_id_);
  EXPECT_EQ(sent[0].user_action_id(), "act1");
  // The first request carries no sequence number at all; the follow-ups count 1, 2.
  EXPECT_FALSE(sent[0].has_user_action_sequence());
  EXPECT_FALSE(sent[0].has_secret_path());
  EXPECT_EQ(sent[1].user_action_sequence(), 1);
  EXPECT_EQ(sent[2].user_action_sequence(), 2);
  for (const auto& request : {sent[1], sent[2]}) EXPECT_EQ(request.group_data_size(), 0);

  const auto metrics = TakeMetrics();
  // Three requests went out, but the initial load is recorded once per load, not once per page.
  EXPECT_EQ(
      std::count_if(metrics.begin(), metrics.end(),
                    [](const std::string& m) { return m.starts_with("initial_load_object"); }),
      1);
  EXPECT_THAT(metrics, Contains(StartsWith("load_object_complete")));
  EXPECT_THAT(applied_roots(), ElementsAre(thread_id_, thread_id_, thread_id_));
}

TEST_F(ObjectLoaderTest, StartedStageReturnsAtOnce) {
  // With the service held no answer can come, so a true result shows that STARTED does not wait
  // for one.
  api_.Hold();
  EXPECT_TRUE(Load(thread_id_, proto::handlers::LoadObject::STARTED));
  ASSERT_TRUE(api_.arrived.Await(1));
  api_.Release();
}

// Loads by secret path alone are kept apart by their paths.
TEST_F(ObjectLoaderTest, LoadsBySecretPathDoNotShare) {
  // Holding keeps the first load unfinished while the second starts, the one moment when they
  // could be merged.
  api_.Hold();
  auto first = std::async(std::launch::async, [&] {
    return loader_.Await("a1", "", "path-one", proto::handlers::LoadObject::COMPLETE, nullptr,
                         nullptr, 60);
  });
  auto second = std::async(std::launch::async, [&] {
    return loader_.Await("a2", "", "path-two", proto::handlers::LoadObject::COMPLETE, nullptr,
                         nullptr, 60);
  });
  // This is the real check: if the loads shared an exchange, a second request would never arrive.
  ASSERT_TRUE(api_.arrived.Await(2));
  AnswerWith({&last_});
  api_.Release();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  std::vector<std::string> paths;
  for (const auto& request : Sent()) {
    EXPECT_FALSE(request.has_id());
    EXPECT_EQ(request.group_data_size(), 0);
    paths.push_back(request.secret_path());
  }
  // The two threads may send in either order, so the paths are sorted before comparing.
  std::sort(paths.begin(), paths.end());
  EXPECT_THAT(paths, ElementsAre("path-one", "path-two"));
}

// An object the user must ask access for has not been checked against the service.
TEST_F(ObjectLoaderTest, RequestAccessMarksNoRoot) {
  last_.set_id(thread_id_);
  last_.set_request_access(true);
  AnswerWith({&last_});
  EXPECT_TRUE(Load(thread_id_, proto::handlers::LoadObject::COMPLETE));
  EXPECT_TRUE(response_.request_access());
  // The answer is still applied once, but with an empty root instead of the thread's id.
  EXPECT_THAT(applied_roots(), ElementsAre(""));
}

TEST_F(ObjectLoaderTest, ServiceErrors) {
  const auto retry = Error(true);
  const auto fatal = Error(false);
  const std::string document_id = ServerId(proto::id::DOCUMENT);
  const struct {
    const char* name;
    std::vector<const proto::api::ObjectResponse*> answers;
    bool result;
    std::size_t calls;
    const char* error_message;
    const char* metric;  // One that must have been recorded.
  } cases[] = {
      {"retry then success", {&retry, &last_}, true, 2, "", "load_object_retry"},
      {"retry twice", {&retry, &retry}, false, 2, "", "load_object_timeout"},
      {"not retryable", {&fatal}, false, 1, "gone", "load_object_failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases load the same document, so the loader is stopped and restarted to begin each one
    // afresh.
    api_.StopAcceptingRequests();
    loader_.Stop();
    api_.ResumeAcceptingRequests();
    loader_.Start();
    const std::size_t before = Sent().size();
    AnswerWith({c.answers.begin(), c.answers.end()});
    // Discards metrics left from the case before, which would otherwise satisfy or break the
    // checks below.
    TakeMetrics();
    response_.Clear();
    EXPECT_EQ(Load(document_id, proto::handlers::LoadObject::COMPLETE), c.result);
    // Stopping before counting keeps a late request or metric from slipping in after the checks.
    loader_.Stop();
    const auto sent = Sent();
    EXPECT_EQ(sent.size() - before, c.calls);
    EXPECT_EQ(response_.error_message(), c.error_message);
    const auto metrics = TakeMetrics();
    EXPECT_THAT(metrics, Contains(StartsWith(c.metric)));
    // Loading a document records no initial load, unlike the thread in
    // AnswersChallengesPageByPage.
    EXPECT_THAT(metrics, Not(Contains(StartsWith("initial_load_object"))));
    if (c.calls == 2) {
      // A retry repeats the same page, so its number stays 0, but unlike the first request it sets
      // the field explicitly. Both checks are needed, since an unset field also reads as 0.
      EXPECT_EQ(sent.back().user_action_sequence(), 0);
      EXPECT_TRUE(sent.back().has_user_action_sequence());
      EXPECT_EQ(sent.back().group_data_size(), 0);
    }
    if (std::string(c.name) == "retry twice") {
      EXPECT_THAT(metrics, Not(Contains(StartsWith("load_object_failure"))));
    }
  }
}

// A refused answer fails the load, which goes no further, but the caller still gets what it
// learned.
TEST_F(ObjectLoaderTest, RefusedAnswerEndsTheLoadAsFailed) {
  refuse_ = true;
  more_.set_id(thread_id_);
  AnswerWith({&more_, &last_});
  EXPECT_FALSE(Load(thread_id_, proto::handlers::LoadObject::PARTIAL));
  loader_.Stop();
  // Two answers were ready, and the second was never asked for.
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(response_.id(), thread_id_);
}

TEST_F(ObjectLoaderTest, StopCancelsAHangingExchange) {
  api_.Hold();
  auto waiting = std::async(std::launch::async, [&] {
    return loader_.Await("a", thread_id_, "", proto::handlers::LoadObject::COMPLETE, nullptr,
                         nullptr, 60);
  });
  ASSERT_TRUE(api_.arrived.Await(1));
  api_.StopAcceptingRequests();
  loader_.Stop();
  // Nothing advances the clock here, so the false result comes from the stop and not from the time
  // limit.
  EXPECT_FALSE(waiting.get());
  EXPECT_THAT(applied_roots(), IsEmpty());
}

}  // namespace
}  // namespace syncer
