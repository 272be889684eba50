#pragma once

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

namespace test {

// The message that `text` describes in protobuf's text format. Required fields may be missing.
template <typename Message>
Message Parse(const std::string& text) {
  google::protobuf::TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  Message message;
  EXPECT_TRUE(parser.ParseFromString(text, &message)) << text;
  return message;
}

}  // namespace test
