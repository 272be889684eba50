// Filling the service requests that depend on what the store holds: the sync checkpoints, the
// fragment collections, the checksum state, the secret paths of threads and the claimed edits. A
// request's other fields belong to its caller.

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "proto/api.pb.h"
#include "proto/fragments.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/payload.h"
#include "syncer/core/model/type.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// Names of stored preferences, which hold their numbers as text. The checkpoints are read signed
// through StoredNumber and the compound checksum unsigned through ParseUnsigned; the last name is
// only tested for presence, by Empty.
constexpr char MIN_UPDATED_USEC_[] = "min_updated_usec";
constexpr char UPDATE_CHECKPOINT_USEC_[] = "update_checkpoint_usec";
constexpr char UPDATE_CHECKPOINT_VERSION_[] = "update_checkpoint_version";
constexpr char BACKLOG_UPDATED_USEC_[] = "backlog_updated_usec";
constexpr char COMPOUND_RECIPE3_CHECKSUM_[] = "compound_recipe3_checksum";
constexpr char UPDATE_INBOX_FIRST_RESPONSE_COMPLETE_[] = "update_inbox_first_response_complete";

// The digits that begin a stored number, after blanks and a sign, as the C library reads them;
// text that does not begin with a number reads as 0, and one too large for 64 bits as the
// largest. `negative` receives the sign.
std::uint64_t ParseLeadingNumber(std::string_view text, bool* negative) {
  // Blanks and the sign are stepped over by hand because std::from_chars skips no whitespace and
  // takes no plus sign, nor a minus for an unsigned type. Only one sign is passed, so "+-5" has no
  // digit where the number should begin and reads as 0.
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  *negative = start < text.size() && text[start] == '-';
  if (start < text.size() && (text[start] == '-' || text[start] == '+')) ++start;
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data() + start, text.data() + text.size(), magnitude);
  // No digit was found. `negative` may still be set, as for "-abc", which does no harm: both
  // callers turn a zero magnitude into 0.
  if (end == text.data() + start) return 0;
  // On overflow std::from_chars leaves `magnitude` as it was, so without this test a number too
  // large would read as 0 instead of the largest.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return magnitude;
}

// Signed, clamped to the range of 64 bits.
std::int64_t ParseSigned(std::string_view text) {
  bool negative;
  const std::uint64_t magnitude = ParseLeadingNumber(text, &negative);
  constexpr std::uint64_t MAX = std::numeric_limits<std::int64_t>::max();
  // The magnitude is compared before it is cast, so neither the cast nor the negation can
  // overflow. "-9223372036854775808" has a magnitude one above MAX and takes the first branch,
  // which gives exactly that value; "-5" takes the second.
  if (negative) {
    return magnitude > MAX ? std::numeric_limits<std::int64_t>::min()
                           : -static_cast<std::int64_t>(magnitude);
  }
  return magnitude > MAX ? std::numeric_limits<std::int64_t>::max()
                         : static_cast<std::int64_t>(magnitude);
}

// Unsigned; a minus sign negates modulo 2^64.
std::uint64_t ParseUnsigned(std::string_view text) {
  bool negative;
  const std::uint64_t magnitude = ParseLeadingNumber(text, &negative);
  // Subtracting from an unsigned 0 wraps: "-1" becomes 18446744073709551615.
  return negative ? 0 - magnitude : magnitude;
}

// Adds one, wrapping as the service's 32-bit counter does.
std::int32_t NextSequence(std::int32_t sequence) {
  // The addition is done unsigned because signed overflow is undefined: 2147483647 is followed by
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence) + 1u);
}

// A stored checkpoint; none when the preference is absent, or cannot be read: the request then
// asks for more than it needs, never for less.
std::optional<std::int64_t> StoredNumber(const Preferences& preferences, const char* name) {
  // Absent and unreadable both become empty text here, and so no checkpoint. Text that is there
  // but does not begin with a number is still a checkpoint, of 0.
  const std::string text = preferences.GetPreference(name).value_or("");
  if (text.empty()) return std::nullopt;
  return ParseSigned(text);
}

}  // namespace

void Database::PreparePartialRequest(proto::api::PartialRequest* request) {
  // Without a checkpoint the field stays unset, which the service can tell from a checkpoint of 0.
  if (const auto checkpoint = StoredNumber(*preferences_, MIN_UPDATED_USEC_)) {
    request->set_min_updated_usec(*checkpoint);
  }
  request->set_use_recipe3(true);
  std::vector<proto::fragments::CollectionData> collections;
  storage_->GetFragmentCollectionData(&collections);
  // The collections are a local list that is not used again, so each is moved into the request.
  // They are appended to any that the caller has already put there.
  for (proto::fragments::CollectionData& data : collections) {
    *request->add_fragment_collection_data() = std::move(data);
  }
}

