/*
 * Checks that stored fragment collections and the autocomplete index fed from them stay in step
 * when collections are written, pruned and listed. The fixture's helpers fill a batch under the
 * storage lock and then commit it. After that the tests compare the raw records in the store with
 * the number of fragments that the index still matches. A fragment belongs to the index under a
 * label taken from its key, so a write, a prune and a load at start-up must all arrive at the same
 * label, or a dropped fragment would go on being found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/autocomplete.pb.h"
#include "syncer/core/model/keys.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_storage {
namespace {

using proto::fragments::CollectionData;
using proto::fragments::Fragment;
using proto::fragments::FragmentCollection;
using Collections = google::protobuf::RepeatedPtrField<FragmentCollection>;

constexpr char THREAD_ID_[] = "abcAA000001";

// The title matches the word that Found looks for, so a fragment built here counts as soon as the
// index has it.
Fragment ThreadFragment(const std::string& id, std::int64_t updated_usec, bool deleted = false) {
  Fragment fragment;
  fragment.set_id(id);
  fragment.set_updated_usec(updated_usec);
  fragment.set_deleted(deleted);
  fragment.mutable_thread()->set_title("Budget");
  fragment.mutable_thread()->set_thread_class(proto::threads::ThreadEnum::DOCUMENT);
  return fragment;
}

class FragmentsTest : public StorageTest {
 protected:
  // WriteFragmentCollections only fills the batch, so the commit here is what stores the records.
  // The lock is held over both steps.
  void Write(const Collections& collections) {
    db::WriteBatch batch;
    const Storage::ScopedLock lock(&storage_);
    EXPECT_TRUE(storage_.WriteFragmentCollections(collections, &batch));
    ASSERT_TRUE(db_->Write({}, &batch).ok());
  }
  void Prune(const FragmentCollection& collection) {
    db::WriteBatch batch;
    const Storage::ScopedLock lock(&storage_);
    storage_.DeleteStaleFragments(collection, &batch);
    ASSERT_TRUE(db_->Write({}, &batch).ok());
  }
  // Both flags are needed: the fragments built here are threads of the document class, and the
  // index knows them from a fragment.
  int Found() {
    return local_indexes_.autocomplete().CountMatches(
        "budget", autocomplete::DOCUMENT | autocomplete::FRAGMENT);
  }
};

TEST_F(FragmentsTest, CollectionIsRecordedAndItsFragmentsPutOrDeleted) {
  // Stored beforehand under the same collection, so that the deleted fragment in the payload has a
  // record to remove.
  PutRaw(FragmentKey("Thread/all", nullptr, "abcAA000002"), ThreadFragment("abcAA000002", 1));
  Collections collections;
  FragmentCollection* collection = collections.Add();
  collection->set_id("Thread/all");
  collection->set_updated_usec(5);
  *collection->add_fragments() = ThreadFragment(THREAD_ID_, 5);
  *collection->add_fragments() = ThreadFragment("abcAA000002", 5, /*deleted=*/true);
  FragmentCollection* empty = collections.Add();
  empty->set_id("Folder/all");
  empty->set_collection_extra_id("x");
  FragmentCollection* empty_extra_id = collections.Add();
  empty_extra_id->set_id("Folder/shared");
  empty_extra_id->set_collection_extra_id("");  // Set, so its keys have a part for it.
  Write(collections);

  CollectionData record;
  ASSERT_TRUE(record.ParseFromString(*Raw("fragment_collection/Thread/all")));
  EXPECT_EQ(record.fragment_collection_id(), "Thread/all");
  EXPECT_EQ(record.updated_usec(), 5);
  EXPECT_FALSE(record.has_collection_extra_id());
  ASSERT_TRUE(record.ParseFromString(*Raw("fragment_collection/Folder/all/x")));
  EXPECT_EQ(record.collection_extra_id(), "x");
  // The empty extra id still adds its separator, so the key ends in a slash. Without the slash the
  // record would share its key with a collection that has no extra id, which the check for the
  // bare key rules out.
  ASSERT_TRUE(record.ParseFromString(*Raw("fragment_collection/Folder/shared/")));
  EXPECT_TRUE(record.has_collection_extra_id());
  EXPECT_FALSE(Raw("fragment_collection/Folder/shared"));
  EXPECT_EQ(Keys("fragment/"), std::vector<std::string>{"fragment/Thread/all>/abcAA000001"});
  EXPECT_EQ(Found(), 1);

  std::map<std::string, Fragment> fragments;
  EXPECT_TRUE(storage_.ReadFragments(&fragments));
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments.begin()->first, "fragment/Thread/all>/abcAA000001");
}

