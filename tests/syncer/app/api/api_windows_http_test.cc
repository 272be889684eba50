#include "syncer/app/api/api_windows_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/gzip.h"
#include "syncer/core/base/log_text.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_http_server.h"

namespace syncer {
namespace {

using test::HttpServer;
using test::RawHttpServer;
using testing::ElementsAre;
using testing::StartsWith;

// Gzip of more than `size` zeros, in a body of about a thousandth of that. Each MiB is flushed
// whole, so that its compressed form repeats and is deflated only once. The stream has no end: a
// reader that keeps to `size` never gets there.
std::string GzipOfZerosPast(std::size_t size) {
  constexpr std::size_t MEBIBYTE = 1 << 20;
  std::string zeros(MEBIBYTE, '\0');
  z_stream stream = {};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 9, Z_DEFAULT_STRATEGY);
  const auto deflate_mebibyte = [&] {
    std::vector<Bytef> out(MEBIBYTE);
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = zeros.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    deflate(&stream, Z_FULL_FLUSH);
    return std::string(out.data(), stream.next_out);
  };
  std::string gzip = deflate_mebibyte();  // With the gzip header.
  const std::string again = deflate_mebibyte();
  deflateEnd(&stream);
  for (std::size_t inflated = MEBIBYTE; inflated <= size; inflated += MEBIBYTE) gzip += again;
  return gzip;
}

// Gzip of `text`, flushed so that all of it can be read, but without the stream's end.
std::string GzipWithoutItsEnd(std::string text) {
  z_stream stream = {};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<Bytef> out(deflateBound(&stream, text.size()) + 64);
  stream.next_in = reinterpret_cast<Bytef*>(text.data());
  stream.avail_in = text.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  deflate(&stream, Z_SYNC_FLUSH);
  deflateEnd(&stream);
  return std::string(out.data(), stream.next_out);
}

class HttpRequestTest : public testing::Test {
 protected:
  bool Execute(const std::string& url, const char* method = "GET", const char* data = "") {
    body_.clear();
    return HttpRequest::Create(method, url, "agent", {"Authorization: Bearer secret"}, data)
        ->Execute(&body_, &status_);
  }

  static void SayHello(const httplib::Request&, httplib::Response& response) {
    response.body = "hello";
  }

  const test::LogCapture log_;
  std::string body_;
  int status_ = -1;
};

TEST_F(HttpRequestTest, OnlyStatus200IsSuccess) {
  const HttpServer server([](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.get_param_value("status"));
    response.body = "said " + request.body;
  });
  const std::string url = server.url() + "/path?status=";

  EXPECT_TRUE(Execute(url + "200"));
  EXPECT_FALSE(Execute(url + "201", "PUT", "abc"));
  EXPECT_EQ(status_, 201);
  EXPECT_EQ(body_, "said abc");
  // The query's values are not logged.
  EXPECT_THAT(log_.Lines(LogLevel::INFO),
              ElementsAre("GET " + url + "...", "PUT " + url + "... (3 bytes)"));
  EXPECT_THAT(log_.Errors(), ElementsAre("PUT " + url + "... failed with HTTP status: 201"));
}

TEST_F(HttpRequestTest, UnusableUrlSendsNothing) {
  const HttpServer server(SayHello);
  // What does not parse is logged as no more than its scheme and host.
  const std::string server_host = server.url().substr(0, server.url().rfind(':'));
  const std::string long_path = server.url() + "/" + std::string(255, 'p');
  const std::pair<std::string, std::string> cases[] = {
      {"file:///etc/passwd", "file://"},
      {"127.0.0.1/x", "127.0.0.1"},
      {server.url() + "/a b", server_host},
      {server.url() + std::string("/\0x", 3), server_host},
      {long_path, long_path},
  };
  for (const auto& [url, logged] : cases) {
    const test::LogCapture log;
    EXPECT_FALSE(Execute(url));
    EXPECT_EQ(status_, 0);
    EXPECT_THAT(log.Errors(),
                ElementsAre(testing::AllOf(StartsWith("InternetCrackUrl failed ("),
                                           testing::EndsWith(") in cracking " + logged))))
        << ShownInTheLog(url);
  }
  EXPECT_THAT(server.requests(), testing::IsEmpty());
  EXPECT_TRUE(Execute(server.url() + "/" + std::string(254, 'p') + "?" + std::string(1000, 'q')));
}

