/*
 * Tells an object's kind from the form of its id, takes cell ids apart and makes new temporary
 * ids. The tests look at lengths, prefixes, separators and single bytes, and their order in Type
 * matters because some forms overlap. Random ids and short codes draw on one process-wide
 * generator, guarded by its own lock.
 */
#include "syncer/core/base/id.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <random>

#include "syncer/core/base/log.h"
#include "syncer/core/base/mutex.h"

namespace syncer {
namespace {

constexpr std::string_view BASE62_DIGITS_ =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

constexpr std::string_view TEMP_PREFIX_ = "temp:";
constexpr std::string_view NEW_SECTION_PREFIX_ = "temp:C:";
constexpr std::string_view CELL_PREFIX_ = "s:";
constexpr std::string_view TEMP_CELL_PREFIX_ = "temp:s:";

constexpr std::size_t SERVER_ID_SIZE_ = 11;
constexpr std::size_t SERVER_ID_MARK_POSITION_ = 3;
constexpr std::size_t SERVER_ID_KIND_POSITION_ = 4;

constexpr int SHORT_CODE_BITS_ = 15;
constexpr int SHORT_CODE_BITS_PER_CHARACTER_ = 5;

// A generator that any thread may draw from.
class SharedEngine {
 public:
  SharedEngine() {
    std::seed_seq seed{std::random_device()(), static_cast<std::uint32_t>(std::time(nullptr))};
    engine_.seed(seed);
  }

  template <std::size_t N>
  std::array<std::uint32_t, N> Draw() {
    const Lock lock(&lock_);
    std::array<std::uint32_t, N> values;
    for (std::uint32_t& value : values) value = engine_();
    return values;
  }

