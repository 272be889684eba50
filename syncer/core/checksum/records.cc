#include "syncer/core/checksum/records.h"

#include <charconv>
#include <string_view>

#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"

namespace syncer::checksum {

bool ReadRecord(db::DB& db, const db::WriteBatch* batch, const leveldb::Slice& key,
                google::protobuf::MessageLite* record) {
  std::string value;
  if (!db::GetThrough(db, batch, key, &value).ok()) {
    record->Clear();
    return false;
  }
  if (db.ParseRecord(key, value, record)) return true;
  record->Clear();
  return false;
}

void PutRecord(db::WriteBatch* batch, const leveldb::Slice& key,
               const google::protobuf::MessageLite& record) {
  batch->Put(key, record.SerializePartialAsString());
}

std::optional<proto::id::Type> GroupKind(const leveldb::Slice& suffix) {
  std::string_view text(suffix.data(), suffix.size());
  // atoi skips leading white space and takes one sign.
  while (!text.empty() && std::string_view(" \t\n\v\f\r").find(text.front()) != text.npos) {
    text.remove_prefix(1);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only digits may follow the sign: from_chars would take a second sign, which atoi does not.
  int number = 0;
  if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc::result_out_of_range) return std::nullopt;
  }
  if (negative) number = -number;
  if (!proto::id::Type_IsValid(number)) return std::nullopt;
  return static_cast<proto::id::Type>(number);
}

}  // namespace syncer::checksum
