/*
 * Keeps one user's objects and cells in memory and answers a client's sync requests from them.
 * Objects go in through Store and cells through SaveCells; both take the next sequence, keep the
 * root's XOR of part checksums in step, and leave at most one entry per item in changes_. Changes,
 * CompareChecksums and AddRoot only read those maps. Save has to name creations first, then store
 * objects, then adjust inbox titles, and only then copy the answer, since each step looks up what
 * an earlier one left.
 */
#include "tests/standin/world.h"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <utility>

namespace standin {
namespace {

using google::protobuf::FieldDescriptor;
using Kind = proto::id::Type;

// Fields that only the service sets, or that say how a client holds its copy.
constexpr std::array<std::string_view, 11> SERVICE_FIELDS_ = {
    "id",      "sequence",      "dirty",    "pending",  "temp_id",          "merged_state",
    "root_id", "part_checksum", "modality", "is_guest", "overlay_sequence",
};

bool IsServiceField(const FieldDescriptor* field) {
  return std::find(SERVICE_FIELDS_.begin(), SERVICE_FIELDS_.end(), field->name()) !=
         SERVICE_FIELDS_.end();
}

std::unique_ptr<Object> Copy(const Object& object) {
  std::unique_ptr<Object> copy(object.New());
  copy->CopyFrom(object);
  return copy;
}

}  // namespace

World::World(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}

std::vector<std::string> World::Put(const syncer::Payload& objects) {
  std::vector<std::string> ids;
  syncer::Payload frame;
  ForEachObject(objects, [&](Kind kind, const Object& given) {
    std::unique_ptr<Object> object = Copy(given);
    if (GetString(*object, "id").empty()) SetString(object.get(), "id", NewId(kind, *object));
    SetString(object.get(), "root_id", RootOf(kind, *object));
    ids.push_back(GetString(*object, "id"));
    // CopyOut reads the stored object, not the given one, so the frame carries the sequence and
    // checksum that Store has just set. An object equal to the one held stays out of the frame.
    if (Store(kind, std::move(object))) CopyOut(objects_.at(ids.back()), &frame);
  });
  AddFrame(frame);
  return ids;
}

std::vector<std::string> World::PutHistory(const syncer::Payload& objects, syncer::Payload* bulk) {
  std::vector<std::string> ids;
  ForEachObject(objects, [&](Kind kind, const Object& given) {
    std::unique_ptr<Object> object = Copy(given);
    if (GetString(*object, "id").empty()) SetString(object.get(), "id", NewId(kind, *object));
    SetString(object.get(), "root_id", RootOf(kind, *object));
    ids.push_back(GetString(*object, "id"));
    // Without its change the object is hidden from Changes, though it still counts in its root's
    // checksum if its kind is checksummed. When Store returns false it took no sequence, and
    // sequence_ belongs to some other change that has to stay.
    if (Store(kind, std::move(object))) changes_.erase(sequence_);
    CopyOut(objects_.at(ids.back()), bulk);
  });
  return ids;
}

void World::Save(const proto::api::SavePayloadsRequest& request, syncer::Payload* answer) {
  const std::int64_t before = sequence_;
  using Answered = std::pair<std::string, std::string>;  // Real id, temporary id.
  std::vector<Answered> answered;
  NameCreations(request.payloads());
  ForEachObject(request.payloads(), [&](Kind kind, const Object& sent) {
    const std::string sent_id = GetString(sent, "id");
    answered.emplace_back(SaveObject(kind, sent), IsTempId(sent_id) ? sent_id : "");
  });
  // The size is taken once because the loop appends threads, which need no title check themselves.
  // Indexes stay valid when emplace_back reallocates the vector; iterators would not.
  for (std::size_t i = 0, saved = answered.size(); i < saved; ++i) {
    if (objects_.at(answered[i].first).kind != proto::id::DOCUMENT) continue;
    const auto& document = static_cast<const syncer::Document&>(*Find(answered[i].first));
    const std::optional<std::string> thread_id = TitleInInbox(document);
    // A thread that is already listed is not added twice; its copy is made below, after the title
    // change, and so has the new title.
    if (thread_id && std::ranges::find(answered, *thread_id, &Answered::first) == answered.end()) {
      answered.emplace_back(*thread_id, "");
    }
  }
  for (const auto& [id, temp_id] : answered) {
    CopyOut(objects_.at(id), answer);
    if (!temp_id.empty()) {
      const auto* list = PayloadList(objects_.at(id).kind);
      auto* reflection = answer->GetReflection();
      // CopyOut has just appended the object, so it is the last of its list: of 3, index 2. Only
      // the answer gets the temporary id, not the stored object.
      SetString(reflection->MutableRepeatedMessage(answer, list,
                                                   reflection->FieldSize(*answer, list) - 1),
                "temp_id", temp_id);
    }
  }
  for (const auto& cells : request.payloads().document_cell_sections()) {
    SaveCells(cells, answer->add_document_cell_sections());
  }
  if (sequence_ != before) AddFrame(*answer);
}

void World::Changes(std::int64_t since, proto::api::SyncerResponse* response, int page,
                    int page_size) const {
  syncer::Payload* payload = response->mutable_payloads();
  std::set<std::string> roots;
  std::map<std::string, syncer::Payload::DocumentCellSections*> cells_by_thread;
  // upper_bound leaves out `since` itself: with changes at 3, 5 and 8, a client at 5 gets only 8.
  auto change = changes_.upper_bound(since);
  auto end = changes_.end();
  // The counter, not the last listed change, so that the client also gets past sequences that
  // changes_ no longer holds, such as those of PutHistory.
  std::int64_t checkpoint = sequence_;
  if (page_size > 0) {
    const auto left = [&](auto from) { return static_cast<int>(std::distance(from, end)); };
    // Pages count from `since`, so a caller that raises `page` must leave `since` alone. With 5
    // changes and a page size of 2, page 1 skips 2, finds 3 left, ends after the fourth change and
    // sets more_data; page 2 finds 1 left and keeps the counter as checkpoint. A page past the end
    // is empty.
    std::advance(change, std::min(page * page_size, left(change)));
    if (left(change) > page_size) {
      end = std::next(change, page_size);
      checkpoint = std::prev(end)->first;
      response->set_more_data(true);
    }
  }
  for (; change != end; ++change) {
    const auto& [thread_id, id] = change->second;
    if (thread_id.empty()) {
      const Stored& stored = objects_.find(id)->second;
      CopyOut(stored, payload);
      roots.insert(stored.root);
      continue;
    }
    const StoredCell& cell = cells_.find(thread_id)->second.at(id);
    auto& entry = cells_by_thread[thread_id];
    // A new slot holds null, so the thread's first cell adds the section. The pointer stays valid
    // while further sections are added.
    if (!entry) {
      entry = payload->add_document_cell_sections();
      entry->set_thread_id(thread_id);
      entry->set_document_id(cell.document_id);
    }
    *entry->add_cell_sections() = cell.cell;
    roots.insert(thread_id);
  }
  payload->set_min_updated_usec(checkpoint);
  AddRootChecksums(roots, response);
}

void World::CompareChecksums(const proto::api::ChecksumRequest& request,
                             proto::api::SyncerResponse* response) const {
  response->set_filter_base_checksum_found(!request.has_filter_base_checksum());
  std::set<std::string> listed;
  for (const proto::api::RootData& root : request.root_data()) {
    listed.insert(root.root_id());
    // Suppose the service holds 5 for root a, 6 for b and 7 for c, and a full request lists a with
    // 5, b with 1 and d with 3. Then b goes to sync, d to destroy, and the loop after this one
    // adds c to sync.
    const auto held = root_checksums_.find(root.root_id());
    if (held == root_checksums_.end()) {
      response->add_root_ids_to_destroy(root.root_id());
    } else if (held->second != root.checksum()) {
      response->add_root_ids_to_sync(root.root_id());
    }
  }
  // A filter request lists only what changed; a full one lists every root the client holds.
  if (!request.has_filter_base_checksum()) {
    for (const auto& [root_id, checksum] : root_checksums_) {
      // A checksum of 0 does not alter the compound, so a client without that root still agrees
      // with the service.
      if (checksum != 0 && !listed.contains(root_id)) response->add_root_ids_to_sync(root_id);
    }
  }
  response->set_compound_recipe3_checksum(CompoundChecksum());
}

void World::AddRoot(const std::string& root_id, proto::api::SyncerResponse* response) const {
  syncer::Payload* payload = response->mutable_payloads();
  for (const auto& [id, stored] : objects_) {
    // Looks at every object, as objects_ is ordered by id and not by root. Kinds that take no part
    // in the checksums are left out.
    if (stored.root == root_id && IsChecksummed(stored.kind)) CopyOut(stored, payload);
  }
  const auto cells = cells_.find(root_id);
  if (cells != cells_.end()) {
    std::map<std::string, syncer::Payload::DocumentCellSections*> by_document;
    for (const auto& [id, cell] : cells->second) {
      auto& entry = by_document[cell.document_id];
      if (!entry) {
        entry = payload->add_document_cell_sections();
        entry->set_thread_id(root_id);
        entry->set_document_id(cell.document_id);
      }
      *entry->add_cell_sections() = cell.cell;
    }
  }
  AddRootChecksums({root_id}, response);
  response->set_compound_recipe3_checksum(CompoundChecksum());
}

std::uint64_t World::CompoundChecksum() const {
  std::uint64_t compound = 0;
  // XOR does not depend on order and undoes itself: 5, 6 and 7 give 4, and taking the 7 out again
  // gives 3.
  for (const auto& [root_id, checksum] : root_checksums_) compound ^= checksum;
  return compound;
}

std::vector<std::string> World::TakeFrames() { return std::exchange(frames_, {}); }

// The pointer is good until Store replaces the object under this id, so a caller must not keep it
// across a write.
const Object* World::Find(std::string_view id) const {
  const auto stored = objects_.find(id);
  return stored == objects_.end() ? nullptr : stored->second.object.get();
}

std::vector<syncer::Message> World::Messages(std::string_view thread_id) const {
  std::vector<syncer::Message> messages;
  for (const auto& [id, stored] : objects_) {
    if (stored.kind != proto::id::MESSAGE) continue;
    const auto& message = static_cast<const syncer::Message&>(*stored.object);
    if (message.thread_id() == thread_id) messages.push_back(message);
  }
  std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
    return a.created_usec() < b.created_usec();
  });
  return messages;
}

