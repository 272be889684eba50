/*
 * Runs the Windows HTTP client against local servers and checks both ends of each exchange: the
 * request that the server recorded, and what the client returned, logged and told its delegate.
 * The fixture's server passes requests to a handler that a test swaps with AnswerWith, and Save
 * sends the usual call and leaves its results in response_ and status_. Tests that need a broken
 * connection, TLS or another base URL start a server or make a client of their own. Expected log
 * lines are compared whole where the exact wording matters, so a change to the client's messages
 * shows up here.
 */
#include "desktop/win/application/windowsapi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <latch>
#include <map>
#include <random>

#include "platform/gzip.h"
#include "syncer/app/api/delegate.h"
#include "syncer/app/api/parsed_size.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/text_proto.h"
#include "tests/support/wire.h"

namespace syncer {
namespace {

namespace api = proto::api;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::Pair;
using testing::StartsWith;

// Keeps the sign-out reasons in the order they come and ignores changes. Tests with several cases
// empty the list after each, so that one case's reason is not counted in the next.
struct SignOutRecorder : Delegate {
  void ApplyChanges(const Changes&) override {}
  void ClientShouldSignOut(api::SignOutReason::Code reason) override { reasons.push_back(reason); }

  std::vector<api::SignOutReason::Code> reasons;
};

class WindowsApiTest : public testing::Test {
 protected:
  // Only the base URL varies. The content network stays at the fixture's server under /cdn, even
  // for a client whose base URL is elsewhere. The callback fills in the device's locale, which the
  // request tests look for in the body.
  std::unique_ptr<API> MakeApi(const std::string& base_url) {
    return std::make_unique<WindowsAPI>(
        &delegate_, base_url, "secret", server_.url() + "/cdn", "agent/1.0",
        [](api::DeviceVersion* device) { device->set_locale("xx"); });
  }

