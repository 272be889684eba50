#include "platform/http.h"

#include <curl/curl.h>
#include <pthread.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/gzip.h"
#include "platform/slow_transfer.h"

namespace platform {
namespace {

constexpr std::size_t MAX_IDLE_HANDLES_ = 8;
// An exchange breaks off at its next call back from libcurl, which comes at least once a second. A
// name lookup may hold it longer, and the exit does not wait for that. A TLS start holds it as long
// as loading the certificates of the trusted authorities takes, and the exit waits for that first.
constexpr std::chrono::seconds LONGEST_WAIT_AT_EXIT_{3};

using Clock = std::chrono::steady_clock;
using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Set once by the exit, and never destroyed, so that it can be read at any moment of it.
constinit std::atomic<bool> sExiting = false;

// A handle keeps its connections open, so reusing handles reuses connections without ever sharing
// one between threads.
//
// Every exchange holds a handle while it is in libcurl, and the pool knows how many are out. The
// process's exit waits until they are back: libcurl's TLS library frees its state at exit, and
// would otherwise do it under the exchanges still running. Any library of the process may have
// started it first, so its own clean-up cannot be turned off from here.
//
// A TLS start loads the trusted certificates, which calls nothing back, and on a busy machine can
// take longer than the exit waits for an exchange. So the pool also knows how many TLS starts are
// in flight: none begins once the exit has, and the exit waits for those that have begun.
class HandlePool {
 public:
  // Never destroyed: an abandoned exchange may still be running when the process exits.
  static HandlePool& instance() {
    static HandlePool* const sInstance = new HandlePool;
    return *sInstance;
  }

  // Null if memory runs out, or once the process has begun to exit.
  Handle Take() {
    const std::lock_guard lock(mutex_);
    if (sExiting) return Handle(nullptr, &curl_easy_cleanup);
    Handle handle(nullptr, &curl_easy_cleanup);
    if (idle_.empty()) {
      handle.reset(curl_easy_init());
    } else {
      handle = std::move(idle_.back());
      idle_.pop_back();
    }
    if (handle) ++lent_;
    return handle;
  }

  // Whether an exchange may start TLS on a connection now: not once the process has begun to
  // exit. Each true is followed by one EndTlsStart, once the exchange calls back again.
  bool BeginTlsStart() {
    const std::lock_guard lock(mutex_);
    if (sExiting) return false;
    ++starting_;
    return true;
  }

  void EndTlsStart() {
    const std::lock_guard lock(mutex_);
    --starting_;
    returned_.notify_all();
  }

  // Takes back every handle that Take gave.
  void Return(Handle handle) {
    curl_easy_reset(handle.get());
    std::unique_lock lock(mutex_);
    if (idle_.size() < MAX_IDLE_HANDLES_ && !sExiting) {
      idle_.push_back(std::move(handle));
    } else {
      // Not under the lock: closing its connections takes a while.
      lock.unlock();
      handle.reset();
      lock.lock();
    }
    --lent_;
    returned_.notify_all();
  }

 private:
  HandlePool() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // After libcurl has started its TLS library, which therefore cleans up after this has run.
    std::atexit([] { instance().Close(); });
    pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                   [] { instance().ForgetParentsExchanges(); });
  }

  // Refuses new exchanges and TLS starts, waits until the TLS starts in flight have ended, however
  // long that takes, and then a while at most until the exchanges in flight have broken off.
  void Close() {
    std::unique_lock lock(mutex_);
    sExiting = true;
    returned_.wait(lock, [this] { return starting_ == 0; });
    returned_.wait_for(lock, LONGEST_WAIT_AT_EXIT_, [this] { return lent_ == 0; });
  }

  // In the child of a fork, which has none of the threads whose exchanges the parent counted: its
  // exit would wait for them in vain.
  void ForgetParentsExchanges() {
    lent_ = 0;
    starting_ = 0;
    mutex_.unlock();
  }

  std::mutex mutex_;  // Guards the members below.
  std::condition_variable returned_;
  std::vector<Handle> idle_;
  std::size_t lent_ = 0;
  std::size_t starting_ = 0;
};

// Null if memory runs out.
HeaderList MakeHeaderList(std::vector<std::string> lines) {
  // A line without a value keeps libcurl from sending its own.
  lines.insert(lines.end(), {"Accept:", "Content-Type:", "Expect:"});
  HeaderList list(nullptr, &curl_slist_free_all);
  for (const std::string& line : lines) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (!head) return HeaderList(nullptr, &curl_slist_free_all);
    if (!list) list.reset(head);
  }
  return list;
}

