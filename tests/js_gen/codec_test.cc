/*
 * Checks how messages are written to and read from a compact JSON text, an array in which the
 * index of each value is the number of its field. Written and Write turn a message into text;
 * Rewrite reads a text and writes the result again, so one comparison shows both what was accepted
 * and what it meant. Most tests run tables of exact texts or sweep lengths, positions and cut-off
 * points. The last ones call the message methods directly, to see what a failed or repeated read
 * leaves in a message and how far a stream has moved.
 */
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/access.pb.h"
#include "proto/autocomplete.pb.h"
#include "proto/bridge.pb.h"
#include "proto/files.pb.h"
#include "proto/handlers.pb.h"
#include "proto/metrics.pb.h"
#include "proto/syncer.pb.h"
#include "tests/support/text_proto.h"

namespace js_gen {
namespace {

using google::protobuf::io::ArrayInputStream;
using google::protobuf::io::ArrayOutputStream;

// The messages of these tests, with the fields that they are chosen for.
using Empty = proto::access::ThreadAccess;
using Image = proto::files::Image;                // 1 string, 2 and 3 int32
using Node = proto::files::Node;                  // 1 string, 2 bool, 3 int64, 5 repeated Node
using Match = syncer::autocomplete::Match;        // 1 enum, 3 repeated string, 4 float
using Thread = syncer::Thread;                    // 4 repeated int32, 11 fixed64, 17 message
using Timing = proto::metrics::ClientperfMetric;  // 2 double
using Shortcut = proto::bridge::ToJs::InvokeKeyboardShortcut;    // 2 uint32
using Find = proto::handlers::AutocompleteFindMatches::Request;  // 2 uint64

// A count of zero or less gives an empty string; UpTo(0) and the first level of the nesting test
// rely on that.
std::string Repeat(std::string_view text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

// The start of an array, up to the value of the field.
std::string UpTo(int field_number) { return "[" + Repeat("null,", field_number); }

template <typename M>
std::optional<std::string> Written(const M& message) {
  // Starts out non-empty so that a writer that appended to the string, instead of replacing it,
  // would fail the exact comparisons.
  std::string text = "to be replaced";
  // Text that was written before a failure is dropped here. A test that needs it has to call the
  // message itself.
  return message.SerializePartialToPbLiteString(&text) ? std::optional(text) : std::nullopt;
}

// The text of the message that `fields` describes in protobuf's text format.
template <typename M>
std::optional<std::string> Write(const std::string& fields) {
  return Written(test::Parse<M>(fields));
}

// Reads `text` and writes the result. The text is copied into a block of its exact size, where a
// sanitizer sees any read past the end.
template <typename M>
std::optional<std::string> Rewrite(std::string_view text) {
  const std::vector<char> exact(text.begin(), text.end());
  M message;
  if (!message.ParsePartialFromPbLite(exact.data(), exact.size())) return std::nullopt;
  // A failed write gives this marker and not nullopt, so nullopt from Rewrite means that the
  // reader refused the text and nothing else.
  return Written(message).value_or("read, but not written");
}

// Absent fields before the last one set become null, and those behind it are left out; a field
// explicitly set to 0 or false is still written. An int64 is a bare number, but a fixed64 stands
// in quotes. Floating-point values get up to 21 significant digits: 1e20 has exactly 21 and is
// written out, while 1e21 needs 22 and gets an exponent. The float 0.1 is widened to double first,
// which is why its digits differ from those of the double 0.1.
TEST(PbLiteTest, WritesExactTexts) {
  const struct {
    // Pointing at an instance of the template lets each row choose its message type while all rows
    // share one table.
    std::optional<std::string> (*write)(const std::string&);
    std::string fields;
    std::string text;
  } cases[] = {
      {Write<Empty>, "", "[]"},
      {Write<Image>, "height: 7", "[null,null,null,7]"},
      {Write<Image>, "width: -2147483648 height: 0", "[null,null,-2147483648,0]"},
      {Write<Node>, "is_dir: false modified: -9223372036854775808",
       "[null,null,0,-9223372036854775808]"},
      // By number, although `id` is declared before `size`.
      {Write<Node>, "id: 'x' size: 1", R"([null,null,null,null,1,null,"x"])"},
      {Write<Node>, "contents {} contents { is_dir: true }", UpTo(5) + "[[],[null,null,1]]]"},
      {Write<Thread>, "dirty: 1 dirty: 2", UpTo(4) + "[1,2]]"},
      {Write<Thread>, "inbox_record {}", UpTo(17) + "[]]"},
      {Write<Thread>, "part_checksum: 18446744073709551615",
       UpTo(103) + R"("18446744073709551615"])"},
      {Write<Thread>, "importance_multiplier: 0.1", UpTo(26) + "0.100000001490116119385]"},
      {Write<Timing>, "time: 0.5", "[null,null,0.5]"},
      {Write<Timing>, "time: 0.1", "[null,null,0.100000000000000005551]"},
      {Write<Timing>, "time: 1e20", "[null,null,100000000000000000000]"},
      {Write<Timing>, "time: 1e21", "[null,null,1e+21]"},
      {Write<Timing>, "time: -0.0", "[null,null,-0]"},
      {Write<Timing>, "time: -1.7976931348623157e308", "[null,null,-1.79769313486231570815e+308]"},
      {Write<Timing>, "time: nan", "[null,null,Infinity]"},
      {Write<Timing>, "time: -inf", "[null,null,Infinity]"},
      {Write<Image>, R"(hash: '"\\/\b\t\n\f\r')", R"([null,"\"\\/\b\t\n\f\r"])"},
      {Write<Image>, R"(hash: '\0\1\v\x1f\x7f')", "[null,\"\\u0000\\u0001\\u000b\\u001f\x7f\"]"},
      {Write<Image>, R"(hash: 'é😀\u2027\u2028-\u2029')", "[null,\"é😀\u2027\\u2028-\\u2029\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.write(c.fields), c.text) << c.fields;
}

TEST(PbLiteTest, EscapesAtEveryPositionOfALongString) {
  // The first entry spells out std::pair so that the element type of the list can be deduced; the
  // entries in plain braces then convert to it.
  for (const auto& [raw, escaped] :
       {std::pair{"\"", "\\\""}, {"\\", "\\\\"}, {"\x1f", "\\u001f"}, {"\u2028", "\\u2028"}}) {
    // Moves the special character through offsets 0 to 19 with 0 to 19 bytes behind it, so a scan
    // over several bytes at once would meet it in each place of a block. The padding is chosen
    // from the edges of what needs no escape: a space is the byte right after 0x1F, and a tilde
    // the one right before 0x7F.
    for (int before = 0; before < 20; ++before) {
      for (int after = 0; after < 20; ++after) {
        Image image;
        image.set_hash(Repeat(" ", before) + raw + Repeat("~", after));
        EXPECT_EQ(Written(image),
                  "[null,\"" + Repeat(" ", before) + escaped + Repeat("~", after) + "\"]");
      }
    }
  }
}

// Each of these has a byte that cannot start a sequence, or a lead byte without all of its
// continuation bytes. That is what fails the write; a complete sequence that merely encodes no
// character is replaced instead. In C3 followed by a quote, the quote must not be swallowed as the
// missing second byte.
TEST(PbLiteTest, BytesThatAreNotUtf8FailTheWriteAndEndTheText) {
  for (const char* bytes :
       {"\x80", "\xC3", "\xC3\"", "\xE2\x80", "\xF0\x9F\x98(", "\xF8\x80\x80\x80", "\xC0", "\xC1\"",
        "\xED\xA0", "\xF5\x80\x80", "\xFF"}) {
    Node node;
    node.set_is_dir(true);
    node.set_id(bytes);
    node.set_mime_type("never reached");
    // Calls the serializer directly, since Written would drop the text. What stays is all that
    // precedes the bad string, its opening quote included: is_dir at index 2, then nulls up to
    // index 6.
    std::string text;
    EXPECT_FALSE(node.SerializePartialToPbLiteString(&text));
    EXPECT_EQ(text, "[null,null,1,null,null,null,\"");
  }
}

// Framed as UTF-8, but no character: a lenient reader could take C0 A2 for a quote. Each such
// sequence becomes one U+FFFD.
TEST(PbLiteTest, SequencesThatEncodeNoCharacterAreWrittenAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const auto written = [](const std::string& bytes) {
    Image image;
    image.set_hash(bytes);
    return Written(image);
  };
  // In the last row, a surrogate pair encoded as two sequences of three bytes gives two
  // replacement characters and is not joined into one. Its literal is split before the b because a
  // hex escape in C++ takes in all hex digits that follow, so \xA2b would be a single escape.
  const struct {
    std::string bytes;
    std::string written;
  } cases[] = {
      {"\xC0\xA2", fffd},  // Overlong forms.
      {"\xC1\xBF", fffd},
      {"\xE0\x80\xA2", fffd},
      {"\xE0\x9F\xBF", fffd},
      {"\xF0\x80\x80\xA2", fffd},
      {"\xF0\x8F\xBF\xBF", fffd},
      {"\xED\xA0\x80", fffd},  // Surrogates.
      {"\xED\xBF\xBF", fffd},
      {"\xF4\x90\x80\x80", fffd},  // Beyond U+10FFFF.
      {"\xF7\xBF\xBF\xBF", fffd},
      {"a\xC0\xA2"
       "b\xED\xA0\xBD\xED\xB8\x80\xE2\x80\xA8",
       "a" + fffd + "b" + fffd + fffd + "\\u2028"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.bytes), "[null,\"" + c.written + "\"]") << testing::PrintToString(c.bytes);
  }
  // The characters at the edges of the ranges, U+FFFD among them, stay as they are.
  for (const std::string kept :
       {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF", fffd.c_str()}) {
    // These are the nearest valid neighbours of the rows above: E0 A0 80 is U+0800, one step past
    // the overlong E0 9F BF, and U+D7FF and U+E000 enclose the surrogates.
    EXPECT_EQ(written(kept), "[null,\"" + kept + "\"]") << testing::PrintToString(kept);
  }
}

TEST(PbLiteTest, ReadsMoreThanItWrites) {
  const struct {
    std::optional<std::string> (*rewrite)(std::string_view);
    std::string text;
    std::string canonical;
  } cases[] = {
      {Rewrite<Empty>, "[null,,nullnull,]", "[]"},
      {Rewrite<Empty>, "[] and more", "[]"},
      {Rewrite<Image>, "[,,5,]", "[null,null,5]"},
      {Rewrite<Image>, R"([,"a""b"])", R"([null,"b"])"},
      {Rewrite<Image>, "[,,1.9,1e3]", "[null,null,1,1]"},
      {Rewrite<Image>, "[,,-0.5,2147483647]", "[null,null,0,2147483647]"},
      {Rewrite<Shortcut>, "[,,4294967295]", "[null,null,4294967295]"},
      {Rewrite<Shortcut>, "[,,-0]", "[null,null,0]"},
      {Rewrite<Find>, "[,,18446744073709551615]", "[null,null,18446744073709551615]"},
      {Rewrite<Timing>, "[,,1.]", "[null,null,1]"},
      {Rewrite<Timing>, "[,,25.E-1]", "[null,null,2.5]"},
      {Rewrite<Timing>, "[,,Infinity]", "[null,null,Infinity]"},
      {Rewrite<Timing>, "[,,5e-324]", "[null,null,4.94065645841246544177e-324]"},
      {Rewrite<Timing>, "[,,-1e-99999999999999999999]", "[null,null,-0]"},
      {Rewrite<Match>, "[,,,,0." + Repeat("0", 60) + "1]", UpTo(4) + "0]"},
      {Rewrite<Match>, "[,99]", "[null,99]"},  // No value of the enum.
      {Rewrite<Match>, "[,,,[]]", "[]"},
      {Rewrite<Match>, R"([,,,["a","",]])", UpTo(3) + R"(["a",""]])"},
      {Rewrite<Image>, "[,\"a\nb\\/\"]", R"([null,"a\nb/"])"},
      {Rewrite<Image>, R"([,"\u00e9\u20AC\u0000"])", R"([null,"é€\u0000"])"},
      {Rewrite<Image>, R"([,"\ud83d\ude00"])", R"([null,"😀"])"},
      {Rewrite<Image>, R"([,"\ud83d\ud83d\ude00\ude00"])", "[null,\"\xEF\xBF\xBD😀\xEF\xBF\xBD\"]"},
      {Rewrite<Image>, R"([,"\u41zz\u +42\u0x43\u44"""])", R"([null,"ABCD"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.text), c.canonical) << c.text;
}

// White space between tokens is refused, and so is a value in a slot that has no field. Bools take
// just 0 or 1 here. Lists are stricter than messages: number lists allow no null or gap, and two
// strings in a list need a comma between them. Overflow is judged on the whole number, so a 1 with
// 400 zeros and e-9, which is 1e391, is too large for a double.
TEST(PbLiteTest, RefusesMalformedTexts) {
  const struct {
    std::optional<std::string> (*rewrite)(std::string_view);
    std::vector<std::string> texts;
  } cases[] = {
      {Rewrite<Empty>, {"", " []", "[ ]", "{}", "null", "[nul]", "[5]", "[null,5]", "[,[]]"}},
      {Rewrite<Image>, {"[null, \"a\"]", "[,5]", "[,,\"5\"]", "[,,[5]]", "[,,true]", "[,,,,,1]"}},
      {Rewrite<Image>, {"[,,2147483648]", "[,,-2147483649]", "[,,Infinity]", "[,,5null]"}},
      {Rewrite<Image>,
       {R"([,"\x"])", R"([,"\uzzzz"])", R"([,"\u-001"])", R"([,"\u12"])", R"([,"a\"])"}},
      {Rewrite<Shortcut>, {"[,,-1]", "[,,4294967296]"}},
      {Rewrite<Find>,
       {"[,,-1]", "[,,18446744073709551616]", "[,,01234567]", "[,,1234567:9]", "[,,123/56789]"}},
      {Rewrite<Node>, {"[,,true]", "[,,2]", "[,,1.0]", "[,,,9223372036854775808]", "[,,,,,[1]]"}},
      {Rewrite<Timing>,
       {"[,,01]", "[,,+1]", "[,,.5]", "[,,1e]", "[,,-]", "[,,-Infinity]", "[,,NaN]"}},
      {Rewrite<Timing>,
       {"[,,1e309]", "[,,-0.01e99999999999999999999]", "[,,1" + Repeat("0", 400) + "e-9]"}},
      {Rewrite<Match>, {"[,,,,1e39]", "[,2147483648]", R"([,,,"a"])", R"([,,,["a""b"]])"}},
      {Rewrite<Thread>, {"[,,,,[null]]", "[,,,,[,1]]", "[,,,,[1,,2]]", "[,,,,1]"}},
      {Rewrite<Thread>,
       {UpTo(11) + "1]", UpTo(11) + R"(""])", UpTo(11) + R"("1,])", UpTo(17) + "1]"}},
  };
  for (const auto& c : cases) {
    for (const std::string& text : c.texts) EXPECT_EQ(c.rewrite(text), std::nullopt) << text;
  }
}

TEST(PbLiteTest, RefusesEveryTruncation) {
  // Mixes value shapes so that the cuts fall inside an escape, a surrogate pair, an exponent, a
  // list, a quoted fixed64 at index 11 and a nested message at index 17.
  const std::string text = R"([null,"a\"\ud83d\ude00",-12.5e+1,1,[1,2],null,null,null,null,)"
                           R"(null,null,"7",null,null,null,null,null,[null,"t",["u"]]])";
  // Without this, the loop would also pass if the whole text were refused for some other reason.
  ASSERT_TRUE(Rewrite<Thread>(text));
  for (std::size_t size = 0; size < text.size(); ++size) {
    EXPECT_EQ(Rewrite<Thread>(text.substr(0, size)), std::nullopt) << size;
  }
}

// The reader takes the text in blocks of many bytes where the text has them, and byte by byte near
// its end. Bytes after the closing bracket are never read, so each text is read once as it stands
// and once with room behind it.
std::vector<std::string> AsWrittenAndWithRoomBehind(const std::string& text) {
  return {text, text + Repeat("]", 30)};
}

TEST(PbLiteTest, ReadsIntegersOfEveryLengthWhereverTheTextEnds) {
  const std::string max = "18446744073709551615";
  for (std::size_t length = 1; length <= max.size(); ++length) {
    // A prefix of the largest uint64 never exceeds it and never starts with zero, so all 20
    // lengths are valid numbers.
    const std::string number = max.substr(0, length);
    for (const std::string& text : AsWrittenAndWithRoomBehind("[,," + number + "]")) {
      EXPECT_EQ(Rewrite<Find>(text), "[null,null," + number + "]") << text;
    }
    for (const std::string& text : AsWrittenAndWithRoomBehind(UpTo(103) + '"' + number + "\"]")) {
      EXPECT_EQ(Rewrite<Thread>(text), UpTo(103) + '"' + number + "\"]");
    }
    // The colon and the slash are the ASCII neighbours of 9 and 0, and 0xFF has its top bit set. A
    // digit check on a whole block must reject them behind a number of any length, as in 184: for
    // length 3.
    for (const char* after : {":", "/", "\xFF", "a"}) {
      for (const std::string& text : AsWrittenAndWithRoomBehind("[,," + number + after + "]")) {
        EXPECT_EQ(Rewrite<Find>(text), std::nullopt) << text;
      }
    }
  }
  // Values just past a limit must not wrap: 4294967296 is 2^32, whose low 32 bits are zero, so
  // cutting it down would store 0. A long run of zeros before a 1 is refused for its leading zero,
  // although its value would fit.
  const struct {
    std::optional<std::string> (*rewrite)(std::string_view);
    std::string text;
    std::optional<std::string> canonical;
  } cases[] = {
      {Rewrite<Find>, "[,,0]", "[null,null,0]"},
      {Rewrite<Find>, "[,,00000000000000000000001]", std::nullopt},
      {Rewrite<Find>, "[,,18446744073709551616]", std::nullopt},
      {Rewrite<Find>, "[,,99999999999999999999]", std::nullopt},
      {Rewrite<Find>, "[,,184467440737095516150]", std::nullopt},
      {Rewrite<Find>, "[,,100000000000000000000000000]", std::nullopt},
      {Rewrite<Find>, "[,,1234567890123456.5]", "[null,null,1234567890123456]"},
      {Rewrite<Node>, "[,,,9223372036854775807]", "[null,null,null,9223372036854775807]"},
      {Rewrite<Node>, "[,,,9223372036854775808]", std::nullopt},
      {Rewrite<Image>, "[,,2147483647,4294967296]", std::nullopt},
      {Rewrite<Shortcut>, "[,,4294967295]", "[null,null,4294967295]"},
      {Rewrite<Shortcut>, "[,,4294967296]", std::nullopt},
  };
  for (const auto& c : cases) {
    for (const std::string& text : AsWrittenAndWithRoomBehind(c.text)) {
      EXPECT_EQ(c.rewrite(text), c.canonical) << text;
    }
  }
}

// The escape moves through offsets 0 to 19, and the tail length, before % 9, shifts the closing
// quote against it: 12 leading letters go with 3 trailing ones. The empty pair covers strings
// without an escape.
TEST(PbLiteTest, ReadsStringsWhoseEscapesAndEndsFallAnywhere) {
  for (const auto& [escaped, written] :
       {std::pair{"\\\"", "\\\""}, {"\\\\", "\\\\"}, {"\\/", "/"}, {"\\u00e9", "é"}, {"", ""}}) {
    for (int before = 0; before < 20; ++before) {
      const std::string value = Repeat("a", before) + escaped + Repeat("b", before % 9);
      const std::string canonical = Repeat("a", before) + written + Repeat("b", before % 9);
      for (const std::string& text : AsWrittenAndWithRoomBehind("[,\"" + value + "\"]")) {
        EXPECT_EQ(Rewrite<Image>(text), "[null,\"" + canonical + "\"]") << text;
      }
      // Without its closing quote, the string runs into the room behind it and on to the end.
      EXPECT_EQ(Rewrite<Image>("[,\"" + value), std::nullopt) << value;
      // Here the text ends between a backslash and the character it should escape.
      EXPECT_EQ(Rewrite<Image>("[,\"" + value + "\\"), std::nullopt) << value;
      // Inside an open string the brackets are ordinary characters, so they cannot close the
      // array.
      EXPECT_EQ(Rewrite<Image>("[,\"" + value + Repeat("]", 30)), std::nullopt) << value;
    }
  }
}

TEST(PbLiteTest, CountsRunsOfNullsOfEveryLength) {
  const std::string canonical = "[" + Repeat("null,", 103) + "\"7\"]";
  for (int nulls = 0; nulls <= 103; ++nulls) {
    // Tops the commas up to 103, which keeps the value at index 103 however many of the slots
    // before it spell out null.
    const std::string gaps = Repeat(",", 103 - nulls);
    // Both forms have 103 commas. With nulls at 2, the first is two nulls with their commas and
    // 101 more commas; the second starts with three nulls. At 103 the second form puts a null
    // directly before the value, in the same slot.
    for (const std::string& run :
         {Repeat("null,", nulls) + gaps, "null" + Repeat(",null", nulls) + gaps}) {
      for (const std::string& text :
           AsWrittenAndWithRoomBehind("[" + run + "\"7\"" + Repeat(",null", nulls) + "]")) {
        EXPECT_EQ(Rewrite<Thread>(text), canonical) << text;
      }
    }
  }
  for (std::size_t size = 0; size < canonical.size(); ++size) {
    EXPECT_EQ(Rewrite<Thread>(canonical.substr(0, size)), std::nullopt) << size;
  }
  // A broken null at the end of a long run is refused even where enough bytes follow to read it as
  // a block.
  EXPECT_EQ(Rewrite<Thread>("[" + Repeat("null,", 103) + "nul" + Repeat("]", 30)), std::nullopt);
}

TEST(PbLiteTest, LimitsNestingButNotBreadth) {
  // Each level adds two brackets, one for a Node and one for its list at index 5, so depth counts
  // messages: nested(1) is [] and nested(2) is [,,,,,[[]]].
  const auto nested = [](int depth) {
    return Repeat("[,,,,,[", depth - 1) + "[]" + Repeat("]]", depth - 1);
  };
  EXPECT_TRUE(Rewrite<Node>(nested(100)));
  EXPECT_FALSE(Rewrite<Node>(nested(101)));
  // Text this deep has to be stopped by the limit and not by running out of stack.
  EXPECT_FALSE(Rewrite<Node>(nested(500'000)));
  // A thousand siblings, all at depth 2, show that the limit does not count messages in total.
  EXPECT_TRUE(Rewrite<Node>("[,,,,,[" + Repeat("[],", 1000) + "]]"));
}

// A single value is replaced, a list is extended and a nested message is merged. The second read
// fails at its unclosed string, yet the id and the list item before it stay, so a caller that
// wants all or nothing must read into a fresh message.
TEST(PbLiteTest, ReadingAddsToTheMessageAndUndoesNothing) {
  Thread thread;
  thread.set_id("old");
  thread.add_dirty(1);
  thread.mutable_inbox_record()->set_effective_title("kept");

  ASSERT_TRUE(thread.ParsePartialFromPbLiteString(UpTo(17) + R"([,,["u"]]])"));
  EXPECT_FALSE(thread.ParsePartialFromPbLiteString(R"([,"new",,,[2],,"cut short)"));
  EXPECT_EQ(thread.ShortDebugString(),
            R"(id: "new" dirty: 1 dirty: 2 )"
            R"(inbox_record { effective_title: "kept" snippet_picture_user_ids: "u" })");
}

// Without the compact flag, bools are true and false instead of 1 and 0. The inner Node has one
// too, so the test fails if the flag does not reach nested messages.
TEST(PbLiteTest, StreamFormsPassTheCompactFlagDown) {
  const std::string text = "[null,null,true,null,null,[[null,null,false]]]";
  const std::string input = text + "rest";
  ArrayInputStream in(input.data(), input.size());
  Node node;
  ASSERT_TRUE(node.ParsePartialFromZeroCopyJsonStream(/*compact=*/false, &in));
  EXPECT_EQ(in.ByteCount(), text.size());

  std::string output(input.size(), '.');
  // Blocks of three bytes force the writer to carry tokens across block ends. The buffer is longer
  // than the text, so the byte count also shows that unused room was handed back.
  ArrayOutputStream out(output.data(), output.size(), /*block_size=*/3);
  EXPECT_TRUE(node.SerializePartialToZeroCopyJsonStream(/*compact=*/false, &out));
  EXPECT_EQ(output.substr(0, out.ByteCount()), text);

  // One byte too few must be reported as a failure, not as a shortened text.
  ArrayOutputStream too_small(output.data(), text.size() - 1);
  EXPECT_FALSE(node.SerializePartialToZeroCopyJsonStream(/*compact=*/false, &too_small));
  // The refusal goes both ways: 1 is no bool here, just as true is none in the compact form.
  ArrayInputStream compact_text("[,,1]", 5);
  EXPECT_FALSE(node.ParsePartialFromZeroCopyJsonStream(/*compact=*/false, &compact_text));
}

// The stream goes back to just behind the last byte that the reader took, also on failure.
TEST(PbLiteTest, StreamFormsStopBehindWhatTheyTook) {
  // A comma counts as taken even if what follows is refused: in [null,nu the count is 6, which
  // leaves the incomplete nu in the stream.
  const struct {
    std::string text;
    bool read;
    int taken;
  } cases[] = {
      {"[,,7]more", true, 5},
      {"[,,x]", false, 3},            // Not a number: none of it is taken.
      {"[,,2147483648]", false, 13},  // Out of range: the digits are taken.
      {"[,,1e]", false, 3},
      {R"([,"a\x"])", false, 5},  // An unknown escape: its backslash is taken.
      {R"([,"a\uzzzz"])", false, 6},
      {R"([,"abc)", false, 6},
      {"[,,,,5]", false, 5},  // No field 4: the value is left.
      {"[null", false, 5},
      {"[null,nu", false, 6},
      {" []", false, 0},
  };
  for (const auto& c : cases) {
    ArrayInputStream in(c.text.data(), static_cast<int>(c.text.size()));
    Image image;
    EXPECT_EQ(image.ParsePartialFromZeroCopyJsonStream(/*compact=*/true, &in), c.read) << c.text;
    EXPECT_EQ(in.ByteCount(), c.taken) << c.text;
  }
}

}  // namespace
}  // namespace js_gen
