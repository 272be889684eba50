#include "platform/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gzip.h"
#include "tests/support/http_server.h"
#include "tests/support/raw_http_server.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A GET with bounds that no test reaches unless it sets its own.
HttpCall CallFor(const std::string& url) {
  return {.method = "GET",
          .url = Url::Parse(url).value(),
          .user_agent = "agent",
          .headers = {},
          .body = {},
          .connect_timeout = 10s,
          .first_byte_timeout = 60s,
          .lowest_rate = 1,
          .slow_window = 60s,
          .longest_exchange = 1h,
          .max_received_bytes = 1 << 30,
          .max_body_bytes = 1 << 30};
}

TEST(HttpRedirectTest, NeverDowngradesAndKeepsTheTokenWithItsServer) {
  enum Outcome { REFUSED, WITH_TOKEN, WITHOUT_TOKEN };
  const struct {
    const char* from;
    int status;
    const char* to;
    Outcome outcome;
  } cases[] = {
      {"https://a.test/x", 302, "https://a.test:443/y?z", WITH_TOKEN},
      {"http://a.test/x", 301, "https://a.test/x", WITH_TOKEN},
      {"https://a.test/x", 307, "https://b.test/x", WITHOUT_TOKEN},
      {"https://a.test/x", 308, "https://a.test:8443/x", WITHOUT_TOKEN},
      {"https://a.test/x", 302, "https://a.test@b.test/x", WITHOUT_TOKEN},
      {"https://a.test/x", 302, "http://a.test/x", REFUSED},
      {"http://a.test/x", 302, "file:///etc/passwd", REFUSED},
      {"http://a.test/x", 302, "", REFUSED},
      {"http://a.test/x", 304, "http://a.test/y", REFUSED},
  };
  for (const auto& c : cases) {
    HttpCall call = {};
    call.url = Url::Parse(c.from).value();
    call.headers = {"Authorization: Bearer secret"};
    const bool followed = ApplyRedirect(c.status, c.to, &call);
    EXPECT_EQ(!followed              ? REFUSED
              : call.headers.empty() ? WITHOUT_TOKEN
                                     : WITH_TOKEN,
              c.outcome)
        << c.to;
  }
}

TEST(HttpExchangeTest, BodyBreaksOffWhereItPassesABound) {
  constexpr std::size_t BOUND = 64 * 1024;
  std::independent_bits_engine<std::mt19937, 8, unsigned> random_bytes;
  std::string noise(2 * BOUND, '\0');
  for (char& byte : noise) byte = static_cast<char>(random_bytes());
  // Keyed by path. Gzip hardly changes the size of noise, and shrinks zeros to nearly nothing.
  const std::map<std::string, std::pair<std::string, bool>> bodies = {
      {"/plain", {std::string(BOUND, 'x'), false}},
      {"/plain+1", {std::string(BOUND + 1, 'x'), false}},
      {"/zeros", {Gzip(std::string(BOUND, '\0')).value(), true}},
      {"/zeros+1", {Gzip(std::string(BOUND + 1, '\0')).value(), true}},
      {"/noise", {Gzip(noise).value(), true}},
  };
  const test::HttpServer server([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/unsized") {
      // Far past the bound, and with no length to warn of it.
      return response.set_chunked_content_provider(
          "x/y", [piece = std::string(1024, 'x')](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= 16 * BOUND) sink.done();
            return offset >= 16 * BOUND || sink.write(piece.data(), piece.size());
          });
    }
    const auto& [body, gzip] = bodies.at(request.path);
    if (gzip) response.set_header("Content-Encoding", "gzip");
    response.set_content(body, "x/y");
  });

  const struct {
    const char* path;
    std::size_t max_received;
    std::size_t max_body;
    bool too_large;
  } cases[] = {
      {"/plain", BOUND, BOUND, false},
      {"/plain+1", BOUND, BOUND, true},
      {"/unsized", BOUND, BOUND, true},
      {"/zeros", BOUND, BOUND, false},
      {"/zeros+1", BOUND, BOUND, true},
      // Within the bound once inflated, not as it arrives.
      {"/noise", 4 * BOUND, 4 * BOUND, false},
      {"/noise", BOUND, 4 * BOUND, true},
  };
  for (const auto& c : cases) {
    HttpCall call = CallFor(server.url() + c.path);
    call.max_received_bytes = c.max_received;
    call.max_body_bytes = c.max_body;
    const HttpAnswer answer = HttpExchange(std::move(call));
    EXPECT_EQ(answer.too_large, c.too_large) << c.path << " " << c.max_received;
    EXPECT_EQ(answer.error != 0, c.too_large) << c.path << " " << c.max_received;
    EXPECT_EQ(answer.status, 200) << c.path;
    EXPECT_LE(answer.body.size(), c.max_body) << c.path;
  }
}

