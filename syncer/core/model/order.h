// Order keys: the positions of objects that users arrange by hand (the threads and folders inside a
// folder, pinned shortcuts). A key is a string over the letters "A" to "Z" and "a" to "z", whose
// bytewise order is the display order; a new object goes between two neighbours by taking a key
// that sorts strictly between theirs, so nothing else is renumbered.
//
// Generated keys never end in "A": no letter sorts between k and k + "A", so such a key would leave
// no room before it. Keys that come from the service share the lists with generated ones.
//
// All functions are pure; any thread may call them.

#pragma once

#include <string>

namespace syncer {

class Order {
 public:
  // A key strictly between the two, either of which may be empty for "no neighbour there". Both
  // empty, or neighbours in the wrong order, give the default key "aaa".
  static std::string Generate(const std::string& before, const std::string& after);

  // Whether a candidate is acceptable between the neighbours: not empty, above `before` but not
  // `before` + "A", and below `after`.
  static bool IsBetween(const std::string& candidate, const std::string& before,
                        const std::string& after);

  // The next key of the same length, or empty when there is none. A carry writes "B".
  static std::string Increment(const std::string& key);
  // The previous key of the same length that does not end in "A", or empty when there is none.
  static std::string Decrement(const std::string& key);

  static constexpr const char* DEFAULT_KEY_ = "aaa";
};

// The sort value that lists the largest key first: each letter mirrored within the alphabet, any
// other byte as "a", then "~", so that a key sorts after every longer key that begins with it.
std::string ReverseOrderKey(const std::string& key);

}  // namespace syncer
