#include "platform/gzip.h"

#define ZLIB_CONST
#include <zlib.h>

#include <array>

namespace platform {
namespace {

constexpr int GZIP_WINDOW_BITS_ = MAX_WBITS + 16;  // The 16 selects the gzip framing.
// The 32 takes the gzip framing or zlib's own, whichever the stream begins with.
constexpr int GZIP_OR_ZLIB_WINDOW_BITS_ = MAX_WBITS + 32;
constexpr int DEFAULT_MEMORY_LEVEL_ = 8;
constexpr std::size_t CHUNK_SIZE_ = 4096;
constexpr std::size_t INFLATED_PIECE_SIZE_ = 16 * 1024;

}  // namespace

std::optional<std::string> Gzip(std::string_view data) {
  z_stream stream = {};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS_,
                   DEFAULT_MEMORY_LEVEL_, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }

  std::string compressed;
  std::array<char, CHUNK_SIZE_> output;
  int result = Z_OK;
  while (result == Z_OK) {
    const std::string_view input = data.substr(0, CHUNK_SIZE_);
    stream.next_in = reinterpret_cast<const Bytef*>(input.data());
    stream.avail_in = input.size();
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = output.size();
    result = deflate(&stream, input.size() == data.size() ? Z_FINISH : Z_NO_FLUSH);
    data.remove_prefix(input.size() - stream.avail_in);
    compressed.append(output.data(), output.size() - stream.avail_out);
  }
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  return compressed;
}

Gunzip::Gunzip() : stream_(std::make_unique<z_stream>()) {
  ready_ = inflateInit2(stream_.get(), GZIP_OR_ZLIB_WINDOW_BITS_) == Z_OK;
}

Gunzip::~Gunzip() {
  if (ready_) inflateEnd(stream_.get());
}

bool Gunzip::Inflate(std::string_view data, const std::function<bool(std::string_view)>& sink) {
  if (!ready_) return false;
  if (ended_) return data.empty();
  std::array<char, INFLATED_PIECE_SIZE_> output;
  stream_->next_in = reinterpret_cast<const Bytef*>(data.data());
  stream_->avail_in = data.size();
  // zlib stops where the input runs out or the output is full: only in the second case has it
  // more to give.
  do {
    stream_->next_out = reinterpret_cast<Bytef*>(output.data());
    stream_->avail_out = output.size();
    const int result = inflate(stream_.get(), Z_NO_FLUSH);
    // Z_BUF_ERROR says only that no progress was possible: the rest of the stream is to come.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
    const std::size_t inflated = output.size() - stream_->avail_out;
    if (inflated > 0 && !sink(std::string_view(output.data(), inflated))) return false;
    if (result == Z_STREAM_END) {
      ended_ = true;
      return stream_->avail_in == 0;
    }
  } while (stream_->avail_out == 0);
  return true;
}

}  // namespace platform
