#include "syncer/core/db/log_format.h"

#include <algorithm>
#include <memory>

#include "syncer/core/db/crc32c.h"
#include "syncer/core/db/integers.h"

namespace syncer::db {
namespace {

constexpr std::size_t BLOCK_SIZE_ = 32 * 1024;
constexpr std::size_t HEADER_SIZE_ = 7;

enum FragmentType : std::uint8_t { FULL = 1, FIRST = 2, MIDDLE = 3, LAST = 4 };

// The checksum that a fragment's header holds: over its type, then its payload.
std::uint32_t FragmentChecksum(std::uint8_t type, const char* payload, std::size_t size) {
  const char type_byte = static_cast<char>(type);
  return MaskCrc32c(ExtendCrc32c(ExtendCrc32c(0, &type_byte, 1), payload, size));
}

bool AllZeros(const char* begin, const char* end) {
  return std::all_of(begin, end, [](char byte) { return byte == 0; });
}

// A fragment's header, as the bytes at a place say it.
struct Header {
  std::uint8_t type;
  std::size_t length;
};

Header HeaderAt(const char* bytes) {
  return {
      static_cast<std::uint8_t>(bytes[6]),
      static_cast<std::uint8_t>(bytes[4]) | std::size_t{static_cast<std::uint8_t>(bytes[5])} << 8};
}

// Fills `block` with up to a block of the file, fewer only at its end.
leveldb::Status ReadBlock(leveldb::SequentialFile& file, std::string& block, std::size_t* size) {
  *size = 0;
  while (*size < BLOCK_SIZE_) {
    leveldb::Slice read;
    const leveldb::Status status = file.Read(BLOCK_SIZE_ - *size, &read, block.data() + *size);
    if (!status.ok()) return status;
    if (read.empty()) break;
    if (read.data() != block.data() + *size) {
      std::copy(read.data(), read.data() + read.size(), block.data() + *size);
    }
    *size += read.size();
  }
  return leveldb::Status::OK();
}

// Puts fragments together into records, and keeps count of what is lost on the way.
class Assembler {
 public:
  Assembler(const std::function<void(const leveldb::Slice&)>& record, LogReading* reading)
      : record_(record), reading_(*reading) {}

  void Fragment(std::uint8_t type, const leveldb::Slice& payload) {
    if (gap_) {
      reading_.damaged = true;
      if (gap_holds_data_) Lose();
      gap_ = gap_holds_data_ = false;
    }
    if (type == FULL || type == FIRST) {
      if (partial_) Damage();
      lost_counted_ = false;
      partial_ = type == FIRST;
      if (partial_) {
        pieces_.assign(payload.data(), payload.size());
      } else {
        Emit(payload);
      }
      return;
    }
    // A MIDDLE or LAST: of nothing, when what came before it was lost.
    if (!partial_) {
      reading_.damaged = true;
      Lose();
      return;
    }
    pieces_.append(payload.data(), payload.size());
    if (type == LAST) {
      partial_ = false;
      Emit(pieces_);
    }
  }

  // Bytes where no fragment reads.
  void Gap(const char* begin, const char* end) {
    if (!gap_ && partial_) {
      partial_ = false;
      Lose();
    }
    gap_ = true;
    gap_holds_data_ |= !AllZeros(begin, end);
  }

  void End() {
    if (partial_ || (gap_ && gap_holds_data_)) Lose();
  }

 private:
  void Emit(const leveldb::Slice& payload) {
    ++reading_.records;
    if (record_) record_(payload);
  }
  // A record is lost; its fragments that still read are counted with it.
  void Lose() {
    if (!lost_counted_) ++reading_.dropped;
    lost_counted_ = true;
  }
  // A record was broken off, and something after it reads.
  void Damage() {
    reading_.damaged = true;
    lost_counted_ = false;
    Lose();
  }

