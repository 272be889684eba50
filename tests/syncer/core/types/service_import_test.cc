/*
 * Checks that the address book list gathers the contacts of all stored imports, ordered by
 * affinity from the highest down, and which start-up hook fills it. The list lives in the local
 * indexes, so the tests read it through Held or GetIndex and not from the stored index entries.
 */
#include "syncer/core/types/service_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Ids;
using fixture::KindStore;
using fixture::Object;
using fixture::Reports;
using testing::ElementsAre;

constexpr char ADDRESS_BOOK_[] = "AddressBookContact/affinity";

syncer::ServiceImport Import(int n, const std::string& fields) {
  return Object<syncer::ServiceImport>(proto::id::SERVICE_IMPORT, n, fields);
}

TEST(ServiceImportTypeTest, AddressBookHoldsTheContactsOfEveryStoredImport) {
  KindStore store;
  store.Write(Import(1, "contacts { name: 'Bo' emails: 'bo@example.com' affinity: 1 }"));
  // A deleted import still counts.
  const Changes changes = store.Write(
      Import(2, "deleted: true contacts { name: 'Al' emails: 'al@example.com' affinity: 2 }"));
  EXPECT_TRUE(Reports(changes, ADDRESS_BOOK_));
  // Al comes first with affinity 2 against 1 for Bo.
  EXPECT_THAT(store.Held(ADDRESS_BOOK_), ElementsAre("al@example.com", "bo@example.com"));

  // Writing one of them again keeps the other.
  store.Write(Import(1, "contacts { name: 'Bo' emails: 'bo@example.com' affinity: 3 }"));
  // Bo now has 3 and passes Al, whose 2 comes from the import that was not rewritten.
  EXPECT_THAT(store.Held(ADDRESS_BOOK_), ElementsAre("bo@example.com", "al@example.com"));
}

TEST(ServiceImportTypeTest, StartUpLeavesTheAddressBookToTheDatabasesOwnCall) {
  KindStore store;
  store.Write(Import(1, "contacts { name: 'Bo' emails: 'bo@example.com' }"));
  // The store's own local indexes were already filled by the write, so only an empty set can show
  // which hook builds the list.
  LocalIndexes fresh(fixture::SELF_);
  Ids held;
  ServiceImport().InitializeLocalIndexesFromPayload(&store.storage(), &fresh, Payload());
  EXPECT_FALSE(fresh.GetIndex(ADDRESS_BOOK_, &held));

  // The import is found in the storage, since no payload is passed here.
  ServiceImport().InitializeLocalIndexes(&store.storage(), &fresh, nullptr);
  EXPECT_TRUE(fresh.GetIndex(ADDRESS_BOOK_, &held));
  EXPECT_THAT(held, ElementsAre("bo@example.com"));
}

}  // namespace
}  // namespace syncer::types
