// Checks what the store keeps beside its objects against the objects themselves: recomputes from
// scratch the index entries, the "dirty/" and "dchunk/" markers and the checksum tree, and lists
// every difference. The write path maintains all of these a little at a time; this check shares
// none of that code, only the kinds' rules for which lists an object belongs to.
//
// What depends on the order of writes is left out: "Thread/messages/unread", and the reply chain
// of a deleted message. For a dirty or pending object or row, the stored checksum record (or its
// absence) is taken as given, since it is only accounted once the service has confirmed it.
//
// Reads the store as it is: call it while nothing writes.

#pragma once

#include <gtest/gtest.h>

namespace syncer {
class Database;
}

namespace test {

testing::AssertionResult IsConsistent(syncer::Database& database);

}  // namespace test
