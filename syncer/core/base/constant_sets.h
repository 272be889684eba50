// The fixed sets that the store, the database and the change sets consult.

#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "proto/id.pb.h"
#include "proto/section.pb.h"
#include "proto/syncer.pb.h"

namespace syncer {

// A small set that is built at compile time, and iterates in ascending order.
template <typename T, std::size_t N>
class ConstantSet {
 public:
  constexpr explicit ConstantSet(const T (&members)[N]) : members_(std::to_array(members)) {
    std::ranges::sort(members_);
  }

  constexpr bool contains(const T& value) const {
    return std::ranges::binary_search(members_, value);
  }
  constexpr auto begin() const { return members_.begin(); }
  constexpr auto end() const { return members_.end(); }

 private:
  std::array<T, N> members_;
};

// The kinds whose objects are all loaded at start-up, to fill the in-memory indexes.
inline constexpr ConstantSet PRELOADED_TYPES_({
    proto::id::THREAD,
    proto::id::DOCUMENT,
    proto::id::USER,
    proto::id::CONTACT,
    proto::id::FOLDER,
    proto::id::FOLDER_MEMBER,
    proto::id::FOLDER_OBJECT,
    proto::id::WORKGROUP,
    proto::id::USER_REQUEST,
    proto::id::COMPANY,
    proto::id::COMPANY_MEMBER,
    proto::id::SIGNAL,
    proto::id::ELEMENT_CONFIG,
});

// The kinds that are loaded when only signals and threads are wanted.
inline constexpr ConstantSet SIGNAL_THREAD_TYPES_({proto::id::SIGNAL, proto::id::THREAD});

// The types of section that contain other sections.
inline constexpr ConstantSet CONTAINER_SECTION_TYPES_({
    proto::section::Section::LIST_TYPE,
    proto::section::Section::TABLE_BODY_TYPE,
    proto::section::Section::TABLE_COL_TYPE,
    proto::section::Section::TABLE_ROW_TYPE,
    proto::section::Section::ELEMENT_BODY_TYPE,
    proto::section::Section::PRESENTATION_TYPE,
});

// The fields that are never taken over from the editor's edit of a section.
inline constexpr ConstantSet<int, 3> MERGE_SKIPPED_SECTION_FIELDS_({
    Section::kIdFieldNumber,
    Section::kSequenceFieldNumber,
    Section::kLocalSequenceFieldNumber,
});

// The thread lists whose fragment collections are always reported, as empty if none is stored.
inline constexpr ConstantSet<std::string_view, 3> THREAD_LIST_INDEXES_({
    "Thread/all",
    "Workgroup/thread/all",
    "Company/thread/all",
});

}  // namespace syncer
