/*
 * Checks the store that turns an element's id, a version and a path into a local file named by the
 * element id, a dash and the hash. Tests put manifests into the database as parcels, or pass them
 * through ExtractHashes and MergeHashes, then lay out files and resolve paths. The first use, by
 * Initialize or by a lookup, reads the stored manifests, makes the directory private and deletes
 * files that no manifest lists. Manifests and files must therefore be in place before it, or be
 * added after it on purpose. The other tests cover directories that are refused and manifests that
 * are rejected.
 */
#include "syncer/app/services/element_resource_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_system.h"
#include "platform/private_file.h"
#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/fuse_stand_in.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"

namespace syncer {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

constexpr Parcel_Type MANIFEST_ = Parcel_Type_ELEMENT_RESOURCE_MANIFEST;

// The parcel's own version is fixed at 1 and plays no part in lookups, which go by the manifest's
// resources_sequence.
Parcel ManifestParcel(const std::string& element_id, const std::string& manifest_text) {
  Parcel parcel;
  parcel.set_type(MANIFEST_);
  parcel.set_key(element_id);
  parcel.set_version("1");
  parcel.set_data(test::Parse<ElementResourceManifest>(manifest_text).SerializePartialAsString());
  return parcel;
}

class ElementResourceStoreTest : public testing::Test {
 protected:
  ElementResourceStoreTest() {
    EXPECT_TRUE(database_.Open("abcAE000001", folder_.path() + "/db", "https://api.tuvo.invalid",
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
  }

  // Stores a manifest as data, as a finished parcel is held.
  void StoreManifest(const std::string& element_id, const std::string& data) {
    // The record holds no type or element id, since its database key carries both. It is written
    // straight to the database under the storage, and `data` is not checked, so it may be bytes
    // that are no manifest.
    Parcel record;
    record.set_version("1");
    record.set_data(data);
    db::WriteBatch batch;
    batch.Put(ParcelKey(MANIFEST_, element_id), record.SerializePartialAsString());
    ASSERT_TRUE(database_.storage()->db()->Write({}, &batch).ok());
  }
  // A string literal picks this overload, because it converts to const char* without building a
  // std::string. The call inside passes a std::string and so reaches the raw overload above.
  void StoreManifest(const std::string& element_id, const char* manifest_text) {
    StoreManifest(element_id, ManifestParcel(element_id, manifest_text).data());
  }
  // The content is not read back by these tests; what counts is the name.
  void PutFile(const std::string& name) { test::WriteFile(directory_ + "/" + name, "bytes"); }
  bool HasFile(const std::string& name) { return platform::Exists(directory_ + "/" + name); }
  std::string Resolve(const std::string& element_id, const std::string& version,
                      const std::string& path) {
    // A failed lookup gives a text that cannot be mistaken for a path in the directory.
    std::string out;
    return store_.GetLocalResourcePath(element_id, version, path, &out) ? out : "(none)";
  }

  const test::TempFolder folder_;
  // The fixture does not create this folder; a test that needs files there before the first use
  // creates it first.
  const std::string directory_ = folder_.path() + "/abcAE000001.staticResources";
  Database database_;
  // Declared after the database and the directory name, since members are initialized in order of
  // declaration and this one uses both.
  ElementResourceStore store_{&database_, directory_};
};

TEST_F(ElementResourceStoreTest, ResolvesByVersionAndPathTheFirstListedHashWithAFile) {
  // Both a script and a stylesheet are called 'p', and files exist for both hashes, so the answer
  // h1 shows that the script's list goes first. 'r' has an empty hash, and 'index' stands in the
  // html list.
  StoreManifest("ele1", R"(resources_sequence: 7
      js_files { name: 'p' hash: 'h1' } localized_js_files { name: 'l' hash: 'hl' }
      css_files { name: 'p' hash: 'h2' } css_files { name: 'q' hash: 'hq' }
      other_resources { name: 'r' hash: '' } other_resources { name: 'm' hash: 'hm' }
      html { name: 'index' hash: 'hi' })");
  // The result is an error, so false means that the folders were made.
  ASSERT_FALSE(platform::CreatePrivateFolders(directory_));
  for (const char* name : {"ele1-h1", "ele1-h2", "ele1-hq", "ele1-hl", "ele1-hi"}) PutFile(name);

  // Versions are matched as text: "07" is not "7", although the numbers are equal.
  const struct {
    const char* version;
    const char* path;
    const char* file;  // Null: not found.
  } cases[] = {
      {"7", "p", "ele1-h1"},   {"7", "q", "ele1-hq"}, {"7", "l", "ele1-hl"},
      {"07", "p", nullptr},    {"8", "p", nullptr},   {"7", "r", nullptr},
      {"7", "index", nullptr}, {"7", "m", nullptr},  // The file of "m" is missing.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Resolve("ele1", c.version, c.path),
              c.file ? directory_ + "/" + c.file : std::string("(none)"))
        << c.version << ":" << c.path;
  }
  // An element with no manifest resolves to nothing.
  EXPECT_EQ(Resolve("ele2", "7", "p"), "(none)");

  ElementResourceStore::Hashes hashes;
  // Hashes are keyed by version and path. 'm' is listed although its file is missing, so files are
  // looked for when a path is resolved and not here. 'r', with no hash, and the html entry are
  // left out.
  store_.GetResourceHashes("ele1", &hashes);
  EXPECT_EQ(hashes, (ElementResourceStore::Hashes{
                        {"7:p", "h1"}, {"7:l", "hl"}, {"7:q", "hq"}, {"7:m", "hm"}}));
}

TEST_F(ElementResourceStoreTest, FirstUseDeletesWhatNoManifestListsUnlessOneIsUnreadable) {
  const struct {
    const char* name;
    bool corrupt_second;  // A second element's manifest does not parse.
  } cases[] = {{"all readable", false}, {"one corrupt", true}};
  for (const auto& c : cases) {
    // Each case has its own folder, database and store, because the clean-up belongs to a store's
    // first use.
    const test::TempFolder folder;
    Database database;
    ASSERT_TRUE(database.Open("abcAE000001", folder.path() + "/db", "https://api.tuvo.invalid",
                              false, true, nullptr, nullptr));
    const std::string directory = folder.path() + "/res";
    ASSERT_FALSE(platform::CreatePrivateFolders(directory + "/sub"));
    // The manifest lists h1 alone; the other two names stand for an outdated file and an
    // unfinished one.
    for (const char* name : {"ele1-h1", "ele1-old", "ele1-h1.tmp"}) {
      test::WriteFile(directory + "/" + name, "bytes");
    }
    Parcel record;
    record.set_data(
        ManifestParcel("ele1", "resources_sequence: 1 js_files { name: 'a' hash: 'h1' }").data());
    db::WriteBatch batch;
    batch.Put(ParcelKey(MANIFEST_, "ele1"), record.SerializePartialAsString());
    if (c.corrupt_second) {
      // With this manifest unreadable the store cannot know which files ele2 still needs, so
      // nothing may be deleted, not even the leftovers of ele1.
      record.set_data("\xff\xff\xff");
      batch.Put(ParcelKey(MANIFEST_, "ele2"), record.SerializePartialAsString());
    }
    ASSERT_TRUE(database.storage()->db()->Write({}, &batch).ok());

    const test::LogCapture log;
    ElementResourceStore store(&database, directory);
    // One corrupt manifest does not fail the store: the readable element must still resolve.
    ASSERT_TRUE(store.Initialize()) << c.name;
    std::string out;
    EXPECT_TRUE(store.GetLocalResourcePath("ele1", "1", "a", &out)) << c.name;
    EXPECT_TRUE(platform::Exists(directory + "/ele1-h1")) << c.name;
    // The leftovers survive exactly when the second manifest is corrupt, so the flag itself is the
    // expected value.
    EXPECT_EQ(platform::Exists(directory + "/ele1-old"), c.corrupt_second) << c.name;
    EXPECT_EQ(platform::Exists(directory + "/ele1-h1.tmp"), c.corrupt_second) << c.name;
    // A folder is never entered: its deletion fails and is passed over.
    EXPECT_TRUE(platform::IsFolder(directory + "/sub")) << c.name;
    if (c.corrupt_second) {
      EXPECT_THAT(
          log.Errors(),
          testing::Contains(HasSubstr("Encountered error when parsing parcel data for ele2")));
    }
  }
}

TEST_F(ElementResourceStoreTest, WithNoManifestStoredNothingIsDeleted) {
  ASSERT_FALSE(platform::CreatePrivateFolders(directory_));
  PutFile("ele1-h1");
  EXPECT_TRUE(store_.Initialize());
  // With no manifest at all, each file would count as unlisted; the store keeps them instead of
  // emptying the directory.
  EXPECT_TRUE(HasFile("ele1-h1"));
  EXPECT_EQ(Resolve("ele1", "1", "a"), "(none)");

  // A later manifest still merges.
  ElementResourceStore::ElementHashes hashes;
  ASSERT_TRUE(ElementResourceStore::ExtractHashes(
      ManifestParcel("ele1", "resources_sequence: 1 js_files { name: 'a' hash: 'h1' }"),
      &hashes["ele1"]));
  // The merged hash finds the file that was there from the start, so no second scan of the
  // directory is needed.
  store_.MergeHashes(hashes);
  EXPECT_EQ(Resolve("ele1", "1", "a"), directory_ + "/ele1-h1");
}

TEST_F(ElementResourceStoreTest, UnusableDirectoryFailsForGood) {
  ElementResourceStore::Hashes hashes;
  store_.GetResourceHashes("ele1", &hashes);
  EXPECT_THAT(hashes, IsEmpty());

  // An empty directory name is refused at the first use, and a lookup then leaves its output
  // untouched.
  ElementResourceStore unset(&database_, "");
  EXPECT_FALSE(unset.Initialize());
  EXPECT_EQ(std::string(), [&] {
    std::string out;
    unset.GetLocalResourcePath("ele1", "1", "a", &out);
    return out;
  }());

  const test::LogCapture log;
  // The parent folder is missing too, so the store cannot create its directory.
  ElementResourceStore orphan(&database_, folder_.path() + "/missing/res");
  EXPECT_FALSE(orphan.Initialize());
  // Now the directory could be created. The second Initialize still fails and the log holds one
  // line, so the first result is kept.
  ASSERT_FALSE(platform::CreatePrivateFolders(folder_.path() + "/missing"));
  EXPECT_FALSE(orphan.Initialize());  // Not retried.
  EXPECT_THAT(log.Errors(), testing::ElementsAre("Couldn't create resource directory: " +
                                                 folder_.path() + "/missing/res"));
}

// A folder that was there is the user's alone from then on; another user's is refused.
TEST_F(ElementResourceStoreTest, DirectoryIsItsOwnersAlone) {
  ASSERT_EQ(::mkdir(directory_.c_str(), 0755), 0);
  // mkdir's mode is cut down by the umask, under which 0755 could already become 0700 and the
  // check below would pass by itself. chmod sets the mode exactly.
  ASSERT_EQ(::chmod(directory_.c_str(), 0755), 0);
  EXPECT_TRUE(store_.Initialize());
  EXPECT_EQ(test::Permissions(directory_), "0700");

  const std::string theirs = folder_.path() + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  // Giving a folder to another user takes root's rights; without them the rest of the test is
  // skipped.
  if (::chown(theirs.c_str(), ::geteuid() + 1, ::getegid()) != 0) {
    GTEST_SKIP() << "Only root can give a folder away.";
  }
  const test::LogCapture log;
  ElementResourceStore foreign(&database_, theirs);
  EXPECT_FALSE(foreign.Initialize());
  EXPECT_THAT(log.Errors(), testing::Contains("Refusing resource directory " + theirs +
                                              ": it belongs to another user"));
  // A refused directory keeps its mode: ownership is judged before permissions are changed.
  EXPECT_EQ(test::Permissions(theirs), "0755");
}

// A directory that cannot be looked at is no one's own: it is refused with the error of the look
// that failed, whichever it is, and nothing in it is removed, though no manifest names it. Here
// another user's, on a drive that shows every entry as hers, where each look is made.
TEST_F(ElementResourceStoreTest, DirectoryThatCannotBeLookedAtIsRefused) {
  constexpr uid_t THEIRS = 4201;
  // The manifest lists h1 and not the file ele1-old below, so a clean-up would delete that file if
  // the refused store ever reached it.
  StoreManifest("ele1", "resources_sequence: 1 js_files { name: 'a' hash: 'h1' }");
  for (const auto& [look, name] : test::JUDGEMENT_LOOKS_) {
    SCOPED_TRACE(name);
    // Each look fails in turn on a folder and a drive of its own, so one failure cannot hide the
    // next.
    const test::TempFolder data;
    const std::string theirs = data / "res";
    test::WriteFile(theirs + "/ele1-old", "her file");
    if (!test::GiveToAnotherUser(data.path(), theirs, THEIRS)) {
      GTEST_SKIP() << "Only root can give a folder away.";
    }
    test::FuseStandIn drive(data.path(), 0);
    const test::LogCapture log;
    drive.Fail(look, theirs, EIO);
    ElementResourceStore store(&database_, theirs);
    EXPECT_FALSE(store.Initialize());
    // Shows that the look was really made and met the injected error; otherwise the refusal could
    // have had another cause.
    EXPECT_TRUE(drive.failed());
    EXPECT_THAT(log.Errors(), testing::Contains("Refusing resource directory " + theirs +
                                                ": it could not be looked at: Input/output error"));
    EXPECT_TRUE(platform::Exists(theirs + "/ele1-old"));
    EXPECT_EQ(test::Permissions(theirs), "0777");
  }
}

// A link in the directory's place is judged by its owner and by what it leads to, and changes no
// mode there.
TEST_F(ElementResourceStoreTest, DirectoryThatIsALinkIsJudgedButNeverChanged) {
  const std::string elsewhere = folder_.path() + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), directory_.c_str()), 0);
  EXPECT_TRUE(store_.Initialize());
  // A real folder would have been narrowed to 0700, as in the test above; behind a link the mode
  // stays.
  EXPECT_EQ(test::Permissions(elsewhere), "0755");

  const std::string theirs = folder_.path() + "/theirs";
  ASSERT_EQ(::symlink(elsewhere.c_str(), theirs.c_str()), 0);
  // lchown changes the link and not its target. The target still belongs to this user, so the
  // refusal below comes from the owner of the link.
  if (::lchown(theirs.c_str(), ::geteuid() + 1, ::getegid()) != 0) {
    GTEST_SKIP() << "Only root can give a link away.";
  }
  const test::LogCapture log;
  ElementResourceStore foreign(&database_, theirs);
  EXPECT_FALSE(foreign.Initialize());
  EXPECT_THAT(log.Errors(), testing::Contains("Refusing resource directory " + theirs +
                                              ": it belongs to another user"));
}

