// The preferences that a user or a company keeps for each element configuration, as the editor
// changes them: one update at a time, recorded key by key so that the save sends only those.

#pragma once

#include <google/protobuf/repeated_ptr_field.h>

#include "proto/elements-common.pb.h"

namespace syncer {

// Merges `update` into the entry of `stored` with its configuration id, made when there is none:
// the update's prefs with a value come first, in its order, then the old prefs of keys that it
// does not name; a key that it gives without a value is removed. Appends a new entry to `dirty`
// with every key that the update names, even for a configuration listed there already. The
// caller marks the object that holds the two lists. Pure; cannot fail.
void MergeElementPreferences(
    const proto::elements::ElementPreferences& update,
    google::protobuf::RepeatedPtrField<proto::elements::ElementPreferences>* stored,
    google::protobuf::RepeatedPtrField<proto::elements::DirtyElementPreference>* dirty);

}  // namespace syncer