// What the requests of one exchange share.
struct Exchange {
  ExchangeWatch watch;
  // By the requests before the one in flight, up and down.
  std::uint64_t moved = 0;
};

// What the callbacks of one request share.
struct Transfer {
  CURL* curl;
  const HttpCall& call;
  HttpAnswer& answer;
  Exchange& exchange;
  // Once the connection is open: the request itself goes from then on.
  bool connected = false;
  // In libcurl's time since the request began: when the request was first seen sent whole.
  std::optional<curl_off_t> sent_after = std::nullopt;
  // Until the first line of a head has arrived, and again after an interim answer's head: the one
  // line that is a head's status line, as libcurl reads it.
  bool at_status_line = true;
  // Once a line of the answer's own head has arrived.
  bool head_seen = false;
  // Once an interim answer has begun, and while its head arrives.
  bool interim_seen = false;
  bool in_interim = false;
  // While the head of an answer that switches protocols arrives; and once it has, whole.
  bool in_switch = false;
  bool switched = false;
  // Once the answer's own head has ended: what comes to SeeHeader after it is a trailer.
  bool head_ended = false;
  // The codings that the answer's head lays on its body, joined.
  std::string encoding = "";
  // Once the body has begun in gzip.
  std::optional<Gunzip> gunzip = std::nullopt;
  // Once the body turns out to be in another encoding, or its gzip stream is damaged.
  bool bad_encoding = false;
  // By this request, up and down.
  std::uint64_t moved = 0;
  ExchangeWatch::Verdict verdict = ExchangeWatch::Verdict::GOES_ON;
  // From a TLS start that the pool has let begin until the next call back.
  bool tls_starting = false;
};

// A GET sends no body.
std::string_view BodyToSend(const HttpCall& call) {
  return call.method == "GET" ? std::string_view() : call.body;
}

// Whether the exchange must break off whatever it moves: it is cancelled, or the process exits.
bool Abandoned(const HttpCall& call) {
  return sExiting || (call.cancelled && call.cancelled->load());
}

// Whether a name of a head is `known`, whose case does not count.
bool IsName(std::string_view name, std::string_view known) {
  return name.size() == known.size() && strncasecmp(name.data(), known.data(), name.size()) == 0;
}

// Calls `see` with each name of a list of codings, without the blanks around it; an empty one too.
template <typename See>
void ForEachName(std::string_view list, See see) {
  while (!list.empty()) {
    const std::size_t comma = std::min(list.find(','), list.size());
    std::string_view name = list.substr(0, comma);
    list.remove_prefix(std::min(comma + 1, list.size()));
    name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
    see(name.substr(0, name.find_last_not_of(" \t") + 1));
  }
}

// How a body is encoded, by the list of codings of its head: none, or "identity", is none.
enum class Coding { NONE, GZIP, OTHER };
Coding CodingOf(std::string_view list) {
  Coding coding = Coding::NONE;
  ForEachName(list, [&](std::string_view name) {
    if (coding == Coding::OTHER || name.empty() || IsName(name, "identity")) return;
    const bool gzip = IsName(name, "gzip") || IsName(name, "x-gzip");
    coding = coding == Coding::NONE && gzip ? Coding::GZIP : Coding::OTHER;
  });
  return coding;
}

// Keeps a piece of the body, as long as it stays within its bound.
bool Keep(Transfer* transfer, std::string_view piece) {
  std::string& body = transfer->answer.body;
  if (piece.size() > transfer->call.max_body_bytes - body.size()) {
    transfer->answer.too_large = true;
    return false;
  }
  body.append(piece);
  return true;
}

// Sees the body as it arrives, and removes its content encoding: libcurl's own decoding does not
// tell a gzip stream that stops short from one that ends. A short count breaks the transfer off.
std::size_t AppendToBody(char* data, std::size_t, std::size_t size, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  if (Abandoned(transfer.call)) return 0;
  const std::string_view piece(data, size);
  if (!transfer.gunzip) {
    const Coding coding = CodingOf(transfer.encoding);
    if (coding == Coding::NONE) return Keep(&transfer, piece) ? size : 0;
    if (coding == Coding::OTHER) {
      transfer.bad_encoding = true;
      return 0;
    }
    transfer.gunzip.emplace();
  }
  if (transfer.gunzip->Inflate(piece, [&](std::string_view out) { return Keep(&transfer, out); })) {
    return size;
  }
  transfer.bad_encoding = !transfer.answer.too_large;
  return 0;
}