TEST(HttpExchangeTest, AnswerThatDripsOrDragsOnBreaksOffAtItsBound) {
  struct Pace {
    std::size_t piece;
    std::chrono::milliseconds pause;
    std::size_t pieces;
    // Before the answer begins, or until the test ends.
    std::chrono::milliseconds think = 0ms;
  };
  // A byte every quarter of a second, whole after 30 s; 20 KiB a second, whole after 2 s; and
  // 3,000 bytes every 6 s, 500 bytes a second but each burst worth a few seconds of the rate,
  // whole after 18 s. The same 20 KiB a second after a think of 3 s; and after one of 20 s.
  const std::map<std::string, Pace> paces = {{"/drip", {1, 250ms, 120}},
                                             {"/steady", {1024, 50ms, 40}},
                                             {"/bursts", {3000, 6s, 4}},
                                             {"/think", {1024, 50ms, 40, 3s}},
                                             {"/held", {1024, 50ms, 40, 20s}}};
  const std::string piece(4096, 'x');
  std::mutex mutex;
  std::condition_variable ended;
  bool test_ended = false;
  const test::HttpServer server([&](const httplib::Request& request, httplib::Response& response) {
    const Pace pace = paces.at(request.path);
    {
      std::unique_lock lock(mutex);
      ended.wait_for(lock, pace.think, [&] { return test_ended; });
    }
    response.set_chunked_content_provider(
        "x/y", [&piece, pace](std::size_t offset, httplib::DataSink& sink) {
          if (offset == pace.pieces * pace.piece) {
            sink.done();
            return true;
          }
          // As a slow link does; the exchange under test waits for nothing else.
          if (offset > 0) std::this_thread::sleep_for(pace.pause);
          return sink.write(piece.data(), pace.piece);
        });
  });

  using enum HttpAnswer::Bound;
  const struct {
    const char* path;
    std::chrono::seconds slow_window;
    std::chrono::milliseconds first_byte_timeout;
    std::chrono::milliseconds longest_exchange;
    bool whole;
    HttpAnswer::Bound passed;
  } cases[] = {
      {"/drip", 1s, 1min, 1h, false, PACE},
      {"/steady", 1s, 1min, 1h, true, NONE},
      {"/steady", 1s, 1min, 500ms, false, DEADLINE},
      {"/bursts", 3s, 1min, 1h, false, PACE},
      // The think counts against its own bound, not against the pace.
      {"/think", 1s, 1min, 1h, true, NONE},
      // A think past its bound breaks off long before the answer, and long before the pace would.
      {"/held", 1min, 1s, 1h, false, FIRST_BYTE},
  };
  for (const auto& c : cases) {
    HttpCall call = CallFor(server.url() + c.path);
    call.lowest_rate = 512;
    call.slow_window = c.slow_window;
    call.first_byte_timeout = c.first_byte_timeout;
    call.longest_exchange = c.longest_exchange;
    const HttpAnswer answer = HttpExchange(std::move(call));
    const Pace& pace = paces.at(c.path);
    EXPECT_EQ(answer.error == 0, c.whole) << c.path << " " << c.longest_exchange.count();
    EXPECT_EQ(answer.body.size() == pace.pieces * pace.piece, c.whole) << c.path;
    EXPECT_FALSE(answer.too_large) << c.path;
    EXPECT_EQ(answer.passed, c.passed) << c.path << " " << c.longest_exchange.count();
    // No status line before the answer began.
    EXPECT_EQ(answer.status, pace.think < c.first_byte_timeout ? 200 : 0) << c.path;
  }
  const std::lock_guard lock(mutex);
  test_ended = true;
  ended.notify_all();
}