std::optional<std::string> World::RealId(std::string_view temp_id) const {
  const auto real = real_ids_.find(temp_id);
  return real == real_ids_.end() ? std::nullopt : std::optional(real->second);
}

std::uint64_t World::RootChecksum(std::string_view root_id) const {
  const auto checksum = root_checksums_.find(root_id);
  return checksum == root_checksums_.end() ? 0 : checksum->second;
}

std::int64_t World::NowUsec() {
  const std::int64_t now = clock_ ? clock_()
                                  : std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
  // Rises by at least 1 on each call, even when the clock stands still or runs back: readings of
  // 100, 100 and 90 give 100, 101 and 102.
  last_usec_ = std::max(now, last_usec_ + 1);
  return last_usec_;
}

std::string World::NewId(Kind kind, const Object& object) {
  const std::string root = RootOf(kind, object);
  // The object starts a root when it is its own, has none, or names one that still has a temporary
  // id. Only then is a root number used up: 0, 7919, 15838 and so on. The serial rises with every
  // id.
  const bool own_root = root == GetString(object, "id") || root.empty() || IsTempId(root);
  // Spreads the roots' prefixes, so that one can tell them apart at a glance.
  constexpr std::uint64_t SPREAD_ = 7919;
  return ServerId(own_root ? RootPrefix(next_root_++ * SPREAD_) : root, kind, next_serial_++);
}