constexpr int SWITCHING_PROTOCOLS_ = 101;

// An interim answer's status (100 Continue, 103 Early Hints, ...), which another answer follows.
// After 101 Switching Protocols the connection speaks another protocol: that answer is final.
bool IsInterim(int status) {
  return status >= 100 && status < 200 && status != SWITCHING_PROTOCOLS_;
}

// The value of a header line of the name that `start` gives ("name:"), if `line` is one.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view start) {
  if (!IsName(line.substr(0, start.size()), start)) return std::nullopt;
  line.remove_prefix(start.size());
  return line.substr(0, line.find_first_of("\r\n"));
}

// The codings that a line of a head lays on the body, if it is a Content-Encoding or a
// Transfer-Encoding line. libcurl removes the chunked framing itself, and leaves any other transfer
// coding in the body as it does a content encoding: the two are taken alike.
std::optional<std::string> CodingsOf(std::string_view line) {
  if (const std::optional<std::string_view> content = ValueOf(line, "content-encoding:")) {
    return std::string(*content);
  }
  const std::optional<std::string_view> transfer = ValueOf(line, "transfer-encoding:");
  if (!transfer) return std::nullopt;
  std::string codings;
  ForEachName(*transfer, [&](std::string_view name) {
    if (IsName(name, "chunked")) return;
    if (!codings.empty()) codings += ',';
    codings += name;
  });
  return codings;
}

// The status of a head's status line: "HTTP/1.1 200 OK", or "HTTP/2 103 " as libcurl gives it.
int StatusOf(std::string_view line) {
  const std::size_t space = line.find(' ');
  int status = 0;
  if (!line.starts_with("HTTP/") || space == std::string_view::npos) return 0;
  std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
  return status;
}

// Sees each line of every head, interim answers' included, and the trailers after the body. Those
// of a proxy's answer to the tunnel that it opens do not come here. As libcurl reads them, only the
// first line of a head is its status line: any other is a header, whatever its text.
std::size_t SeeHeader(char* data, std::size_t, std::size_t size, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  const std::string_view line(data, size);
  // A trailer tells nothing of the answer's status, nor of how its body was coded.
  if (transfer.head_ended) return size;
  if (transfer.at_status_line) {
    transfer.at_status_line = false;
    const int status = StatusOf(line);
    transfer.in_interim = IsInterim(status);
    transfer.in_switch = status == SWITCHING_PROTOCOLS_;
    transfer.encoding.clear();
  }
  transfer.interim_seen = transfer.interim_seen || transfer.in_interim;
  transfer.head_seen = transfer.head_seen || !transfer.in_interim;
  if (const std::optional<std::string> codings = CodingsOf(line)) {
    if (!transfer.encoding.empty()) transfer.encoding += ',';
    transfer.encoding += *codings;
  }
  if (line != "\r\n" && line != "\n") return size;
  // A blank line ends the head: an interim answer's, after which another head begins, or the
  // answer's own.
  transfer.at_status_line = transfer.in_interim;
  transfer.head_ended = !transfer.in_interim;
  // What follows the head of a switch is no HTTP, and no call here asks for it.
  if (transfer.in_switch) {
    transfer.switched = true;
    return 0;
  }
  return size;
}

// Whether the first byte of the answer has arrived. libcurl notes when the first byte moved, either
// way, once: for a request without a body, the answer's; for one with a body, maybe the body's, so
// that only a note made after the body had gone is the answer's. The head comes only line by line,
// the first once the whole status line has arrived, and tells of an answer that begins earlier.
// It also tells of an interim answer, whose first byte libcurl's note may be: after one, only the
// head of the answer that follows tells.
bool Answered(Transfer* transfer, bool request_sent) {
  curl_off_t now_after = 0;
  curl_off_t first_byte_after = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_TOTAL_TIME_T, &now_after);
  curl_easy_getinfo(transfer->curl, CURLINFO_STARTTRANSFER_TIME_T, &first_byte_after);
  if (request_sent && !transfer->sent_after) {
    transfer->sent_after = BodyToSend(transfer->call).empty() ? 0 : now_after;
  }
  if (transfer->interim_seen) return transfer->head_seen;
  return transfer->head_seen || (transfer->sent_after && first_byte_after > *transfer->sent_after);
}

