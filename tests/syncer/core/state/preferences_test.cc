/*
 * Runs Preferences against a real database in a temporary folder, and once with no database at
 * all. Tests reach around the object in both directions: they put raw keys into the store to set a
 * scene, and read raw values to see what was written. Rollout flags take a longer path than plain
 * preferences, since they are also cached in the instance and recorded in a change set. A second
 * instance on the same database therefore shows what was really stored.
 */
#include "syncer/core/state/preferences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leveldb/env.h>

#include <optional>
#include <string>

#include "syncer/core/db/db.h"
#include "syncer/core/model/changes.h"
#include "tests/support/files.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::Pair;

class PreferencesTest : public testing::Test {
 protected:
  PreferencesTest() {
    db::Options options;
    options.set_create_if_missing(true);
    EXPECT_TRUE(db::Open(options, folder_ / "store", &db_).ok());
  }

  // Gives "(none)" for a read that fails, so that an absent key can be told from a stored empty
  // value.
  std::string Stored(const std::string& key) {
    std::string value;
    return db_->Get({}, key, &value).ok() ? value : "(none)";
  }

  // Declared before the database, and so destroyed after it: the store is closed before its folder
  // goes.
  const test::TempFolder folder_;
  std::unique_ptr<db::DB> db_;
};

TEST_F(PreferencesTest, NamesAndValuesAreStoredAsTheyAre) {
  Preferences preferences(db_.get());
  // A preference that was not set reads as an empty string; nullopt is kept for reads that fail.
  EXPECT_EQ(preferences.GetPreference("min_updated_usec"), "");

  // The lengths are given because both strings hold a zero byte, at which a plain literal would be
  // cut off.
  const std::string name("a/b\0c", 5);
  const std::string value("\xff\0x", 3);
  ASSERT_TRUE(preferences.SetPreference(name, value));
  EXPECT_EQ(preferences.GetPreference(name), value);
  // The prefix has 11 bytes and the name 5, which makes 16. The slash and the zero byte in the
  // name are stored unescaped.
  EXPECT_EQ(Stored(std::string("preference/a/b\0c", 16)), value);
  EXPECT_EQ(Preferences::PreferenceKey("x"), "preference/x");

  ASSERT_TRUE(preferences.SetPreference("checkpoint", ""));
  EXPECT_EQ(preferences.GetPreference("checkpoint"), "");
}

TEST_F(PreferencesTest, AllPreferencesAreTheKeysWithThePrefix) {
  Preferences preferences(db_.get());
  ASSERT_TRUE(db_->Put({}, "object/A/x", "object").ok());
  // Lacks the slash and sorts just before the preferences, so a scan that starts too early would
  // pick it up.
  ASSERT_TRUE(db_->Put({}, "preference", "short").ok());
  // "0" follows "/": this key sorts right after every preference.
  ASSERT_TRUE(db_->Put({}, "preference0", "after").ok());
  ASSERT_TRUE(preferences.SetPreference("b", "2"));
  ASSERT_TRUE(preferences.SetPreference("a/1", "1"));

  // The map is added to, not cleared: "a/1" is overwritten by the stored value, and "kept", which
  // is not in the store, survives.
  std::map<std::string, std::string> all = {{"a/1", "replaced"}, {"kept", "k"}};
  preferences.GetAllPreferences(&all);
  EXPECT_THAT(all, ElementsAre(Pair("a/1", "1"), Pair("b", "2"), Pair("kept", "k")));
}

TEST_F(PreferencesTest, FlagsAreStoredRecordedAndCached) {
  proto::rollouts::RolloutState state;
  state.set_markup_mode(true);
  // Makes the submessage present but empty. Comparing the serialized bytes below catches the loss
  // of even that.
  state.mutable_experiment_state();
  {
    Preferences preferences(db_.get());
    Changes changes(Changes::NETWORK);
    preferences.SetRolloutState(state, &changes);
    EXPECT_EQ(changes.payload().rollout_state().SerializeAsString(), state.SerializeAsString());

    proto::rollouts::RolloutState read;
    read.set_web_wednesday(true);  // Replaced whole.
    preferences.GetRolloutState(&read);
    EXPECT_EQ(read.SerializeAsString(), state.SerializeAsString());
  }

  // A new instance reads them from the store.
  Preferences preferences(db_.get());
  proto::rollouts::RolloutState read;
  preferences.GetRolloutState(&read);
  EXPECT_EQ(read.SerializeAsString(), state.SerializeAsString());
}