  const std::function<void(const leveldb::Slice&)>& record_;
  LogReading& reading_;
  std::string pieces_;
  bool partial_ = false;
  bool gap_ = false;
  bool gap_holds_data_ = false;
  bool lost_counted_ = false;
};

// Whether a whole fragment that reads starts at `at` of the block's `size` bytes.
bool ReadsAt(const char* block, std::size_t at, std::size_t size) {
  if (at + HEADER_SIZE_ > size) return false;
  const Header header = HeaderAt(block + at);
  if (header.type < FULL || header.type > LAST || at + HEADER_SIZE_ + header.length > size) {
    return false;
  }
  return FragmentChecksum(header.type, block + at + HEADER_SIZE_, header.length) ==
         DecodeFixed32(block + at);
}

}  // namespace

leveldb::Status ReadLog(leveldb::Env& env, const std::string& path,
                        const std::function<void(const leveldb::Slice&)>& record,
                        LogReading* reading) {
  *reading = {};
  leveldb::SequentialFile* opened = nullptr;
  if (leveldb::Status status = env.NewSequentialFile(path, &opened); !status.ok()) return status;
  const std::unique_ptr<leveldb::SequentialFile> file(opened);

  Assembler assembler(record, reading);
  std::string block(BLOCK_SIZE_, '\0');
  for (;;) {
    std::size_t size = 0;
    if (leveldb::Status status = ReadBlock(*file, block, &size); !status.ok()) return status;
    const bool last = size < BLOCK_SIZE_;
    const char* const bytes = block.data();
    std::size_t at = 0;
    while (at + HEADER_SIZE_ <= size) {
      if (ReadsAt(bytes, at, size)) {
        const Header header = HeaderAt(bytes + at);
        assembler.Fragment(header.type, {bytes + at + HEADER_SIZE_, header.length});
        at += HEADER_SIZE_ + header.length;
        continue;
      }
      // A header that runs past the end of the file: the rest of its fragment was never written.
      const Header header = HeaderAt(bytes + at);
      if (last && header.type >= FULL && header.type <= LAST &&
          at + HEADER_SIZE_ + header.length <= BLOCK_SIZE_ &&
          at + HEADER_SIZE_ + header.length > size) {
        reading->cut_short = true;
      }
      std::size_t next = at + 1;
      while (next + HEADER_SIZE_ <= size && !ReadsAt(bytes, next, size)) ++next;
      if (next + HEADER_SIZE_ > size) next = size;
      assembler.Gap(bytes + at, bytes + next);
      at = next;
    }
    // No header fits in the few bytes left: the writer's zeros, or at the end of the file, a
    // header that was being written.
    if (last && at < size && !AllZeros(bytes + at, bytes + size)) {
      reading->cut_short = true;
      assembler.Gap(bytes + at, bytes + size);
    }
    if (last) break;
  }
  assembler.End();
  return leveldb::Status::OK();
}

leveldb::Status ReadLogStrictly(leveldb::Env& env, const std::string& path,
                                const std::function<void(const leveldb::Slice&)>& record,
                                StrictReading* reading) {
  *reading = {};
  leveldb::SequentialFile* opened = nullptr;
  if (leveldb::Status status = env.NewSequentialFile(path, &opened); !status.ok()) return status;
  const std::unique_ptr<leveldb::SequentialFile> file(opened);

  std::string block(BLOCK_SIZE_, '\0');
  std::size_t size = 0;  // Of the block read last.
  std::size_t at = 0;    // Where its next fragment starts.
  bool last = false;     // The block read last is the file's last.
  // The record whose FIRST has been read, and what of it has.
  bool in_record = false;
  std::string pieces;
  for (;;) {
    if (size - at < HEADER_SIZE_) {
      // The file ends inside a header; or else a block's tail, which no header fits in, is passed
      // over, whatever it holds.
      if (last) {
        reading->cut_short = in_record || at < size;
        break;
      }
      if (leveldb::Status status = ReadBlock(*file, block, &size); !status.ok()) return status;
      last = size < BLOCK_SIZE_;
      at = 0;
      continue;
    }
    const char* const bytes = block.data() + at;
    const Header header = HeaderAt(bytes);
    if (HEADER_SIZE_ + header.length > size - at) {
      // At the end of the file, a fragment that was being written; before it, damage.
      if (last) {
        reading->cut_short = true;
      } else {
        reading->damaged = true;
      }
      break;
    }
    if (header.type == 0 && header.length == 0) {
      // Zeros, as a file laid ahead holds: the rest of the block is passed over, but a record
      // that they break off is lost.
      at = size;
      if (in_record) {
        reading->damaged = true;
        break;
      }
      continue;
    }
    if (FragmentChecksum(header.type, bytes + HEADER_SIZE_, header.length) !=
        DecodeFixed32(bytes)) {
      reading->damaged = true;
      break;
    }
    at += HEADER_SIZE_ + header.length;
    const leveldb::Slice payload(bytes + HEADER_SIZE_, header.length);
    // A FIRST with nothing in it, which older writers left at a block's end, may be broken off.
    const bool broken_off = in_record && !pieces.empty();
    if (header.type == FULL && !broken_off) {
      in_record = false;
      if (record) record(payload);
    } else if (header.type == FIRST && !broken_off) {
      in_record = true;
      pieces.assign(payload.data(), payload.size());
    } else if ((header.type == MIDDLE || header.type == LAST) && in_record) {
      pieces.append(payload.data(), payload.size());
      if (header.type == LAST) {
        in_record = false;
        if (record) record(pieces);
      }
    } else {
      reading->damaged = true;
      break;
    }
  }
  return leveldb::Status::OK();
}

leveldb::Status LogWriter::Add(const leveldb::Slice& record) {
  const char* data = record.data();
  std::size_t left = record.size();
  bool begin = true;
  do {
    const std::size_t leftover = BLOCK_SIZE_ - block_offset_;
    if (leftover < HEADER_SIZE_) {
      Append(leveldb::Slice("\0\0\0\0\0\0", leftover));
      block_offset_ = 0;
    }
    const std::size_t length = std::min(left, BLOCK_SIZE_ - block_offset_ - HEADER_SIZE_);
    const bool end = length == left;
    const FragmentType type = begin ? (end ? FULL : FIRST) : (end ? LAST : MIDDLE);
    const std::uint32_t checksum = FragmentChecksum(type, data, length);
    const char header[HEADER_SIZE_] = {static_cast<char>(checksum),
                                       static_cast<char>(checksum >> 8),
                                       static_cast<char>(checksum >> 16),
                                       static_cast<char>(checksum >> 24),
                                       static_cast<char>(length),
                                       static_cast<char>(length >> 8),
                                       static_cast<char>(type)};
    Append(leveldb::Slice(header, HEADER_SIZE_));
    Append(leveldb::Slice(data, length));
    block_offset_ += HEADER_SIZE_ + length;
    data += length;
    left -= length;
    begin = false;
  } while (left > 0);
  return status_;
}

leveldb::Status LogWriter::Finish() {
  if (status_.ok()) status_ = file_->Sync();
  if (const leveldb::Status closed = file_->Close(); status_.ok()) status_ = closed;
  return status_;
}

leveldb::Status LogWriter::Append(const leveldb::Slice& data) {
  if (status_.ok() && !data.empty()) status_ = file_->Append(data);
  return status_;
}

}  // namespace syncer::db
