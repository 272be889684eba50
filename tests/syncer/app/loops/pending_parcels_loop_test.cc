/*
 * Checks the loop that completes pending manifests, those saved before the files they list were on
 * disk. A pass reads the pending parcels, downloads missing files through the fake CDN into the
 * resource folder, and moves a manifest out of the pending set once its files are there. What
 * cannot be finished stays pending and is tried again a minute later. The tests look at the
 * pending set, the hashes asked for, the paths the resource store resolves and the changes given
 * to the delegate.
 */
#include "syncer/app/loops/pending_parcels_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "proto/syncer.pb.h"
#include "syncer/app/services/element_resource_store.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using std::chrono::seconds;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_app::FakeApi;
using testing_app::RecordingDelegate;

constexpr Parcel_Type MANIFEST_ = Parcel_Type_ELEMENT_RESOURCE_MANIFEST;

class PendingParcelsLoopTest : public testing::Test {
 protected:
  PendingParcelsLoopTest() {
    EXPECT_TRUE(database_.Open("abcAE000001", folder_.path() + "/db", "https://api.tuvo.invalid",
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
    // The CDN has every file but those whose hash starts with "gone".
    api_.set_cdn_download([](const std::string& hash, const std::string& path) {
      // Fails without creating a file, so the resource still counts as missing in the next pass.
      if (hash.starts_with("gone")) return false;
      test::WriteFile(path, "bytes of " + hash);
      return true;
    });
  }

  void PutPending(Parcel_Type type, const std::string& key, const std::string& data) {
    Parcel parcel;
    parcel.set_type(type);
    parcel.set_key(key);
    parcel.set_version("1");
    parcel.set_data(data);
    db::WriteBatch batch;
    // The database key holds the type and id but not the version, so a second pending parcel for
    // the same pair would replace the first.
    batch.Put(ParcelPendingKey(type, key), parcel.SerializePartialAsString());
    ASSERT_TRUE(database_.storage()->db()->Write({}, &batch).ok());
  }
  static std::string Manifest(const char* text) {
    return test::Parse<ElementResourceManifest>(text).SerializePartialAsString();
  }
  std::vector<std::string> Pending() {
    std::vector<std::string> keys;
    std::vector<Parcel> parcels;
    database_.storage()->GetPendingParcels(&parcels);
    for (const Parcel& parcel : parcels) keys.push_back(parcel.key());
    return keys;
  }
  // Uses version "1", the one PutPending writes, and turns a failed lookup into a visible word for
  // the comparisons.
  std::string Resolve(const std::string& element_id, const std::string& path) {
    std::string out;
    return store_.GetLocalResourcePath(element_id, "1", path, &out) ? out : "(none)";
  }
  void RunPass() {
    loop_.Start();
    ASSERT_TRUE(loop_.RunNow());
    // Returns when the loop sleeps again, so the tests can look at the outcome of a finished pass.
    clock_.AwaitSleepers(1);
  }

  test::ManualClock clock_;
  const test::TempFolder folder_;
  // Built from the temporary folder's path, so it must stay declared after that folder. The store
  // and the loop below depend on earlier members in the same way.
  const std::string directory_ = folder_.path() + "/res";
  Database database_;
  FakeApi api_;
  RecordingDelegate delegate_;
  ElementResourceStore store_{&database_, directory_};
  PendingParcelsLoop loop_{&api_, &database_, &delegate_, &store_};
};

TEST_F(PendingParcelsLoopTest, FinishesManifestsWhoseFilesArriveAndRetriesTheRestInAMinute) {
  // This manifest needs two files, of which "gone1" fails and "hb" arrives, so it must stay
  // pending. The next one needs just "h2" and can be finished in the same pass.
  PutPending(MANIFEST_, "ele1",
             Manifest("resources_sequence: 1 js_files { name: 'a' hash: 'gone1' } "
                      "css_files { name: 'b' hash: 'hb' }"));
  PutPending(MANIFEST_, "ele2",
             Manifest("resources_sequence: 1 js_files { name: 'a' hash: 'h2' }"));
  PutPending(Parcel_Type_THUMBNAIL, "docAB000001", "png");
  const test::LogCapture log;
  RunPass();

  // Every missing file is asked for, also after one that failed.
  EXPECT_THAT(api_.cdn_hashes(), ElementsAre("gone1", "hb", "h2"));
  // The thumbnail is a type this loop does not handle. It is logged and left where it is, and does
  // not keep the manifests from being processed.
  EXPECT_THAT(Pending(), ElementsAre("docAB000001", "ele1"));
  // Files are stored as the element id, a dash and the hash, here "ele2-h2".
  EXPECT_EQ(Resolve("ele2", "a"), directory_ + "/ele2-h2");
  // A file that has arrived can be used even though its manifest is still pending.
  EXPECT_EQ(Resolve("ele1", "b"), directory_ + "/ele1-hb");
  ASSERT_EQ(delegate_.applied_changes().size(), 1u);
  EXPECT_THAT(
      log.Errors(),
      testing::Contains(HasSubstr("Found pending parcel of unexpected type: 0 key: docAB000001")));

  // Once the file comes, the next pass, a minute on, finishes the manifest without fetching
  // what is on disk already.
  api_.set_cdn_download([](const std::string&, const std::string& path) {
    test::WriteFile(path, "bytes");
    return true;
  });
  clock_.Advance(seconds(59));
  clock_.AwaitSleepers(1);
  EXPECT_EQ(api_.cdn_hashes().size(), 3u);
  clock_.Advance(seconds(1));
  clock_.AwaitSleepers(1);
  // The second pass asks for "gone1" alone, because "hb" is on disk since the first.
  EXPECT_THAT(api_.cdn_hashes(), ElementsAre("gone1", "hb", "h2", "gone1"));
  EXPECT_THAT(Pending(), ElementsAre("docAB000001"));
  EXPECT_EQ(delegate_.applied_changes().size(), 2u);
}

// Read as wire form, "[" is byte 0x5B, or 11 * 8 + 3: the start of a group for field 11, which
// nothing closes. Parsing therefore fails, and the loop turns to PbLite.
TEST_F(PendingParcelsLoopTest, ManifestKeptAsPbLiteIsStoredInWireForm) {
  // An empty manifest, which lists no file; the wire form cannot read it.
  PutPending(MANIFEST_, "ele1", "[]");
  const test::LogCapture log;
  RunPass();
  EXPECT_THAT(Pending(), IsEmpty());
  EXPECT_THAT(log.Errors(), ElementsAre("Encountered error when parsing parcel data for ele1",
                                        "Found pending parcel key: ele1 with PbLite data; "
                                        "attempting to reserialize"));
  std::vector<Parcel> stored;
  // The manifest has moved from the pending set to the stored manifests, where its data must now
  // parse as wire form.
  ASSERT_TRUE(database_.storage()->GetResourceManifestParcels(&stored));
  ASSERT_EQ(stored.size(), 1u);
  ElementResourceManifest parsed;
  EXPECT_TRUE(parsed.ParseFromString(stored[0].data()));
  EXPECT_EQ(stored[0].data(), "");
}

TEST_F(PendingParcelsLoopTest, EscapingNameIsNeverWrittenAndStaysPending) {
  PutPending(MANIFEST_, "ele1",
             Manifest("resources_sequence: 1 js_files { name: 'a' hash: '../../escaped' }"));
  RunPass();
  // The hash becomes part of a file name, so one containing "../" would lead out of the resource
  // folder. It is turned down before the CDN is asked, and the manifest stays pending.
  EXPECT_THAT(api_.cdn_hashes(), IsEmpty());
  EXPECT_THAT(Pending(), ElementsAre("ele1"));
  EXPECT_FALSE(platform::Exists(folder_.path() + "/escaped"));
}

TEST_F(PendingParcelsLoopTest, StoreThatCannotBeWrittenWaitsTheRetryDelay) {
  // Too large to be written while the disk is full.
  ElementResourceManifest manifest = test::Parse<ElementResourceManifest>(
      "resources_sequence: 1 js_files { name: 'a' hash: 'h' }");
  // Adds 4 MiB to the manifest itself, over the 1 MiB limit set below. The small resource file
  // still fits, so the download works and saving the manifest does not.
  manifest.set_serialized_config_params(std::string(4 << 20, 'x'));
  PutPending(MANIFEST_, "ele1", manifest.SerializePartialAsString());
  const test::FileSizeLimit full_disk(1 << 20);
  RunPass();
  EXPECT_THAT(Pending(), ElementsAre("ele1"));
  // A failed write is also reported as a change, marked with the error, so the host learns of it.
  ASSERT_EQ(delegate_.applied_changes().size(), 1u);
  EXPECT_TRUE(delegate_.applied_changes()[0].leveldb_write_error());

  clock_.Advance(seconds(59));
  clock_.AwaitSleepers(1);
  EXPECT_EQ(delegate_.applied_changes().size(), 1u);
  clock_.Advance(seconds(1));
  clock_.AwaitSleepers(1);
  // The retry after 60 seconds fails in the same way and is reported again.
  EXPECT_EQ(delegate_.applied_changes().size(), 2u);
  EXPECT_THAT(api_.cdn_hashes(), ElementsAre("h"));  // The file stays.
}

TEST_F(PendingParcelsLoopTest, UnusableResourceFolderStopsTheLoopUntilWoken) {
  ElementResourceStore unset(&database_, "");
  // A separate loop over its own store. The fixture's loop is not started in this test, so it
  // cannot touch the pending manifest.
  PendingParcelsLoop loop(&api_, &database_, &delegate_, &unset);
  PutPending(MANIFEST_, "ele1", Manifest("resources_sequence: 1 js_files { name: 'a' hash: 'h' }"));
  loop.Start();
  ASSERT_TRUE(loop.RunNow());
  // Stop waits for a pass in progress, so nothing runs in the background while the results are
  // checked.
  loop.Stop();
  EXPECT_THAT(api_.cdn_hashes(), IsEmpty());
  EXPECT_THAT(Pending(), ElementsAre("ele1"));
}

}  // namespace
}  // namespace syncer