TEST(HttpExchangeTest, WaitForAnAnswerLastsFromTheRequestToTheFirstByte) {
  using enum HttpAnswer::Bound;
  // The wait begins once the request has gone, after the connection, which has a bound of its
  // own: a TLS handshake that never ends passes that one, though it is longer than the wait's.
  const test::RawHttpServer silent({});
  // The first byte of a status line, and then nothing: the pace counts from that byte on.
  const test::RawHttpServer stammering({.says = "H"});
  // Far more than goes with the head of a request: libcurl sends it on its own.
  const std::string body(1 << 20, 'b');
  const struct {
    std::string url;
    const char* method;
    std::chrono::milliseconds connect_timeout;
    HttpAnswer::Bound passed;
  } cases[] = {
      {silent.url("http"), "GET", 1min, FIRST_BYTE},
      {silent.url("http"), "PUT", 1min, FIRST_BYTE},
      {silent.url("https"), "GET", 4s, CONNECTION},
      {stammering.url("http"), "GET", 1min, PACE},
  };
  for (const auto& c : cases) {
    HttpCall call = CallFor(c.url);
    call.method = c.method;
    call.body = body;
    call.connect_timeout = c.connect_timeout;
    call.first_byte_timeout = 2s;
    call.lowest_rate = 512;
    call.slow_window = 5s;
    const HttpAnswer answer = HttpExchange(std::move(call));
    EXPECT_EQ(answer.error, 28) << c.url << " " << c.method;  // Timed out.
    EXPECT_EQ(answer.passed, c.passed) << c.url << " " << c.method;
    EXPECT_EQ(answer.status, 0) << c.url << " " << c.method;
  }
}

// An interim answer is no answer: the wait for the first byte goes on through it, until the
// answer that follows it begins, and the pace does not count meanwhile.
TEST(HttpExchangeTest, InterimAnswerIsNoAnswer) {
  using enum HttpAnswer::Bound;
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  // Each at once, then the answer after a think three times as long as the pace's window.
  const test::RawHttpServer early_hints(
      {.says = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n",
       .pause = 3s,
       .then = answer});
  const test::RawHttpServer go_on(
      {.says = "HTTP/1.1 100 Continue\r\n\r\n", .pause = 3s, .then = answer});
  const test::RawHttpServer processing(
      {.says = "HTTP/1.1 102 Processing\r\n\r\n", .pause = 3s, .then = answer});
  // And then nothing.
  const test::RawHttpServer hints_alone({.says = "HTTP/1.1 103 Early Hints\r\n\r\n"});
  const struct {
    std::string url;
    std::chrono::milliseconds first_byte_timeout;
    HttpAnswer::Bound passed;
  } cases[] = {
      {early_hints.url("http"), 1min, NONE},
      {go_on.url("http"), 1min, NONE},
      {processing.url("http"), 1min, NONE},
      {hints_alone.url("http"), 2s, FIRST_BYTE},
  };
  for (const auto& c : cases) {
    HttpCall call = CallFor(c.url);
    call.first_byte_timeout = c.first_byte_timeout;
    call.lowest_rate = 512;
    call.slow_window = 1s;
    const HttpAnswer answer = HttpExchange(std::move(call));
    EXPECT_EQ(answer.passed, c.passed) << c.url;
    EXPECT_EQ(answer.status, c.passed == NONE ? 200 : 0) << c.url;
    EXPECT_EQ(answer.body, c.passed == NONE ? "hello" : "") << c.url;
  }
}

// What libcurl makes of the answer at `url` when it removes the codings itself.
HttpAnswer FetchWithLibcurlAlone(const std::string& url) {
  HttpAnswer answer;
  CURL* const curl = curl_easy_init();
  const auto keep = +[](char* data, std::size_t, std::size_t size, void* body) {
    static_cast<std::string*>(body)->append(data, size);
    return size;
  };
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  answer.error = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<int>(status);
  curl_easy_cleanup(curl);
  return answer;
}

