// Every schema of the engine, with descriptors, for tests that speak of messages in text: the
// lite schemas embed none, so their messages have neither text form nor reflection of their own.

#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <string_view>

namespace test {

// Built once, from the descriptor set that the build writes. Thread-safe.
const google::protobuf::DescriptorPool& Schemas();

// A new, empty message of the type named in full ("proto.api.SyncerResponse"); null, with a
// test failure, for a name that no schema holds.
std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& full_name);

// A message of the type, read from `text` in protobuf's text format; required fields may be
// missing. Fails the test when the text does not parse.
std::unique_ptr<google::protobuf::Message> ParseText(const std::string& full_name,
                                                     std::string_view text);

}  // namespace test
