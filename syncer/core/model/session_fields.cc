/*
 * Unpacks two packed text forms without rejecting any input. Folder ids are cut at fixed offsets;
 * messaging entries are split at commas and dashes, and the tail after the dash goes to a local
 * number parser.
 */
#include "syncer/core/model/session_fields.h"

#include <charconv>
#include <limits>

namespace syncer {
namespace {

constexpr std::size_t FOLDER_ID_LENGTH_ = 11;
constexpr std::size_t FOLDER_ID_STRIDE_ = FOLDER_ID_LENGTH_ + 1;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading blanks, one sign, then digits up to the first other character; no digits give 0 and a
// number out of range gives the nearest limit.
std::int64_t ParseNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  bool negative = false;
  if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
    negative = text[start] == '-';
    ++start;
  }
  std::size_t end = start;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == start) return 0;

  // from_chars takes a minus but neither a plus nor blanks, hence the skipping above. Keeping the
  // minus lets -9223372036854775808 parse, since its digits alone would overflow.
  std::string digits = negative ? "-" : "";
  digits.append(text.substr(start, end - start));
  std::int64_t value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
  return value;
}

}  // namespace

std::vector<std::string> FolderUnionIds(std::string_view folder_union) {
  std::vector<std::string> ids;
  // Adding the length, not the stride, lets the last id lack its separator: 23 characters give two
  // ids, 22 give one.
  for (std::size_t offset = 0; offset + FOLDER_ID_LENGTH_ <= folder_union.size();
       offset += FOLDER_ID_STRIDE_) {
    ids.emplace_back(folder_union.substr(offset, FOLDER_ID_LENGTH_));
  }
  return ids;
}

std::map<std::string, std::int64_t> ParseMessaging(std::string_view messaging) {
  std::map<std::string, std::int64_t> threads;
  while (true) {
    const std::size_t comma = messaging.find(',');
    const std::string_view entry = messaging.substr(0, comma);
    const std::size_t dash = entry.find('-');
    const std::int64_t number =
        dash == std::string_view::npos ? 0 : ParseNumber(entry.substr(dash + 1));
    threads[std::string(entry.substr(0, dash))] = number;
    // Must come before the advance: npos + 1 wraps to 0, so the text would never shrink and the
    // loop never end.
    if (comma == std::string_view::npos) break;
    messaging.remove_prefix(comma + 1);
  }
  return threads;
}

}  // namespace syncer