  // The server reads handler_ on its own threads, so it is replaced under the mutex. A request
  // already in the old handler finishes there.
  void AnswerWith(httplib::Server::Handler handler) {
    const std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  void AnswerWith(int status, const std::string& body) {
    // Captures by value: the handler stays in use after this returns, when a temporary body would
    // be gone.
    AnswerWith([=](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.body = body;
    });
  }

  // Every call writes to the same response_ and status_, so a test that runs this on another
  // thread must wait for its result before reading either.
  bool Save(const api::SavePayloadsRequest& request = {}) {
    return api_->SavePayloads(request, &response_, &status_);
  }

  // The header lines of the last request, but for those of the protocol and the server's own.
  std::map<std::string, std::string> Headers() {
    // At least one request must have arrived, since back() needs an element. Of a header sent
    // twice the map keeps one line only, and it compares names with their case, so the names
    // erased below must be spelled exactly as received.
    const httplib::Headers all = server_.requests().back().headers;
    std::map<std::string, std::string> headers(all.begin(), all.end());
    for (const char* name :
         {"Host", "Content-Length", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
      headers.erase(name);
    return headers;
  }

  // Declared first, so that it is capturing before the server and the client are built and until
  // both are gone.
  const test::LogCapture log_;
  SignOutRecorder delegate_;
  std::mutex mutex_;
  // Leaves the response as it is: status 200 with an empty body, which parses as an empty message.
  // Calls therefore succeed until a test asks for something else.
  httplib::Server::Handler handler_ = [](const httplib::Request&, httplib::Response&) {};
  const test::HttpServer server_{
      [this](const httplib::Request& request, httplib::Response& response) {
        // Copies the handler and lets go of the mutex before calling it. A handler that blocks, as
        // in the test of StopAcceptingRequests, would otherwise hold up AnswerWith and every other
        // request.
        std::unique_lock lock(mutex_);
        const httplib::Server::Handler handler = handler_;
        lock.unlock();
        handler(request, response);
      }};
  // Declared after server_, whose URL it needs, and after delegate_, which it points to; it is
  // also destroyed before both.
  const std::unique_ptr<API> api_ = MakeApi(server_.url());
  api::SyncerResponse response_;
  // A value that no call here is expected to store, so a test can tell a call that left the status
  // alone from one that stored 0.
  int status_ = -1;
};

// Calls an endpoint's operation with an empty request.
template <typename Request, typename Response, typename... More>
std::function<bool(API&)> Through(bool (API::*operation)(const Request&, Response*, More...)) {
  // Arguments after the response are value-initialized, so a pointer among them, such as the
  // status of SavePayloads, is passed as null. The response lives only for the call; what counts
  // is whether the call succeeds.
  return [operation](API& api) {
    Response response;
    return (api.*operation)(Request(), &response, More()...);
  };
}

TEST_F(WindowsApiTest, EveryOperationReachesItsEndpoint) {
  const std::pair<std::string, std::function<bool(API&)>> endpoints[] = {
      {"partial", Through(&API::Partial)},
      {"zero-partial", Through(&API::ZeroPartial)},
      {"update", Through(&API::Update)},
      {"zero-update", Through(&API::ZeroUpdate)},
      {"checksum-filter", Through(&API::ChecksumFilter)},
      {"checksum", Through(&API::Checksum)},
      {"save-payloads", Through(&API::SavePayloads)},
      {"backlog", Through(&API::Backlog)},
      {"metrics", Through(&API::RecordMetrics)},
      {"get-parcels", Through(&API::GetParcels)},
      {"get-object", Through(&API::GetObject)},
      {"load-object", Through(&API::LoadObject)},
      {"request-access", Through(&API::RequestAccess)},
      {"update-thread-insights", Through(&API::UpdateThreadInsights)},
      {"get-thread-insights", Through(&API::GetThreadInsights)},
      {"restore-version", Through(&API::RestoreVersion)},
      {"restore-version-from-hash", Through(&API::RestoreVersionFromHash)},
      {"load-document-version", Through(&API::LoadDocumentVersion)},
      {"load-document-version-history", Through(&API::LoadDocumentVersionHistory)},
      {"search", Through(&API::Search)},
      {"move-folder", Through(&API::MoveFolder)},
      {"refetch-formula-imports", Through(&API::RefetchFormulaImports)},
      {"account", Through(&API::Account)},
      {"invite", Through(&API::Invite)},
      {"import-service-address-book", Through(&API::ImportServiceAddressBook)},
      {"add-contacts", Through(&API::AddContacts)},
      {"recover-thread", Through(&API::RecoverThread)},
      {"wipeout-thread", Through(&API::WipeoutThread)},
      {"record-search-feedback", Through(&API::RecordSearchFeedback)},
      {"get-search-feedback", Through(&API::GetSearchFeedback)},
      {"element-leave-feedback", Through(&API::ElementLeaveFeedback)},
      {"update-spreadsheet-link", Through(&API::UpdateSpreadsheetLink)},
      {"convert-folder-to-workgroup", Through(&API::ConvertFolderToWorkgroup)},
      {"resolve-invite-link", Through(&API::ResolveInviteLink)},
      {"load-workgroup-data", Through(&API::LoadWorkgroupData)},
      {"load-user-data", Through(&API::LoadUserData)},
      {"update-workgroup-chat-thread", Through(&API::UpdateWorkgroupChatThread)},
      {"can-externally-share", Through(&API::CanExternallyShare)},
      {"refresh-record-links", Through(&API::RefreshRecordLinks)},
      {"get-orbisphere-records-raw", Through(&API::GetOrbisphereRecordsRaw)},
      {"perform-zoom-action", Through(&API::PerformZoomAction)},
      {"create-orbisphere-record-subscription", Through(&API::CreateOrbisphereRecordSubscription)},
      {"update-orbisphere-record-subscription", Through(&API::UpdateOrbisphereRecordSubscription)},
      {"update-obsp-records", Through(&API::UpdateObspRecords)},
      {"quantify-orbisphere-record-space", Through(&API::QuantifyOrbisphereRecordSpace)},
  };
  // A call that fails may have sent nothing, and back() would then be the previous endpoint's
  // request. Hence the assertion stops the test before the comparison.
  for (const auto& [endpoint, call] : endpoints) {
    ASSERT_TRUE(call(*api_)) << endpoint;
    const httplib::Request request = server_.requests().back();
    EXPECT_EQ(request.method + " " + request.path, "PUT /2/" + endpoint);
  }
}

TEST_F(WindowsApiTest, RequestCarriesTokenAndDeviceAndNothingElse) {
  // Large enough for libcurl to want to send "Expect", and lacking a required field.
  auto request = test::Parse<api::SavePayloadsRequest>(R"(
      device_version { utc_offset: 60 }
      payloads { sections { content { layout_grid { layers { sections {} } } } } })");
  // Two million characters, so the body is far beyond what is sent without a second thought. The
  // empty inner section lacks a required field, which the next assertion confirms: the client has
  // to send such a message rather than refuse it.
  request.mutable_payloads()->add_messages()->set_text(std::string(2'000'000, 'x'));
  ASSERT_FALSE(request.IsInitialized());

  EXPECT_TRUE(Save(request));
  EXPECT_EQ(status_, 200);
  // Matches the complete set of remaining headers, in the map's sorted order, so one more header,
  // "Expect" for instance, fails the test.
  EXPECT_THAT(Headers(),
              ElementsAre(Pair("Accept-Encoding", "gzip"), Pair("Authorization", "Bearer secret"),
                          Pair("User-Agent", "agent/1.0")));
  *request.mutable_device_version() = test::Parse<api::DeviceVersion>("locale: 'xx'");
  // The caller's device_version is replaced as a whole, not merged: the utc_offset of 60 is gone
  // and only the locale from MakeApi's callback is left. Comparing inside EXPECT_TRUE keeps a
  // mismatch from printing two bodies of two megabytes.
  EXPECT_TRUE(server_.requests().back().body == request.SerializePartialAsString());
}

TEST_F(WindowsApiTest, SaveIsCompressedFrom1025BytesIfItAsks) {
  // The limit is on the serialized size: 1024 bytes go out plain and 1025 compressed, but only if
  // the request asks for it.
  const struct {
    bool asks;
    std::size_t size;
    bool compressed;
  } cases[] = {
      {true, 1024, false}, {true, 1025, true}, {false, 1025, false}, {true, 100'000, true}};
  // A fixed seed gives the same text on every run.
  std::mt19937 random(1);
  for (const auto& c : cases) {
    // Holds the device version that the client will put in anyway, so the size measured here is
    // the size sent.
    auto request = test::Parse<api::SavePayloadsRequest>("device_version { locale: 'xx' }");
    request.set_compress_request(c.asks);
    std::string& text = *request.mutable_payloads()->add_messages()->mutable_text();
    while (request.ByteSizeLong() < c.size) text += static_cast<char>('!' + random() % 90);
    // A character usually adds one byte, but the length prefixes grow too: at 128 characters the
    // text's own prefix takes a second byte and the total jumps by more than one. The loop could
    // thus step over a size, and the case would no longer test the limit.
    ASSERT_EQ(request.ByteSizeLong(), c.size);

    EXPECT_TRUE(Save(request));
    // Headers() returns a fresh map, so a missing header reads as an empty string.
    EXPECT_EQ(Headers()["Content-Encoding"], c.compressed ? "gzip" : "") << c.size;
    // The recorded body is the inflated one, so the same comparison serves both kinds, and it
    // shows that compress_request itself is sent along.
    EXPECT_TRUE(server_.requests().back().body == request.SerializePartialAsString()) << c.size;
  }
}

TEST_F(WindowsApiTest, CompressedAnswerReplacesTheResponse) {
  const auto answer = test::Parse<api::SyncerResponse>("payloads { messages { text: 'hi' } }");
  AnswerWith([&](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content(platform::Gzip(answer.SerializePartialAsString()).value(), "x/y");
  });
  // A user left from before would survive if the answer were merged into the response. The
  // comparison below holds only if the old contents are dropped.
  response_.mutable_payloads()->add_users();
  EXPECT_TRUE(Save());
  EXPECT_EQ(response_.ShortDebugString(), answer.ShortDebugString());
}

// Two answers with status 200 that must be rejected: bytes that are no valid message, and a
// well-formed message that lacks a required field. The log gives the size of the body and not its
// text, 35 for the first.
TEST_F(WindowsApiTest, AnswerThatDoesNotParseFails) {
  const auto incomplete = test::Parse<api::SyncerResponse>(
      "payloads { sections { content { layout_grid { layers { sections {} } } } } }");
  for (const std::string& body : {std::string("\xFF OAuth token is invalid or expired"),
                                  incomplete.SerializePartialAsString()}) {
    AnswerWith(200, body);
    EXPECT_FALSE(Save());
    EXPECT_EQ(log_.Errors().back(), "Parsing response failed: " + std::to_string(body.size()));
  }
  // The first body held the words that sign a user out when they come with a failed status. In an
  // answer with status 200 they do not count.
  EXPECT_THAT(delegate_.reasons, IsEmpty());
}

TEST_F(WindowsApiTest, AnswerTooLargeOnceParsedFailsUnparsed) {
  // Many empty users take little room on the wire, and less once compressed, but far more as
  // parsed objects. The second count is chosen to pass the limit on the parsed size, so the size
  // of the download alone would not show the trouble.
  const struct {
    std::size_t users;
    bool parses;
  } cases[] = {{1'000, true}, {test::EmptyUsersPast(LARGEST_PARSED_ANSWER_), false}};
  for (const auto& c : cases) {
    const std::string answer =
        test::Delimited(api::SyncerResponse::kPayloadsFieldNumber, test::EmptyUsers(c.users));
    AnswerWith([&](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Encoding", "gzip");
      response.set_content(platform::Gzip(answer).value(), "x/y");
    });
    response_.Clear();
    response_.set_more_data(true);  // A parse clears it.
    // more_data works as a marker. A successful parse clears it, so it differs from `parses` when
    // that is true; a refused answer leaves it set, so it differs again when that is false. This
    // shows that the refused answer was never parsed into the response, not even in part.
    EXPECT_EQ(Save(), c.parses) << c.users;
    EXPECT_EQ(response_.payloads().users_size(), c.parses ? c.users : 0);
    EXPECT_NE(response_.more_data(), c.parses);
  }
  // The log covers both cases, so a single line also shows that the smaller answer caused no
  // error.
  EXPECT_THAT(
      log_.Errors(),
      ElementsAre("PUT " + server_.url() + "/2/save-payloads failed: the answer would pass " +
                  std::to_string(LARGEST_PARSED_ANSWER_) + " bytes once parsed"));
  EXPECT_THAT(delegate_.reasons, IsEmpty());
}

TEST_F(WindowsApiTest, BodyOfAFailedAnswerDecidesSignOut) {
  // The words are matched with their case, and the status may be any failure, 500 as well as 401.
  // "(simple expiration)" does nothing alone, but next to the words it changes the reason from
  // INVALID_TOKEN to EXPIRED_TOKEN.
  const struct {
    int status;
    const char* body;
    std::vector<api::SignOutReason::Code> reasons;
  } cases[] = {
      {401, "(simple expiration)", {}},
      {401, "oauth token is invalid or expired", {}},
      {500, "Error: OAuth token is invalid or expired.", {api::SignOutReason::INVALID_TOKEN}},
      {401,
       "OAuth token is invalid or expired (simple expiration)",
       {api::SignOutReason::EXPIRED_TOKEN}},
  };
  for (const auto& c : cases) {
    AnswerWith(c.status, c.body);
    EXPECT_FALSE(Save());
    EXPECT_EQ(status_, c.status);
    // Takes the reasons and empties the list in one step, ready for the next case.
    EXPECT_EQ(std::exchange(delegate_.reasons, {}), c.reasons) << c.body;
  }
  // The content network is not asked about the token.
  EXPECT_FALSE(api_->CdnDownloadHashToPath("hash", "/nowhere/file"));
  // The server still gives the last case's answer, a 401 whose body did sign the user out above.
  // The same body from the content network must not.
  EXPECT_THAT(delegate_.reasons, IsEmpty());
}

// Whatever the first bytes of an answer say, only the whole of it is the service's word: one cut
// short by a close, a reset or a stall, or whose gzip stream did not end, signs no one out.
TEST_F(WindowsApiTest, OnlyAWholeFailedAnswerSignsOut) {
  using End = test::RawHttpServer::End;
  // Would sign the user out as EXPIRED_TOKEN if it came whole with a failed status, so an empty
  // list of reasons can only be due to the way the answer ended.
  const std::string says = "Error: OAuth token is invalid or expired (simple expiration)";
  // The declared length is independent of the body. With 1000 declared and the 60 bytes of `says`
  // sent, the client is left waiting for 940 more.
  const auto sized = [](int status, const std::string& body, std::size_t length,
                        const char* more = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + more +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body;
  };
  // Without its trailer: all of the text inflates.
  std::string cut_gzip = platform::Gzip(says).value();
  // A gzip stream ends in eight bytes, a checksum and the length. The Content-Length given in the
  // case is that of the shortened stream, so as HTTP the answer is complete and only the gzip
  // layer can notice the cut.
  cut_gzip.resize(cut_gzip.size() - 8);
  // A cut answer leaves status 0 even though its status line arrived; the error line still names
  // that status. The whole answer is sent with HOLD, so the client must end by the Content-Length
  // and not wait for a close. The stalled case ends by the client's own limit on slow transfers,
  // so it takes about a minute of real time.
  const struct {
    const char* what;
    std::string answer;
    End end;
    int status;
    std::vector<api::SignOutReason::Code> reasons;
    std::string error;
  } cases[] = {
      {"200, closed",
       sized(200, says, 1000),
       End::CLOSE,
       0,
       {},
       "failed: 18 (Transferred a partial file; HTTP status: 200)"},
      {"200, reset",
       sized(200, says, 1000),
       End::RESET,
       0,
       {},
       "failed: 56 (Failure when receiving data from the peer; HTTP status: 200)"},
      {"200 chunked, closed before its last chunk",
       "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + says,
       End::CLOSE,
       0,
       {},
       "failed: 18 (Transferred a partial file; HTTP status: 200)"},
      {"401, closed",
       sized(401, says, 1000),
       End::CLOSE,
       0,
       {},
       "failed: 18 (Transferred a partial file; HTTP status: 401)"},
      {"401, its gzip stream cut",
       sized(401, cut_gzip, cut_gzip.size(), "Content-Encoding: gzip\r\n"),
       End::HOLD,
       0,
       {},
       "failed: 18 (the answer's gzip stream stopped short of its end; HTTP status: 401)"},
      {"401, whole",
       sized(401, says, says.size()),
       End::HOLD,
       401,
       {api::SignOutReason::EXPIRED_TOKEN},
       "failed with HTTP status: 401"},
      {"200, stalled",
       sized(200, says, 1000),
       End::HOLD,
       0,
       {},
       "failed: 28 (fewer than 512 bytes a second moved within 60 s; HTTP status: 200)"},
  };
  for (const auto& c : cases) {
    const test::RawHttpServer server({.says = c.answer, .end = c.end});
    // A capture for this case alone, so that exactly one error line can be demanded from it.
    const test::LogCapture log;
    EXPECT_FALSE(MakeApi(server.url())->SavePayloads({}, &response_, &status_)) << c.what;
    EXPECT_EQ(status_, c.status) << c.what;
    EXPECT_EQ(std::exchange(delegate_.reasons, {}), c.reasons) << c.what;
    EXPECT_THAT(log.Errors(), ElementsAre("PUT " + server.url() + "/2/save-payloads " + c.error))
        << c.what;
  }
}

TEST_F(WindowsApiTest, StopReleasesAWaitingCallAndRefusesNewOnes) {
  // The handler holds the latches through shared pointers copied into it, because it may still be
  // running on the server's thread when the test's own variables go.
  const auto arrived = std::make_shared<std::latch>(1);
  const auto released = std::make_shared<std::latch>(1);
  AnswerWith([=](const httplib::Request&, httplib::Response&) {
    arrived->count_down();
    released->wait();
  });
  auto saved = std::async(std::launch::async, [&] { return Save(); });
  // Makes sure that the call is in flight. Stopping earlier would only test the refusal of new
  // calls.
  arrived->wait();
  api_->StopAcceptingRequests();
  // The handler is still blocked at this point, so the call can return only because the stop
  // released it. Getting the result also makes it correct to read status_, which the other thread
  // wrote.
  EXPECT_FALSE(saved.get());
  EXPECT_EQ(status_, 0);
  // Lets the server's thread finish; it would otherwise wait in the handler forever.
  released->count_down();

  // The handler must be replaced before another request arrives, since its latches were made for a
  // single count.
  AnswerWith(200, "");
  status_ = -1;
  EXPECT_FALSE(Save());
  // A refused call does not touch the status, whereas the interrupted one above stored 0. The
  // request count confirms that nothing was sent.
  EXPECT_EQ(status_, -1);
  EXPECT_EQ(server_.requests().size(), 1);

  // The stop applies to one client only: a copy made from the stopped one still sends.
  EXPECT_TRUE(Through(&API::Backlog)(*api_->Copy()));
  api_->ResumeAcceptingRequests();
  EXPECT_TRUE(Save());
}

TEST_F(WindowsApiTest, BulkDownloadNeverSendsTheTokenInTheClearByAccident) {
  // The test's client has a plain HTTP base URL, so its token already travels unencrypted, and a
  // plain HTTP bulk URL gets it too.
  AnswerWith(200, test::Parse<Payload>("users { id: 'u' }").SerializePartialAsString());
  Payload payload;
  EXPECT_TRUE(api_->DownloadBulkPayload(server_.url() + "/bulk?page=2", &payload));
  EXPECT_EQ(payload.users_size(), 1);
  EXPECT_EQ(server_.requests().back().method + " " + server_.requests().back().target,
            "GET /bulk?page=2");
  EXPECT_EQ(Headers()["Authorization"], "Bearer secret");

  // Here the base URL is HTTPS, and the same plain HTTP bulk URL is refused before anything is
  // sent.
  EXPECT_FALSE(MakeApi("https://api.test")->DownloadBulkPayload(server_.url() + "/bulk", &payload));
  EXPECT_THAT(log_.Errors(), ElementsAre(StartsWith("Refusing")));

  const test::HttpServer secure([](const httplib::Request&, httplib::Response&) {},
                                test::HttpServer::Security::SELF_SIGNED);
  // Strips the scheme, leaving host, port and path. The client must take HTTPS for such a URL; the
  // download fails on the self-signed certificate, but the logged line shows which scheme was
  // tried.
  const std::string without_scheme = secure.url().substr(std::strlen("https://")) + "/http1";
  EXPECT_FALSE(api_->DownloadBulkPayload(without_scheme, &payload));
  EXPECT_EQ(log_.Lines(LogLevel::INFO).back(), "GET https://" + without_scheme);
  // Still only the first download: neither the refused nor the HTTPS one came to this server.
  EXPECT_EQ(server_.requests().size(), 1);
}

// The user part of a URL and the values of its query and of its path's parameters are secrets: no
// line of the log holds them, whether the URL is the service's or one that it names, and in
// whatever case it names its scheme. A bulk URL of another scheme is refused as such.
TEST_F(WindowsApiTest, NoLineHoldsTheSecretsOfAUrl) {
  // Every request that reaches the server fails, so each case ends in one error line whose URL can
  // be checked.
  AnswerWith(500, "");
  const std::string plain = server_.url();
  const std::string host = plain.substr(std::strlen("http://"));
  const std::string with_user = "http://user:pw@" + host;
  const test::HttpServer secure([](const httplib::Request&, httplib::Response&) {},
                                test::HttpServer::Security::SELF_SIGNED);
  const std::string secure_host = secure.url().substr(std::strlen("https://"));
  const auto bulk = [](API& api, const std::string& url) {
    Payload payload;
    return api.DownloadBulkPayload(url, &payload);
  };
  // Names of parameters stay in the log and their values become dots: "?sig=SECRET&page=2" is
  // logged as "?sig=...&page=...". The scheme keeps the case it was written in. The last two URLs
  // are turned down before any request, one for its scheme and one for the space in its path, and
  // their errors name only scheme and host.
  const struct {
    std::function<bool()> call;
    std::string request;  // Empty where none is sent.
    testing::Matcher<const std::string&> error;
  } cases[] = {
      {[&] { return MakeApi(with_user)->SavePayloads({}, &response_, nullptr); },
       "PUT " + plain + "/2/save-payloads",
       testing::EndsWith("PUT " + plain +
                         "/2/save-payloads failed with HTTP "
                         "status: 500")},
      {[&] { return bulk(*api_, with_user + "/bulk?sig=SECRET&page=2"); },
       "GET " + plain + "/bulk?sig=...&page=...",
       testing::EndsWith("GET " + plain + "/bulk?sig=...&page=... failed with HTTP status: 500")},
      {[&] { return bulk(*api_, "HTTP://user:pw@" + host + "/bulk/1;sig=SECRET?sig=SECRET"); },
       "GET HTTP://" + host + "/bulk/1;sig=...?sig=...",
       testing::EndsWith("GET HTTP://" + host +
                         "/bulk/1;sig=...?sig=... failed with HTTP status: 500")},
      {[&] { return bulk(*api_, "Https://user:pw@" + secure_host + "/b?sig=SECRET"); },
       "GET Https://" + secure_host + "/b?sig=...",
       StartsWith("GET Https://" + secure_host + "/b?sig=... failed: ")},
      {[&] { return bulk(*MakeApi("https://api.test"), "http://user:pw@bulk.test/b?sig=SECRET"); },
       "",
       testing::EndsWith(
           "Refusing to send the session token in the clear to http://bulk.test/b?sig=...")},
      {[&] { return bulk(*MakeApi("https://api.test"), "hTTp://user:pw@bulk.test/b?sig=SECRET"); },
       "",
       testing::EndsWith(
           "Refusing to send the session token in the clear to hTTp://bulk.test/b?sig=...")},
      {[&] { return bulk(*api_, "ftp://user:pw@" + host + "/b;type=i?sig=SECRET"); }, "",
       testing::EndsWith(
           "Refusing to fetch a bulk payload by another scheme than http or https: ftp://" +
           host.substr(0, host.find(':')))},
      {[&] { return bulk(*api_, with_user + "/a b?sig=SECRET"); }, "",
       testing::EndsWith(") in cracking http://" + host.substr(0, host.find(':')))},
  };
  for (const auto& c : cases) {
    const test::LogCapture log;
    EXPECT_FALSE(c.call()) << c.request;
    EXPECT_THAT(log.Errors(), ElementsAre(c.error));
    std::vector<std::string> lines = log.Lines(LogLevel::INFO);
    // A call turned down beforehand must not log a request at all, since the line would claim that
    // something was sent.
    if (c.request.empty()) {
      EXPECT_THAT(lines, IsEmpty());
    } else {
      EXPECT_THAT(lines, ElementsAre(StartsWith(c.request)));
    }
    // Adds the error to the request lines, so that the search for the user part and the secret
    // values covers both.
    lines.push_back(log.Errors().at(0));
    for (const std::string& line : lines) {
      EXPECT_THAT(line, Not(HasSubstr("pw")));
      EXPECT_THAT(line, Not(HasSubstr("SECRET")));
    }
  }
  // The call to save and the two bulk downloads over HTTP. The HTTPS one went to the other server,
  // and the remaining four sent nothing.
  EXPECT_EQ(server_.requests().size(), 3);
}

TEST_F(WindowsApiTest, CdnFileAppearsWholeOrNotAtAll) {
  const test::TempFolder folder;
  // A name outside ASCII, so the path's encoding has to survive both the temporary file and the
  // rename.
  const std::string path = folder / "élément";
  // 200,003 bytes with a zero byte and a line end among them: a file written as text, or cut at
  // the zero, would differ.
  const std::string contents = std::string(200'000, 'x') + '\0' + "\r\n";
  AnswerWith(200, contents);

  EXPECT_FALSE(api_->CdnDownloadHashToPath("h", folder / "missing/file"));
  {
    // The limit is half of what is needed, so the write fails partway. It ends with the block,
    // before the download that must succeed.
    const test::FileSizeLimit limit(100'000);
    EXPECT_FALSE(api_->CdnDownloadHashToPath("h", path));
  }
  // Neither failure may leave anything behind, the temporary file included.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  EXPECT_TRUE(api_->CdnDownloadHashToPath("h", path));
  EXPECT_EQ(server_.requests().back().path, "/cdn/h");
  // The exact list shows that the session token is not sent to the content network.
  EXPECT_THAT(Headers(),
              ElementsAre(Pair("Accept-Encoding", "gzip"), Pair("User-Agent", "agent/1.0")));

  AnswerWith(200, "must not replace");
  // The download itself succeeds this time, but the target exists and the rename does not replace
  // it. The call fails, the old contents stay and the temporary file is removed.
  EXPECT_FALSE(api_->CdnDownloadHashToPath("h", path));
  EXPECT_TRUE(test::ReadFile(path) == contents);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // One line for each failure in order: opening, writing and renaming. All three name the
  // temporary file, as the data goes there first and gets its final name only when complete.
  EXPECT_THAT(log_.Errors(), ElementsAre("Failed to open file: " + folder / "missing/file.tmp",
                                         "Failed to write file: " + path + ".tmp",
                                         "Couldn't rename '" + path + ".tmp' to '" + path + "'."));
}

}  // namespace
}  // namespace syncer
