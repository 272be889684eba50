// The text of the JavaScript calls that carry the engine's messages to the editor, and the form of
// parcels on that channel. Messages go out as compact PbLite (a JSON array whose element k holds
// field number k; booleans as 1 and 0), which is already a valid JavaScript expression: the writer
// escapes strings for JSON, and the line terminators U+2028 and U+2029 too. It is valid UTF-8 as
// well: the writer puts U+FFFD in place of a sequence that encodes no character.
//
// Stateless; every function is safe on any thread.

#pragma once

#include <google/protobuf/io/zero_copy_stream_impl.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace proto::bridge {
class FromJsResponse;
class ToJs;
}  // namespace proto::bridge

namespace syncer {

class Parcel;

class Editor {
 public:
  // "platform.native.bridge.handleMessage(TEXT)". False, with `javascript` untouched, when the
  // message cannot be written (a string that is not UTF-8).
  static bool GetJavaScript(const proto::bridge::ToJs& message, std::string* javascript);
  // "platform.native.bridge.invokeResponseCallback(ID,TEXT)", and false as above.
  static bool GetJavaScript(std::int32_t request_id, const proto::bridge::FromJsResponse& response,
                            std::string* javascript);

  // Streams the message's compact PbLite text in blocks of PBLITE_BLOCK_SIZE_ bytes; all of it is
  // in `output` on return. On failure `output` holds the text written before it.
  template <typename M>
  static bool OutputPbLite(const M& message, std::ostream* output) {
    google::protobuf::io::OstreamOutputStream stream(output, PBLITE_BLOCK_SIZE_);
    return message.SerializePartialToZeroCopyJsonStream(/*compact=*/true, &stream);
  }

  // Turns the wire-form body of a manifest or a record description into its PbLite text; other
  // parcels are left as they are. A body that does not parse, or whose text cannot be written, is
  // logged, and the parcel goes on without one.
  static void ConvertParcelForJs(Parcel* parcel);

  static constexpr int PBLITE_BLOCK_SIZE_ = 8192;
};

}  // namespace syncer
