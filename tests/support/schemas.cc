/*
 * Loads the engine's schemas into a descriptor pool at first use, and makes messages of types
 * named at run time. NewMessage finds the type in the pool and has the factory's prototype make an
 * empty message, which ParseText fills from text.
 */
#include "tests/support/schemas.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <fstream>

namespace test {
namespace {

struct Loaded {
  Loaded() {
    google::protobuf::FileDescriptorSet files;
    std::ifstream stream(TUVO_DESCRIPTOR_SET, std::ios::binary);
    if (!files.ParseFromIstream(&stream)) {
      ADD_FAILURE() << "cannot read " << TUVO_DESCRIPTOR_SET;
      return;
    }
    for (const auto& file : files.file()) {
      // BuildFile needs a file's imports in the pool already, so the set must list them before the
      // files that use them.
      if (pool.BuildFile(file) == nullptr) ADD_FAILURE() << "cannot build " << file.name();
    }
  }
  // Declared before the factory, which points to it and so must be destroyed first.
  google::protobuf::DescriptorPool pool;
  google::protobuf::DynamicMessageFactory factory{&pool};
};

Loaded& Load() {
  // Messages rely on the factory that made their type, so both last until the process exits.
  static Loaded loaded;
  return loaded;
}

}  // namespace

const google::protobuf::DescriptorPool& Schemas() { return Load().pool; }

std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& full_name) {
  Loaded& loaded = Load();
  const google::protobuf::Descriptor* type = loaded.pool.FindMessageTypeByName(full_name);
  if (type == nullptr) {
    ADD_FAILURE() << "no schema holds " << full_name;
    return nullptr;
  }
  return std::unique_ptr<google::protobuf::Message>(loaded.factory.GetPrototype(type)->New());
}

std::unique_ptr<google::protobuf::Message> ParseText(const std::string& full_name,
                                                     std::string_view text) {
  std::unique_ptr<google::protobuf::Message> message = NewMessage(full_name);
  if (message == nullptr) return nullptr;
  google::protobuf::TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  EXPECT_TRUE(parser.ParseFromString(std::string(text), message.get()))
      << full_name << ": " << text;
  // Returned even when the parse has failed, so a caller that goes on may hold an incomplete
  // message.
  return message;
}

}  // namespace test
