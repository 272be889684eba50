// A made-up workspace of a heavy user, of about a given size in the store, for the benchmarks
// that need a store as a first sync leaves it, and messages to write into it afterwards.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/storage/storage.h"

namespace bench {

// A user's workspace as the first sync of a heavy user leaves it: people and an address book;
// two-person and group chats whose length has a long tail, with replies, link previews and
// attachments among their messages; documents of text and lists; and a signal for each thread.
// Everything the service named, with its checksum, and nothing edited. Made from one seed, so
// that every run writes the same objects in the same order, and the same store.
//
// Write() is called once, from one thread; the const members, which describe what it wrote, may
// then be called from any thread. A write that the store refuses fails a CHECK.
class Workspace {
 public:
  // About `mib` MiB of store.
  explicit Workspace(double mib);

  // What the checks look for, of one chat or document: its id, and how many objects its list
  // holds (messages in the chat's own list, sections in the document's).
  struct Listed {
    std::string thread_id;
    std::string list_id;
    std::string last_id;
    int count = 0;
  };

  // Writes it all through `storage`, a thousand objects at a time, as a first sync does.
  void Write(syncer::Storage& storage);

  int objects() const { return objects_; }
  // The chats and documents that the checks look at.
  const std::vector<Listed>& samples() const { return samples_; }
  // The `n`th message written after the first sync, in its turn of the chats, later than any of
  // theirs. Each is about as long as the others.
  std::unique_ptr<syncer::Message> NextMessage(std::int64_t n) const;

 private:
  class Vocabulary;
  using Add = std::function<void(std::unique_ptr<google::protobuf::Message>)>;

  void Flush(syncer::Storage& storage,
             std::vector<std::unique_ptr<google::protobuf::Message>>* page);
  std::unique_ptr<syncer::User> User(int i, Vocabulary& words, std::mt19937& random) const;
  std::unique_ptr<syncer::Contact> Contact(int i, std::mt19937& random) const;
  std::unique_ptr<syncer::Thread> Thread(const std::string& id,
                                         proto::threads::ThreadEnum::Class thread_class,
                                         const std::string& title, std::int64_t updated_usec,
                                         std::mt19937& random) const;
  std::unique_ptr<syncer::Signal> Signal(const std::string& thread_id, std::int64_t usec,
                                         std::mt19937& random);
  // A chat: its thread, its messages oldest first, and its signal.
  Listed WriteChat(int c, Vocabulary& words, std::mt19937& random, const Add& add);
  // A document: its thread and document, its sections in order, lists among them, and its
  // signal.
  Listed WriteDocument(int d, Vocabulary& words, std::mt19937& random, const Add& add);

  const int chats_;
  const int documents_;
  const int users_;
  const int contacts_;
  std::int64_t next_message_ = 0;
  std::int64_t sections_ = 0;
  std::int64_t signals_ = 0;
  int objects_ = 0;
  std::vector<Listed> samples_;
};

}  // namespace bench