void World::NameCreations(const syncer::Payload& payload) {
  std::vector<std::pair<Kind, const Object*>> unnamed;
  ForEachObject(payload, [&](Kind kind, const Object& sent) {
    const std::string id = GetString(sent, "id");
    if (IsTempId(id) && !real_ids_.contains(id)) unnamed.emplace_back(kind, &sent);
  });
  // Roots first: a creation whose root the save also creates waits until the root has its name.
  // Should that never come, the rest are named as roots of their own.
  bool waiting_for_roots = true;
  while (!unnamed.empty()) {
    bool named = false;
    for (auto creation = unnamed.begin(); creation != unnamed.end();) {
      const auto& [kind, sent] = *creation;
      // Cleaned anew in each round, because real_ids_ grows: once a root has its name, the cleaned
      // copy refers to the real id, and NewId can build on it.
      const std::unique_ptr<Object> cleaned = Clean(*sent);
      const std::string id = GetString(*sent, "id");
      const std::string root = RootOf(kind, *cleaned);
      if (waiting_for_roots && root != id && IsTempId(root) && !real_ids_.contains(root)) {
        ++creation;
        continue;
      }
      real_ids_.emplace(id, NewId(kind, *cleaned));
      creation = unnamed.erase(creation);
      named = true;
    }
    // A round that names nothing turns the waiting off, and the next one names all that is left.
    // So the loop ends even when two creations name each other as root.
    waiting_for_roots = named;
  }
}

