#include "syncer/app/handlers/stored_objects.h"

#include <google/protobuf/io/zero_copy_stream_impl.h>

namespace syncer {

bool WritePayloadJson(const Payload& payload, std::ostream& out) {
  // Flushed into `out` as the buffer goes.
  google::protobuf::io::OstreamOutputStream stream(&out, /*buffer_size=*/8192);
  return payload.SerializePartialToZeroCopyJsonStream(/*compact=*/true, &stream);
}

}  // namespace syncer
