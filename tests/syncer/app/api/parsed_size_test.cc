/*
 * Checks the size estimate and the budgeted parse against protobuf's own parser, which serves as
 * the oracle. Wire bytes are put together by hand and read into a tree schema built at run time or
 * into the real response type. SpaceUsed parses the same bytes for real and measures the result:
 * the estimate must never fall below that measure, and must be absent where the parser fails.
 * Further tests damage intact answers at random, stop the count at a limit, and check that a
 * refused parse leaves its target untouched, even for inputs of several gigabytes.
 */
#include "syncer/app/api/parsed_size.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "proto/api.pb.h"
#include "tests/support/text_proto.h"
#include "tests/support/wire.h"

namespace syncer {
namespace {

using google::protobuf::Message;
using test::Delimited;
using test::Tag;
using test::Times;
using test::Varint;

constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

// A schema with every shape of field, in the engine's proto2.
constexpr char TREE_SCHEMA_[] = R"(
  name: "tree.proto" package: "tree" syntax: "proto2"
  enum_type { name: "Color" value { name: "RED" number: 0 } value { name: "GREEN" number: 1 } }
  message_type {
    name: "Tree"
    field { name: "name" number: 1 label: LABEL_OPTIONAL type: TYPE_BYTES }
    field { name: "tags" number: 2 label: LABEL_REPEATED type: TYPE_BYTES }
    field { name: "counts" number: 3 label: LABEL_REPEATED type: TYPE_INT64 }
    field { name: "sums" number: 4 label: LABEL_REPEATED type: TYPE_FIXED64 }
    field { name: "flags" number: 5 label: LABEL_REPEATED type: TYPE_BOOL options { packed: true } }
    field { name: "colors" number: 6 label: LABEL_REPEATED type: TYPE_ENUM
            type_name: ".tree.Color" }
    field { name: "color" number: 7 label: LABEL_OPTIONAL type: TYPE_ENUM
            type_name: ".tree.Color" }
    field { name: "children" number: 8 label: LABEL_REPEATED type: TYPE_MESSAGE
            type_name: ".tree.Tree" }
    field { name: "only" number: 9 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".tree.Tree" }
    field { name: "bunch" number: 10 label: LABEL_REPEATED type: TYPE_GROUP
            type_name: ".tree.Tree.Bunch" }
    nested_type {
      name: "Bunch"
      field { name: "name" number: 11 label: LABEL_OPTIONAL type: TYPE_BYTES }
    }
  })";

// `count` levels of field 9 (a Tree in a Tree) around `inside`.
std::string Nested(int count, std::string inside = "") {
  // Builds from the inside out: each pass makes the bytes so far the payload of a new field 9.
  // Nested(1) is 4A 00 and Nested(2) is 4A 02 4A 00, where 4A is 9 << 3 | 2.
  for (int i = 0; i < count; ++i) inside = Delimited(9, inside);
  return inside;
}
// `count` levels of unknown groups.
std::string Groups(int count) { return Times(count, Tag(20, 3)) + Times(count, Tag(20, 4)); }

// Holds the run-time schema and the measuring parse that the estimates are compared with.
class ParsedSizeTest : public testing::Test {
 protected:
  ParsedSizeTest() {
    pool_.BuildFile(test::Parse<google::protobuf::FileDescriptorProto>(TREE_SCHEMA_));
    // The factory owns this prototype. It is only a pattern: messages to fill come from its New().
    tree_ = factory_.GetPrototype(pool_.FindMessageTypeByName("tree.Tree"));
  }

  // What parsing `wire` into `kind` takes, by protobuf's own count; or -1 if it does not parse.
  static double SpaceUsed(const Message& kind, const std::string& wire) {
    // An empty message of the same kind is subtracted, so the result is what parsing added,
    // without the root object itself. The estimates are held to that same meaning.
    const std::unique_ptr<Message> empty(kind.New());
    const std::unique_ptr<Message> parsed(kind.New());
    // A missing required field is no failure here, only malformed bytes are. The -1 keeps failure
    // apart from 0, which is the right answer for empty input.
    if (!parsed->ParsePartialFromString(wire)) return -1;
    return static_cast<double>(parsed->SpaceUsedLong() - empty->SpaceUsedLong());
  }