// Called once the connection is open, a proxy's tunnel and TLS included, just before the request
// goes. 0 lets it go.
int SeeConnected(void* context, char*, char*, int, int) {
  static_cast<Transfer*>(context)->connected = true;
  return 0;
}

// Called as libcurl starts TLS on a new connection, before it loads the trusted certificates.
CURLcode StartTls(CURL*, void*, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  if (transfer.tls_starting) return CURLE_OK;
  if (!HandlePool::instance().BeginTlsStart()) return CURLE_ABORTED_BY_CALLBACK;
  transfer.tls_starting = true;
  return CURLE_OK;
}

// Once the transfer calls back after a TLS start, or its request ends.
void EndTlsStart(Transfer* transfer) {
  if (!std::exchange(transfer->tls_starting, false)) return;
  HandlePool::instance().EndTlsStart();
}

// Sees how much of the request's body has been sent, and how much of the answer's body has
// arrived before its content encoding is removed; called at least once a second, also while
// nothing moves. Not 0 breaks the transfer off.
int WatchProgress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  EndTlsStart(&transfer);
  if (Abandoned(transfer.call)) return 1;
  if (static_cast<std::uint64_t>(received) > transfer.call.max_received_bytes) {
    transfer.answer.too_large = true;
    return 1;
  }
  transfer.moved = static_cast<std::uint64_t>(received) + static_cast<std::uint64_t>(sent);
  // The request has gone once its connection is open and its body sent: libcurl counts the bytes
  // of the body alone, and knows how many there are only once it has begun to send them.
  const bool request_sent =
      transfer.connected && static_cast<std::uint64_t>(sent) >= BodyToSend(transfer.call).size();
  transfer.verdict =
      transfer.exchange.watch.Check(Clock::now(), transfer.exchange.moved + transfer.moved,
                                    request_sent, Answered(&transfer, request_sent));
  return transfer.verdict == ExchangeWatch::Verdict::GOES_ON ? 0 : 1;
}

// Never 0, which libcurl takes for no bound.
long MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, left.count()));
}

CURLcode Configure(CURL* curl, const HttpCall& call, Clock::time_point deadline,
                   curl_slist* headers, Transfer* transfer) {
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, call.url.text.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(call.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, MillisecondsUntil(deadline));
  set(CURLOPT_USERAGENT, call.user_agent.c_str());
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_ACCEPT_ENCODING, "gzip");
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_WRITEFUNCTION, &AppendToBody);
  set(CURLOPT_WRITEDATA, transfer);
  set(CURLOPT_HEADERFUNCTION, &SeeHeader);
  set(CURLOPT_HEADERDATA, transfer);
  set(CURLOPT_PREREQFUNCTION, &SeeConnected);
  set(CURLOPT_PREREQDATA, transfer);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &WatchProgress);
  set(CURLOPT_XFERINFODATA, transfer);
  set(CURLOPT_SSL_CTX_FUNCTION, &StartTls);
  set(CURLOPT_SSL_CTX_DATA, transfer);
  if (call.method != "GET") {
    set(CURLOPT_CUSTOMREQUEST, call.method.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
    set(CURLOPT_POSTFIELDS, call.body.empty() ? "" : call.body.data());
  }
  return code;
}

