#include "syncer/core/db/descriptor.h"

#include <leveldb/comparator.h>
#include <leveldb/slice.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "syncer/core/db/integers.h"
#include "syncer/core/db/log_format.h"
#include "syncer/leveldb_env/env.h"

namespace syncer::db {
namespace {

// CURRENT holds the name of a descriptor and a newline.
constexpr std::size_t LONGEST_CURRENT_ = 256;
constexpr int LEVELS_ = 7;

// The tags of the fields of a change, as LevelDB writes them.
enum Tag : std::uint32_t {
  COMPARATOR = 1,
  LOG_NUMBER = 2,
  NEXT_FILE_NUMBER = 3,
  LAST_SEQUENCE = 4,
  COMPACT_POINTER = 5,
  DELETED_FILE = 6,
  NEW_FILE = 7,
  PREVIOUS_LOG_NUMBER = 9,
};

// The varint at the start of `input`, which it takes off. One of 32 bits keeps only its low 32,
// as LevelDB reads it.
bool GetVarint(leveldb::Slice* input, std::uint64_t* value, int bits = 64) {
  const char* const end = db::GetVarint(input->data(), input->data() + input->size(), bits, value);
  if (!end) return false;
  if (bits == 32) *value = static_cast<std::uint32_t>(*value);
  input->remove_prefix(static_cast<std::size_t>(end - input->data()));
  return true;
}

bool GetLevel(leveldb::Slice* input, std::uint64_t* level) {
  return GetVarint(input, level, 32) && *level < LEVELS_;
}

// The length-prefixed slice at the start of `input`, which it takes off.
bool GetSlice(leveldb::Slice* input, leveldb::Slice* slice) {
  std::uint64_t size = 0;
  if (!GetVarint(input, &size, 32) || size > input->size()) return false;
  *slice = leveldb::Slice(input->data(), size);
  input->remove_prefix(size);
  return true;
}

// A key of a table's bounds or of a compaction pointer: LevelDB's open refuses an empty one.
bool SkipKey(leveldb::Slice* input) {
  leveldb::Slice key;
  return GetSlice(input, &key) && !key.empty();
}

// The tables of each level, and the log numbers, as the changes so far leave them.
class Replay {
 public:
  // False when the change does not parse as LevelDB's open parses it, or names another comparator
  // than the store's, either of which fails the open. It is applied as the open applies it, the
  // tables that it deletes before those that it adds, and only when it parses whole.
  bool Apply(leveldb::Slice change) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> deleted, added;
    // A change names its comparator once; where it names more, the last counts.
    std::optional<leveldb::Slice> comparator;
    Descriptor numbers = descriptor_;
    bool has_log_number = false, has_next_file_number = false, has_last_sequence = false;
    while (!change.empty()) {
      std::uint64_t tag = 0, level = 0, number = 0, size = 0;
      if (!GetVarint(&change, &tag, 32)) return false;
      switch (tag) {
        case COMPARATOR:
          if (!GetSlice(&change, &comparator.emplace())) return false;
          break;
        case LOG_NUMBER:
          if (!GetVarint(&change, &numbers.log_number)) return false;
          has_log_number = true;
          break;
        case PREVIOUS_LOG_NUMBER:
          if (!GetVarint(&change, &numbers.previous_log_number)) return false;
          break;
        case NEXT_FILE_NUMBER:
          if (!GetVarint(&change, &numbers.next_file_number)) return false;
          has_next_file_number = true;
          break;
        case LAST_SEQUENCE:
          if (!GetVarint(&change, &number)) return false;
          has_last_sequence = true;
          break;
        case COMPACT_POINTER:
          if (!GetLevel(&change, &level) || !SkipKey(&change)) return false;
          break;
        case DELETED_FILE:
          if (!GetLevel(&change, &level) || !GetVarint(&change, &number)) return false;
          deleted.emplace(level, number);
          break;
        case NEW_FILE:
          if (!GetLevel(&change, &level) || !GetVarint(&change, &number) ||
              !GetVarint(&change, &size) || !SkipKey(&change) || !SkipKey(&change)) {
            return false;
          }
          added.emplace(level, number);
          break;
        default:
          return false;
      }
    }
    if (comparator && *comparator != leveldb::BytewiseComparator()->Name()) return false;
    for (const auto& table : deleted) {
      if (levels_.erase(table)) retired_.insert(table.second);
    }
    for (const auto& table : added) {
      levels_.insert(table);
      retired_.erase(table.second);
    }
    descriptor_.log_number = numbers.log_number;
    descriptor_.previous_log_number = numbers.previous_log_number;
    descriptor_.next_file_number = numbers.next_file_number;
    has_log_number_ |= has_log_number;
    has_next_file_number_ |= has_next_file_number;
    has_last_sequence_ |= has_last_sequence;
    return true;
  }

