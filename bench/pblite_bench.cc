// The PbLite codec against protobuf's own JSON codec, on two payloads of chat messages: one as the
// service sends them, whose arrays are mostly the nulls of unset fields and whose texts are plain
// letters; and one of low field numbers only, with texts that are not ASCII or need escaping.
// Before timing, each codec must give back the very payload that it wrote.

#include <benchmark/benchmark.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include <iterator>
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
    {"pblite_write_dense",
     Target::FIGURE,
     0,
     {"pblite_write_dense/json"},
     {"pblite_write_dense/pblite"}},
    {"pblite_read_dense",
     Target::FIGURE,
     0,
     {"pblite_read_dense/json"},
     {"pblite_read_dense/pblite"}},
};

// Pieces of the dense payload's texts: quotes, backslashes, control characters, and letters of
// two, three and four bytes.
constexpr const char* TEXT_PIECES_[] = {
    "\"quoted\"", "back\\slash", "two\nlines", "tab\there", "\x01\x1f", "</b>", "café",
    "Straße",     "Ελλάδα",      "日本語",     "😀👍",        " ",        "word", "a,b",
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

// Messages that set only fields numbered below 16, as an editor's own objects often do.
Payload DensePayload() {
  std::mt19937_64 random(2);
  const auto text = [&](std::size_t size) {
    std::string text;
    while (text.size() < size) text += TEXT_PIECES_[random() % std::size(TEXT_PIECES_)];
    return text;
  };
  Payload payload;
  for (int i = 0; i < MESSAGE_COUNT_; ++i) {
    syncer::Message& message = *payload.add_messages();
    message.set_id("abcAD" + std::to_string(100'000 + i));
    message.set_sequence(5000 + i);
    message.set_deleted(false);
    message.set_type(proto::threads::MessageEnum::MESSAGE);
    message.set_version_before("v" + std::to_string(random() % 1000));
    message.set_thread_id("abcAA000001");
    message.set_author_id("xyzAE00000" + std::to_string(i % 10));
    message.set_created_usec(1'700'000'000'000'000 + random() % 1'000'000'000'000);
    message.set_sent_sequence(4000 + i);
    message.set_via(proto::http::Device::ANDROID_PHONE);
    message.set_text(text(TEXT_SIZE_));
    message.add_user_ids("xyzAE00000" + std::to_string((i + 1) % 10));
    message.add_user_ids("xyzAE00000" + std::to_string((i + 2) % 10));
    message.set_title(text(20));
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

// Whether reading what was written gives back the same payload, field for field.
template <auto write, auto read>
bool RoundTrips(const Payload& payload) {
  std::string text;
  Payload copy;
  return write(payload, &text) && read(text, &copy) &&
         google::protobuf::util::MessageDifferencer::Equals(payload, copy);
}

template <auto make, auto write, auto read>
void Write(benchmark::State& state) {
  const Payload payload = make();
  if (!RoundTrips<write, read>(payload)) {
    state.SkipWithError("reading the text back did not give the payload written");
    return;
  }
  for (auto _ : state) {
    std::string text;
    if (!write(payload, &text)) state.SkipWithError("the write failed");
  }
}

template <auto make, auto write, auto read>
void Read(benchmark::State& state) {
  const Payload written = make();
  if (!RoundTrips<write, read>(written)) {
    state.SkipWithError("reading the text back did not give the payload written");
    return;
  }
  std::string text;
  write(written, &text);
  for (auto _ : state) {
    Payload payload;
    if (!read(text, &payload)) state.SkipWithError("the read failed");
  }
}

BENCHMARK(Write<ChatPayload, WritePbLite, ReadPbLite>)->Name("pblite_write/pblite");
BENCHMARK(Write<ChatPayload, WriteJson, ReadJson>)->Name("pblite_write/json");
BENCHMARK(Read<ChatPayload, WritePbLite, ReadPbLite>)->Name("pblite_read/pblite");
BENCHMARK(Read<ChatPayload, WriteJson, ReadJson>)->Name("pblite_read/json");
BENCHMARK(Write<DensePayload, WritePbLite, ReadPbLite>)->Name("pblite_write_dense/pblite");
BENCHMARK(Write<DensePayload, WriteJson, ReadJson>)->Name("pblite_write_dense/json");
BENCHMARK(Read<DensePayload, WritePbLite, ReadPbLite>)->Name("pblite_read_dense/pblite");
BENCHMARK(Read<DensePayload, WriteJson, ReadJson>)->Name("pblite_read_dense/json");

}  // namespace
}  // namespace bench
