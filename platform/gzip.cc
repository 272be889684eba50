#include "platform/gzip.h"

#define ZLIB_CONST
#include <zlib.h>

#include <array>

namespace platform {
namespace {

constexpr int GZIP_WINDOW_BITS_ = MAX_WBITS + 16;  // The 16 selects the gzip framing.
constexpr int DEFAULT_MEMORY_LEVEL_ = 8;
constexpr std::size_t CHUNK_SIZE_ = 4096;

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

}  // namespace platform