  // Whether the changes give what LevelDB's open requires of them: the next file number, the log
  // number and the last sequence number.
  bool Complete() const { return has_next_file_number_ && has_log_number_ && has_last_sequence_; }

  Descriptor Result() && {
    for (const auto& [level, number] : levels_) descriptor_.tables.insert(number);
    for (const std::uint64_t number : retired_) {
      if (!descriptor_.tables.contains(number)) descriptor_.retired.insert(number);
    }
    return std::move(descriptor_);
  }

 private:
  std::set<std::pair<std::uint64_t, std::uint64_t>> levels_;
  std::set<std::uint64_t> retired_;
  Descriptor descriptor_;
  bool has_log_number_ = false;
  bool has_next_file_number_ = false;
  bool has_last_sequence_ = false;
};

}  // namespace

std::optional<std::uint64_t> DescriptorNumber(std::string_view name) {
  constexpr std::string_view PREFIX = "MANIFEST-";
  if (!name.starts_with(PREFIX)) return std::nullopt;
  return DecimalNumber(name.substr(PREFIX.size()));
}

leveldb::Status ReadCurrent(leveldb::Env& env, const std::string& store,
                            std::optional<std::string>* descriptor) {
  descriptor->reset();
  leveldb::SequentialFile* opened = nullptr;
  if (leveldb::Status status = env.NewSequentialFile(store + "/CURRENT", &opened); !status.ok()) {
    return status;
  }
  const std::unique_ptr<leveldb::SequentialFile> file(opened);
  // A byte past the longest name tells a longer file, which holds something else.
  std::string text;
  std::string buffer(LONGEST_CURRENT_ + 1, '\0');
  while (text.size() <= LONGEST_CURRENT_) {
    leveldb::Slice read;
    if (leveldb::Status status = file->Read(buffer.size() - text.size(), &read, buffer.data());
        !status.ok()) {
      return status;
    }
    if (read.empty()) break;
    text.append(read.data(), read.size());
  }
  const std::string_view name(text.data(), text.empty() ? 0 : text.size() - 1);
  if (text.ends_with('\n') && DescriptorNumber(name)) *descriptor = std::string(name);
  return leveldb::Status::OK();
}

leveldb::Status CurrentDescriptor(leveldb::Env& env, const std::string& store,
                                  const std::vector<std::string>& names,
                                  std::optional<std::string>* name) {
  name->reset();
  bool there = false;
  leveldb::Status status = leveldb::Win32::Listed(env, store, names, "CURRENT", &there);
  if (!status.ok() || !there) return status;
  std::optional<std::string> named;
  status = ReadCurrent(env, store, &named);
  if (status.ok() && named) status = leveldb::Win32::Listed(env, store, names, *named, &there);
  if (status.ok() && named && there) *name = std::move(named);
  return status;
}

leveldb::Status ReadDescriptorAt(leveldb::Env& env, const std::string& path,
                                 std::optional<Descriptor>* descriptor) {
  descriptor->reset();
  Replay replay;
  bool parsed = true;
  StrictReading reading;
  const leveldb::Status status = ReadLogStrictly(
      env, path, [&](const leveldb::Slice& change) { parsed = parsed && replay.Apply(change); },
      &reading);
  if (!status.ok()) return status;
  if (!parsed || reading.damaged || !replay.Complete()) return leveldb::Status::OK();
  *descriptor = std::move(replay).Result();
  (*descriptor)->cut_short = reading.cut_short;
  return leveldb::Status::OK();
}

std::vector<std::string> Descriptors(const std::vector<std::string>& names) {
  std::vector<std::pair<std::uint64_t, std::string>> numbered;
  for (const std::string& name : names) {
    if (const std::optional<std::uint64_t> number = DescriptorNumber(name)) {
      numbered.emplace_back(*number, name);
    }
  }
  std::sort(numbered.begin(), numbered.end(), std::greater<>());
  std::vector<std::string> descriptors;
  for (auto& [number, name] : numbered) descriptors.push_back(std::move(name));
  return descriptors;
}

}  // namespace syncer::db