TEST_F(HttpRequestTest, SelfSignedCertificateIsRefused) {
  const HttpServer server(SayHello, HttpServer::Security::SELF_SIGNED);
  EXPECT_FALSE(Execute(server.url()));
  EXPECT_THAT(server.requests(), testing::IsEmpty());
  // 60 is libcurl's code for a certificate that does not verify.
  EXPECT_THAT(log_.Errors(),
              ElementsAre("GET " + server.url() +
                          " failed: 60 (SSL peer certificate or SSH remote key was not OK)"));
}

// An answer that the connection breaks off after its status line fails, says so, and hands back
// none of its body: what came is no word of the service's.
TEST_F(HttpRequestTest, AnswerThatBreaksOffFailsAndSaysWhy) {
  const HttpServer server([](const httplib::Request& request, httplib::Response& response) {
    const auto part = [](std::size_t offset, httplib::DataSink& sink) {
      return offset < 5000 && sink.write(std::string(1000, 'x').data(), 1000);
    };
    if (request.path == "/chunked") return response.set_chunked_content_provider("x/y", part);
    response.set_content_provider(10000, "x/y",
                                  [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    return part(offset, sink);
                                  });
  });
  for (const char* path : {"/sized", "/chunked"}) {
    const test::LogCapture log;
    EXPECT_FALSE(Execute(server.url() + path));
    EXPECT_EQ(status_, 0);
    EXPECT_TRUE(body_.empty()) << body_.size();
    // 18 is libcurl's code for an answer cut short.
    EXPECT_THAT(log.Errors(), ElementsAre("GET " + server.url() + path +
                                          " failed: 18 (Transferred a partial file; HTTP status: "
                                          "200)"));
  }
}

TEST_F(HttpRequestTest, AnswerThatInflatesPastItsBoundFails) {
  constexpr std::size_t BOUND = 256 << 20;
  const std::string bomb = GzipOfZerosPast(BOUND);
  ASSERT_LT(bomb.size(), 1 << 20);
  const HttpServer server([&](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content(bomb, "x/y");
  });
  EXPECT_FALSE(Execute(server.url()));
  EXPECT_EQ(status_, 0);
  EXPECT_LE(body_.size(), BOUND);
  EXPECT_THAT(log_.Errors(),
              ElementsAre("GET " + server.url() + " failed: the answer passed 268435456 bytes"));
}

// However whole its framing, an answer whose gzip stream has not ended is not whole.
TEST_F(HttpRequestTest, GzipAnswerIsWholeOnlyWhereItsStreamEnds) {
  const std::string text = "the whole of what the service said, " + std::string(3000, 'x');
  const std::string gzip = platform::Gzip(text).value();
  std::string wrong_check = gzip;
  wrong_check[wrong_check.size() - 8] ^= 1;  // The trailer: the check, then the size.
  const auto sized = [](const std::string& body, const char* encoding = "gzip") {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: " + std::string(encoding) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const auto chunked = [](const std::string& body,
                          const char* codings =
                              "Content-Encoding: gzip\r\nTransfer-Encoding: chunked") {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return "HTTP/1.1 200 OK\r\n" + std::string(codings) + "\r\n\r\n" + (size + ("\r\n" + body)) +
           "\r\n0\r\n\r\n";
  };
  const char* const in_transfer = "Transfer-Encoding: gzip, chunked";
  const std::string unended =
      "failed: 18 (the answer's gzip stream stopped short of its end; HTTP status: 200)";
  const std::string bad =
      "failed: 61 (Unrecognized or bad HTTP Content or Transfer-Encoding; HTTP "
      "status: 200)";
  const struct {
    const char* what;
    std::string answer;
    std::string error;  // Empty for a whole answer.
  } cases[] = {
      {"sized", sized(gzip), ""},
      {"chunked", chunked(gzip), ""},
      {"sized, after a flush", sized(GzipWithoutItsEnd(text)), unended},
      {"chunked, after a flush", chunked(GzipWithoutItsEnd(text)), unended},
      {"chunked, in a transfer coding", chunked(gzip, in_transfer), ""},
      {"chunked, in a transfer coding, after a flush",
       chunked(GzipWithoutItsEnd(text), in_transfer), unended},
      {"chunked, in gzip both as content and as transfer coding",
       chunked(gzip, "Content-Encoding: gzip\r\nTransfer-Encoding: gzip, chunked"), bad},
      {"sized, before the trailer", sized(gzip.substr(0, gzip.size() - 8)), unended},
      {"sized, in the trailer", sized(gzip.substr(0, gzip.size() - 1)), unended},
      {"sized, whose check fails", sized(wrong_check), bad},
      {"sized, with more after its end", sized(gzip + "x"), bad},
      {"sized, in an encoding not asked for", sized(gzip, "br"), bad},
  };
  for (const auto& c : cases) {
    const RawHttpServer server({.says = c.answer});
    const test::LogCapture log;
    EXPECT_EQ(Execute(server.url()), c.error.empty()) << c.what;
    EXPECT_EQ(status_, c.error.empty() ? 200 : 0) << c.what;
    EXPECT_TRUE(body_ == (c.error.empty() ? text : "")) << c.what;
    if (c.error.empty()) {
      EXPECT_THAT(log.Errors(), testing::IsEmpty()) << c.what;
    } else {
      EXPECT_THAT(log.Errors(), ElementsAre("GET " + server.url() + " " + c.error)) << c.what;
    }
  }
}

