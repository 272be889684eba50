/*
 * Tests how MergeElementPreferences folds updates into a stored list and records them in a dirty
 * list. Two helpers turn key and value pairs into messages and back. Three merges run on the same
 * two lists before anything is checked, so the results show the order of the calls too.
 */
#include "syncer/app/handlers/element_preferences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace syncer {
namespace {

using proto::elements::DirtyElementPreference;
using proto::elements::ElementPreferences;
using testing::ElementsAre;
using testing::Pair;

ElementPreferences Prefs(const std::string& config_id,
                         const std::vector<std::pair<std::string, std::string>>& prefs) {
  ElementPreferences preferences;
  preferences.set_element_config_id(config_id);
  for (const auto& [key, value] : prefs) {
    ElementPreferences::Pref* pref = preferences.add_prefs();
    pref->set_key(key);
    // An empty value is left unset; in an update that asks for the key's removal.
    if (!value.empty()) pref->set_value(value);
  }
  return preferences;
}

std::vector<std::pair<std::string, std::string>> PrefsOf(const ElementPreferences& preferences) {
  std::vector<std::pair<std::string, std::string>> prefs;
  for (const auto& pref : preferences.prefs()) prefs.emplace_back(pref.key(), pref.value());
  return prefs;
}

TEST(MergeElementPreferencesTest, UpdateLeadsAndEmptyValuesRemove) {
  google::protobuf::RepeatedPtrField<ElementPreferences> stored;
  *stored.Add() = Prefs("other", {{"k1", "old"}});
  *stored.Add() = Prefs("C", {{"k2", "y"}, {"k3", "z"}});
  google::protobuf::RepeatedPtrField<DirtyElementPreference> dirty;

  ElementPreferences update = Prefs("C", {{"k1", "x"}, {"k2", ""}});
  update.mutable_prefs(0)->set_type(ElementPreferences::AUTH);
  // k1 is new and goes to the front, k2 is removed and k3, which the update does not name, stays.
  MergeElementPreferences(update, &stored, &dirty);
  // No stored entry has this id, so one is appended.
  MergeElementPreferences(Prefs("new", {{"k", "v"}}), &stored, &dirty);
  // Changes no stored pair but still adds a dirty entry, one without keys.
  MergeElementPreferences(Prefs("C", {}), &stored, &dirty);

  ASSERT_EQ(stored.size(), 3);
  // Shares the key k1 with the update but belongs to another configuration, so it keeps its value.
  EXPECT_THAT(PrefsOf(stored[0]), ElementsAre(Pair("k1", "old")));
  EXPECT_THAT(PrefsOf(stored[1]), ElementsAre(Pair("k1", "x"), Pair("k3", "z")));
  EXPECT_EQ(stored[1].prefs(0).type(), ElementPreferences::AUTH);
  EXPECT_EQ(stored[2].element_config_id(), "new");
  EXPECT_THAT(PrefsOf(stored[2]), ElementsAre(Pair("k", "v")));

  // One dirty entry per update, the same configuration again included.
  ASSERT_EQ(dirty.size(), 3);
  EXPECT_EQ(dirty[0].element_config_id(), "C");
  // The removed key is listed along with the one that was set.
  EXPECT_THAT(dirty[0].keys(), ElementsAre("k1", "k2"));
  EXPECT_EQ(dirty[1].element_config_id(), "new");
  EXPECT_EQ(dirty[2].element_config_id(), "C");
  EXPECT_THAT(dirty[2].keys(), testing::IsEmpty());
}

}  // namespace
}  // namespace syncer
