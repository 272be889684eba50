#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct z_stream_s;

namespace platform {

// `data` as one gzip member, at the default level. Absent if memory runs out.
std::optional<std::string> Gzip(std::string_view data);

// Inflates one gzip stream that arrives in pieces: a body that a server says is in gzip. The
// stream may also be in zlib's own framing, which some servers send under that name. Not
// thread-safe.
class Gunzip {
 public:
  Gunzip();
  ~Gunzip();
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  // Inflates the next piece of the stream, and hands what it yields to `sink` a piece at a time
  // while `sink` returns true. False if `sink` returned false; if the stream is damaged, or goes
  // on past its end; or if memory runs out.
  bool Inflate(std::string_view data, const std::function<bool(std::string_view)>& sink);
  // Whether the stream has come to its end, its trailer checked.
  bool ended() const { return ended_; }

 private:
  const std::unique_ptr<z_stream_s> stream_;
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace platform
