/*
 * Merges one update into an element's stored preferences by emptying the entry and rebuilding it,
 * while noting the named keys for the save.
 */
#include "syncer/app/handlers/element_preferences.h"

#include <algorithm>
#include <set>
#include <string>

namespace syncer {

void MergeElementPreferences(
    const proto::elements::ElementPreferences& update,
    google::protobuf::RepeatedPtrField<proto::elements::ElementPreferences>* stored,
    google::protobuf::RepeatedPtrField<proto::elements::DirtyElementPreference>* dirty) {
  using proto::elements::ElementPreferences;
  const std::string& config_id = update.element_config_id();
  const auto found = std::ranges::find(*stored, config_id, &ElementPreferences::element_config_id);
  ElementPreferences* entry = found != stored->end() ? &*found : stored->Add();
  entry->set_element_config_id(config_id);
  // The old prefs, which follow those of the update.
  ElementPreferences old;
  // Leaves the entry empty, so that the update's prefs can go in first.
  old.mutable_prefs()->Swap(entry->mutable_prefs());

  proto::elements::DirtyElementPreference* changed = dirty->Add();
  changed->set_element_config_id(config_id);
  std::set<std::string> named;
  for (const ElementPreferences::Pref& pref : update.prefs()) {
    if (!pref.value().empty()) *entry->add_prefs() = pref;
    // Keys without a value are named too, which is what drops their old pref below. Stored a=1,
    // b=2 with an update of b empty and c=3 becomes c=3, a=1, with b and c recorded as dirty.
    named.insert(pref.key());
    changed->add_keys(pref.key());
  }
  for (ElementPreferences::Pref& pref : *old.mutable_prefs()) {
    if (!named.contains(pref.key())) *entry->add_prefs() = std::move(pref);
  }
}

}  // namespace syncer