// An answer that switches protocols is no answer to any call here: the exchange ends with its
// head, whatever follows it, and says what it was.
TEST_F(HttpRequestTest, SwitchToAnotherProtocolFailsWithItsStatus) {
  using End = RawHttpServer::End;
  const std::string head =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  const struct {
    std::string says;
    End end;
  } cases[] = {
      {head + "\x81\x05hello", End::CLOSE},  // A frame of the other protocol.
      {head, End::CLOSE},
      {head, End::HOLD},
  };
  for (const auto& c : cases) {
    const RawHttpServer server({.says = c.says, .end = c.end});
    const test::LogCapture log;
    EXPECT_FALSE(Execute(server.url()));
    EXPECT_EQ(status_, 101);
    EXPECT_EQ(body_, "");
    EXPECT_THAT(log.Errors(), ElementsAre("GET " + server.url() +
                                          " failed with HTTP status: 101 (it switches to another "
                                          "protocol)"))
        << c.says.size() << " " << static_cast<int>(c.end);
  }
}

TEST_F(HttpRequestTest, RedirectsAreBoundedAndLeaveTokenAndCookiesBehind) {
  const HttpServer other(SayHello);
  const HttpServer server([&](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Set-Cookie", "a=b");
    if (request.path == "/loop") return response.set_redirect("/loop");
    response.set_redirect(request.path == "/first" ? "/second" : other.url(), 307);
  });

  EXPECT_TRUE(Execute(server.url() + "/first", "PUT", "data"));
  EXPECT_EQ(body_, "hello");
  EXPECT_TRUE(server.requests().at(1).has_header("Authorization"));
  EXPECT_FALSE(server.requests().at(1).has_header("Cookie"));
  EXPECT_FALSE(other.requests().at(0).has_header("Authorization"));
  EXPECT_EQ(other.requests().at(0).body, "data");

  EXPECT_FALSE(Execute(server.url() + "/loop"));
  EXPECT_EQ(status_, 302);
  // The URL asked for, not the redirect's.
  EXPECT_THAT(log_.Errors(), ElementsAre("GET " + server.url() +
                                         "/loop failed with HTTP status: 302 (redirected more "
                                         "than 5 times)"));
}

TEST_F(HttpRequestTest, CancellationIsNotOverwrittenByTheAnswer) {
  const HttpServer server(SayHello);
  const auto request = HttpRequest::Create("GET", server.url(), "agent", {}, "");
  // Whether the caller wakes before or after the worker has its answer must not matter. A second
  // look, once the worker has let go, stands for a caller that wakes late.
  request->Cancel();
  for (int look = 0; look < 2; ++look) {
    EXPECT_FALSE(request->Execute(&body_, &status_));
    EXPECT_EQ(status_, 0);
    ASSERT_EQ(body_, "");
    while (request.use_count() > 1) std::this_thread::yield();
  }
}

TEST_F(HttpRequestTest, CancelBreaksTheExchangeOffAndLetsGoOfIt) {
  // An answer that would take half a minute, a piece every tenth of a second, as a slow link sends
  // it; the first piece comes at once.
  constexpr std::size_t PIECES = 300;
  const std::string piece(1024, 'x');
  std::atomic<std::size_t> sent = 0;
  const HttpServer server([&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("x/y", [&](std::size_t, httplib::DataSink& sink) {
      if (sent == PIECES) {
        sink.done();
        return true;
      }
      if (sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!sink.write(piece.data(), piece.size())) return false;
      ++sent;
      sent.notify_all();
      return true;
    });
  });

  const auto request = HttpRequest::Create("GET", server.url(), "agent", {}, "");
  std::thread caller([&] { EXPECT_FALSE(request->Execute(&body_, &status_)); });
  sent.wait(0);
  request->Cancel();
  caller.join();
  EXPECT_EQ(body_, "");
  // The exchange's thread lets go of the request once it has broken off.
  while (request.use_count() > 1) std::this_thread::yield();
  EXPECT_LT(sent, PIECES);
}

}  // namespace
}  // namespace syncer