std::unique_ptr<Object> World::Clean(const Object& sent) const {
  std::unique_ptr<Object> object = Copy(sent);
  const auto* reflection = object->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(*object, &fields);
  for (const FieldDescriptor* field : fields) {
    // The id is kept although it is a service field, since it ties the copy to its object; a
    // temporary one that has a name is replaced below.
    if (field->number() >= FIRST_LOCAL_FIELD_ || (IsServiceField(field) && field->name() != "id")) {
      reflection->ClearField(object.get(), field);
      continue;
    }
    // Sub-messages are kept as sent. Bytes fields have this type too, and a value is replaced only
    // when the whole of it equals a known temporary id.
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_STRING) continue;
    // What refers to an object that this save or an earlier one created gets its real id.
    const auto real = [&](const std::string& value) {
      const auto known = real_ids_.find(value);
      return known == real_ids_.end() ? value : known->second;
    };
    if (!field->is_repeated()) {
      reflection->SetString(object.get(), field, real(reflection->GetString(*object, field)));
      continue;
    }
    for (int i = 0; i < reflection->FieldSize(*object, field); ++i) {
      reflection->SetRepeatedString(object.get(), field, i,
                                    real(reflection->GetRepeatedString(*object, field, i)));
    }
  }
  return object;
}

bool World::Store(Kind kind, std::unique_ptr<Object> object) {
  const std::string id = GetString(*object, "id");
  const auto old = objects_.find(id);
  if (old != objects_.end()) {
    const Object& before = *old->second.object;
    // The new version borrows the old sequence and checksum, so that Equals compares only the
    // content. Without this, putting the same object again could count as a change.
    SetInt64(object.get(), "sequence", GetInt64(before, "sequence"));
    SetFixed64(object.get(), "part_checksum", old->second.part_checksum);
    if (google::protobuf::util::MessageDifferencer::Equals(*object, before)) return false;
    // The old checksum leaves the old root, which may not be the new one. A root with parts 2 and
    // 4 holds 6; when the 4 becomes 1, it goes to 6 ^ 4 = 2 here and to 2 ^ 1 = 3 below.
    if (IsChecksummed(kind)) root_checksums_[old->second.root] ^= old->second.part_checksum;
    changes_.erase(GetInt64(before, "sequence"));
  }
  SetInt64(object.get(), "sequence", ++sequence_);
  const std::uint64_t checksum = PartChecksum(*object);
  SetFixed64(object.get(), "part_checksum", checksum);
  std::string root = RootOf(kind, *object);
  if (IsChecksummed(kind)) root_checksums_[root] ^= checksum;
  changes_[sequence_] = {"", id};
  objects_.insert_or_assign(id, Stored{kind, std::move(root), checksum, std::move(object)});
  return true;
}

std::string World::SaveObject(Kind kind, const Object& sent) {
  std::string id = GetString(sent, "id");
  // NameCreations has named every creation of the save.
  if (IsTempId(id)) id = real_ids_.at(id);

  std::unique_ptr<Object> cleaned = Clean(sent);
  const auto stored = objects_.find(id);
  std::unique_ptr<Object> next;
  if (stored == objects_.end()) {
    next = std::move(cleaned);
    SetString(next.get(), "id", id);
    // A client dates its new messages ahead, to list them last until the service's copy comes.
    if (kind == proto::id::MESSAGE) SetInt64(next.get(), "created_usec", NowUsec());
  } else {
    // Only what the client changed; the rest is as the service has it.
    next = Copy(*stored->second.object);
    const auto* descriptor = next->GetDescriptor();
    // The marks are read from `sent`, as Clean has taken them out of its copy; the values come
    // from the copy, where known temporary ids are already real.
    for (const int number : ChangedFields(sent)) {
      const FieldDescriptor* field = descriptor->FindFieldByNumber(number);
      if (!field || number >= FIRST_LOCAL_FIELD_ || IsServiceField(field)) continue;
      next->GetReflection()->ClearField(next.get(), field);
      // The swap carries absence too: a field that is marked as changed but not set in the
      // client's object ends up unset here.
      next->GetReflection()->SwapFields(next.get(), cleaned.get(), {field});
    }
  }
  SetString(next.get(), "root_id", RootOf(kind, *next));
  Store(kind, std::move(next));
  return id;
}

