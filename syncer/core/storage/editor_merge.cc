// How the editor's copy of a section meets the stored copy: a three-way merge in the service's
// sense. The stored copy carries the sequence of the last server version it holds, and the
// editor's copy the sequence of the version that the editor started from; which of the two
// survives decides what the service takes the edit to be based on.

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/constant_sets.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using google::protobuf::FieldDescriptor;

// The shortest id of a section or cell that the service or the editor hands out.
constexpr std::size_t MIN_SECTION_ID_SIZE_ = 11;

std::string SourceName(Source_Type source) {
  const google::protobuf::EnumValueDescriptor* value =
      Source_Type_descriptor()->FindValueByNumber(source);
  return value ? value->name() : std::string();
}

// Keeps the stored sequence where the editor's is merely the version it started from, so that the
// service sees the edit as based on the newest version this device holds.
void ReconcileSequence(Section& input, const Section& local) {
  const std::int64_t stored = local.sequence();
  const std::int64_t sent = input.sequence();
  if (sent == stored) {
    input.clear_sequence();
  } else if (sent > stored) {
    LOG(ERROR) << "SERIOUS ERROR: Input section has a _greater_ sequence "
               << "number than the local DB. This should not be possible."
               << " id=" << input.id() << " local=" << stored << " input=" << sent;
  } else if (!local.has_merged_state()) {
    LOG(ERROR) << "BUG: Sequence number skip-ahead race condition when "
               << "saving section, but local section has source " << SourceName(local.source())
               << " and is missing merged_state(). This will result in "
               << "duplicated data.";
  } else if (local.merged_state() == MergedState::NETWORK) {
    // The editor edits a version older than the service's copy that this device has taken in:
    // sending the old sequence lets the service see the conflict.
    LOG(INFO) << "Three-way merge failed, and client is editing an "
              << "earlier version of the section. Data will be "
              << "duplicated in some cases."
              << " id=" << input.id() << " local=" << stored << " input=" << sent;
  } else {
    input.clear_sequence();
  }
}

// Marks each field that the editor sent as dirty in `local`, and clears the message fields among
// them there, so that the editor's value replaces the stored one whole instead of being merged
// into it. False when the editor sent nothing but the fields that a merge never takes over.
bool MarkEditedFields(const Section& input, Section* local) {
  std::vector<const FieldDescriptor*> fields;
  input.GetReflection()->ListFields(input, &fields);
  bool edited = false;
  for (const FieldDescriptor* field : fields) {
    const int number = field->number();
    if (MERGE_SKIPPED_SECTION_FIELDS_.contains(number)) continue;
    edited = true;
    if (std::find(local->dirty().begin(), local->dirty().end(), number) == local->dirty().end()) {
      local->add_dirty(number);
    }
    if (field->type() == FieldDescriptor::TYPE_MESSAGE ||
        field->type() == FieldDescriptor::TYPE_GROUP) {
      local->GetReflection()->ClearField(local, field);
    }
  }
  return edited;
}

// What the write path and the save loop rely on of a section that an edit produced. The editor
// can break each of these, so a failure is logged and the section is not written.
bool IsWritableEdit(const Section& local, bool is_cell) {
  const char* failed = nullptr;
  if (local.dirty().empty()) {
    failed = "local.dirty_size() > 0";
  } else if (local.id().size() < MIN_SECTION_ID_SIZE_) {
    failed = "local.id().size() >= 11";
  } else if (is_cell && ID::Type(local.id()) != proto::id::CELL_SECTION) {
    failed = "ID::Type(local.id()) == proto::id::CELL_SECTION";
  } else if (!is_cell && ID::Type(local.id()) != proto::id::SECTION) {
    failed = "ID::Type(local.id()) == proto::id::SECTION";
  }
  if (!failed) return true;
  LOG(ERROR) << "CHECK failed: " << failed;
  return false;
}

}  // namespace

bool Storage::MergeEditorSections(const std::string& thread_id, const std::string& document_id,
                                  Section& input, Section& local, bool exists, bool is_cell) {
  input.clear_dirty();
  input.clear_pending();
  if (local.sequence() > 0) ReconcileSequence(input, local);
  if (!MarkEditedFields(input, &local) && exists) return false;

  // The read may have found the section under the server id that replaced the editor's
  // temporary one; the stored id stays.
  if (local.has_id()) input.clear_id();
  local.MergeFrom(input);

  local.set_merged_state(MergedState::LOCAL);
  const std::int64_t now = timestamp();
  if (!exists) {
    local.clear_sequence();
    if (!is_cell) {
      local.set_thread_id(thread_id);
      local.set_document_id(document_id);
    }
    local.set_created_usec(now);
  }
  local.set_updated_usec(now);
  return IsWritableEdit(local, is_cell);
}

}  // namespace syncer