  // Declared before the factory so that it is destroyed after it: the factory's messages rely on
  // the pool's descriptors.
  google::protobuf::DescriptorPool pool_;
  google::protobuf::DynamicMessageFactory factory_;
  const Message* tree_;
};

TEST_F(ParsedSizeTest, CoversWhatTheParserBuildsWithoutOverstatingIt) {
  // Too long for the buffer inside a std::string, so it takes a heap block of its own, which "abc"
  // does not.
  const std::string long_text(100, 'x');
  // Besides ordinary fields, these reach the unknown field set in two ways: through numbers the
  // schema lacks, and through known fields whose content does not fit. Color declares only 0 and
  // 1, so a 7 goes there, as does a field 8 sent as a number or a field 1 sent as a group.
  const struct {
    const char* shape;
    std::string wire;
  } cases[] = {
      {"nothing", ""},
      {"a short string", Delimited(1, "abc")},
      {"a long string", Delimited(1, long_text)},
      {"empty strings", Times(10'000, Delimited(2, ""))},
      {"long strings", Times(1'000, Delimited(2, long_text))},
      {"one number", Tag(3, 0) + Varint(1)},
      {"numbers", Times(10'000, Tag(3, 0) + Varint(1))},
      {"packed one-byte numbers", Delimited(3, std::string(10'000, '\1'))},
      {"fixed numbers", Delimited(4, std::string(8'000, '\1'))},
      {"packed flags", Delimited(5, std::string(10'000, '\1'))},
      {"colors", Times(1'000, Tag(6, 0) + Varint(1))},
      {"undeclared colors", Times(1'000, Tag(6, 0) + Varint(7)) + Tag(7, 0) + Varint(7)},
      {"packed colors of both kinds", Delimited(6, Times(1'000, "\1\7"))},
      {"empty children", Times(10'000, Delimited(8, ""))},
      {"children by turns with tags", Times(1'000, Delimited(8, "") + Delimited(2, ""))},
      {"a deep tree", Nested(100, Delimited(1, long_text))},
      {"groups", Times(1'000, Tag(10, 3) + Delimited(11, long_text) + Tag(10, 4))},
      {"unknown numbers", Times(1'000, Tag(30, 0) + Varint(1) + Tag(31, 5) + "1234")},
      {"unknown strings", Times(1'000, Delimited(30, "") + Delimited(31, long_text))},
      {"unknown groups", Times(1'000, Groups(3))},
      {"a child as a number", Times(1'000, Tag(8, 0) + Varint(1))},
      {"a name as a group", Times(1'000, Tag(1, 3) + Tag(1, 4))},
  };
  for (const auto& c : cases) {
    const double used = SpaceUsed(*tree_, c.wire);
    ASSERT_GE(used, 0) << c.shape;
    const std::optional<std::size_t> estimate = ParsedSize(*tree_, c.wire, NO_LIMIT);
    ASSERT_TRUE(estimate) << c.shape;
    // The lower bound is strict, for an estimate that is too small would let a parse exceed its
    // budget. The upper one is loose: its constant leaves room where little or nothing is used, so
    // empty input may be estimated at up to 64 bytes.
    EXPECT_GE(*estimate, used) << c.shape;
    // The allocator's own overhead comes on top of protobuf's count; little else should.
    EXPECT_LE(*estimate, 3 * used + 64) << c.shape;
  }
}

TEST_F(ParsedSizeTest, EmptyElementsCostTheirWholeObjects) {
  const auto& kind = proto::api::SyncerResponse::default_instance();
  const std::string users =
      Delimited(proto::api::SyncerResponse::kPayloadsFieldNumber, test::EmptyUsers(100'000));
  // The 100,000 users take about 200,000 bytes on the wire, so the last check asks for more than
  // 6,000,000, or some 60 bytes a user. An estimate drawn from the length of the input alone would
  // miss this.
  const std::optional<std::size_t> estimate = ParsedSize(kind, users, NO_LIMIT);
  ASSERT_TRUE(estimate);
  EXPECT_GE(*estimate, SpaceUsed(kind, users));
  EXPECT_GE(*estimate, 100'000 * sizeof(User));
  EXPECT_GT(*estimate, 30 * users.size());
}

// Holds the estimator to the parser's verdict at the edges of the format: lengths, varints, tags,
// groups and depth. Trees and groups draw on one shared allowance of 100 levels, so 50 trees
// around 50 groups parse and one more group does not.
TEST_F(ParsedSizeTest, RefusesWhatTheParserRefuses) {
  const struct {
    const char* shape;
    std::string wire;
    bool parses;
  } cases[] = {
      {"a length past the end", Tag(1, 2) + Varint(4) + "abc", false},
      {"a length in 6 bytes", Tag(1, 2) + "\x81\x80\x80\x80\x80" + '\0' + "a", false},
      {"a length of 2 GiB", Tag(1, 2) + Varint(std::uint64_t{1} << 31), false},
      {"a number cut short", Tag(3, 0) + "\x81", false},
      {"a number in 11 bytes", Tag(3, 0) + std::string(10, '\xFF') + '\1', false},
      {"a number in 10 bytes", Tag(3, 0) + std::string(9, '\xFF') + '\x7F', true},
      {"a fixed number cut short", Tag(4, 1) + "1234567", false},
      {"a tag in 6 bytes", "\x88\x80\x80\x80\x80" + std::string(1, '\0') + '\1', false},
      {"a tag in 5 bytes with bits past 32", "\x88\x80\x80\x80\x7F\x01", true},
      {"tag 0", Tag(1, 0) + Varint(1) + '\0', false},
      {"field 0", Delimited(0, ""), false},
      {"wire type 6", Tag(1, 6), false},
      {"wire type 7", Tag(1, 7), false},
      {"an end of group outside any", Tag(20, 4), false},
      {"an end of group of another field", Tag(20, 3) + Tag(21, 4), false},
      {"an end of group inside a child", Delimited(8, Tag(20, 4)), false},
      {"a group without its end", Tag(20, 3) + Tag(30, 0) + Varint(1), false},
      {"100 trees deep", Nested(100), true},
      {"101 trees deep", Nested(101), false},
      {"100 groups deep", Groups(100), true},
      {"101 groups deep", Groups(101), false},
      {"100 levels of trees and groups", Nested(50, Groups(50)), true},
      {"101 levels of trees and groups", Nested(50, Groups(51)), false},
  };
  for (const auto& c : cases) {
    // The table's own claim is checked against the parser first. If the parser's limits change,
    // this assertion fails, rather than the estimator being blamed for it.
    ASSERT_EQ(SpaceUsed(*tree_, c.wire) >= 0, c.parses) << c.shape;
    EXPECT_EQ(ParsedSize(*tree_, c.wire, NO_LIMIT).has_value(), c.parses) << c.shape;
  }
}

// Damaged answers: whatever the parser accepts is counted, and covered.
TEST_F(ParsedSizeTest, DamagedAnswersAreCoveredWheneverTheyParse) {
  const auto answer = test::Parse<proto::api::SyncerResponse>(R"(
      payloads {
        users { id: "abcAE000001" name: "Ada Lovelace" sequence: 3 }
        threads { id: "abcAA000001" title: "Plans" thread_class: TWO_PERSON_CHAT dirty: [1, 2] }
        messages { id: "abcAD000001" thread_id: "abcAA000001" text: "See you on the plane, then." }
        dropped_ids: ["a", "b"]
      }
      root_ids_to_sync: "abcAA000001"
      load_object_types: [THREAD, MESSAGE]
      compound_checksum: 77)");
  // Three children, each with a name and a group, then packed colors with an undeclared 7 among
  // them, then packed numbers. Damage can so strike lengths, group ends and enum values alike.
  const std::string tree =
      Times(3, Delimited(8, Delimited(1, "leaf") + Tag(10, 3) + Delimited(11, "x") + Tag(10, 4))) +
      Delimited(6, "\1\0\7") + Delimited(3, "\1\2");
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const auto& [kind, intact] :
       {std::pair<const Message*, std::string>{&answer, answer.SerializePartialAsString()},
        {tree_, tree}}) {
    int parsed = 0;
    for (int round = 0; round < 10'000; ++round) {
      std::string wire = intact;
      // One to three edits a round. The check for emptiness matters because erasing may use up the
      // bytes, and the remainder by a size of zero is undefined.
      for (int damage = 1 + random() % 3; damage > 0 && !wire.empty(); --damage) {
        const std::size_t at = random() % wire.size();
        switch (random() % 3) {
          case 0:
            wire[at] = static_cast<char>(random());
            break;
          case 1:
            wire.insert(at, 1, static_cast<char>(random()));
            break;
          default:
            wire.erase(at, 1);
        }
      }
      const double used = SpaceUsed(*kind, wire);
      // Damage that the parser refuses is passed over here; only what it accepts must be estimated
      // and covered.
      if (used < 0) continue;
      ++parsed;
      const std::optional<std::size_t> estimate = ParsedSize(*kind, wire, NO_LIMIT);
      ASSERT_TRUE(estimate) << testing::PrintToString(wire);
      ASSERT_GE(*estimate, used) << testing::PrintToString(wire);
    }
    // That is 5% of the 10,000 rounds, asked of each of the two messages separately.
    EXPECT_GT(parsed, 500);  // Enough of them parse to mean something.
  }
}

TEST_F(ParsedSizeTest, StopsCountingPastTheLimit) {
  const std::string wire = Times(1'000, Delimited(8, ""));
  const std::size_t whole = ParsedSize(*tree_, wire, NO_LIMIT).value();
  // A total equal to the limit is not past it, so the count is complete.
  EXPECT_EQ(ParsedSize(*tree_, wire, whole), whole);
  // Running past the limit still gives a value, not an empty result. That value is a partial
  // count, good only for telling that the limit was passed.
  const std::optional<std::size_t> cut = ParsedSize(*tree_, wire, 1'000);
  ASSERT_TRUE(cut);
  EXPECT_GT(*cut, 1'000);
  EXPECT_LT(*cut, whole);
  // Past the limit, what follows is not read: not even to find that it is malformed.
  EXPECT_TRUE(ParsedSize(*tree_, wire + Tag(1, 7), 1'000));
}

TEST_F(ParsedSizeTest, ParseWithinBudgetParsesNothingItRefuses) {
  const std::string wire = Times(1'000, Delimited(8, ""));
  const std::size_t size = ParsedSize(*tree_, wire, NO_LIMIT).value();
  // A target that already holds a name, field(0) of the schema. Whether the name survives shows
  // whether the target was touched.
  const auto marked = [&] {
    std::unique_ptr<Message> message(tree_->New());
    message->GetReflection()->SetString(message.get(), tree_->GetDescriptor()->field(0), "mark");
    return message;
  };

  std::unique_ptr<Message> message = marked();
  EXPECT_EQ(ParseWithinBudget(wire, size, message.get()), BudgetedParse::PARSED);
  // The mark is gone: a successful parse replaces what the message held instead of merging into
  // it.
  EXPECT_EQ(message->SerializePartialAsString(), wire);

  message = marked();
  // One byte under the estimate is enough for a refusal.
  EXPECT_EQ(ParseWithinBudget(wire, size - 1, message.get()), BudgetedParse::TOO_LARGE);
  EXPECT_EQ(message->ShortDebugString(), R"(name: "mark")");

  // The target is still the marked one from the refusal above. Without a limit the count reads as
  // far as the bad tag at the end, so the verdict is MALFORMED and not TOO_LARGE.
  EXPECT_EQ(ParseWithinBudget(wire + Tag(1, 7), NO_LIMIT, message.get()), BudgetedParse::MALFORMED);
  EXPECT_EQ(message->ShortDebugString(), R"(name: "mark")");
}

// Bytes that repeat one chunk, many gigabytes of them in a few megabytes of memory: each page of
// the view maps a page of the same chunk.
class RepeatedBytes {
 public:
  RepeatedBytes(const std::string& chunk, std::size_t times) : size_(chunk.size() * times) {
    const int file = memfd_create("chunk", 0);
    // MAP_FIXED takes only page-aligned addresses, and each copy starts where the last one ends,
    // so a chunk must fill whole pages.
    EXPECT_EQ(chunk.size() % sysconf(_SC_PAGESIZE), 0u);
    EXPECT_EQ(write(file, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    // Reserves one unbroken range of addresses, without access, so that the copies mapped over it
    // below lie end to end and replace nothing else.
    base_ = static_cast<char*>(mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(base_, MAP_FAILED);
    for (std::size_t i = 0; i < times; ++i) {
      EXPECT_NE(
          mmap(base_ + i * chunk.size(), chunk.size(), PROT_READ, MAP_SHARED | MAP_FIXED, file, 0),
          MAP_FAILED);
    }
    // The mappings keep the memory file alive after its descriptor is closed.
    close(file);
  }
  // A copy would unmap the same range a second time.
  RepeatedBytes(const RepeatedBytes&) = delete;
  RepeatedBytes& operator=(const RepeatedBytes&) = delete;
  // One call takes down all the copies, since they fill the reserved range.
  ~RepeatedBytes() { munmap(base_, size_); }

  std::string_view view() const { return {base_, size_}; }

 private:
  const std::size_t size_;
  char* base_;
};

TEST(ParseWithinBudgetTest, RefusesWhatIsLongerThanTheParserTakes) {
  // A singular fixed64 field again and again: nine bytes each on the wire, and nothing once
  // parsed, for each one overwrites the last.
  const std::string element =
      Tag(proto::api::SyncerResponse::kCompoundChecksumFieldNumber, 1) + std::string(8, '\x01');
  ASSERT_EQ(element.size(), 9u);
  // Whole elements in whole pages.
  const std::string chunk = Times(64 * 4096, element);
  // The chunk is 2,359,296 bytes, so 911 copies pass 2 GiB and 1,821 pass 4 GiB. The first length
  // no longer fits a signed 32-bit integer. The second, cut to 32 bits, would look like a mere
  // 1,310,720 bytes.
  for (const std::size_t gibibytes : {2, 4}) {
    const RepeatedBytes wire(chunk, (gibibytes << 30) / chunk.size() + 1);
    ASSERT_GT(wire.view().size(), std::size_t{gibibytes} << 30);
    proto::api::SyncerResponse response;
    // Set beforehand so that the check below can tell an untouched response from one that was
    // cleared or parsed into.
    response.set_more_data(true);
    EXPECT_EQ(ParseWithinBudget(wire.view(), LARGEST_PARSED_ANSWER_, &response),
              BudgetedParse::TOO_LARGE)
        << gibibytes;
    EXPECT_TRUE(response.more_data()) << gibibytes;
  }
}

}  // namespace
}  // namespace syncer
