// The kinds that give an object a search entry of its own, by its name.

#include <gtest/gtest.h>

#include "proto/autocomplete.pb.h"
#include "syncer/core/search/autocomplete.h"
#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Id;
using fixture::KindStore;
using fixture::ObjectOfKind;

// Each row stores one object named Budget and searches for "budg", so a hit needs a match on a
// prefix that ignores case. What takes an object out of the search differs by kind: deleted or
// inaccessible for a folder, disabled for a workgroup, the REMOVED level for a company member,
// robot for a user.
TEST(KindSearchTest, WrittenObjectsAreFoundByNameUnlessGone) {
  const struct {
    proto::id::Type kind;
    const char* fields;
    int mask;
    bool found;
  } cases[] = {
      {proto::id::FOLDER, "title: 'Budget'", autocomplete::FOLDER, true},
      {proto::id::FOLDER, "title: 'Budget' deleted: true", autocomplete::FOLDER, false},
      {proto::id::FOLDER, "title: 'Budget' inaccessible: true", autocomplete::FOLDER, false},
      {proto::id::WORKGROUP, "name: 'Budget'", autocomplete::WORKGROUP, true},
      {proto::id::WORKGROUP, "name: 'Budget' disabled: true", autocomplete::WORKGROUP, false},
      {proto::id::ELEMENT_CONFIG, "name: 'Budget'", autocomplete::ELEMENT_CONFIG, true},
      {proto::id::ELEMENT_CONFIG, "name: 'Budget' deleted: true", autocomplete::ELEMENT_CONFIG,
       false},
      {proto::id::COMPANY_MEMBER, "name: 'Budget'", autocomplete::COMPANY_MEMBER, true},
      {proto::id::COMPANY_MEMBER, "name: 'Budget' level: REMOVED", autocomplete::COMPANY_MEMBER,
       false},
      {proto::id::USER, "name: 'Budget'", autocomplete::USER, true},
      {proto::id::USER, "name: 'Budget' robot: true", autocomplete::USER, false},
  };
  for (const auto& c : cases) {
    // A new store for each row, because rows of one kind share the same id and an entry left by
    // the previous row could be found instead.
    KindStore store;
    const std::string id = Id(c.kind, 1);
    store.Write(*ObjectOfKind(c.kind, id, c.fields));
    autocomplete::Results results;
    store.indexes().autocomplete().AutocompleteQuery("budg", &results, c.mask, 10);
    // Strict on purpose: exactly one result with exactly one entry, and that entry must be this
    // object. The size checks come first and guard the indexed access after them.
    const bool found = results.results_size() == 1 && results.results(0).entries_size() == 1 &&
                       results.results(0).entries(0).id() == id;
    EXPECT_EQ(found, c.found) << c.kind << " " << c.fields;
  }
}

}  // namespace
}  // namespace syncer::types
