// LevelDB's log format, read with every checksum and written anew: what the store needs to judge a
// log or a descriptor for itself, and to hand a repair only the records that read.
//
// A log is a run of 32 KiB blocks. A block holds fragments, each behind a 7-byte header: the
// masked CRC-32C of its type and payload (4 bytes), the payload's length (2) and its type (1); a
// block's last 6 bytes or fewer are zeros when no header fits there. A record is one FULL
// fragment, or a FIRST, any MIDDLE and a LAST, in that order. In a log, a record is a write batch,
// applied whole or not at all; in a descriptor, a change of the set of tables.

#pragma once

#include <leveldb/env.h>
#include <leveldb/slice.h>
#include <leveldb/status.h>

#include <cstdint>
#include <functional>
#include <string>

namespace syncer::db {

// What a reading of a log found.
struct LogReading {
  // Whole records whose every fragment reads.
  std::int64_t records = 0;
  // Stretches of the file where no fragment reads, that hold more than zeros, and records that a
  // fragment was missing from: each is at least one record lost.
  std::int64_t dropped = 0;
  // Something that does not read is followed by a fragment that does. A write that a crash tore
  // leaves only zeros after it: this is damage.
  bool damaged = false;
  // The file ends inside a fragment: the tail of a write to a file with no room laid ahead.
  bool cut_short = false;
};

// Reads the log at `path` through `env` from its start, checking every fragment, and hands each
// record that reads to `record`, which may be null, in order. The slice lasts until the next call.
// After a fragment that does not read, LevelDB gives up the rest of its block; here every place of
// the block after it is tried for one that does. The status is that of opening or reading the
// file: damage is no failure, and is told by the reading.
leveldb::Status ReadLog(leveldb::Env& env, const std::string& path,
                        const std::function<void(const leveldb::Slice&)>& record,
                        LogReading* reading);

// What LevelDB's open makes of a log that it reads as a descriptor.
struct StrictReading {
  // Something that it reports as damage, which fails the open: a fragment whose checksum does not
  // match, of an unknown type, or whose length runs past its block before the file's last block; a
  // MIDDLE or LAST without a FIRST; a record broken off by another, or by a fragment of zeros.
  // Nothing is handed over after it.
  bool damaged = false;
  // The file ends inside a record, after any of its fragments, or inside a fragment or a header,
  // which it leaves out as one never written.
  bool cut_short = false;
};

// Reads the log at `path` through `env` as LevelDB's open reads a descriptor: with every checksum,
// giving up at the first damage that it would report, and otherwise passing over what it passes
// over (a block's last 6 bytes or fewer; the rest of a block from a header of zeros on, as a file
// laid ahead with zeros holds), and leaving out what the end of the file cuts short. Hands each
// record to `record` in order; the slice lasts until the next call. The status is that of opening
// or reading the file: damage is no failure, and is told by the reading.
leveldb::Status ReadLogStrictly(leveldb::Env& env, const std::string& path,
                                const std::function<void(const leveldb::Slice&)>& record,
                                StrictReading* reading);

// Writes records in the log format to a new file, which it owns. Not thread-safe.
class LogWriter {
 public:
  explicit LogWriter(leveldb::WritableFile* file) : file_(file) {}
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;
  ~LogWriter() { delete file_; }

  // After a failure, every later call fails too.
  leveldb::Status Add(const leveldb::Slice& record);
  // Syncs and closes the file.
  leveldb::Status Finish();

 private:
  leveldb::Status Append(const leveldb::Slice& data);

  leveldb::WritableFile* const file_;
  std::size_t block_offset_ = 0;
  leveldb::Status status_;
};

}  // namespace syncer::db