 private:
  Mutex lock_;
  std::mt19937 engine_;
};

SharedEngine& RandomEngine() {
  static SharedEngine* const sEngine = new SharedEngine;
  return *sEngine;
}

// Whether at least `more` bytes follow the prefix.
bool HasPrefix(std::string_view id, std::string_view prefix, std::size_t more) {
  // With `more` at 2, Type can read the byte after "temp:" without a length check of its own.
  return id.size() >= prefix.size() + more && id.starts_with(prefix);
}

bool HasTempPrefix(std::string_view id) { return HasPrefix(id, TEMP_PREFIX_, 2); }
bool HasNewSectionPrefix(std::string_view id) { return HasPrefix(id, NEW_SECTION_PREFIX_, 2); }

bool IsServerId(std::string_view id) {
  return id.size() == SERVER_ID_SIZE_ &&
         (id[SERVER_ID_MARK_POSITION_] == 'A' || id[SERVER_ID_MARK_POSITION_] == '9');
}

}  // namespace

std::string RandomHexId() {
  const auto [a, b, c, d] = RandomEngine().Draw<4>();
  char digits[33];
  std::snprintf(digits, sizeof digits, "%08x%08x%08x%08x", a, b, c, d);
  return digits;
}

namespace ID {

proto::id::Type Type(std::string_view id) {
  // Comes first because "temp:s:..." also passes HasTempPrefix, where its "s" would be read as
  // kind 44.
  if (IsCellSectionId(id)) return proto::id::CELL_SECTION;
  // This covers the editor's new sections, since their "C" is the digit of SECTION.
  if (HasTempPrefix(id)) return TypeFromChar(id[TEMP_PREFIX_.size()]);
  if (IsNavigationId(id)) return proto::id::NAVIGATION_OBJECT;
  // Must precede the service's form: an 11-byte "sr:A..." also has that form's mark at position 3.
  if (IsOrbisphereRecordSyncerId(id)) return proto::id::ORBISPHERE_RECORD;
  if (IsServerId(id)) return TypeFromChar(id[SERVER_ID_KIND_POSITION_]);
  return NO_TYPE_;
}

proto::id::Type TypeFromChar(char c) {
  // The digit's index is the kind: "A" is 0, "a" is 26 and "9" is 61.
  const std::size_t digit = BASE62_DIGITS_.find(c);
  return digit == std::string_view::npos ? NO_TYPE_ : static_cast<proto::id::Type>(digit);
}

std::optional<char> CharFromType(proto::id::Type type) {
  // The cast turns a negative kind into a huge number, so one comparison covers both ends.
  if (static_cast<std::size_t>(type) < BASE62_DIGITS_.size()) return BASE62_DIGITS_[type];
  // Worded as a failed check, but the kind may have come from outside, so the process goes on.
  LOG(ERROR) << "CHECK failed: type < 62";
  return std::nullopt;
}

bool IsTempId(std::string_view id) { return HasTempPrefix(id) && !IsNewSectionId(id); }

bool IsNewSectionId(std::string_view id) {
  // A cell's column can be a cell's id again, to any depth. Its row cannot: it holds no ";".
  while (HasTempCellSectionPrefix(id)) {
    // For "temp:s:temp:C:x1;temp:C:y2" the row temp:C:x1 passes, the column becomes the new id and
    // ends the loop, and the last test returns true. A row such as temp:K12 returns false at once.
    const std::size_t separator = id.find(';');
    if (separator == std::string_view::npos) return false;
    const std::string_view row = id.substr(0, separator).substr(TEMP_CELL_PREFIX_.size());
    if (HasTempPrefix(row) && !HasNewSectionPrefix(row)) return false;
    id.remove_prefix(separator + 1);
    if (!HasTempPrefix(id)) return true;
  }
  return HasNewSectionPrefix(id);
}

bool HasTempCellSectionPrefix(std::string_view id) { return HasPrefix(id, TEMP_CELL_PREFIX_, 2); }

bool IsCellSectionId(std::string_view id) {
  return id.starts_with(CELL_PREFIX_) || HasTempCellSectionPrefix(id);
}

bool IsNavigationId(std::string_view id) { return HasPrefix(id, "navigation:", 1); }

bool IsOrbisphereRecordSyncerId(std::string_view id) { return HasPrefix(id, "sr:", 1); }

bool IsMessageId(std::string_view id) { return Type(id) == proto::id::MESSAGE; }

std::string GetRowId(std::string_view id) {
  // "s:ab;cd" gives "ab". An id with neither prefix still loses two bytes, and one shorter than
  // its prefix gives an empty row, since substr would throw.
  const std::size_t prefix =
      (HasTempCellSectionPrefix(id) ? TEMP_CELL_PREFIX_ : CELL_PREFIX_).size();
  const std::string_view before_column = id.substr(0, id.find(';'));
  return before_column.size() < prefix ? std::string() : std::string(before_column.substr(prefix));
}

std::string GetColId(std::string_view id) {
  // The first ";" splits, so a nested cell stays whole: "s:a;s:b;c" gives "s:b;c".
  const std::size_t separator = id.find(';');
  return std::string(separator == std::string_view::npos ? id : id.substr(separator + 1));
}

std::string NewTempId(proto::id::Type type) {
  const std::optional<char> kind = CharFromType(type);
  CHECK(kind);
  std::string id = std::string(TEMP_PREFIX_) + RandomHexId();
  // Replaces the first random digit, so 31 remain. The byte after the kind is a hexadecimal digit,
  // never ":", so even kind C does not yield a new section's id.
  id[TEMP_PREFIX_.size()] = *kind;
  return id;
}

std::string NewTempThreadId(std::string_view short_code) {
  return "temp:A:" + std::string(short_code) + RandomHexId();
}

std::uint32_t RandomShortCodeNumber() {
  // 2^32 is a multiple of 2^15, so the remainder favours no code.
  return RandomEngine().Draw<1>().front() % (1u << SHORT_CODE_BITS_);
}

std::string EncodeShortCode(std::uint32_t number) {
  std::string code;
  // Shifts of 10, 5 and 0 write the highest bits first: 1025 splits into 1, 0, 1 and gives "BAB".
  // Bits above the fifteenth are dropped.
  for (int shift = SHORT_CODE_BITS_; shift > 0;) {
    shift -= SHORT_CODE_BITS_PER_CHARACTER_;
    code += BASE62_DIGITS_[(number >> shift) % (1u << SHORT_CODE_BITS_PER_CHARACTER_)];
  }
  return code;
}

}  // namespace ID
}  // namespace syncer
