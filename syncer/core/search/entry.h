#pragma once

#include <cstdint>
#include <string>

namespace syncer::search {

// Bits of autocomplete::Type: the kind of an entry, or the mask of a query.
using Kinds = std::int32_t;

// What search knows of any object that it can find.
struct Entry {
  // One bit, and FRAGMENT beside it for a thread that is known only from a fragment.
  Kinds kind = 0;
  std::string id;
  std::string name;
  std::string normalized_name;
  // A user's first name, or the secret path of a fragment's thread.
  std::string detail;
  // Left out of the listing that an empty query gives, and not found by its name.
  bool hidden = true;
  double affinity = 0;
};

}  // namespace syncer::search