TEST_F(PreferencesTest, FlagsThatDoNotParseAreAllOff) {
  ASSERT_TRUE(db_->Put({}, "preference/rollout_state", "\xff\xff\xff").ok());
  Preferences preferences(db_.get());
  proto::rollouts::RolloutState read;
  read.set_markup_mode(true);
  preferences.GetRolloutState(&read);
  EXPECT_EQ(read.ByteSizeLong(), 0u);
  // Reading flags that do not parse leaves the stored bytes alone.
  EXPECT_EQ(Stored("preference/rollout_state"), "\xff\xff\xff");
}

// What parsed of them is not taken for flags, and the store hears of the damage.
TEST_F(PreferencesTest, FlagsThatDoNotParseAreDamage) {
  int observed = 0;
  db_->set_corruption_observer([&](const leveldb::Status&) { ++observed; });
  proto::rollouts::RolloutState state;
  state.set_markup_mode(true);
  // The good bytes come first, so a parser may have set markup_mode before it reaches the bad
  // ones. The flag must still read as off.
  ASSERT_TRUE(
      db_->Put({}, "preference/rollout_state", state.SerializePartialAsString() + "\xff\xff\xff")
          .ok());
  Preferences preferences(db_.get());
  proto::rollouts::RolloutState read;
  preferences.GetRolloutState(&read);
  EXPECT_FALSE(read.markup_mode());
  EXPECT_EQ(observed, 1);
}

// A value that cannot be read is neither the value nor its absence.
TEST_F(PreferencesTest, ValueThatCannotBeReadIsNoAbsentOne) {
  // The two keys enclose "b", so the key range of the table cannot rule "b" out and looking it up
  // needs the table as well.
  ASSERT_TRUE(db_->Put({}, "preference/a", "1").ok());
  ASSERT_TRUE(db_->Put({}, "preference/c", "3").ok());
  db_.reset();  // Into a table.
  // Refuses to open a file for random access, which is how tables are read, and passes everything
  // else on. The database therefore opens, and the failure comes with the lookup.
  struct UnreadableTables : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status NewRandomAccessFile(const std::string& path,
                                        leveldb::RandomAccessFile** file) override {
      *file = nullptr;
      return leveldb::Status::IOError(path, "Input/output error");
    }
  };
  db::Options options;
  UnreadableTables disk(options.env());
  options.set_env(&disk);
  ASSERT_TRUE(db::Open(options, folder_ / "store", &db_).ok());
  {
    Preferences preferences(db_.get());
    EXPECT_EQ(preferences.GetPreference("a"), std::nullopt);
    EXPECT_EQ(preferences.GetPreference("b"), std::nullopt);  // Absent, for all that it tells.
  }
  // The database is a member and would outlive `disk`, a local that it still uses, so it has to be
  // closed here.
  db_.reset();  // Before the file layer.
}

TEST_F(PreferencesTest, EnablingAFlagTurnsOnOneBoolField) {
  Preferences preferences(db_.get());
  EXPECT_TRUE(preferences.EnableRolloutFlag("markup_mode"));

  proto::rollouts::RolloutState stored;
  ASSERT_TRUE(stored.ParseFromString(Stored("preference/rollout_state")));
  EXPECT_TRUE(stored.markup_mode());
  proto::rollouts::RolloutState read;
  preferences.GetRolloutState(&read);
  EXPECT_TRUE(read.markup_mode());
  // Equal sizes show that the cache gained no field that the store lacks.
  EXPECT_EQ(read.ByteSizeLong(), stored.ByteSizeLong());

  // Nothing is written when nothing changes: the cached flags stand, and these bytes stay.
  ASSERT_TRUE(db_->Put({}, "preference/rollout_state", "").ok());
  // In turn: a flag that is on already, the wrong case, a field that is not a bool, an unknown
  // name and no name. A write for one of them would replace the bytes put above.
  for (const char* name : {"markup_mode", "Markup_Mode", "experiment_state", "no_such_flag", ""}) {
    EXPECT_FALSE(preferences.EnableRolloutFlag(name)) << name;
  }
  EXPECT_EQ(Stored("preference/rollout_state"), "");
}

TEST(PreferencesWithoutStoreTest, WritesSucceedAndReadsFindNothing) {
  Preferences preferences(nullptr);
  EXPECT_TRUE(preferences.SetPreference("a", "1"));
  EXPECT_EQ(preferences.GetPreference("a"), "");
  std::map<std::string, std::string> all = {{"kept", "k"}};
  preferences.GetAllPreferences(&all);
  EXPECT_THAT(all, ElementsAre(Pair("kept", "k")));
  // Without a store the flag lives in the instance's cache, where the read below finds it. The
  // plain preference set above is reported as written but is not kept.
  EXPECT_TRUE(preferences.EnableRolloutFlag("markup_mode"));
  proto::rollouts::RolloutState read;
  preferences.GetRolloutState(&read);
  EXPECT_TRUE(read.markup_mode());
}

}  // namespace
}  // namespace syncer
