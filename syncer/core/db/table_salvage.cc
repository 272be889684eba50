#include "syncer/core/db/table_salvage.h"

#include <leveldb/options.h>
#include <leveldb/table.h>
#include <snappy.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "syncer/core/db/crc32c.h"
#include "syncer/core/db/integers.h"
#include "syncer/core/db/log_format.h"

namespace syncer::db {
namespace {

constexpr std::size_t FOOTER_SIZE_ = 48;
// The two handles of the footer, padded, come before its magic number.
constexpr std::size_t FOOTER_HANDLES_SIZE_ = 40;
constexpr std::uint64_t TABLE_MAGIC_ = 0xdb4775248b80fb57ull;
// A block's type byte and its checksum.
constexpr std::size_t TRAILER_SIZE_ = 5;
enum BlockType : char { STORED = 0, SNAPPY = 1 };
// How much of the file one read takes.
constexpr std::size_t READ_SIZE_ = 64 * 1024;

void PutFixed(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void PutLengthPrefixed(std::string& out, const leveldb::Slice& bytes) {
  std::uint64_t length = bytes.size();
  do {
    out.push_back(static_cast<char>((length & 0x7f) | (length > 0x7f ? 0x80 : 0)));
    length >>= 7;
  } while (length);
  out.append(bytes.data(), bytes.size());
}

// Appends up to `size` bytes of the file from `offset` to `out`, fewer only at the file's end.
leveldb::Status ReadAt(leveldb::RandomAccessFile& file, std::uint64_t offset, std::size_t size,
                       std::string* out) {
  const std::size_t had = out->size();
  out->resize(had + size);
  leveldb::Slice read;
  const leveldb::Status status = file.Read(offset, size, &read, out->data() + had);
  if (!status.ok()) {
    out->resize(had);
    return status;
  }
  if (read.data() != out->data() + had) std::memmove(out->data() + had, read.data(), read.size());
  out->resize(had + read.size());
  return status;
}

// Whether a block of `size` bytes at `offset`, with its trailer, lies before `limit` and passes
// its checksum.
leveldb::Status BlockVerifiesAt(leveldb::RandomAccessFile& file, std::uint64_t limit,
                                std::uint64_t offset, std::uint64_t size, bool* verifies) {
  *verifies = false;
  if (offset > limit || size > limit - offset || limit - offset - size < TRAILER_SIZE_) {
    return leveldb::Status::OK();
  }
  std::uint32_t crc = 0;
  std::string bytes;
  for (std::uint64_t at = offset; at < offset + size;) {
    bytes.clear();
    const std::size_t want = std::min<std::uint64_t>(READ_SIZE_, offset + size - at);
    if (leveldb::Status status = ReadAt(file, at, want, &bytes); !status.ok()) return status;
    if (bytes.size() != want) return leveldb::Status::OK();
    crc = ExtendCrc32c(crc, bytes.data(), bytes.size());
    at += want;
  }
  bytes.clear();
  if (leveldb::Status status = ReadAt(file, offset + size, TRAILER_SIZE_, &bytes); !status.ok()) {
    return status;
  }
  *verifies = bytes.size() == TRAILER_SIZE_ && (bytes[0] == STORED || bytes[0] == SNAPPY) &&
              MaskCrc32c(ExtendCrc32c(crc, bytes.data(), 1)) == DecodeFixed32(bytes.data() + 1);
  return leveldb::Status::OK();
}

// Where the data blocks end at the latest, as far as the footer tells: where the metaindex or the
// index block starts, of those that pass their checksum where it places them. The file's end when
// it tells nothing.
leveldb::Status DataEnd(leveldb::RandomAccessFile& file, std::uint64_t size, std::uint64_t* end) {
  *end = size;
  if (size < FOOTER_SIZE_) return leveldb::Status::OK();
  const std::uint64_t footer_at = size - FOOTER_SIZE_;
  std::string footer;
  if (leveldb::Status status = ReadAt(file, footer_at, FOOTER_SIZE_, &footer); !status.ok()) {
    return status;
  }
  if (footer.size() != FOOTER_SIZE_ ||
      DecodeFixed64(footer.data() + FOOTER_HANDLES_SIZE_) != TABLE_MAGIC_) {
    return leveldb::Status::OK();
  }
  const char* at = footer.data();
  const char* const limit = footer.data() + FOOTER_HANDLES_SIZE_;
  for (int handle = 0; handle < 2 && at; ++handle) {
    std::uint64_t offset = 0, block_size = 0;
    at = GetVarint(at, limit, 64, &offset);
    if (at) at = GetVarint(at, limit, 64, &block_size);
    if (!at) break;
    bool verifies = false;
    const leveldb::Status status = BlockVerifiesAt(file, footer_at, offset, block_size, &verifies);
    if (!status.ok()) return status;
    if (verifies) *end = std::min(*end, offset);
  }
  return leveldb::Status::OK();
}

bool IsRecordKey(const std::string& key) {
  return key.size() >= 8 && static_cast<std::uint8_t>(key[key.size() - 8]) <= 1;
}

// Whether record key `a` comes before `b` in a table: by user key, then the newer first.
bool Precedes(const std::string& a, const std::string& b) {
  const int order = leveldb::Slice(a.data(), a.size() - 8).compare({b.data(), b.size() - 8});
  if (order != 0) return order < 0;
  return DecodeFixed64(a.data() + a.size() - 8) > DecodeFixed64(b.data() + b.size() - 8);
}

struct Entry {
  std::string key;
  leveldb::Slice value;
};

// Parses `block` as a data block whose first key comes after `previous`, a record key or empty,
// into `entries`, whose values point into the block. Each entry is its key's length shared with
// the key before it, the length of the rest and of the value (varints), the rest and the value;
// the last four bytes count the restart points before them, the entries whose keys share nothing.
// On success, `previous` is the block's last key.
bool ParseDataBlock(const leveldb::Slice& block, std::string* previous,
                    std::vector<Entry>* entries) {
  entries->clear();
  if (block.size() < 4) return false;
  const std::uint64_t restarts = DecodeFixed32(block.data() + block.size() - 4);
  if (restarts == 0 || restarts > (block.size() - 4) / 4) return false;
  const char* const limit = block.data() + block.size() - 4 - 4 * restarts;
  const char* at = block.data();
  if (at == limit) return false;  // No data block is empty.

  std::uint64_t restart = 0;
  std::string key;
  const std::string* last = previous;
  while (at < limit) {
    const bool restart_point =
        restart < restarts &&
        DecodeFixed32(limit + 4 * restart) == static_cast<std::uint64_t>(at - block.data());
    if (restart_point) ++restart;
    if (at == block.data() && !restart_point) return false;
    std::uint64_t shared = 0, rest = 0, value_size = 0;
    at = GetVarint(at, limit, 32, &shared);
    if (at) at = GetVarint(at, limit, 32, &rest);
    if (at) at = GetVarint(at, limit, 32, &value_size);
    if (!at || shared > key.size() || (restart_point && shared != 0) ||
        rest + value_size > static_cast<std::uint64_t>(limit - at)) {
      return false;
    }
    key.resize(shared);
    key.append(at, rest);
    if (!IsRecordKey(key) || (!last->empty() && !Precedes(*last, key))) return false;
    entries->push_back({key, {at + rest, value_size}});
    last = &entries->back().key;
    at += rest + value_size;
  }
  if (restart != restarts) return false;
  *previous = *last;
  return true;
}

bool Uncompress(const leveldb::Slice& compressed, std::string* out) {
  std::size_t size = 0;
  if (!snappy::IsValidCompressedBuffer(compressed.data(), compressed.size()) ||
      !snappy::GetUncompressedLength(compressed.data(), compressed.size(), &size)) {
    return false;
  }
  out->resize(size);
  return snappy::RawUncompress(compressed.data(), compressed.size(), out->data());
}

// The table at `path`, opened for reading, and its size.
leveldb::Status OpenForReading(leveldb::Env& env, const std::string& path,
                               std::unique_ptr<leveldb::RandomAccessFile>* file,
                               std::uint64_t* size) {
  leveldb::Status status = env.GetFileSize(path, size);
  leveldb::RandomAccessFile* opened = nullptr;
  if (status.ok()) status = env.NewRandomAccessFile(path, &opened);
  file->reset(opened);
  return status;
}

}  // namespace

leveldb::Status OpenTable(leveldb::Env& env, const std::string& path) {
  std::unique_ptr<leveldb::RandomAccessFile> file;
  std::uint64_t size = 0;
  leveldb::Status status = OpenForReading(env, path, &file, &size);
  if (!status.ok()) return status;
  leveldb::Options options;
  options.env = &env;
  options.paranoid_checks = true;
  leveldb::Table* table = nullptr;
  status = leveldb::Table::Open(options, file.get(), size, &table);
  delete table;
  return status;
}

leveldb::Status ReadDataBlocks(leveldb::Env& env, const std::string& path,
                               const std::function<void(const TableRecord&)>& record,
                               std::int64_t* records) {
  if (records) *records = 0;
  std::unique_ptr<leveldb::RandomAccessFile> file;
  std::uint64_t size = 0;
  leveldb::Status status = OpenForReading(env, path, &file, &size);
  if (!status.ok()) return status;
  std::uint64_t end = 0;
  if (status = DataEnd(*file, size, &end); !status.ok()) return status;

  // Besides a table that damage reached, one that does not open is one that a repair that died was
  // writing: LevelDB's repair writes, under a new number, a table of each log and a copy of each
  // table in which it meets damage, gives a copy the table's name only once it is whole, and leaves
  // it empty where nothing of the table reads. Such a file is whole data blocks from its start,
  // then at most one cut short and the zeros that the writer laid ahead, or nothing: the walk keeps
  // the whole ones. The store still holds what they were made of, the log or the table, which the
  // next repair takes back from lost/ where LevelDB's repair has moved it, and each record keeps
  // its sequence number: a record kept twice changes nothing.
  //
  // The file from `start`, where the next block starts, as far as it has been read.
  std::uint64_t start = 0;
  std::string window;
  std::string previous_key, uncompressed;
  std::vector<Entry> entries;
  for (;;) {
    // The block ends at the first place whose trailer's checksum holds for what comes before it.
    std::uint32_t crc = 0;
    std::size_t at = 0;
    bool found = false;
    while (start + at + TRAILER_SIZE_ <= end) {
      if (window.size() < at + TRAILER_SIZE_) {
        const std::size_t had = window.size();
        const std::uint64_t want = std::min<std::uint64_t>(READ_SIZE_, end - start - had);
        if (status = ReadAt(*file, start + had, want, &window); !status.ok()) return status;
        if (window.size() == had) break;
        continue;
      }
      const char type = window[at];
      if ((type == STORED || type == SNAPPY) &&
          MaskCrc32c(ExtendCrc32c(crc, &type, 1)) == DecodeFixed32(window.data() + at + 1)) {
        found = true;
        break;
      }
      crc = ExtendCrc32c(crc, &type, 1);
      ++at;
    }
    if (!found) break;

    leveldb::Slice block(window.data(), at);
    if (window[at] == SNAPPY) {
      if (!Uncompress(block, &uncompressed)) break;
      block = uncompressed;
    }
    if (!ParseDataBlock(block, &previous_key, &entries)) break;
    for (const Entry& entry : entries) {
      const std::size_t user_key_size = entry.key.size() - 8;
      const std::uint64_t tag = DecodeFixed64(entry.key.data() + user_key_size);
      if (record)
        record({{entry.key.data(), user_key_size}, tag >> 8, (tag & 0xff) == 0, entry.value});
    }
    if (records) *records += static_cast<std::int64_t>(entries.size());
    window.erase(0, at + TRAILER_SIZE_);
    start += at + TRAILER_SIZE_;
  }
  return leveldb::Status::OK();
}

leveldb::Status SalvageTable(leveldb::Env& env, const std::string& table, const std::string& log,
                             std::int64_t* kept) {
  *kept = 0;
  leveldb::WritableFile* file = nullptr;
  if (leveldb::Status status = env.NewWritableFile(log, &file); !status.ok()) return status;
  LogWriter writer(file);
  // A write batch: its sequence number, its count of records, and each record's type, key and,
  // for a value, the value.
  std::string batch;
  const leveldb::Status status = ReadDataBlocks(
      env, table,
      [&](const TableRecord& record) {
        batch.clear();
        PutFixed(batch, record.sequence, 8);
        PutFixed(batch, 1, 4);
        batch.push_back(record.deletion ? 0 : 1);
        PutLengthPrefixed(batch, record.user_key);
        if (!record.deletion) PutLengthPrefixed(batch, record.value);
        writer.Add(batch);
      },
      kept);
  const leveldb::Status finished = writer.Finish();
  return status.ok() ? finished : status;
}

}  // namespace syncer::db
