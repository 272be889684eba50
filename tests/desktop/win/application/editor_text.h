// Reading what the bridge hands the host for the editor: the base64 of a JavaScript call.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "proto/bridge.pb.h"

namespace test {

std::string Base64Decode(std::string_view text);

// The ToJs of "platform.native.bridge.handleMessage(...)"; fails the test for any other text.
proto::bridge::ToJs ToJsOf(const std::string& base64);

// The request id and the response of "platform.native.bridge.invokeResponseCallback(ID,...)".
struct Reply {
  std::int32_t request_id = -1;
  proto::bridge::FromJsResponse response;
  std::string pblite;
};
Reply ReplyOf(const std::string& base64);

}  // namespace test