// One request of `exchange` and its answer, which breaks off at `deadline`. `location` receives the
// absolute URL of a redirect.
HttpAnswer Perform(const HttpCall& call, Clock::time_point deadline, Exchange* exchange,
                   std::string* location) {
  HttpAnswer answer;
  HandlePool& pool = HandlePool::instance();
  if (Abandoned(call)) {
    answer.error = CURLE_ABORTED_BY_CALLBACK;
    return answer;
  }
  Handle handle = pool.Take();
  if (!handle) {
    answer.error = sExiting ? CURLE_ABORTED_BY_CALLBACK : CURLE_OUT_OF_MEMORY;
    return answer;
  }
  const HeaderList headers = MakeHeaderList(call.headers);
  Transfer transfer = {.curl = handle.get(), .call = call, .answer = answer, .exchange = *exchange};
  answer.error = headers ? Configure(handle.get(), call, deadline, headers.get(), &transfer)
                         : CURLE_OUT_OF_MEMORY;
  if (answer.error == CURLE_OK) {
    const bool deadline_comes_first = deadline <= Clock::now() + call.connect_timeout;
    answer.error = curl_easy_perform(handle.get());
    exchange->moved += transfer.moved;
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // Rather than the code of whichever callback refused to go on.
    if (transfer.switched) {
      // The one stop of the engine's own that leaves an answer whole, and only where libcurl took
      // its head for a switch too: any other answer that ended early failed.
      answer.error = status == SWITCHING_PROTOCOLS_ ? CURLE_OK : CURLE_WEIRD_SERVER_REPLY;
    } else if (transfer.bad_encoding) {
      answer.error = CURLE_BAD_CONTENT_ENCODING;
    } else if (answer.error == CURLE_OK && transfer.gunzip && !transfer.gunzip->ended()) {
      answer.error = CURLE_PARTIAL_FILE;
      answer.gzip_unended = true;
    } else if (transfer.verdict == ExchangeWatch::Verdict::NO_ANSWER) {
      answer.error = CURLE_OPERATION_TIMEDOUT;
      answer.passed = HttpAnswer::Bound::FIRST_BYTE;
    } else if (transfer.verdict == ExchangeWatch::Verdict::TOO_SLOW) {
      answer.error = CURLE_OPERATION_TIMEDOUT;
      answer.passed = HttpAnswer::Bound::PACE;
    } else if (answer.error == CURLE_OPERATION_TIMEDOUT) {
      // libcurl's own bounds: the deadline, and the connection's, which ends once it is open.
      answer.passed = transfer.connected || deadline_comes_first ? HttpAnswer::Bound::DEADLINE
                                                                 : HttpAnswer::Bound::CONNECTION;
    }
    if (answer.error && Abandoned(call)) {
      answer.error = CURLE_ABORTED_BY_CALLBACK;
      answer.passed = HttpAnswer::Bound::NONE;
    }
    answer.status = IsInterim(static_cast<int>(status)) ? 0 : static_cast<int>(status);
    const char* redirect_url = nullptr;
    curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &redirect_url);
    if (redirect_url) *location = redirect_url;
  }
  EndTlsStart(&transfer);
  pool.Return(std::move(handle));
  return answer;
}

// Moving from http to https on the standard ports stays with the same server.
bool IsSameServer(const Url& from, const Url& to) {
  return from.host == to.host &&
         (from.port == to.port || (from.port == "80" && to.secure && to.port == "443"));
}

void DropHeader(std::string_view start, HttpCall* call) {
  std::erase_if(call->headers, [&](const std::string& line) { return line.starts_with(start); });
}

}  // namespace

bool ApplyRedirect(int status, const std::string& location, HttpCall* call) {
  constexpr int SEE_OTHER_ = 303;
  if (status != 301 && status != 302 && status != SEE_OTHER_ && status != 307 && status != 308) {
    return false;
  }
  std::optional<Url> target = Url::Parse(location);
  if (!target || (call->url.secure && !target->secure)) return false;

  if (!IsSameServer(call->url, *target)) DropHeader("Authorization:", call);
  if (status == SEE_OTHER_) {
    call->method = "GET";
    call->body = {};
    DropHeader("Content-Encoding:", call);
  }
  call->url = std::move(*target);
  return true;
}

const char* DescribeError(int error) { return curl_easy_strerror(static_cast<CURLcode>(error)); }

// libcurl could follow redirects itself, but would let http, https, http through.
HttpAnswer HttpExchange(HttpCall call) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + call.longest_exchange;
  Exchange exchange = {
      .watch = ExchangeWatch(call.lowest_rate, call.slow_window, call.first_byte_timeout, start)};
  for (int redirects = 0;; ++redirects) {
    if (redirects > 0) exchange.watch.Redirected(Clock::now());
    std::string location;
    HttpAnswer answer = Perform(call, deadline, &exchange, &location);
    if (answer.error) return answer;
    if (redirects == MAX_REDIRECTS_) {
      HttpCall next = call;
      if (ApplyRedirect(answer.status, location, &next))
        answer.passed = HttpAnswer::Bound::REDIRECTS;
      return answer;
    }
    if (!ApplyRedirect(answer.status, location, &call)) return answer;
  }
}

}  // namespace platform