// Names from the service become file names, and a damaged record may be of any kind: neither
// may write outside the directory or stop the engine.
TEST_F(ElementResourceStoreTest, ManifestThatCouldLeaveTheDirectoryOrIsNoManifestFails) {
  // The hash is a std::string with a given length, because a null byte would end a C string and
  // the last case would shrink to "a".
  const struct {
    const char* element_id;
    std::string hash;
  } cases[] = {
      {"../../x", "h"},
      {"ele1", "../../x"},
      {"ele1", "a\\b"},
      {"ele1", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    Parcel parcel = ManifestParcel(c.element_id, "resources_sequence: 1");
    ElementResourceManifest manifest;
    // The resource is filled in through setters, so that the backslash and the null byte reach the
    // manifest as they are, with no escaping for the text format.
    auto* resource = manifest.add_css_files();
    resource->set_name("a");
    resource->set_hash(c.hash);
    parcel.set_data(manifest.SerializePartialAsString());
    const test::LogCapture log;
    ElementResourceStore::Hashes hashes;
    EXPECT_FALSE(ElementResourceStore::ExtractHashes(parcel, &hashes)) << c.element_id;
    EXPECT_THAT(hashes, IsEmpty());
    // Each rejected manifest logs one error and leaves the output empty.
    EXPECT_THAT(log.Errors(), testing::SizeIs(1));
  }

  // The data here is a sound manifest, so the parcel's type alone makes it fail.
  Parcel thumbnail = ManifestParcel("ele1", "js_files { name: 'a' hash: 'h' }");
  thumbnail.set_type(Parcel_Type_THUMBNAIL);
  ElementResourceStore::Hashes hashes;
  EXPECT_FALSE(ElementResourceStore::ExtractHashes(thumbnail, &hashes));
  EXPECT_THAT(hashes, IsEmpty());
}

TEST_F(ElementResourceStoreTest, LaterVersionAddsKeysBesideTheOldOnes) {
  StoreManifest("ele1", "resources_sequence: 1 js_files { name: 'a' hash: 'h1' }");
  ASSERT_FALSE(platform::CreatePrivateFolders(directory_));
  PutFile("ele1-h1");
  ASSERT_TRUE(store_.Initialize());
  // Written after Initialize on purpose: the stored manifest does not list h2, so the first use
  // would have deleted this file.
  PutFile("ele1-h2");

  ElementResourceStore::ElementHashes hashes;
  ASSERT_TRUE(ElementResourceStore::ExtractHashes(
      ManifestParcel("ele1", "resources_sequence: -2 js_files { name: 'a' hash: 'h2' }"),
      &hashes["ele1"]));
  hashes["ele1"]["1:a"] = "other";  // A known key keeps its hash.
  store_.MergeHashes(hashes);
  // The old version still resolves to h1, although the merge offered "other" for the key "1:a".
  EXPECT_EQ(Resolve("ele1", "1", "a"), directory_ + "/ele1-h1");
  EXPECT_EQ(Resolve("ele1", "-2", "a"), directory_ + "/ele1-h2");
}

}  // namespace
}  // namespace syncer
