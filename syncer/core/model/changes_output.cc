// What a change set tells: the message for the editor and the peers, and the line for the log.

#include <charconv>
#include <string_view>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/log.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/editor.h"

namespace syncer {
namespace {

// Appends the number in decimal, whatever the host's locale.
template <typename N>
void AppendNumber(std::string* text, N number) {
  // The callers pass 32-bit and 64-bit counts, which take at most 20 characters, so the buffer has
  // room and the error code of to_chars is not looked at.
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text->append(digits, end);
}

// The stream's default form: six significant digits, as "12.5".
void AppendMilliseconds(std::string* text, double milliseconds) {
  char digits[32];
  // Precision 6 in the general form drops trailing zeros and turns to an exponent for large
  // values: 1234567 comes out as "1.23457e+06".
  const auto end =
      std::to_chars(digits, digits + sizeof digits, milliseconds, std::chars_format::general, 6)
          .ptr;
  text->append(digits, end);
}

// A number that the enum does not declare still has to be readable in the log line, hence the
// fixed word.
std::string KindName(proto::id::Type kind) {
  return proto::id::Type_IsValid(kind) ? proto::id::Type_Name(kind) : "UNKNOWN";
}

std::string ParcelTypeName(Parcel_Type type) {
  return Parcel_Type_IsValid(type) ? Parcel_Type_Name(type) : "UNKNOWN";
}

// "3 THUMBNAIL, 1 ELEMENT_RESOURCE_MANIFEST", in type order.
std::string ParcelCounts(const std::map<Parcel_Type, std::uint32_t>& counts) {
  std::string text;
  // The map is ordered by type, so the same counts give the same text on every run.
  for (const auto& [type, count] : counts) {
    if (!text.empty()) text += ", ";
    AppendNumber(&text, count);
    text += ' ' + ParcelTypeName(type);
  }
  return text;
}

}  // namespace

// Adds to the repeated fields without clearing them, so the caller passes an empty message. With
// `for_js` the list ids are left out and the parcels take their PbLite form.
void Changes::Serialize(ChangesData* changes_data, bool for_js) const {
  CHECK(changes_data);
  // These are all the recorded ids, including those of objects that ShouldCopy kept out of the
  // payload.
  for (const std::string& id : ids_) changes_data->add_ids(id);

  // The editor reloads what it shows of a list, so it is not told the ids.
  for (const auto& [index_id, in_place] : index_in_place_) {
    ChangesData_Index* index = changes_data->add_indexes();
    index->set_index_id(index_id);
    index->set_in_place(in_place);
    if (!for_js) {
      for (const std::string& id : IndexIds(index_id)) index->add_ids(id);
    }
  }

  for (const auto& [temp_id, real_id] : temp_ids_) {
    ChangesData_TempId* pair = changes_data->add_temp_ids();
    pair->set_temp_id(temp_id);
    pair->set_real_id(real_id);
  }
  for (const auto& [old_index_id, new_index_id] : index_temp_ids_) {
    ChangesData_TempId* pair = changes_data->add_index_temp_ids();
    pair->set_temp_id(old_index_id);
    pair->set_real_id(new_index_id);
  }

  for (const std::string& id : presence_user_ids_) changes_data->add_presence_ids(id);
  for (const std::string& id : presence_thread_ids_) changes_data->add_presence_ids(id);
  for (const std::string& id : presence_folder_ids_) changes_data->add_presence_ids(id);
  // A thread that someone is messaging in and has open is told once.
  for (const std::string& id : presence_messaging_ids_) {
    if (!presence_thread_ids_.contains(id)) changes_data->add_presence_ids(id);
  }

  for (const auto& [key, rows] : cell_rows_) {
    ChangesData_CellSections* sections = changes_data->add_cell_sections();
    sections->set_document_id(key.first);
    sections->set_container_id(key.second);
    for (const std::string& row_id : rows) sections->add_changed_rows()->set_row_id(row_id);
  }

  Payload* data = changes_data->mutable_data();
  // The parcels are converted in this copy. payload_ keeps the wire form, so a later call for the
  // peers, or a second one for the editor, starts from bodies that still parse.
  data->CopyFrom(payload_);
  if (for_js) {
    for (Parcel& parcel : *data->mutable_parcels()) Editor::ConvertParcelForJs(&parcel);
  }

  if (unseen_signals_count_changed_) changes_data->set_unseen_signals_count_changed(true);
  if (leveldb_write_error_) changes_data->set_leveldb_write_error(true);
}

// Objects, parcels and cell rows make a line; a change set with only index, temporary id or
// presence changes gives an empty string. Two SECTION objects and one THUMBNAIL parcel under the
// label "X" give "X: 2 SECTION, 1 PARCEL (1 THUMBNAIL): 3 total in 12.5ms".
std::string Changes::Summary(const std::string& label) const {
  if (type_counts_.empty() && payload_.parcels().empty() && pending_parcel_counts_.empty() &&
      cell_rows_.empty()) {
    return "";
  }

  std::string parts;
  std::uint64_t total = 0;
  // Writes one part and adds its count to the total, so the two cannot disagree.
  const auto add_part = [&](std::uint64_t count, std::string_view what) {
    if (!parts.empty()) parts += ", ";
    AppendNumber(&parts, count);
    parts += what;
    total += count;
  };

  for (const auto& [kind, count] : type_counts_) add_part(count, " " + KindName(kind));
  if (cell_row_count_ != 0) add_part(cell_row_count_, " CELL ROW");
  if (!payload_.parcels().empty()) {
    std::map<Parcel_Type, std::uint32_t> counts;
    for (const Parcel& parcel : payload_.parcels()) ++counts[parcel.type()];
    add_part(payload_.parcels_size(), " PARCEL (" + ParcelCounts(counts) + ")");
  }
  if (!pending_parcel_counts_.empty()) {
    std::uint64_t pending = 0;
    for (const auto& [type, count] : pending_parcel_counts_) pending += count;
    add_part(pending, " PENDING_PARCEL (" + ParcelCounts(pending_parcel_counts_) + ")");
  }

  std::string summary = label + ": " + parts + ": ";
  AppendNumber(&summary, total);
  summary += " total in ";
  // The clock counts microseconds. The cast comes before the division to keep the fraction: 12500
  // becomes 12.5, not 12.
  AppendMilliseconds(&summary, static_cast<double>(timestamp() - start_usec_) / 1000);
  summary += "ms";
  return summary;
}

void Changes::Log(Source_Type source) const {
  // An undeclared source leaves the label empty, and the line then starts with ": ".
  const std::string label = Source_Type_IsValid(source) ? Source_Type_Name(source) : "";
  const std::string summary = Summary(label);
  if (!summary.empty()) LOG(DATA) << summary;
}

}  // namespace syncer