std::optional<std::string> World::TitleInInbox(const syncer::Document& document) {
  const Object* found = Find(document.thread_id());
  if (!found || !document.has_title()) return std::nullopt;
  const auto& thread = static_cast<const syncer::Thread&>(*found);
  if (thread.inbox_record().effective_title() == document.title()) return std::nullopt;
  // Edits a copy, because Store compares with the thread it holds: a change made in place would
  // look like none and take no sequence.
  auto summarised = std::make_unique<syncer::Thread>(thread);
  summarised->mutable_inbox_record()->set_effective_title(document.title());
  Store(proto::id::THREAD, std::move(summarised));
  return document.thread_id();
}

void World::SaveCells(const syncer::Payload::DocumentCellSections& sent,
                      syncer::Payload::DocumentCellSections* answer) {
  std::string thread_id = sent.thread_id();
  if (const auto real = RealId(thread_id)) thread_id = *real;
  // Cells count in their thread: the service takes none that names no thread.
  if (thread_id.empty()) return;
  answer->set_thread_id(thread_id);
  answer->set_document_id(RealId(sent.document_id()).value_or(sent.document_id()));
  answer->set_spreadsheet_id(sent.spreadsheet_id());
  auto& cells = cells_[thread_id];
  for (const syncer::Section& given : sent.cell_sections()) {
    // A cell seen for the first time starts as an empty entry with checksum 0 and sequence 0. XOR
    // with 0 changes nothing, and erasing change 0 finds nothing, as sequences start at 1.
    auto& stored = cells[given.id()];
    const std::uint64_t old_checksum = stored.cell.part_checksum();
    std::unique_ptr<Object> cleaned = Clean(given);
    syncer::Section cell = static_cast<const syncer::Section&>(*cleaned);
    cell.set_thread_id(thread_id);
    // Unlike Store, this takes a new sequence even for a cell equal to the one held, so a save
    // with such a cell still makes a frame.
    cell.set_sequence(++sequence_);
    cell.set_part_checksum(PartChecksum(cell));
    // A cell with a temporary id is stored and listed as a change, but does not count in the root.
    if (!IsTempId(cell.id())) {
      root_checksums_[thread_id] ^= old_checksum ^ cell.part_checksum();
    }
    changes_.erase(stored.cell.sequence());
    changes_[sequence_] = {thread_id, cell.id()};
    stored = {answer->document_id(), cell};
    *answer->add_cell_sections() = std::move(cell);
  }
}

void World::AddFrame(const syncer::Payload& objects) {
  if (objects.ByteSizeLong() == 0) return;
  proto::api::SyncerResponse frame;
  *frame.mutable_payloads() = objects;
  std::set<std::string> roots;
  ForEachObject(objects,
                [&](Kind kind, const Object& object) { roots.insert(RootOf(kind, object)); });
  AddRootChecksums(roots, &frame);
  frames_.push_back(frame.SerializePartialAsString());
}

void World::AddRootChecksums(const std::set<std::string>& roots,
                             proto::api::SyncerResponse* response) const {
  for (const std::string& root : roots) {
    proto::api::RootChecksum* checksum = response->add_root_checksums();
    checksum->set_id(root);
    checksum->set_recipe3_root_checksum(RootChecksum(root));
  }
}

void World::CopyOut(const Stored& stored, syncer::Payload* payload) const {
  Object* copy = AddObject(stored.kind, payload);
  copy->CopyFrom(*stored.object);
  if (stored.kind == proto::id::THREAD) {
    // Worked out at each copy rather than stored, since it changes with the objects and cells of
    // the root.
    SetFixed64(copy, "recipe3_root_checksum", RootChecksum(stored.root));
  }
}

}  // namespace standin
