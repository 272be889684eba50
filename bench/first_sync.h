// What the service sends in the first sync of a large account, page after page, for the
// benchmarks that apply it and those that weigh it.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"

namespace bench {

inline constexpr int PAGE_SIZE_ = 1'000;
inline constexpr std::int64_t START_USEC_ = 1'700'000'000'000'000;
inline constexpr char COMPANY_ID_[] = "abcAc000001";

// An id of the service's form: three characters, "A", the kind's character, six digits.
std::string Id(char kind, int n);

// Contact i of the signed-in user's address book, at a sequence.
syncer::Contact Contact(int i, int sequence);

// `count` each of users, contacts, threads and unread signals, as a first sync brings them: in
// pages of PAGE_SIZE_ objects, each kind's pages after the previous kind's. The signed-in user is
// in a company with a tenth of the people.
std::vector<syncer::Payload> FirstSyncPages(int count);

}  // namespace bench