// Which line of a head is a status line, and what codings lie on the body, libcurl decides: the
// exchange reads every head as libcurl does, whatever its header lines say.
TEST(HttpExchangeTest, HeadIsReadAsLibcurlReadsIt) {
  const std::string text = "the whole of what the service said";
  const std::string gzip = Gzip(text).value();
  const auto answer = [](const std::string& lines, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + lines + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const auto in_one_chunk = [](const std::string& body) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return size + body + "\r\n0\r\n\r\n";
  };
  const struct {
    const char* what;
    std::string says;
  } cases[] = {
      {"a header like a switch's status line", answer("HTTP/1.1 101 Switching: x\r\n", text)},
      {"a header like an interim answer's status line, after the coding",
       answer("Content-Encoding: gzip\r\nHTTP/1.1 103 Early: x\r\n", gzip)},
      {"a header like a status line, after the coding",
       answer("Content-Encoding: gzip\r\nHTTP/1.1 200 OK: x\r\n", gzip)},
      {"after an interim answer",
       "HTTP/1.1 100 Continue\r\n\r\n" + answer("Content-Encoding: gzip\r\n", gzip)},
      {"after an interim answer with a coding of its own",
       "HTTP/1.1 103 Early Hints\r\nContent-Encoding: gzip\r\n\r\n" + answer("", text)},
      {"in a gzip transfer coding",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + in_one_chunk(gzip)},
  };
  for (const auto& c : cases) {
    const test::RawHttpServer server({.says = c.says, .end = test::RawHttpServer::End::CLOSE});
    const HttpAnswer ours = HttpExchange(CallFor(server.url()));
    const HttpAnswer libcurls = FetchWithLibcurlAlone(server.url());
    EXPECT_EQ(libcurls.error, 0) << c.what;
    EXPECT_EQ(ours.error, libcurls.error) << c.what;
    EXPECT_EQ(ours.status, libcurls.status) << c.what;
    EXPECT_EQ(ours.body, libcurls.body) << c.what;
  }

  // A switch to another protocol, which libcurl reads on as a body: the exchange ends with its
  // head, which is all of it that speaks HTTP.
  const test::RawHttpServer server(
      {.says = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n\x81\x05hello",
       .end = test::RawHttpServer::End::CLOSE});
  const HttpAnswer ours = HttpExchange(CallFor(server.url()));
  const HttpAnswer libcurls = FetchWithLibcurlAlone(server.url());
  EXPECT_EQ(libcurls.status, 101);
  EXPECT_EQ(libcurls.body, "\x81\x05hello");
  EXPECT_EQ(ours.error, 0);
  EXPECT_EQ(ours.status, 101);
  EXPECT_EQ(ours.body, "");
}

TEST(HttpExchangeTest, RedirectsAreFewAndEachMayThink) {
  std::mutex mutex;
  std::condition_variable ended;
  bool test_ended = false;
  // Every answer a redirect to itself; "/think" redirects to "/held", which never answers.
  const test::HttpServer server([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/held") {
      std::unique_lock lock(mutex);
      ended.wait(lock, [&] { return test_ended; });
      return;
    }
    response.set_redirect(request.path == "/think" ? "/held" : request.path, 307);
  });
  const HttpAnswer fast = HttpExchange(CallFor(server.url() + "/fast"));
  EXPECT_EQ(fast.error, 0);
  EXPECT_EQ(fast.status, 307);
  EXPECT_EQ(fast.passed, HttpAnswer::Bound::REDIRECTS);
  EXPECT_EQ(server.requests().size(), 6u);  // The request, and five redirects followed.

  // The target of a redirect waits for its first byte with a bound of its own, and its wait does
  // not count against the pace.
  HttpCall call = CallFor(server.url() + "/think");
  call.first_byte_timeout = 1s;
  call.lowest_rate = 512;
  call.slow_window = 10s;
  const HttpAnswer slow = HttpExchange(std::move(call));
  EXPECT_EQ(slow.error, 28);  // Timed out.
  EXPECT_EQ(slow.passed, HttpAnswer::Bound::FIRST_BYTE);
  EXPECT_EQ(slow.status, 0);
  EXPECT_EQ(server.requests().size(), 8u);  // And "/think" and "/held".

  const std::lock_guard lock(mutex);
  test_ended = true;
  ended.notify_all();
}

}  // namespace
}  // namespace platform
