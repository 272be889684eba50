// Finds where the runs that make up most of a PbLite text end, sixteen or eight bytes at a step:
// the plain bytes of a string, the nulls between values and the digits of an integer. Each
// function reads only inside the text that it is given, and takes the last few bytes of a text one
// at a time.

#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace js_gen::scan {

// Sixteen bytes, compared in one step where the machine has vector registers.
using Block = unsigned char __attribute__((vector_size(16)));
// What comparing two blocks gives: each byte all ones where the comparison holds, else zero.
using Marks = signed char __attribute__((vector_size(16)));
constexpr std::size_t BLOCK_ = sizeof(Block);
constexpr std::size_t WORD_ = sizeof(std::uint64_t);

inline Block LoadBlock(const char* bytes) {
  Block block;
  std::memcpy(&block, bytes, sizeof block);
  return block;
}

// Eight characters as one word, the first in the lowest byte.
inline std::uint64_t LoadWord(const char* bytes) {
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The index of the first byte that `marks` sets; BLOCK_ if it sets none.
inline std::size_t FirstMarked(Marks marks) {
  std::uint64_t halves[2];
  std::memcpy(halves, &marks, sizeof halves);
  if (halves[0] != 0) return std::countr_zero(halves[0]) / 8;
  return WORD_ + std::countr_zero(halves[1]) / 8;
}

// The length of the text before its first double quote or backslash, or of all of it.
inline std::size_t PlainLength(std::string_view text) {
  std::size_t at = 0;
  for (; text.size() - at >= BLOCK_; at += BLOCK_) {
    const Block block = LoadBlock(&text[at]);
    const std::size_t found = FirstMarked((block == '"') | (block == '\\'));
    if (found < BLOCK_) return at + found;
  }
  while (at < text.size() && text[at] != '"' && text[at] != '\\') ++at;
  return at;
}

// Sixteen nulls, each with the comma before it, as in the runs between a message's values.
inline constexpr std::string_view COMMA_NULL_ = ",null";
inline constexpr char SIXTEEN_COMMA_NULLS_[] =
    ",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null";
inline constexpr std::size_t SIXTEEN_COMMA_NULLS_SIZE_ = sizeof SIXTEEN_COMMA_NULLS_ - 1;
static_assert(SIXTEEN_COMMA_NULLS_SIZE_ == 16 * COMMA_NULL_.size() &&
              SIXTEEN_COMMA_NULLS_SIZE_ % BLOCK_ == 0);

// Whether the bytes at `at` are the sixteen nulls.
inline bool AreSixteenCommaNulls(const char* at) {
  static_assert(SIXTEEN_COMMA_NULLS_SIZE_ == 5 * BLOCK_);
  const auto differ = [&](std::size_t i) {
    return LoadBlock(at + i * BLOCK_) ^ LoadBlock(SIXTEEN_COMMA_NULLS_ + i * BLOCK_);
  };
  const Block differences = differ(0) | differ(1) | differ(2) | differ(3) | differ(4);
  std::uint64_t halves[2];
  std::memcpy(halves, &differences, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// How many times ",null" stands at the start of `text`, one after the other.
inline std::size_t CommaNulls(std::string_view text) {
  constexpr std::size_t THREE_ = BLOCK_ / COMMA_NULL_.size();
  const char* at = text.data();
  const char* const end = at + text.size();
  const auto left = [&] { return static_cast<std::size_t>(end - at); };
  const Block three = LoadBlock(SIXTEEN_COMMA_NULLS_);
  std::size_t nulls = 0;
  while (left() >= BLOCK_) {
    // Up to three at a step: as many as the bytes that agree with the run hold.
    const std::size_t found = FirstMarked(LoadBlock(at) != three) / COMMA_NULL_.size();
    nulls += found;
    at += found * COMMA_NULL_.size();
    if (found < THREE_) return nulls;
    // A run that is as long as that is likely to be much longer.
    for (; left() >= SIXTEEN_COMMA_NULLS_SIZE_ && AreSixteenCommaNulls(at); nulls += 16) {
      at += SIXTEEN_COMMA_NULLS_SIZE_;
    }
  }
  for (; std::string_view(at, left()).starts_with(COMMA_NULL_); ++nulls) at += COMMA_NULL_.size();
  return nulls;
}

// The value of the decimal digits that a text begins with, and how many they are.
struct Integer {
  std::uint64_t value = 0;
  std::size_t length = 0;  // 0 for none, and where the caller reads the text another way.
};

// Eight characters with each digit turned into its value: the first character in the lowest byte
// and, for a number, the leading digit.
struct DigitWord {
  explicit DigitWord(const char* bytes) : values(LoadWord(bytes) ^ (EACH_BYTE_ * '0')) {}

  // How many of the eight are digits, counted from the first. Any other byte is above 9, and the
  // sum sets its high bit; a byte above 0x89 carries into the next one, which only a later byte
  // can suffer.
  std::size_t digits() const {
    const std::uint64_t others =
        (values | (values + EACH_BYTE_ * (0x80 - 10))) & (EACH_BYTE_ * 0x80);
    return static_cast<std::size_t>(std::countr_zero(others)) / 8;
  }

  // The value of the first `count` digits, from 0 to 8 of them.
  std::uint64_t ValueOfFirst(std::size_t count) const {
    if (count == 0) return 0;
    // Zero bytes shifted in at the bottom stand for leading zeros. Then neighbours join three
    // times over: into pairs, into fours and into the whole.
    std::uint64_t word = values << (8 * (WORD_ - count));
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FF;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFF;
    return (word * 10'000 + (word >> 32)) & 0xFFFFFFFF;
  }

  static constexpr std::uint64_t EACH_BYTE_ = 0x0101010101010101;
  std::uint64_t values;
};

// Nearly every integer of a text has at least 24 bytes behind its start, and takes this way: its
// digits in three words, converted side by side. Gives no digits for more of them than 64 bits
// hold, and for a text too short for the words.
[[gnu::always_inline]] inline Integer LeadingInteger(std::string_view text) {
  static constexpr std::uint64_t POWERS_OF_TEN_[] = {
      1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000};
  constexpr std::size_t WORDS_ = 3;  // Room for 20 digits and the byte after them.
  if (text.size() < WORDS_ * WORD_) return {};

  const DigitWord first(&text[0]), second(&text[WORD_]), third(&text[2 * WORD_]);
  const std::size_t in_first = first.digits();
  if (in_first < WORD_) return Integer{first.ValueOfFirst(in_first), in_first};
  const std::size_t in_second = second.digits();
  const std::uint64_t eight = first.ValueOfFirst(WORD_);
  if (in_second < WORD_) {
    return Integer{eight * POWERS_OF_TEN_[in_second] + second.ValueOfFirst(in_second),
                   WORD_ + in_second};
  }
  const std::size_t in_third = third.digits();
  if (in_third == WORD_) return {};
  // Sixteen digits fit; the last four of twenty may not.
  std::uint64_t value = eight * POWERS_OF_TEN_[WORD_] + second.ValueOfFirst(WORD_);
  if (__builtin_mul_overflow(value, POWERS_OF_TEN_[in_third], &value) ||
      __builtin_add_overflow(value, third.ValueOfFirst(in_third), &value)) {
    return {};
  }
  return Integer{value, 2 * WORD_ + in_third};
}

}  // namespace js_gen::scan
