// Reading and writing the records of the checksum tree, for the keeper's own files.
//
// A record is a message in wire form. One that does not parse is damage, which the store's
// corruption observer hears of (db::DB::ParseRecord), and reads as absent: what parsed of it is
// never summed, and the next write of the root replaces it. Thread-safe.

#pragma once

#include <google/protobuf/message_lite.h>
#include <leveldb/slice.h>

#include <optional>
#include <string>

#include "proto/id.pb.h"

namespace syncer {

namespace db {
class DB;
class WriteBatch;
}  // namespace db

namespace checksum {

// Reads the record under `key` as `batch` would leave it, else as stored; `batch` may be null.
// False, with `record` cleared, when the key holds nothing, cannot be read or does not parse.
bool ReadRecord(db::DB& db, const db::WriteBatch* batch, const leveldb::Slice& key,
                google::protobuf::MessageLite* record);

void PutRecord(db::WriteBatch* batch, const leveldb::Slice& key,
               const google::protobuf::MessageLite& record);

// The kind that a group key names in what follows its root's group prefix: the leading decimal
// number, 0 when there is none, as C's atoi reads it. Nothing when that is no kind, which a
// record written by another version may name.
std::optional<proto::id::Type> GroupKind(const leveldb::Slice& suffix);

}  // namespace checksum
}  // namespace syncer