void Database::PrepareUpdateRequest(proto::api::UpdateRequest* request) {
  if (const auto checkpoint = StoredNumber(*preferences_, UPDATE_CHECKPOINT_USEC_)) {
    request->set_checkpoint_usec(*checkpoint);
  }
  // The version is parsed as 64 bits and cut to its low 32, so a stored 4294967295 is sent as -1.
  // No clamping takes place at 32 bits, unlike at 64 in ParseSigned.
  if (const auto version = StoredNumber(*preferences_, UPDATE_CHECKPOINT_VERSION_)) {
    request->set_checkpoint_version(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(*version)));
  }
  std::vector<proto::fragments::CollectionData> collections;
  storage_->GetFragmentCollectionData(&collections);
  for (proto::fragments::CollectionData& data : collections) {
    *request->add_fragment_collection_data() = std::move(data);
  }
}

void Database::PrepareBacklogRequest(proto::api::BacklogRequest* request) {
  request->set_use_element_index(true);
  if (const auto checkpoint = StoredNumber(*preferences_, BACKLOG_UPDATED_USEC_)) {
    request->set_backlog_updated_usec(*checkpoint);
  }
}

// Fills everything that needs no stored object first, so that a message or thread that does not
// load leaves a request that lacks only its secret path.
void Database::PrepareRestoreVersionRequest(proto::api::RestoreVersionRequest* request,
                                            const std::string& message_id) {
  if (const auto checkpoint = StoredNumber(*preferences_, MIN_UPDATED_USEC_)) {
    request->set_min_updated_usec(*checkpoint);
  }
  request->set_message_id(message_id);
  request->set_revert_to_previous(true);
  const std::optional<Message> message = storage_->Load<Message>(message_id);
  if (!message) return;
  // The caller gives only the message, so the thread that owns the secret path is found through
  // it.
  const std::optional<Thread> thread = storage_->Load<Thread>(message->thread_id());
  if (thread && thread->has_secret_path()) request->set_secret_path(thread->secret_path());
}

void Database::FillChecksumRequest(proto::api::ChecksumRequest* request) {
  checksum_->FillChecksumRequest(request);
}

void Database::PrepareChecksumRequest(proto::api::ChecksumRequest* request,
                                      const proto::api::SyncerResponse& response,
                                      const std::vector<proto::api::LoadObjectState>& states) {
  // This must come first: the states below only add to the root data that it puts in the request,
  // and make none of their own.
  checksum_->FillPartialChecksumRequest(request, response);
  if (states.empty()) return;

  // The map points into the request's own root data, so no root may be added or removed while it
  // is in use. Should two entries share an id, the later one is the one filled.
  std::map<std::string, proto::api::RootData*> roots;
  for (proto::api::RootData& root : *request->mutable_root_data()) roots[root.root_id()] = &root;
  for (const proto::api::LoadObjectState& state : states) {
    const auto found = roots.find(state.id());
    // A state whose object has no root data in the request is skipped.
    if (found == roots.end()) continue;
    proto::api::RootData& root = *found->second;
    AddElementData(state.id(), {state.challenge_ids().begin(), state.challenge_ids().end()},
                   root.mutable_element_data());
    root.set_user_action_id(state.user_action_id());
    // The request carries the number after the one in the state: 7 is sent as 8.
    root.set_user_action_sequence(NextSequence(state.user_action_sequence()));
  }
}

// Wraps the single root in a response that asks for it, so that one object takes the same path
// through the checksum state as a service answer does.
void Database::PrepareObjectChecksumRequest(proto::api::ChecksumRequest* request,
                                            const leveldb::Slice& root_id) {
  proto::api::SyncerResponse response;
  response.add_root_ids_to_sync(root_id.ToString());
  checksum_->FillPartialChecksumRequest(request, response);
  request->set_interactive_request(true);
  if (ID::Type(std::string_view(root_id.data(), root_id.size())) != proto::id::THREAD) return;
  const std::optional<Thread> thread = storage_->Load<Thread>(root_id);
  if (thread && thread->has_secret_path()) request->set_secret_path(thread->secret_path());
}

// Appends one element for each of `ids` whose checksum is found: first the objects, in order of
// id, then the cell sections, row by row. Ids without a checksum are left out, so `out` may gain
// fewer elements than `ids` has.
void Database::AddElementData(const std::string& root_id, const std::vector<std::string>& ids,
                              google::protobuf::RepeatedPtrField<proto::api::ElementData>* out) {
  // Cells are grouped so that each row's chunk is read once: two cells of one row and one of
  // another take two reads, not three. The sets also drop repeated ids.
  std::map<std::string, std::set<std::string>> cells_by_row;
  for (const std::string& id : ids) {
    if (ID::IsCellSectionId(id)) cells_by_row[ID::GetRowId(id)].insert(id);
  }

  // Cells have no object checksum record, so only the objects answer here.
  std::map<std::string, std::uint64_t> checksums;
  checksum_->GetObjectChecksums(ids, &checksums);
  for (const auto& [id, part_checksum] : checksums) {
    proto::api::ElementData* element = out->Add();
    element->set_id(id);
    element->set_part_checksum(part_checksum);
  }

  for (const auto& [row_id, cell_ids] : cells_by_row) {
    CellChunk chunk;
    // A row that cannot be read costs only its own cells; the other rows still answer.
    if (!storage_->ReadChunk(&chunk, /*follow_temp_ids=*/false, root_id, row_id)) continue;
    for (const CellChunk::Row& row : chunk.rows()) {
      for (const CellChunk::Cell& cell : row.cells()) {
        // The chunk can hold cells of the row that nobody asked about.
        if (!cell_ids.contains(cell.cell_section().id())) continue;
        proto::api::ElementData* element = out->Add();
        element->set_id(cell.cell_section().id());
        element->set_part_checksum(cell.cell_section().part_checksum());
      }
    }
  }
}

