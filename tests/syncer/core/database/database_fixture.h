// A Database opened over a real store in a temporary folder, with a network delegate that records
// what it is asked, and helpers that write through the store's own write path.

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_database {

inline constexpr char USER_ID_[] = "usrAE000001";
inline constexpr char API_URL_[] = "https://api.tuvo.invalid";

class DatabaseTest : public testing::Test {
 protected:
  DatabaseTest() { Reopen(); }

  // Closes the store, if it is open, and opens it again in a new Database.
  void Reopen() {
    database_.reset();
    database_ = std::make_unique<Database>();
    EXPECT_TRUE(database_->Open(USER_ID_, folder_.path(), API_URL_, false, true, nullptr, nullptr));
    database_->SetNetworkDelegate(&delegate_);
  }

  Database& database() { return *database_; }
  Storage& storage() { return *database_->storage(); }

  bool Write(const std::vector<const google::protobuf::Message*>& objects) {
    Changes changes(Changes::LOCAL);
    return storage().Write(objects, &changes);
  }
  bool Write(const google::protobuf::Message& object) { return Write({&object}); }

  // Writes a chunk, that is one spreadsheet row, through the write path.
  bool WriteChunk(CellChunk chunk) {
    Storage::ScopedLock lock(&storage());
    db::WriteBatch batch;
    Changes changes(Changes::LOCAL);
    return storage().WriteObjects({}, {&chunk}, &batch, &changes);
  }

  void Put(const std::string& key, const std::string& value) {
    ASSERT_TRUE(database_->db()->Put({}, key, value).ok());
  }
  bool Has(const std::string& key) {
    std::string value;
    return database_->db()->Get({}, key, &value).ok();
  }

  std::string Preference(const std::string& name) {
    return database_->preferences()->GetPreference(name).value_or("");
  }
  void SetPreference(const std::string& name, const std::string& value) {
    ASSERT_TRUE(database_->preferences()->SetPreference(name, value));
  }

  // The paths of the store's log files, which every write appends to.
  std::string StorePath() const { return Database::StorePath(USER_ID_, folder_.path(), API_URL_); }

  const test::TempFolder folder_;
  testing_storage::RecordingNetworkDelegate delegate_;
  std::unique_ptr<Database> database_;
};

}  // namespace syncer::testing_database
