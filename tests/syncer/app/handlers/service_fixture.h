// Handlers that call the service, over a real store and a service that answers as each case says.
//
// A case names a handler and gives, in protobuf's text format, the handler's request, what must
// reach the endpoint, the service's answer and the handler's response. The message types come from
// the handler's name (MOVE_FOLDER takes proto.handlers.MoveFolder.Request), from the call that the
// handler makes, and from the type that the case names for what is sent, so that a case is text
// alone.

#pragma once

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "syncer/app/services/element_resource_store.h"
#include "syncer/app/services/metrics.h"
#include "syncer/app/services/sync_context.h"
#include "tests/support/handler_messages.h"
#include "tests/support/schemas.h"
#include "tests/syncer/app/fake_service.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {

// The service's side of the handlers: a FakeApi, and a record of the answers given to the store.
class ServiceContext final : public SyncContext {
 public:
  struct Applied {
    proto::api::SyncerResponse response;
    Source_Type source;
    std::string root_id;
  };

  // The element resource files live in `resources_dir`; with an empty one there are none.
  explicit ServiceContext(Database* database, const std::string& resources_dir = "")
      : database_(database), element_resources_(database, resources_dir) {}
  API* api() override { return &api_; }
  Database* database() override { return database_; }
  Metrics* metrics() override { return &metrics_; }
  bool UpdateFromNetwork(const proto::api::SyncerResponse& response, Source_Type source,
                         const std::string& root_id, Changes*) override {
    // The object loader's workers answer here too, beside the handler that the test calls.
    const std::lock_guard lock(applied_mutex_);
    applied.push_back({response, source, root_id});
    return apply_succeeds;
  }
  void TellHostOfFailedWrite(const Changes&, Source_Type) override {}
  bool UpdateInbox(bool user_initiated) override {
    inbox_updates.push_back(user_initiated);
    return inbox_succeeds;
  }
  ElementResourceStore* element_resources() override { return &element_resources_; }

  testing_app::FakeApi api_;
  std::vector<Applied> applied;
  bool apply_succeeds = true;
  std::vector<bool> inbox_updates;
  bool inbox_succeeds = true;

 private:
  Database* const database_;
  Metrics metrics_;
  ElementResourceStore element_resources_;
  std::mutex applied_mutex_;  // Guards the writes to `applied`.
};

// One exchange of a handler with the service.
struct ServiceCase {
  const char* name = "";
  proto::handlers::Handler handler = proto::handlers::Handler_MIN;
  std::string_view request = "";  // The handler's request.
  // The one endpoint that the handler calls, and what reaches it, as "proto.api.Type { fields }";
  // none when the handler must not call.
  std::string_view endpoint = "";
  std::string_view sent = "";
  int status = 200;                // The service's HTTP status; only 200 is an answer.
  std::string_view answer = "";    // Its answer, of the endpoint's type.
  bool applies = true;             // Whether the store takes the answers given to it.
  bool result = true;              // What the handler returns.
  std::string_view response = "";  // The handler's response, when it returns true.
  // The sources under which answers were given to the store, in order.
  std::vector<Source_Type> applied = {};
};

inline std::ostream& operator<<(std::ostream& out, const ServiceCase& c) { return out << c.name; }

class ServiceHandlersTest : public HandlersTest {
 protected:
  ServiceHandlersTest()
      : context_(&db_, folder_.path() + "/resources"), service_handlers_(&db_, &context_) {}

  static std::string HandlerMessages(proto::handlers::Handler handler) {
    return test::HandlerMessages(proto::handlers::Handler_Name(handler));
  }
  static void ExpectEqual(const google::protobuf::Message& expected,
                          const google::protobuf::Message& actual) {
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(expected, actual))
        << "expected " << expected.GetTypeName() << " {" << expected.ShortDebugString()
        << "}\n  actual {" << actual.ShortDebugString() << "}";
  }

  // Runs the case's handler, in the wire form, against the case's answer, and checks the
  // exchange, the result, the response and what was given to the store.
  void Run(const ServiceCase& c) {
    SCOPED_TRACE(c.name);
    const std::string messages = HandlerMessages(c.handler);
    std::vector<testing_app::FakeApi::Call> calls;
    context_.api_.set_answer(
        [&](const testing_app::FakeApi::Call& call, google::protobuf::Message* answer) {
          calls.push_back(call);
          if (call.endpoint != c.endpoint) return 404;
          const auto given = test::ParseText(answer->GetTypeName(), c.answer);
          if (given != nullptr) answer->ParsePartialFromString(given->SerializePartialAsString());
          return c.status;
        });
    context_.applied.clear();
    context_.apply_succeeds = c.applies;

    const auto request = test::ParseText(messages + "Request", c.request);
    ASSERT_NE(request, nullptr);
    std::string serialized;
    Changes changes(Changes::LOCAL);
    EXPECT_EQ(service_handlers_.Call(c.handler, request->SerializePartialAsString(), &serialized,
                                     &changes, /*pblite=*/false),
              c.result);

    if (c.endpoint.empty()) {
      EXPECT_TRUE(calls.empty()) << calls.size() << " calls, the first to " << calls[0].endpoint;
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].endpoint, c.endpoint);
      ExpectSent(c.sent, calls[0].request);
    }
    if (c.result) {
      const auto expected = test::ParseText(messages + "Response", c.response);
      const auto actual = test::NewMessage(messages + "Response");
      ASSERT_TRUE(expected != nullptr && actual != nullptr);
      EXPECT_TRUE(actual->ParsePartialFromString(serialized));
      ExpectEqual(*expected, *actual);
    }
    std::vector<Source_Type> sources;
    for (const ServiceContext::Applied& applied : context_.applied) {
      sources.push_back(applied.source);
    }
    EXPECT_EQ(sources, c.applied);
    EXPECT_TRUE(test::IsConsistent(db_));
  }

  // `sent` reads "proto.api.Type { fields }". The device's version, which every call carries, is
  // left out of the comparison.
  static void ExpectSent(std::string_view sent, const std::string& request) {
    const std::size_t open = sent.find('{');
    const std::size_t close = sent.rfind('}');
    ASSERT_TRUE(open != std::string_view::npos && close > open)
        << "sent must read \"proto.api.Type { fields }\": " << sent;
    std::string type(sent.substr(0, open));
    type.erase(type.find_last_not_of(" \n") + 1);
    const auto expected = test::ParseText(type, sent.substr(open + 1, close - open - 1));
    const auto actual = test::NewMessage(type);
    ASSERT_TRUE(expected != nullptr && actual != nullptr);
    EXPECT_TRUE(actual->ParsePartialFromString(request));
    if (const auto* version = actual->GetDescriptor()->FindFieldByName("device_version")) {
      actual->GetReflection()->ClearField(actual.get(), version);
    }
    ExpectEqual(*expected, *actual);
  }

  ServiceContext context_;
  Handlers service_handlers_;
};

}  // namespace syncer
