/*
 * Copies the fields that two kinds of user request have in common onto a user held in memory, and
 * records which user fields were touched. One template serves both requests, relying on their
 * accessors having the same names. Scalars are overwritten, milestones are switched on by name,
 * and recently picked entries move to the end of their lists through a merge keyed by entry type.
 * Storing the user is left to the caller.
 */
#include "syncer/app/handlers/user_update.h"

#include <google/protobuf/descriptor.h>

#include <set>
#include <string>

#include "syncer/app/handlers/element_preferences.h"

namespace syncer {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::RepeatedPtrField;

// Sets to true each milestone that a name names; a name that names no flag is passed over.
void SetUsageMilestones(const RepeatedPtrField<std::string>& names,
                        proto::users::UsageMilestones* milestones) {
  const google::protobuf::Descriptor* descriptor = milestones->GetDescriptor();
  for (const std::string& name : names) {
    const FieldDescriptor* field = descriptor->FindFieldByName(name);
    // Reflection aborts the program if SetBool meets a field of another type or a repeated one, so
    // both are ruled out first. The repeated test is needed on its own, since a repeated bool also
    // has the bool type.
    if (field == nullptr || field->is_repeated() ||
        field->cpp_type() != FieldDescriptor::CPPTYPE_BOOL) {
      continue;
    }
    milestones->GetReflection()->SetBool(milestones, field, true);
  }
}

// The key by which an entry of a recently-picked list is known.
const std::string& KeyOf(const proto::users::RecentlyPickedColor& entry) { return entry.color(); }
// The overloads have to stand above the merge template: their namespace is not that of the entry
// types, so one declared later would not be found.
const std::string& KeyOf(const proto::users::RecentlyPickedSticker& entry) {
  return entry.sticker().id();
}
const std::string& KeyOf(const proto::users::RecentlyPickedEmoji& entry) {
  return entry.emoji_name();
}
const std::string& KeyOf(const proto::users::RecentlyPickedImage& entry) {
  return entry.original().hash();
}

// The picked entries go to the end, in their order, in place of any older ones with their keys.
template <typename Entry>
void MergeRecentlyPicked(const RepeatedPtrField<Entry>& picked, RepeatedPtrField<Entry>* list) {
  // The keys are gathered first so that the old entries can be filtered in one pass. With the list
  // {red, blue, green} and blue picked, red and green are kept and blue is appended, giving {red,
  // green, blue}.
  std::set<std::string> keys;
  for (const Entry& entry : picked) keys.insert(KeyOf(entry));
  RepeatedPtrField<Entry> old;
  // The swap leaves the list empty, ready to be refilled, and lets the kept entries be moved
  // instead of copied.
  old.Swap(list);
  for (Entry& entry : old) {
    if (!keys.contains(KeyOf(entry))) *list->Add() = std::move(entry);
  }
  for (const Entry& entry : picked) *list->Add() = entry;
}

template <typename Entry>
void MergeInto(const RepeatedPtrField<Entry>& picked, RepeatedPtrField<Entry>* list, int field,
               User* user) {
  // Without picks the list would stay the same, so the field must not be marked.
  if (picked.empty()) return;
  MergeRecentlyPicked(picked, list);
  user->add_dirty(field);
}

}  // namespace

template <typename Request>
void ApplyUserUpdate(const Request& request, User* user) {
  if (request.has_seen_signals_usec()) {
    user->set_seen_signals_usec(request.seen_signals_usec());
    user->add_dirty(User::kSeenSignalsUsecFieldNumber);
  }
  if (request.has_read_signals_usec()) {
    user->set_read_signals_usec(request.read_signals_usec());
    user->add_dirty(User::kReadSignalsUsecFieldNumber);
  }
  if (!request.usage_milestones().empty()) {
    SetUsageMilestones(request.usage_milestones(), user->mutable_usage_milestones());
    user->add_dirty(User::kUsageMilestonesFieldNumber);
  }
  if (request.has_element_preferences()) {
    MergeElementPreferences(request.element_preferences(), user->mutable_element_preferences(),
                            user->mutable_dirty_element_preferences());
    // Only the preferences are marked; their list of changed keys goes with them.
    user->add_dirty(User::kElementPreferencesFieldNumber);
  }
  if (!request.scoped_search_nux_seen_locations().empty()) {
    User::FeatureUsage* usage = user->mutable_feature_usage();
    // Repeated enum fields iterate as plain integers, hence the cast. Locations are appended
    // without a check for ones already listed.
    for (const int location : request.scoped_search_nux_seen_locations()) {
      usage->add_scoped_search_nux_seen_locations(
          static_cast<proto::navigation::NavigationLocation>(location));
    }
    // Feature usage has a dirty list of its own: this mark names the changed field inside it, and
    // the next one names the usage within the user.
    usage->add_dirty(User::FeatureUsage::kScopedSearchNuxSeenLocationsFieldNumber);
    user->add_dirty(User::kFeatureUsageFieldNumber);
  }
  if (!request.recent_task_searches().empty()) {
    for (const auto& search : request.recent_task_searches()) {
      *user->add_recent_task_searches() = search;
    }
    user->add_dirty(User::kRecentTaskSearchesFieldNumber);
  }
  MergeInto(request.recently_picked_colors(), user->mutable_recently_picked_colors(),
            User::kRecentlyPickedColorsFieldNumber, user);
  MergeInto(request.recently_picked_stickers(), user->mutable_recently_picked_stickers(),
            User::kRecentlyPickedStickersFieldNumber, user);
  MergeInto(request.recently_picked_emojis(), user->mutable_recently_picked_emojis(),
            User::kRecentlyPickedEmojisFieldNumber, user);
  MergeInto(request.recently_picked_images(), user->mutable_recently_picked_images(),
            User::kRecentlyPickedImagesFieldNumber, user);
}

// The template body is visible only here, so a further request type needs an instantiation here
// and its extern declaration in the header.
template void ApplyUserUpdate(const proto::handlers::UpdateUser_Request&, User*);
template void ApplyUserUpdate(const proto::handlers::UpdateUserLimited_Request&, User*);

}  // namespace syncer
