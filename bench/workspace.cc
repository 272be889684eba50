/*
 * Fills a store with generated users, contacts, chats and documents, then makes further messages
 * on request. Write() passes one random generator through the helpers that build the objects, so
 * adding, dropping or moving a draw changes what is generated after it. The objects gather in a
 * shared page, which Flush() writes to the storage when it is full or when Write() asks. Objects
 * refer to one another by number through Id(), so the counts fixed in the constructor decide which
 * numbers exist. NextMessage() continues from the message counter that Write() leaves behind, and
 * so must come after it.
 */
#include "bench/workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "syncer/core/base/log.h"
#include "syncer/core/model/changes.h"

namespace bench {
namespace {

constexpr std::int64_t START_USEC_ = 1'700'000'000'000'000;
constexpr std::int64_t MINUTE_USEC_ = 60'000'000;
// What a first sync writes at a time.
constexpr int WRITE_SIZE_ = 1'000;
constexpr int VOCABULARY_SIZE_ = 20'000;
// Chats per MiB of the store that they make, with their share of users, contacts, documents and
// signals: measured on the mix below.
constexpr double CHATS_PER_MIB_ = 75;

// An id of the service's form, with six base-62 digits.
std::string Id(char kind, std::int64_t n) {
  static constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string id = std::string("abcA") + kind + "000000";
  // Fills the digits from the right and stops before the five-character prefix: Id('D', 125) is
  // "abcAD000021", as 125 = 2 * 62 + 1. The digits are in ASCII order, so ids of one kind sort as
  // their numbers do.
  for (std::size_t i = id.size(); n > 0 && i > 5; n /= 62) id[--i] = DIGITS[n % 62];
  return id;
}

// A whole number drawn from a long-tailed law around `median`, within [low, high].
int LongTailed(std::mt19937& random, double median, double spread, int low, int high) {
  // The median of a lognormal law is e to its first parameter, hence the logarithm. With median 25
  // and spread 1.3, one deviation up is 25 * e^1.3, about 91, and one down about 6. Draws beyond
  // the bounds become the bounds.
  std::lognormal_distribution<double> draw(std::log(median), spread);
  return std::clamp(static_cast<int>(draw(random)), low, high);
}

}  // namespace

// Words drawn by Zipf's law, as people's are, and runs of them.
class Workspace::Vocabulary {
 public:
  explicit Vocabulary(std::mt19937& random) {
    std::vector<double> frequencies;
    for (int i = 0; i < VOCABULARY_SIZE_; ++i) {
      // Two to nine random letters.
      std::string& word = words_.emplace_back(2 + random() % 8, ' ');
      for (char& letter : word) letter = static_cast<char>('a' + random() % 26);
      // The weight falls with the rank, so the first word comes up twice as often as the second.
      // The distribution scales the weights itself, so they need not add up to one.
      frequencies.push_back(1.0 / (i + 1));
    }
    draw_ = std::discrete_distribution<int>(frequencies.begin(), frequencies.end());
  }

  // Gives at least one word, even for a count of zero.
  std::string Words(std::mt19937& random, int count) {
    std::string text = words_[draw_(random)];
    for (int i = 1; i < count; ++i) text += " " + words_[draw_(random)];
    return text;
  }

