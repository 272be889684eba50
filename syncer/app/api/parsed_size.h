// What a message would hold in memory once parsed, worked out from its wire bytes and its
// descriptor before anything is built, so that an answer too costly to hold is refused whole.

#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string_view>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace syncer {

// The most heap that one answer of the service may take once parsed. An answer's body is already
// held to 256 MiB, but bytes are not memory: an empty element is two bytes on the wire and a
// whole object once parsed (a User is over a kilobyte), so that 255 MiB of such elements would
// ask for far more than any process has. Several answers are parsed at once (the loops, the
// fetchers, the host's calls), in a process that shares the machine with its host. A page of a
// first sync takes about a megabyte, and even a first sync of 800,000 objects in a single answer
// about half a gigabyte: a gigabyte leaves real answers that room, while an answer and its body
// stay within a gigabyte and a quarter, which a process of a few gigabytes survives.
inline constexpr std::size_t LARGEST_PARSED_ANSWER_ = std::size_t{1} << 30;

// The most bytes that the parser takes: it takes their length as an int.
inline constexpr std::size_t LONGEST_PARSED_WIRE_ = INT_MAX;

// An upper estimate of the heap that parsing `wire` into an empty message of `kind`'s class would
// take: every message object, string, array and unknown field that the parser would make, with
// what the allocator adds to each. One pass over the bytes, which allocates nothing for each
// element. Returns nullopt for bytes that the parser refuses (a length past the end, an unended
// group, nesting past protobuf's recursion limit, ...); but not every refused input is found
// here. Stops counting once past `limit`, and then returns a figure above it. A singular field
// that comes again counts again, though the parser merges it. Extensions count as unknown fields:
// no answer's message declares any. Thread-safe.
std::optional<std::size_t> ParsedSize(const google::protobuf::Message& kind, std::string_view wire,
                                      std::size_t limit);

enum class BudgetedParse {
  PARSED,     // As ParsePartial*: required fields are not checked.
  TOO_LARGE,  // Nothing is parsed; `message` is as it was.
  MALFORMED,  // The bytes are not a message; `message` must not be used.
};

// Parses `wire` into `message`, which is cleared first, unless ParsedSize finds that it would
// take more than `budget` bytes or that the parser would refuse it. Bytes longer than the parser
// takes, past LONGEST_PARSED_WIRE_, are too large whatever they hold.
BudgetedParse ParseWithinBudget(std::string_view wire, std::size_t budget,
                                google::protobuf::Message* message);

}  // namespace syncer