// Claims dirty objects into the request's payload, then gathers the threads they belong to and
// adds their secret paths. When nothing is claimed it returns false before setting any field
// below.
bool Database::ClaimSavePayloads(proto::api::SavePayloadsRequest* request, Changes* changes) {
  Payload* payload = request->mutable_payloads();
  std::string client_id;
  std::int64_t client_sequence = 0;
  if (!storage_->ClaimDirtyObjects(payload, &client_id, &client_sequence, changes)) return false;
  request->set_compress_request(true);
  request->set_client_sequence_id(client_id);
  request->set_client_sequence(client_sequence);

  // The service needs the secret path of every thread that the claim touches.
  std::set<std::string> thread_ids;
  // A set collects the ids, so a thread touched by several objects is loaded and listed once.
  ForEachPayloadObject(*payload, [&](const std::string&, const Type& handler,
                                     const google::protobuf::Message& object) {
    std::string root_id = handler.root_id(object);
    if (ID::Type(root_id) == proto::id::THREAD) thread_ids.insert(std::move(root_id));
    return true;
  });
  // Here the thread is the object that the folder entry points to, so its id comes from the entry
  // itself and not from a root id.
  for (const FolderObject& entry : payload->folder_objects()) {
    if (entry.object_type() == proto::folders::FolderObjectEnum::THREAD) {
      thread_ids.insert(entry.object_id());
    }
  }
  for (const Payload::DocumentCellSections& cells : payload->document_cell_sections()) {
    thread_ids.insert(cells.thread_id());
  }
  for (const std::string& thread_id : thread_ids) {
    const std::optional<Thread> thread = storage_->Load<Thread>(thread_id);
    // A thread that does not load or has no secret path is passed over; the claim stands and is
    // still sent.
    if (!thread || !thread->has_secret_path()) continue;
    proto::api::SavePayloadsRequest::SecretPath* secret = request->add_secret_paths();
    secret->set_thread_id(thread->id());
    secret->set_secret_path(thread->secret_path());
  }
  return true;
}

bool Database::Empty() const {
  // A checkpoint that cannot be read counts as none: the store then takes its checkpoints from a
  // partial answer alone, and at worst asks again for what it holds.
  const auto absent = [&](const char* name) {
    const std::optional<std::string> value = preferences_->GetPreference(name);
    return !value || value->empty();
  };
  // All three must be absent: a store with only an update checkpoint, say, is not empty.
  return absent(MIN_UPDATED_USEC_) && absent(UPDATE_CHECKPOINT_USEC_) &&
         absent(UPDATE_INBOX_FIRST_RESPONSE_COMPLETE_);
}

bool Database::CompoundRecipe3ChecksumChanged() {
  const std::optional<std::string> stored = preferences_->GetPreference(COMPOUND_RECIPE3_CHECKSUM_);
  // One that cannot be read is taken for changed: the comparison with the service is made again.
  if (!stored) return true;
  const std::uint64_t current = checksum_->ComputeCompoundChecksum();
  // An absent checksum compares as 0, so a store that never saved one and whose checksum is 0
  // counts as unchanged. The stored text is parsed unsigned because a checksum may use all 64
  // bits, and ParseSigned would clamp the upper half of that range.
  return stored->empty() ? current != 0 : ParseUnsigned(*stored) != current;
}

// Compares the root's own checksum with the one last recorded from the service; a root with no
// recorded checksum is not checksummed. IsRootIdChecksummed, further down, asks the checksum state
// instead and does not look at the service's value.
bool Database::RootIdIsChecksummed(const std::string& root_id) {
  std::uint64_t service_checksum;
  {
    // The lock covers only the copying of the service's checksum. The root's own is fetched after
    // it is released, so the answer holds for the value copied, even if the map changes meanwhile.
    const Lock lock(&lock_);
    const auto found = server_root_checksums_.find(root_id);
    if (found == server_root_checksums_.end()) return false;
    service_checksum = found->second.recipe3_root_checksum;
  }
  return checksum_->GetRootChecksum(root_id) == service_checksum;
}

std::uint64_t Database::ComputeCompoundChecksum() { return checksum_->ComputeCompoundChecksum(); }

bool Database::IsRootIdChecksummed(const std::string& root_id) {
  return checksum_->IsRootIdChecksummed(root_id);
}

bool Database::MarkRootIdChecksummed(const std::string& root_id) {
  return checksum_->MarkRootIdChecksummed(root_id);
}

}  // namespace syncer