 private:
  std::vector<std::string> words_;
  std::discrete_distribution<int> draw_;
};

// Each count derives from the one for chats, which must be initialized first. For 100 MiB: 7,500
// chats, 937 documents, 3,800 users and 1,900 contacts. The extra 50 users keep the remainders by
// users_ valid in a tiny workspace; NextMessage() also needs at least one chat.
Workspace::Workspace(double mib)
    : chats_(static_cast<int>(mib * CHATS_PER_MIB_)),
      documents_(chats_ / 8),
      users_(chats_ / 2 + 50),
      contacts_(users_ / 2) {}

void Workspace::Write(syncer::Storage& storage) {
  std::mt19937 random(20'240'601);
  Vocabulary words(random);
  std::vector<std::unique_ptr<google::protobuf::Message>> page;
  // Pages take no notice of where a chat or document ends, so its objects may be split between two
  // writes.
  const auto add = [&](std::unique_ptr<google::protobuf::Message> object) {
    page.push_back(std::move(object));
    if (page.size() == WRITE_SIZE_) Flush(storage, &page);
  };

  for (int i = 0; i < users_; ++i) add(User(i, words, random));
  // Ends the page here, so that users and contacts never share a write. Of 3,800 users, three full
  // pages have gone already and this writes the last 800.
  Flush(storage, &page);
  for (int i = 0; i < contacts_; ++i) add(Contact(i, random));
  Flush(storage, &page);
  for (int c = 0; c < chats_; ++c) {
    Listed listed = WriteChat(c, words, random, add);
    // The first, middle and last chat. In a small workspace these may coincide, and the single
    // condition then samples the chat once.
    if (c == 0 || c == chats_ / 2 || c == chats_ - 1) samples_.push_back(std::move(listed));
  }
  for (int d = 0; d < documents_; ++d) {
    Listed listed = WriteDocument(d, words, random, add);
    if (d == 0 || d == documents_ - 1) samples_.push_back(std::move(listed));
  }
  // Without this, the last objects, up to 999 of them, would be neither written nor counted.
  Flush(storage, &page);
}

std::unique_ptr<syncer::Message> Workspace::NextMessage(std::int64_t n) const {
  auto message = std::make_unique<syncer::Message>();
  // Chats hold the thread numbers from 0 to chats_ - 1 and documents those after them, so the
  // remainder always picks a chat. With 7,500 chats, message 7,501 goes to chat 1.
  const std::string thread_id = Id('A', n % chats_);
  message->set_id(Id('D', next_message_ + n));
  message->set_thread_id(thread_id);
  message->set_root_id(thread_id);
  // Above any sequence that WriteChat() gives, which ends at 5,000.
  message->set_sequence(1'000'000 + n);
  // An odd multiplier maps different n to different 64-bit values, so no two of these messages
  // share a checksum.
  message->set_part_checksum(0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(n + 1));
  message->set_type(proto::threads::MessageEnum::MESSAGE);
  message->set_author_id(Id('E', n % users_));
  // A chat starts within 10,000 minutes and has at most 5,000 messages less than an hour apart, so
  // it ends before minute 310,000. A million minutes is past them all.
  message->set_created_usec(START_USEC_ + 1'000'000 * MINUTE_USEC_ + n);
  message->set_text("Written after the first sync, message " + std::to_string(n) +
                    ", of about the length that most messages of a busy chat have.");
  return message;
}

// The page owns its objects until the write has returned; the storage gets plain pointers to them.
// Only then are they counted and freed.
void Workspace::Flush(syncer::Storage& storage,
                      std::vector<std::unique_ptr<google::protobuf::Message>>* page) {
  // Happens when the last add() filled the page exactly and has flushed it already.
  if (page->empty()) return;
  std::vector<const google::protobuf::Message*> objects;
  for (const auto& object : *page) objects.push_back(object.get());
  syncer::Changes changes(syncer::Changes::NETWORK);
  CHECK(storage.Write(objects, &changes));
  objects_ += static_cast<int>(page->size());
  page->clear();
}

std::unique_ptr<syncer::User> Workspace::User(int i, Vocabulary& words,
                                              std::mt19937& random) const {
  auto user = std::make_unique<syncer::User>();
  user->set_id(Id('E', i));
  user->set_sequence(1 + random() % 20);
  user->set_part_checksum(random());
  const std::string first = words.Words(random, 1);
  user->set_first_name(first);
  user->set_name(first + " " + words.Words(random, 1));
  // First names can repeat, so the user's number keeps the address unique.
  user->add_emails()->set_address(first + std::to_string(i) + "@example.com");
  return user;
}

std::unique_ptr<syncer::Contact> Workspace::Contact(int i, std::mt19937& random) const {
  auto contact = std::make_unique<syncer::Contact>();
  contact->set_id(Id('J', i));
  contact->set_sequence(1 + random() % 20);
  contact->set_part_checksum(random());
  // Picks the users with odd numbers. There are half as many contacts as users, so the number
  // stays in range: with 3,800 users, the last contact, 1899, names user 3799.
  contact->set_user_id(Id('E', 2 * i + 1));
  contact->set_affinity(random() % 1000 / 10.0);
  contact->set_last_direct_message_usec(START_USEC_ + random() % 1'000 * MINUTE_USEC_);
  return contact;
}

std::unique_ptr<syncer::Thread> Workspace::Thread(const std::string& id,
                                                  proto::threads::ThreadEnum::Class thread_class,
                                                  const std::string& title,
                                                  std::int64_t updated_usec,
                                                  std::mt19937& random) const {
  auto thread = std::make_unique<syncer::Thread>();
  thread->set_id(id);
  thread->set_sequence(1 + random() % 500);
  thread->set_part_checksum(random());
  thread->set_thread_class(thread_class);
  if (!title.empty()) thread->set_title(title);
  thread->set_author_id(Id('E', random() % users_));
  thread->set_secret_path(Id('s', random()));
  thread->set_created_usec(START_USEC_);
  thread->set_updated_usec(updated_usec);
  thread->set_inbox_position(updated_usec);
  thread->set_affinity(random() % 100 / 10.0);
  thread->mutable_inbox_record()->set_effective_title(title.empty() ? "Chat" : title);
  return thread;
}

std::unique_ptr<syncer::Signal> Workspace::Signal(const std::string& thread_id, std::int64_t usec,
                                                  std::mt19937& random) {
  auto signal = std::make_unique<syncer::Signal>();
  // One counter serves chats and documents alike, so that no two signals share an id.
  signal->set_id(Id('e', signals_++));
  signal->set_sequence(1 + random() % 500);
  signal->set_part_checksum(random());
  signal->set_thread_id(thread_id);
  signal->set_display_usec(usec);
  signal->set_unseen_usec(usec);
  signal->set_unread_usec(usec);
  return signal;
}

Workspace::Listed Workspace::WriteChat(int c, Vocabulary& words, std::mt19937& random,
                                       const Add& add) {
  const bool group = random() % 10 < 3;
  const int count = LongTailed(random, 25, 1.3, 1, 5'000);
  const std::string thread_id = Id('A', c);
  std::int64_t usec = START_USEC_ + (random() % 10'000) * MINUTE_USEC_;
  // Held back until the chat is complete: a reply still changes the message before it, and the
  // thread, which is added first, needs the time of the last message.
  std::vector<std::unique_ptr<syncer::Message>> messages;
  int listed = 0;
  for (int m = 0; m < count; ++m) {
    // The gap is up to 59.9 minutes in steps of a tenth. The extra microsecond keeps the times
    // strictly rising when the draw is zero, so that they agree with the sequence.
    usec += 1 + (random() % 600) * MINUTE_USEC_ / 10;
    auto message = std::make_unique<syncer::Message>();
    message->set_id(Id('D', next_message_++));
    message->set_thread_id(thread_id);
    message->set_root_id(thread_id);
    message->set_sequence(1 + m);
    message->set_part_checksum(random());
    message->set_type(proto::threads::MessageEnum::MESSAGE);
    // A two-person chat alternates between two neighbouring users: chat 7 between users 7 and 8.
    // The remainder wraps round, as there can be more chats than users.
    message->set_author_id(Id('E', group ? random() % users_ : (c + m % 2) % users_));
    message->set_created_usec(usec);
    message->set_text(words.Words(random, LongTailed(random, 10, 0.9, 1, 400)));
    // One draw decides it all: 8 in 100 have a link, 4 a file, and the top 10 are replies, so a
    // reply has neither.
    const int kind = static_cast<int>(random() % 100);
    if (kind < 8) {
      syncer::Message::MessageLinkData* link = message->add_message_links();
      link->set_url("https://" + words.Words(random, 1) + ".example.com/" + words.Words(random, 1));
      link->set_title(words.Words(random, 6));
      link->set_snippet(words.Words(random, 30));
    } else if (kind < 12) {
      syncer::Message::File* file = message->add_files();
      file->set_name(words.Words(random, 2) + ".pdf");
      file->set_type("application/pdf");
      file->set_size(static_cast<std::int64_t>(random() % 10'000'000));
      file->set_hash(Id('h', random()) + Id('h', random()));
    }
    // A reply answers the message before it, and is not in the chat's own list.
    if (kind >= 90 && !messages.empty()) {
      messages.back()->set_has_replies(true);
      message->mutable_annotation()->set_id(messages.back()->id());
      // Each reply answers the message directly before it, so no message has more than one and
      // every reply is the last. Successive replies form a chain.
      message->mutable_annotation()->set_is_last_for_annotation(true);
    } else {
      ++listed;
    }
    messages.push_back(std::move(message));
  }
  const std::string title = group ? words.Words(random, 3) : "";
  add(Thread(
      thread_id,
      group ? proto::threads::ThreadEnum::GROUP_CHAT : proto::threads::ThreadEnum::TWO_PERSON_CHAT,
      title, usec, random));
  // Read before the loop below moves the messages out and leaves null pointers behind. It may be
  // the id of a reply, which `listed` does not count.
  const std::string last_id = messages.back()->id();
  for (auto& message : messages) add(std::move(message));
  add(Signal(thread_id, usec, random));
  return {thread_id, "Message/" + thread_id, last_id, listed};
}

Workspace::Listed Workspace::WriteDocument(int d, Vocabulary& words, std::mt19937& random,
                                           const Add& add) {
  // Continues the numbering of the chats' threads, so that the two never collide.
  const std::string thread_id = Id('A', chats_ + d);
  const std::string document_id = Id('B', d);
  const std::int64_t usec = START_USEC_ + (random() % 10'000) * MINUTE_USEC_;
  const std::string title = words.Words(random, 4);
  add(Thread(thread_id, proto::threads::ThreadEnum::DOCUMENT, title, usec, random));
  auto document = std::make_unique<syncer::Document>();
  document->set_id(document_id);
  document->set_sequence(1 + random() % 500);
  document->set_part_checksum(random());
  document->set_thread_id(thread_id);
  document->set_title(title);
  document->set_updated_usec(usec);
  add(std::move(document));

  const int count = LongTailed(random, 60, 1.0, 3, 2'000);
  std::string list_id, list_position, last_id;
  int items_left = 0;
  for (int s = 0; s < count; ++s) {
    auto section = std::make_unique<syncer::Section>();
    char position[16];
    // Padded with zeros so that positions sort as text in the order of the sections; otherwise p10
    // would come before p2. At most 2,000 sections fit in the five digits.
    std::snprintf(position, sizeof(position), "p%05d", s);
    section->set_id(Id('C', sections_++));
    section->set_sequence(1 + random() % 50);
    section->set_part_checksum(random());
    section->set_thread_id(thread_id);
    section->set_document_id(document_id);
    section->set_position(position);
    section->set_author_id(Id('E', random() % users_));
    section->set_created_usec(usec);
    section->set_updated_usec(usec);
    // The sections after a list are its items until the count runs out. If section 4 starts a list
    // of two, sections 5 and 6 name it as parent and get the paths p00004-p00005 and
    // p00004-p00006.
    if (items_left > 0) {
      section->mutable_parents()->add_ids(list_id);
      section->set_position_path(list_position + "-" + position);
      --items_left;
    } else {
      section->set_position_path(position);
    }
    if (items_left == 0 && random() % 10 == 0) {
      section->set_type(proto::section::Section::LIST_TYPE);
      list_id = section->id();
      list_position = position;
      // Two to nine items, or fewer when the document ends first.
      items_left = 2 + static_cast<int>(random() % 8);
    } else {
      section->set_type(proto::section::Section::TEXT_TYPE);
      section->mutable_content()->mutable_text()->set_text(
          words.Words(random, LongTailed(random, 25, 0.8, 1, 300)));
    }
    last_id = section->id();
    add(std::move(section));
  }
  add(Signal(thread_id, usec, random));
  // The count takes in every section, list items as well.
  return {thread_id, "Section/" + document_id, last_id, count};
}

}  // namespace bench
