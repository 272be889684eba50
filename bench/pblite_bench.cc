// The PbLite codec against protobuf's own JSON codec, on a payload of chat messages.

#include <benchmark/benchmark.h>
#include <google/protobuf/util/json_util.h>

#include <random>
#include <string>

#include "bench/target.h"
#include "proto/syncer.pb.h"

namespace bench {
namespace {

using syncer::Payload;

constexpr int MESSAGE_COUNT_ = 1000;
constexpr std::size_t TEXT_SIZE_ = 120;

const RegisteredTargets TARGETS_ = {
    {"pblite_write", Target::AT_LEAST, 3, {"pblite_write/json"}, {"pblite_write/pblite"}},
    {"pblite_read", Target::AT_LEAST, 12, {"pblite_read/json"}, {"pblite_read/pblite"}},
};

Payload ChatPayload() {
  std::mt19937_64 random(1);
  Payload payload;
  for (int i = 0; i < MESSAGE_COUNT_; ++i) {
    syncer::Message& message = *payload.add_messages();
    message.set_id("abcAD" + std::to_string(100'000 + i));
    message.set_root_id("abcAA000001");
    message.set_thread_id("abcAA000001");
    message.set_author_id("xyzAE00000" + std::to_string(i % 10));
    message.set_sequence(5000 + i);
    message.set_part_checksum(random());
    message.set_modality(random());
    message.set_created_usec(1'700'000'000'000'000 + random() % 1'000'000'000'000);
    std::string& text = *message.mutable_text();
    while (text.size() < TEXT_SIZE_) text += random() % 6 == 0 ? ' ' : 'a' + random() % 26;
  }
  return payload;
}

bool WritePbLite(const Payload& payload, std::string* text) {
  return payload.SerializePartialToPbLiteString(text);
}

bool ReadPbLite(const std::string& text, Payload* payload) {
  return payload->ParsePartialFromPbLiteString(text);
}

bool WriteJson(const Payload& payload, std::string* text) {
  return google::protobuf::util::MessageToJsonString(payload, text).ok();
}

bool ReadJson(const std::string& text, Payload* payload) {
  return google::protobuf::util::JsonStringToMessage(text, payload).ok();
}

template <auto write>
void Write(benchmark::State& state) {
  const Payload payload = ChatPayload();
  for (auto _ : state) {
    std::string text;
    if (!write(payload, &text)) state.SkipWithError("the write failed");
  }
}

template <auto write, auto read>
void Read(benchmark::State& state) {
  std::string text;
  write(ChatPayload(), &text);
  for (auto _ : state) {
    Payload payload;
    if (!read(text, &payload) || payload.messages_size() != MESSAGE_COUNT_) {
      state.SkipWithError("the read failed");
    }
  }
}

BENCHMARK(Write<WritePbLite>)->Name("pblite_write/pblite");
BENCHMARK(Write<WriteJson>)->Name("pblite_write/json");
BENCHMARK(Read<WritePbLite, ReadPbLite>)->Name("pblite_read/pblite");
BENCHMARK(Read<WriteJson, ReadJson>)->Name("pblite_read/json");

}  // namespace
}  // namespace bench