TEST_F(FragmentsTest, PruningDropsWhatIsOlderThanTheTombstoneOrAllOfADeletedCollection) {
  Collections collections;
  FragmentCollection* collection = collections.Add();
  collection->set_id("Thread/all");
  *collection->add_fragments() = ThreadFragment("abcAA000001", 10);
  *collection->add_fragments() = ThreadFragment("abcAA000002", 20);
  Write(collections);

  FragmentCollection pruned;
  pruned.set_id("Thread/all");
  // The bound is exclusive: with a tombstone of 20, the fragment updated at 10 goes and the one
  // updated at exactly 20 stays. The collection's own record stays too.
  pruned.set_tombstone_usec(20);
  Prune(pruned);
  EXPECT_EQ(Keys("fragment/"), std::vector<std::string>{"fragment/Thread/all>/abcAA000002"});
  EXPECT_TRUE(Raw("fragment_collection/Thread/all"));

  // The tombstone of 20 is still set, yet the fragment updated at 20 goes this time, because
  // deletion of the collection overrides the comparison. The collection's record goes with it.
  pruned.set_deleted(true);
  Prune(pruned);
  EXPECT_TRUE(Keys("fragment/").empty());
  EXPECT_FALSE(Raw("fragment_collection/Thread/all"));
  EXPECT_EQ(Found(), 0);
}

TEST_F(FragmentsTest, FragmentIsLabelledByItsOwnKeyAlsoWhenAnotherCollectionPrunesIt) {
  // Stored in an earlier session, and given to the index at start-up under its key's label.
  const std::string extra_id = "x";
  const std::string key = FragmentKey("Thread/all", &extra_id, THREAD_ID_);
  // The label joins the collection's id and its extra id, and leaves out the thread's id.
  EXPECT_EQ(FragmentLabel(key), "Thread/all/x");
  PutRaw(key, ThreadFragment(THREAD_ID_, 10));
  std::map<std::string, Fragment> stored;
  storage_.ReadFragments(&stored);
  for (const auto& [stored_key, fragment] : stored) {
    local_indexes_.autocomplete().UpdateThreadFragment(fragment, FragmentLabel(stored_key));
  }
  EXPECT_EQ(Found(), 1);

  // The scan of "Thread/all" reaches "Thread/all/x", whose fragment goes under the same label.
  FragmentCollection deleted;
  deleted.set_id("Thread/all");
  deleted.set_deleted(true);
  Prune(deleted);
  EXPECT_FALSE(Raw(key));
  EXPECT_EQ(Found(), 0);

  // A write labels it the same way.
  Collections collections;
  FragmentCollection* collection = collections.Add();
  collection->set_id("Thread/all");
  collection->set_collection_extra_id("x");
  *collection->add_fragments() = ThreadFragment(THREAD_ID_, 20);
  Write(collections);
  EXPECT_EQ(Found(), 1);
  // Withdraws the thread's source under the expected label. Had the write used another label, the
  // thread would still be found afterwards.
  local_indexes_.autocomplete().SetThreadSource(THREAD_ID_, /*deleted=*/true, "Thread/all/x");
  EXPECT_EQ(Found(), 0);
}

TEST_F(FragmentsTest, CollectionDataNamesTheBuiltInCollectionsThatAreNotStored) {
  std::vector<CollectionData> out;
  // With nothing stored the result is false, but the output is filled all the same: three built-in
  // collections with an update time of 0.
  EXPECT_FALSE(storage_.GetFragmentCollectionData(&out));
  ASSERT_EQ(out.size(), 3u);
  const char* expected[] = {"Company/thread/all", "Thread/all", "Workgroup/thread/all"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].fragment_collection_id(), expected[i]);
    EXPECT_EQ(out[i].updated_usec(), 0);
  }

  Collections collections;
  FragmentCollection* collection = collections.Add();
  collection->set_id("Thread/all");
  collection->set_collection_extra_id("x");
  collection->set_updated_usec(7);
  Write(collections);
  // Emptied by hand, so that the size checked next counts the second call's entries alone.
  out.clear();
  EXPECT_TRUE(storage_.GetFragmentCollectionData(&out));
  // The stored collection comes first and the missing built-in ones follow. Its extra id does not
  // matter here: "Thread/all" with "x" already counts as "Thread/all", so the list has three
  // entries and not four.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].fragment_collection_id(), "Thread/all");
  EXPECT_EQ(out[0].updated_usec(), 7);
  EXPECT_EQ(out[1].fragment_collection_id(), "Company/thread/all");
  EXPECT_EQ(out[2].fragment_collection_id(), "Workgroup/thread/all");
}

}  // namespace
}  // namespace syncer::testing_storage
