/*
 * Watches a log file's bytes on their way to disk and decodes them into batches. RecordingEnv puts
 * a LogFile in front of each new file whose name ends in ".log"; LogFile buffers what is appended,
 * cuts it into records, joins the pieces of split ones and passes each whole batch to ParseBatch.
 * All log files of one env push into its batches_ through a raw pointer, so the env must outlive
 * them. TakeBatches then empties that shared list.
 */
#include "bench/recorded_batches.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace bench {
namespace {

constexpr std::size_t BLOCK_SIZE_ = 32768;
constexpr std::size_t HEADER_SIZE_ = 7;
constexpr char FULL_ = 1;
constexpr char LAST_ = 4;
constexpr std::size_t BATCH_HEADER_SIZE_ = 12;

// Takes seven bits from each byte, lowest group first, until a byte below 0x80 ends the number:
// 0xAC 0x02 gives 0x2C + (2 << 7) = 300. False when the input ends first or a fifth byte still
// asks for more; the bytes read are consumed even then.
bool ReadVarint(std::string_view* in, std::uint32_t* value) {
  *value = 0;
  for (int shift = 0; shift <= 28 && !in->empty(); shift += 7) {
    const auto byte = static_cast<unsigned char>(in->front());
    in->remove_prefix(1);
    *value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return true;
  }
  return false;
}

bool ReadLengthPrefixed(std::string_view* in, std::string* out) {
  std::uint32_t size = 0;
  if (!ReadVarint(in, &size) || in->size() < size) return false;
  out->assign(in->data(), size);
  in->remove_prefix(size);
  return true;
}

// Reads operations until rep is used up, without consulting the header's count. A rep shorter than
// the header gives an empty batch.
Batch ParseBatch(std::string_view rep) {
  Batch batch;
  if (rep.size() < BATCH_HEADER_SIZE_) return batch;
  rep.remove_prefix(BATCH_HEADER_SIZE_);
  while (!rep.empty()) {
    Operation& operation = batch.emplace_back();
    // Any tag other than 1 is read as a delete, which has a key and no value.
    operation.put = rep.front() == 1;
    rep.remove_prefix(1);
    if (!ReadLengthPrefixed(&rep, &operation.key) ||
        (operation.put && !ReadLengthPrefixed(&rep, &operation.value))) {
      // An operation cut short is dropped whole; those before it are kept.
      batch.pop_back();
      break;
    }
  }
  return batch;
}

}  // namespace

// Passes every append on, and reads the records out of the bytes of a log file from its start.
class RecordingEnv::LogFile final : public leveldb::WritableFile {
 public:
  LogFile(leveldb::WritableFile* file, std::vector<Batch>* batches)
      : file_(file), batches_(batches) {}

  leveldb::Status Append(const leveldb::Slice& data) override {
    unread_.append(data.data(), data.size());
    Parse();
    return file_->Append(data);
  }
  leveldb::Status Close() override { return file_->Close(); }
  leveldb::Status Flush() override { return file_->Flush(); }
  leveldb::Status Sync() override { return file_->Sync(); }

 private:
  // Consumes as many whole records as unread_ holds and leaves the rest for the next Append, since
  // a header, its data or a trailer may arrive in separate calls.
  void Parse() {
    std::string_view rest = unread_;
    for (;;) {
      const std::size_t left_in_block = BLOCK_SIZE_ - block_offset_;
      // With block_offset_ at 32763, 5 bytes are left, too few for a header, so they are skipped.
      // At 32768 nothing is left and only the offset starts again.
      if (left_in_block < HEADER_SIZE_) {  // The block's zero trailer.
        if (rest.size() < left_in_block) break;
        rest.remove_prefix(left_in_block);
        block_offset_ = 0;
        continue;
      }
      if (rest.size() < HEADER_SIZE_) break;
      // The length is little-endian: 0x2C 0x01 is 44 + 256 = 300, so the record takes 307 bytes
      // with its header.
      const std::size_t length =
          static_cast<unsigned char>(rest[4]) |
          (static_cast<std::size_t>(static_cast<unsigned char>(rest[5])) << 8);
      if (rest.size() < HEADER_SIZE_ + length) break;
      const char type = rest[6];
      record_.append(rest.substr(HEADER_SIZE_, length));
      rest.remove_prefix(HEADER_SIZE_ + length);
      block_offset_ += HEADER_SIZE_ + length;
      // Other types only add their data to record_, which must survive between calls until the
      // last piece comes.
      if (type == FULL_ || type == LAST_) {
        batches_->push_back(ParseBatch(record_));
        record_.clear();
      }
    }
    // Must come after the loop, because rest is a view into unread_.
    unread_.erase(0, unread_.size() - rest.size());
  }

  const std::unique_ptr<leveldb::WritableFile> file_;
  std::vector<Batch>* const batches_;
  std::string unread_;
  std::string record_;
  std::size_t block_offset_ = 0;
};

leveldb::Status RecordingEnv::NewWritableFile(const std::string& name,
                                              leveldb::WritableFile** file) {
  return Wrap(name, target()->NewWritableFile(name, file), file);
}

leveldb::Status RecordingEnv::NewAppendableFile(const std::string& name,
                                                leveldb::WritableFile** file) {
  // An appended log does not start at a block boundary: left unread.
  return target()->NewAppendableFile(name, file);
}

leveldb::Status RecordingEnv::Wrap(const std::string& name, leveldb::Status status,
                                   leveldb::WritableFile** file) {
  // The LogFile takes ownership of the file it wraps, and the caller owns the LogFile.
  if (status.ok() && name.ends_with(".log")) *file = new LogFile(*file, &batches_);
  return status;
}

// Open log files keep pointing at batches_ itself, which stays in place and is merely emptied.
std::vector<Batch> RecordingEnv::TakeBatches() { return std::exchange(batches_, {}); }

}  // namespace bench
