// What a store's descriptor says of its files: which tables are the store's, and from which log on
// its writes are not in them yet. A table or log that it does not name is one that the store is
// done with (the input of a compaction, a log already written into a table) but that a crash
// kept from being deleted.

#pragma once

#include <leveldb/env.h>
#include <leveldb/status.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace syncer::db {

struct Descriptor {
  // The numbers of the store's tables.
  std::set<std::uint64_t> tables;
  // The tables that a change took out of the store, and none put back: a compaction's inputs.
  std::set<std::uint64_t> retired;
  // The logs that an open reads: those from this number on, and the one before it.
  std::uint64_t log_number = 0;
  std::uint64_t previous_log_number = 0;
  // The number that the store gives its next file: every table and log that the descriptor knows
  // of is numbered below it, and one made after its last change at or above it.
  std::uint64_t next_file_number = 0;
  // The file ends inside a change, which is left out, as an open leaves it: what that change made
  // may be in use, and what it retired may still be named, so that only what the whole changes
  // retired is known to be done with.
  bool cut_short = false;

  bool NamesLog(std::uint64_t number) const {
    return number >= log_number || (previous_log_number != 0 && number == previous_log_number);
  }
  // Whether a table or log of that number was made before the descriptor's last change, so that
  // the descriptor would name it if the store still used it.
  bool KnowsOf(std::uint64_t number) const { return number < next_file_number; }
};

// The number in a descriptor's name, "MANIFEST-" and digits; nothing for any other name.
std::optional<std::uint64_t> DescriptorNumber(std::string_view name);

// Reads the store's CURRENT, which holds the name of its descriptor ("MANIFEST-" and a number) and
// a newline, and nothing else. `descriptor` gets that name, or nothing when CURRENT holds anything
// else: other text, a second line, no newline, nothing at all. Fails, with `descriptor` nothing,
// when CURRENT cannot be opened or read, as when it is missing.
leveldb::Status ReadCurrent(leveldb::Env& env, const std::string& store,
                            std::optional<std::string>* descriptor);

// The name of the descriptor that the store's CURRENT names, as ReadCurrent reads it, when that
// descriptor is in the folder; nothing otherwise, as when CURRENT is missing. Whether each is there
// is judged from `names`, a listing of the folder through `env` (leveldb::Win32::Listed). Fails,
// with `name` nothing, when CURRENT is there but cannot be read, or a look that the listing calls
// for fails: a look that failed is no absence.
leveldb::Status CurrentDescriptor(leveldb::Env& env, const std::string& store,
                                  const std::vector<std::string>& names,
                                  std::optional<std::string>* name);

// The descriptor at `path`, read as LevelDB's open reads it (ReadLogStrictly): a change that the
// end of the file cuts short, after any of its fragments, is left out and told by `cut_short`.
// `descriptor` is nothing where that open would refuse it: something in it does not read, a change
// does not parse (an unknown field, a table's bound or a compaction pointer with an empty key, a
// level past the last) or names another comparator than the store's, or no change gives the next
// file number, the log number or the last sequence number (the first change of an open that died
// before its second, or an empty file). Fails, with `descriptor` nothing, when the file cannot be
// opened or read, as when it is missing: a disk error tells nothing of what the store holds.
leveldb::Status ReadDescriptorAt(leveldb::Env& env, const std::string& path,
                                 std::optional<Descriptor>* descriptor);

// The descriptors among `names`, a listing of the store's folder, "MANIFEST-" and a number, the
// newest first: an open numbers the descriptor that it begins above every file before it, and a
// repair, whose descriptor is numbered 1, leaves no other beside it.
std::vector<std::string> Descriptors(const std::vector<std::string>& names);

}  // namespace syncer::db
