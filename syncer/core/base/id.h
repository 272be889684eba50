// Object ids. The form of an id tells its object's kind:
//
//   s:ROW;COLUMN        a spreadsheet cell, also with "temp:" in front
//   temp:C:...          a section that the editor made, which keeps this id for good
//   temp:K...           an object of kind K that the service has not named yet
//   navigation:...      a navigation object
//   sr:...              a CRM record
//   ...AK...... ...9K......   an object of kind K, named by the service: 11 bytes
//
// K is the kind as a base-62 digit. Ids come from outside, so every function takes any bytes.
// All are thread-safe.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "proto/id.pb.h"

namespace syncer {

// 32 random lower-case hexadecimal digits. Unique, but not fit to be a secret.
std::string RandomHexId();

namespace ID {

// The kind of an id that has no known form. It is no value of the enum.
inline constexpr auto NO_TYPE_ = static_cast<proto::id::Type>(85);

// A base-62 digit can stand for a number that no kind has; it is returned all the same.
proto::id::Type Type(std::string_view id);
proto::id::Type TypeFromChar(char c);

// Only the kinds below 62 have a character. Any other is logged as an error.
std::optional<char> CharFromType(proto::id::Type type);

// Whether the service will replace the id.
bool IsTempId(std::string_view id);
// Whether the id begins "temp:" and is permanent nonetheless: a section that the editor made, or a
// cell whose row and column both have permanent ids.
bool IsNewSectionId(std::string_view id);
bool HasTempCellSectionPrefix(std::string_view id);
bool IsCellSectionId(std::string_view id);
bool IsNavigationId(std::string_view id);
bool IsOrbisphereRecordSyncerId(std::string_view id);
bool IsMessageId(std::string_view id);

// The two halves of a cell's id. Without a ";", the row is all that follows the prefix, and the
// column is the whole id.
std::string GetRowId(std::string_view id);
std::string GetColId(std::string_view id);

// `type` must have a character.
std::string NewTempId(proto::id::Type type);
// The id of a new document's thread.
std::string NewTempThreadId(std::string_view short_code);

// A short code is 15 bits, written as three characters.
std::uint32_t RandomShortCodeNumber();
std::string EncodeShortCode(std::uint32_t number);

}  // namespace ID
}  // namespace syncer
