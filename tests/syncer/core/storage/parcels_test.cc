/*
 * Follows parcels through the three kinds of record that the store keeps for them: requests to
 * download a version, pending parcels that wait for further work, and held data. The tests plant
 * records directly, run one storage call and then look at which keys remain. Versions decide most
 * outcomes: a request is made, a parcel queued or a pending one finished depending on how its
 * version compares with the one already there. The delegate counts how often the download loop is
 * woken and collects the metrics of failed writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_storage {
namespace {

constexpr Parcel_Type THUMBNAIL_ = Parcel_Type_THUMBNAIL;
constexpr Parcel_Type MANIFEST_ = Parcel_Type_ELEMENT_RESOURCE_MANIFEST;

// A hash of 0 leaves the field unset, so has_hash can tell a parcel without a hash from one with
// it.
Parcel MakeParcel(Parcel_Type type, const std::string& key, const std::string& version,
                  std::uint64_t hash = 0) {
  Parcel parcel;
  parcel.set_type(type);
  parcel.set_key(key);
  parcel.set_version(version);
  if (hash) parcel.set_hash(hash);
  return parcel;
}

// A data record as the payload apply stores it: without the type and key that its key holds.
Parcel HeldRecord(const std::string& version, std::uint64_t hash = 0) {
  return MakeParcel(THUMBNAIL_, "", version, hash);
}

class ParcelsTest : public StorageTest {
 protected:
  // Clears the type and key whatever the caller passed, so a parcel from MakeParcel can be given
  // as it is. A read has to restore both from the record's key.
  void PutHeld(Parcel_Type type, const std::string& key, Parcel record) {
    record.clear_type();
    record.clear_key();
    PutRaw(ParcelKey(type, key), record);
  }

  // Runs `work` as a write would: under the lock, with a write state over one batch.
  template <typename Work>
  void InWrite(const Work& work) {
    // The lock is taken first and released last, so it covers the work, the life of the write
    // state and the commit. Work gets the batch by pointer and must not commit it itself.
    const Storage::ScopedLock lock(&storage_);
    db::WriteBatch batch;
    const Storage::WriteState state(&storage_, &batch);
    work(&batch);
    ASSERT_TRUE(db_->Write({}, &batch).ok());
  }
};

// Versions are not compared as plain text: "9" sorts after "10" as text, yet a held "9" must lead
// to a request for "10". An equal "10" and a newer "11" lead to none, and a parcel that is not
// held is requested.
TEST_F(ParcelsTest, ReferenceAsksForVersionsNewerThanTheOneHeld) {
  const struct {
    const char* key;
    const char* held;  // Null: none.
    bool requested;
  } cases[] = {
      {"d1", "9", true},
      {"d2", "10", false},
      {"d3", "11", false},
      {"d4", nullptr, true},
  };
  for (const auto& c : cases) {
    if (c.held) PutHeld(THUMBNAIL_, c.key, HeldRecord(c.held, 42));
    // Read before the call, since the count runs on through the cases. It may rise by one only
    // where a request was written.
    const int wakes = delegate_.parcel_wakes;
    EXPECT_TRUE(storage_.RequestParcels({{THUMBNAIL_, c.key}}, "10")) << c.key;

    const std::optional<std::string> request = Raw(ParcelDownloadKey(THUMBNAIL_, c.key, "10"));
    EXPECT_EQ(request.has_value(), c.requested) << c.key;
    EXPECT_EQ(delegate_.parcel_wakes, wakes + (c.requested ? 1 : 0)) << c.key;
    if (!request) continue;
    Parcel parcel;
    ASSERT_TRUE(parcel.ParseFromString(*request));
    EXPECT_EQ(parcel.type(), THUMBNAIL_);
    EXPECT_EQ(parcel.key(), c.key);
    EXPECT_EQ(parcel.version(), "10");
    // The request has a hash only when an older version is held, as for "d1". For "d4" there is no
    // held record to take one from.
    EXPECT_EQ(parcel.has_hash(), c.held != nullptr) << c.key;
  }

  google::protobuf::RepeatedPtrField<Parcel> to_download;
  *to_download.Add() = Parcel();  // Replaced, not added to.
  EXPECT_TRUE(storage_.GetParcelsToDownload(&to_download));
  ASSERT_EQ(to_download.size(), 2);
  EXPECT_EQ(to_download[0].key(), "d1");
  EXPECT_EQ(to_download[1].key(), "d4");
}

// The bound is inclusive: receiving "10" settles the requests for "9" and "10" and leaves "11",
// which is still to come.
TEST_F(ParcelsTest, ReceivedVersionDropsTheRequestsUpToIt) {
  for (const char* version : {"9", "10", "11"}) {
    PutRaw(ParcelDownloadKey(THUMBNAIL_, "d", version), MakeParcel(THUMBNAIL_, "d", version));
  }
  InWrite(
      [&](db::WriteBatch* batch) { storage_.DeleteParcelDownloads(batch, THUMBNAIL_, "d", "10"); });
  EXPECT_EQ(Keys("parcel/download/"),
            std::vector<std::string>{ParcelDownloadKey(THUMBNAIL_, "d", "11")});
}

TEST_F(ParcelsTest, DocumentKeepsItsThumbnailWhenRewrittenAndLosesItWhenDeleted) {
  storage_.EnableThumbnailParcels();
  Document document;
  document.set_id("abcAB000001");
  document.set_sequence(1);
  document.set_updated_usec(10);
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(storage_.Write(document, &changes));
  // The request's version is the document's update time written as text, here 10.
  EXPECT_TRUE(Raw(ParcelDownloadKey(THUMBNAIL_, document.id(), "10")));

  // The held data now matches the document's version. A pending parcel of a newer version is added
  // too, to show below that deletion of the document treats the two differently.
  PutHeld(THUMBNAIL_, document.id(), HeldRecord("10"));
  PutRaw(ParcelPendingKey(THUMBNAIL_, document.id()), MakeParcel(THUMBNAIL_, document.id(), "11"));
  ASSERT_TRUE(storage_.Write(document, &changes));
  EXPECT_TRUE(Raw(ParcelKey(THUMBNAIL_, document.id())));

  document.set_deleted(true);
  const test::LogCapture log;
  ASSERT_TRUE(storage_.Write(document, &changes));
  EXPECT_FALSE(Raw(ParcelKey(THUMBNAIL_, document.id())));
  EXPECT_TRUE(Keys("parcel/download/").empty());
  // Deleting the document removes its held thumbnail and its download requests, but a pending
  // parcel outlives it.
  EXPECT_TRUE(Raw(ParcelPendingKey(THUMBNAIL_, document.id())));
  for (const std::string& line : log.Errors()) {
    EXPECT_EQ(line.find("dereferenced parcels remaining"), std::string::npos) << line;
  }
}

// An equal version is refused and leaves the batch untouched. The same parcel is accepted once the
// stored one is "4", and then replaces it under the same key.
TEST_F(ParcelsTest, PendingParcelIsQueuedOnlyWhenNewer) {
  PutRaw(ParcelPendingKey(MANIFEST_, "e"), MakeParcel(MANIFEST_, "e", "5"));
  db::WriteBatch batch;
  const Parcel same = MakeParcel(MANIFEST_, "e", "5");
  EXPECT_FALSE(storage_.AddPendingParcel(&same, &batch));
  EXPECT_TRUE(batch.empty());

  PutRaw(ParcelPendingKey(MANIFEST_, "e"), MakeParcel(MANIFEST_, "e", "4"));
  EXPECT_TRUE(storage_.AddPendingParcel(&same, &batch));
  ASSERT_TRUE(db_->Write({}, &batch).ok());
  EXPECT_EQ(Raw(ParcelPendingKey(MANIFEST_, "e")), same.SerializePartialAsString());

  // Nothing is pending under this type and key, so the refusal comes from the type and not from a
  // comparison of versions.
  const Parcel unordered = MakeParcel(static_cast<Parcel_Type>(1), "e", "9");
  EXPECT_FALSE(storage_.AddPendingParcel(&unordered, &batch));
}

TEST_F(ParcelsTest, FinishingTurnsTheSameVersionIntoDataUnlessNewerDataIsHeld) {
  const Parcel five = MakeParcel(MANIFEST_, "e", "5");
  PutRaw(ParcelPendingKey(MANIFEST_, "e"), MakeParcel(MANIFEST_, "e", "6"));
  Changes changes(Changes::LOCAL);
  // The pending version is "6" and the finished one "5", so the call fails and the newer pending
  // parcel keeps waiting.
  EXPECT_FALSE(storage_.FinishPendingParcel(&five, &changes));
  EXPECT_TRUE(Raw(ParcelPendingKey(MANIFEST_, "e")));

  PutRaw(ParcelPendingKey(MANIFEST_, "e"), five);
  // Held data of version "7" is newer than the "5" being finished. The pending record is still
  // removed and the call succeeds, but the data stays and no change is reported.
  PutHeld(MANIFEST_, "e", MakeParcel(MANIFEST_, "e", "7"));
  EXPECT_TRUE(storage_.FinishPendingParcel(&five, &changes));
  EXPECT_FALSE(Raw(ParcelPendingKey(MANIFEST_, "e")));
  Parcel held;
  ASSERT_TRUE(storage_.ReadParcel(MANIFEST_, &held, "e"));
  EXPECT_EQ(held.version(), "7");
  EXPECT_TRUE(changes.empty());

  PutRaw(ParcelPendingKey(MANIFEST_, "f"), MakeParcel(MANIFEST_, "f", "5"));
  const Parcel first = MakeParcel(MANIFEST_, "f", "5");
  EXPECT_TRUE(storage_.FinishPendingParcel(&first, &changes));
  // The parcel's bytes are stored as given, so this record includes the type and key that PutHeld
  // leaves out.
  EXPECT_EQ(Raw(ParcelKey(MANIFEST_, "f")), first.SerializePartialAsString());
  EXPECT_FALSE(changes.empty());
}

TEST_F(ParcelsTest, ReadsRefuseTypesWithoutAKeyAndRestoreTypeAndKey) {
  PutHeld(MANIFEST_, "e", MakeParcel(MANIFEST_, "e", "3"));
  Parcel parcel;
  for (const int type : {-1, 26, 1000}) {
    EXPECT_FALSE(storage_.ReadParcel(static_cast<Parcel_Type>(type), &parcel, "e")) << type;
    EXPECT_FALSE(storage_.ReadPendingParcel(static_cast<Parcel_Type>(type), "e", &parcel)) << type;
  }
  // A type without a key is passed over here and not reported as a failure: the call returns true
  // and no request is written.
  EXPECT_TRUE(storage_.RequestParcels({{static_cast<Parcel_Type>(26), "e"}}, "1"));
  EXPECT_TRUE(Keys("parcel/download/").empty());

  ASSERT_TRUE(storage_.ReadParcel(MANIFEST_, &parcel, "e"));
  EXPECT_EQ(parcel.type(), MANIFEST_);
  EXPECT_EQ(parcel.key(), "e");
  std::vector<Parcel> manifests;
  EXPECT_TRUE(storage_.GetResourceManifestParcels(&manifests));
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0].key(), "e");

  std::vector<Parcel> pending;
  // Finding nothing pending gives false, unlike the manifest read above, which found one.
  EXPECT_FALSE(storage_.GetPendingParcels(&pending));
  EXPECT_TRUE(pending.empty());
}

TEST_F(ParcelsTest, MigrationReencodesManifestsAndDeletesThoseThatNoLongerParse) {
  ElementResourceManifest manifest;
  manifest.set_resources_sequence(4);
  Parcel good = MakeParcel(MANIFEST_, "good", "1");
  good.set_data(manifest.SerializePartialAsString());
  PutHeld(MANIFEST_, "good", good);
  Parcel bad = MakeParcel(MANIFEST_, "bad", "1");
  bad.set_data(std::string("\xff\xff\xff", 3));
  PutHeld(MANIFEST_, "bad", bad);
  // The same unreadable data is planted a second time as a pending parcel, so that the migration
  // meets it in both places.
  bad.set_key("waiting");
  PutRaw(ParcelPendingKey(MANIFEST_, "waiting"), bad);

  const test::LogCapture log;
  EXPECT_TRUE(storage_.MigrateResourceParcels());
  // One error for the held record and one for the pending one. Both are deleted, and the migration
  // as a whole still succeeds.
  EXPECT_EQ(log.Errors().size(), 2u);
  EXPECT_EQ(Keys("parcel/"), std::vector<std::string>{ParcelKey(MANIFEST_, "good")});
  Parcel read;
  ASSERT_TRUE(storage_.ReadParcel(MANIFEST_, &read, "good"));
  EXPECT_EQ(read.data(), manifest.SerializePartialAsString());
}

TEST_F(ParcelsTest, FailedParcelWriteIsReported) {
  env_.fail_writes = true;
  EXPECT_FALSE(storage_.RequestParcels({{THUMBNAIL_, "d"}}, "10"));
  env_.fail_writes = false;
  EXPECT_TRUE(Keys("parcel/").empty());
  // The failed write is reported twice over: by the false result and by a single metric.
  ASSERT_EQ(delegate_.metrics.size(), 1u);
  EXPECT_EQ(delegate_.metrics[0].first, "leveldb_write_error");
  // The loop is woken all the same: it finds nothing to do.
  EXPECT_EQ(delegate_.parcel_wakes, 1);
}

}  // namespace
}  // namespace syncer::testing_storage
