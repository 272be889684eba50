/*
 * Builds payloads whose ids, checksums and times are all computed from an object's index, so that
 * equal arguments give equal data. FirstSyncPages lays out the empty pages first, then one loop
 * over the index fills the four kinds side by side. Contact also serves callers that want a later
 * version of a contact in those pages, made by raising the sequence.
 */
#include "bench/first_sync.h"

namespace bench {

std::string Id(char kind, int n) {
  // n must have at most six digits: the padding length is unsigned, and a seventh would wrap it to
  // a huge count. Id('J', 42) gives abcAJ000042.
  std::string digits = std::to_string(n);
  return std::string("abcA") + kind + std::string(6 - digits.size(), '0') + digits;
}

syncer::Contact Contact(int i, int sequence) {
  syncer::Contact contact;
  contact.set_id(Id('J', i));
  contact.set_sequence(sequence);
  // The sequence sits above the low 20 bits, clear of 0x2000 + i while that stays under 1048576,
  // so a new sequence changes the checksum.
  contact.set_part_checksum(0x2000 + i + (sequence << 20));
  contact.set_user_id(Id('E', i + 1));
  contact.set_affinity((i * 7919 + sequence) % 1000 / 10.0);
  contact.set_last_direct_message_usec(START_USEC_ + i + sequence);
  if (i % 10 == 0) contact.set_company_id(COMPANY_ID_);
  return contact;
}

std::vector<syncer::Payload> FirstSyncPages(int count) {
  // Rounds up to make room for a partly filled page: 2500 objects take 3 pages a kind, 12 in all,
  // and page(2, 1500) is pages[2 * 3 + 1].
  const int pages_per_kind = (count + PAGE_SIZE_ - 1) / PAGE_SIZE_;
  std::vector<syncer::Payload> pages(4 * pages_per_kind);
  const auto page = [&](int kind, int i) -> syncer::Payload& {
    return pages[kind * pages_per_kind + i / PAGE_SIZE_];
  };
  for (int i = 0; i < count; ++i) {
    syncer::User* user = page(0, i).add_users();
    user->set_id(Id('E', i));
    user->set_sequence(1);
    user->set_part_checksum(0x1000 + i);
    user->set_name("Person " + std::to_string(i));
    user->set_first_name("Person");
    if (i == 0) user->mutable_company_data()->set_id(COMPANY_ID_);

    *page(1, i).add_contacts() = Contact(i, 1);

    syncer::Thread* thread = page(2, i).add_threads();
    thread->set_id(Id('A', i));
    thread->set_sequence(1);
    thread->set_part_checksum(0x3000 + i);
    thread->set_title("Chat " + std::to_string(i));
    thread->set_thread_class(proto::threads::ThreadEnum::TWO_PERSON_CHAT);
    thread->set_created_usec(START_USEC_ + i);
    thread->set_updated_usec(START_USEC_ + i);

    syncer::Signal* signal = page(3, i).add_signals();
    signal->set_id(Id('e', i));
    signal->set_sequence(1);
    signal->set_part_checksum(0x4000 + i);
    signal->set_thread_id(Id('A', i));
    signal->set_user_id(Id('E', i + 1));
    // Out of display order, as the service's pages are.
    signal->set_display_usec(START_USEC_ + (i * 7919LL) % count);
    signal->set_unseen_usec(START_USEC_ + i);
    signal->set_unread_usec(START_USEC_ + i);
  }
  return pages;
}

}  // namespace bench
