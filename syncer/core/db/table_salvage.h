// What a table whose footer or index block is damaged still holds. LevelDB opens a table through
// its footer and index block alone, and a repair gives up every record of a table that it cannot
// open, though each of its data blocks may be whole. The data blocks are found here without them.
//
// A table is its data blocks, end to end from its start; then its filter block, where the store
// has a filter policy; its metaindex block; its index block; and a 48-byte footer that says where
// the last two are. Each block is followed by a type byte (0: stored as it is, 1: compressed by
// snappy) and the masked CRC-32C of its contents and that byte, so that a block ends at the first
// place where the checksum of what comes before holds. A data block holds records: an internal
// key (the user key, then 8 bytes of the sequence number and the type: 0 a deletion, 1 a value)
// and a value, prefix-compressed, followed by its restart points and their count.
//
// The blocks after the data are never taken for data:
//  - a filter block ends in the byte 11, the base of its filters, which makes the count of restart
//    points that its last four bytes would hold at least 11 << 24, more than any block under
//    700 MiB has room for: it does not parse;
//  - without a filter policy, the metaindex block holds no entry, and a data block always holds
//    one: the walk stops at it;
//  - where the footer still reads, and a block passes its checksum where the footer places the
//    metaindex or the index block, the walk ends where that block starts.
// So the walk ends before the index block, whose entries (a key between two data blocks, and the
// place of a block) would otherwise look like records.

#pragma once

#include <leveldb/env.h>
#include <leveldb/slice.h>
#include <leveldb/status.h>

#include <cstdint>
#include <functional>
#include <string>

namespace syncer::db {

// Opens the table at `path` as a strict store does, which checks its footer and the checksum of
// its index block. A corruption says that it does not open; another failure is the file's, which
// could not be opened or read.
leveldb::Status OpenTable(leveldb::Env& env, const std::string& path);

// One record of a table.
struct TableRecord {
  leveldb::Slice user_key;
  std::uint64_t sequence = 0;
  bool deletion = false;
  leveldb::Slice value;
};

// Hands `record` each record of the data blocks of the table at `path`, in the table's order, from
// its start up to the first block that does not pass its checksum, does not parse, or holds a key
// that is no record's or is out of order: nothing after that can be told apart from damage. A
// block's records are handed on only once all of it has parsed; the slices last until the next
// call. `records`, which may be null, is how many were handed on. The status is that of opening
// or reading the file: damage is no failure. It holds in memory the block that it reads, as far
// as it has read: past a block whose checksum never holds, the rest of the file.
leveldb::Status ReadDataBlocks(leveldb::Env& env, const std::string& path,
                               const std::function<void(const TableRecord&)>& record,
                               std::int64_t* records);

// Writes the records that ReadDataBlocks finds in the table at `table` to a new log at `log`, each
// a write batch of its own at its sequence number, so that a repair, which turns each log into a
// table, keeps every record as the table held it: a deletion stays a deletion, and a value keeps
// its place among the other records of its key. `kept` is how many. The log is synced and closed;
// after a failure it may be there, partly written.
leveldb::Status SalvageTable(leveldb::Env& env, const std::string& table, const std::string& log,
                             std::int64_t* kept);

}  // namespace syncer::db
