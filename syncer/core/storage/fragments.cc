// Fragment collections: the service's lists of small summaries, kept under "fragment/" and fed to
// the search index, and their bookkeeping records under "fragment_collection/".

#include <string>
#include <string_view>

#include "syncer/core/base/constant_sets.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using proto::fragments::CollectionData;
using proto::fragments::Fragment;
using proto::fragments::FragmentCollection;

constexpr std::string_view FRAGMENT_PREFIX_ = "fragment/";
constexpr std::string_view COLLECTION_END_ = ">/";

// The collection's extra id, if it has one: present but empty still has a part in its keys.
const std::string* ExtraId(const FragmentCollection& collection) {
  return collection.has_collection_extra_id() ? &collection.collection_extra_id() : nullptr;
}

}  // namespace

// Takes the text between "fragment/" and the first ">/", so "fragment/abc>/f1" gives "abc". A key
// under another prefix gives an empty string, and a key without ">/" gives everything after the
// prefix.
std::string FragmentLabel(const leveldb::Slice& key) {
  std::string_view rest(key.data(), key.size());
  if (!rest.starts_with(FRAGMENT_PREFIX_)) return std::string();
  rest.remove_prefix(FRAGMENT_PREFIX_.size());
  return std::string(rest.substr(0, rest.find(COLLECTION_END_)));
}

// Queues the puts and deletes in `batch`, so nothing is stored until the caller applies it, and
// the constant true says nothing about whether that succeeds. The autocomplete index is updated
// during the loop itself, ahead of the batch.
bool Storage::WriteFragmentCollections(
    const google::protobuf::RepeatedPtrField<FragmentCollection>& collections,
    db::WriteBatch* batch) {
  for (const FragmentCollection& collection : collections) {
    CollectionData record;
    record.set_fragment_collection_id(collection.id());
    record.set_updated_usec(collection.updated_usec());
    // Copied only when present, so that the record, like its key, keeps an empty extra id apart
    // from an absent one.
    if (collection.has_collection_extra_id()) {
      record.set_collection_extra_id(collection.collection_extra_id());
    }
    batch->Put(FragmentCollectionKey(collection.id(), ExtraId(collection)),
               record.SerializePartialAsString());

    for (const Fragment& fragment : collection.fragments()) {
      const std::string key = FragmentKey(collection.id(), ExtraId(collection), fragment.id());
      if (fragment.deleted()) {
        batch->Delete(key);
      } else {
        batch->Put(key, fragment.SerializePartialAsString());
      }
      // Deleted fragments are passed on as well: the index learns of a removal from the fragment's
      // own deleted flag.
      local_indexes_->autocomplete().UpdateThreadFragment(fragment, FragmentLabel(key));
    }
  }
  return true;
}

// A fragment stays only if it parses, its collection is not deleted, and it is no older than the
// tombstone. With a tombstone of 500, a fragment updated at 500 stays and one updated at 499 goes.
void Storage::DeleteStaleFragments(FragmentCollection collection, db::WriteBatch* batch) {
  // No ">/": the prefix also reaches collections whose ids begin with this one's.
  std::string prefix = std::string(FRAGMENT_PREFIX_) + collection.id();
  if (const std::string* extra_id = ExtraId(collection)) prefix += "/" + *extra_id;

  for (db::PrefixScan scan(*db_, prefix); scan.Valid(); scan.Next()) {
    // A damaged fragment goes too.
    Fragment fragment;
    if (db_->ParseRecord(scan.key(), scan.value(), &fragment) && !collection.deleted() &&
        fragment.updated_usec() >= collection.tombstone_usec()) {
      continue;
    }
    // The flag is set on this local copy alone, to tell the index of the removal; the stored
    // record is deleted by its key. The label comes from the key too, so it is right even when the
    // value did not parse.
    fragment.set_deleted(true);
    local_indexes_->autocomplete().UpdateThreadFragment(fragment, FragmentLabel(scan.key()));
    batch->Delete(scan.key());
  }
  // A tombstone alone removes old fragments and leaves the bookkeeping record in place.
  if (collection.deleted()) {
    batch->Delete(FragmentCollectionKey(collection.id(), ExtraId(collection)));
  }
}

// Adds to the map under full database keys without clearing it first. Damaged and deleted
// fragments are left out, and the result is true even when nothing matched.
bool Storage::ReadFragmentsWithPrefix(const std::string& prefix,
                                      std::map<std::string, Fragment>* fragments) {
  ScopedLock lock(this);
  for (db::PrefixScan scan(*db_, prefix); scan.Valid(); scan.Next()) {
    Fragment fragment;
    if (!db_->ParseRecord(scan.key(), scan.value(), &fragment)) continue;
    if (!fragment.deleted()) (*fragments)[scan.key().ToString()] = std::move(fragment);
  }
  return true;
}

bool Storage::ReadFragments(std::map<std::string, Fragment>* fragments) {
  return ReadFragmentsWithPrefix(std::string(FRAGMENT_PREFIX_), fragments);
}

// The result tells whether a stored record was read, not whether `out` has entries: with an empty
// store it is false, yet `out` still receives the built-in collections.
bool Storage::GetFragmentCollectionData(std::vector<CollectionData>* out) {
  ScopedLock lock(this);
  std::set<std::string> stored_ids;
  bool found = false;
  for (db::PrefixScan scan(*db_, "fragment_collection/"); scan.Valid(); scan.Next()) {
    CollectionData record;
    if (!db_->ParseRecord(scan.key(), scan.value(), &record)) continue;
    stored_ids.insert(record.fragment_collection_id());
    out->push_back(std::move(record));
    found = true;
  }
  // The built-in collections are named in every request, stored or not.
  for (const std::string_view view : THREAD_LIST_INDEXES_) {
    const std::string id(view);
    if (stored_ids.contains(id)) continue;
    CollectionData& record = out->emplace_back();
    record.set_fragment_collection_id(id);
    record.set_updated_usec(0);
  }
  return found;
}

}  // namespace syncer
