// The fields of a Session that pack several values into one text. The change sets and presence
// read them, and must read them alike.
//
// Pure functions; any thread.

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace syncer {

// The 11-character folder ids of `folder_union`, each of which is followed by one separator:
// those at offsets 0, 12, 24 and so on that end within the text.
std::vector<std::string> FolderUnionIds(std::string_view folder_union);

// The threads of `messaging`, a ","-separated list of "ID" or "ID-NUMBER" entries, each with its
// number: "t1-5,t2" gives t1 -> 5 and t2 -> 0. A later entry for an id wins, and an empty entry
// names the empty id. The number is read as strtoll reads it in base 10: blanks, one sign, then
// digits up to the first other character; 0 without digits, the nearest limit when out of range.
std::map<std::string, std::int64_t> ParseMessaging(std::string_view messaging);

}  // namespace syncer
