// What a store's descriptor says of its files: which tables are the store's, and from which log on
// its writes are not in them yet. A table or log that it does not name is one that the store is
// done with (the input of a compaction, a log already written into a table) but that a crash
// kept from being deleted.

#pragma once

#include <leveldb/env.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace syncer::db {

struct Descriptor {
  // The numbers of the store's tables.
  std::set<std::uint64_t> tables;
  // The logs that an open reads: those from this number on, and the one before it.
  std::uint64_t log_number = 0;
  std::uint64_t previous_log_number = 0;

  bool NamesLog(std::uint64_t number) const {
    return number >= log_number || (previous_log_number != 0 && number == previous_log_number);
  }
};

// The name of the descriptor that the store's CURRENT holds ("MANIFEST-" and a number), or nothing
// when CURRENT is missing, cannot be read, or holds anything else.
std::optional<std::string> CurrentDescriptor(leveldb::Env& env, const std::string& store);

// The descriptor that the store's CURRENT names, read as an open reads it: every change must read,
// but the last may have been cut short by a crash as it was written, and did not happen. Nothing
// when CURRENT or the descriptor is missing or cannot be read whole, or a change does not parse.
std::optional<Descriptor> ReadDescriptor(leveldb::Env& env, const std::string& store);

}  // namespace syncer::db
