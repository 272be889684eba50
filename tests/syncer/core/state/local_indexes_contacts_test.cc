/*
 * Checks the lists of people that are kept in memory. Contacts and the own user go into a store,
 * from which a rebuild ranks colleagues and close contacts; address book entries from imports and
 * from the device are merged into two further lists, one for everybody and one for the own
 * company. Each test then reads the lists back by index id, in order, and looks at the change set
 * for what the editor has to reload. The own user's record must be in the store first, since it
 * tells which company counts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "proto/autocomplete.pb.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/state/local_indexes.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/state/changes_marks.h"
#include "tests/syncer/core/state/memory_store.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using AddressBookContact = LocalIndexes::AddressBookContact;

constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

// Fails the test if the index does not exist, so an empty answer without a failure means a list
// that is there but empty.
LocalIndexes::Ids Held(const LocalIndexes& indexes, const std::string& index_id) {
  LocalIndexes::Ids ids;
  EXPECT_TRUE(indexes.GetIndex(index_id, &ids)) << index_id;
  return ids;
}

class ContactIndexesTest : public testing::Test {
 protected:
  ContactIndexesTest() {
    store_.Put(proto::id::USER, "u0", test::Parse<User>(R"(id: "u0" company_data { id: "c1" })"));
    // Members of the own company. Users u2 and u7 are left out on purpose, to act as contacts who
    // are not colleagues.
    for (const char* user_id : {"u1", "u3", "u4", "u5", "u6"}) {
      CompanyMember member;
      member.set_user_id(user_id);
      member.set_company_id("c1");
      indexes_.UpdateCompanyMember(member);
    }
  }

  void PutContact(const std::string& id, const std::string& user_id, double affinity,
                  const std::string& more = "") {
    Contact contact = test::Parse<Contact>(more);
    contact.set_id(id);
    contact.set_user_id(user_id);
    contact.set_affinity(affinity);
    store_.Put(proto::id::CONTACT, id, contact);
  }

  test::MemoryStore store_;
  LocalIndexes indexes_{"u0"};
};

// Colleagues are in both lists at any affinity, others only in the sharing list and only above 0,
// so k7 is in neither. Robots, deleted and disabled contacts are left out however high their
// affinity.
TEST_F(ContactIndexesTest, ListColleaguesAndCloseContactsByAffinity) {
  PutContact("k1", "u1", 0);    // A colleague, however distant.
  PutContact("k2", "u2", 0.5);  // Close, but not a colleague.
  PutContact("k3", "u3", 2);
  // Comparisons with NaN are all false, so sorting by affinity needs a rule for it; here it ranks
  // below 0.
  PutContact("k0", "u4", NAN_);  // First in id order, last in affinity order.
  PutContact("k5", "u5", 9, "robot: true");
  PutContact("k6", "u6", 5, "deleted: true");
  PutContact("k7", "u7", 0);
  PutContact("k8", "u1", 7, "disabled: true");

  Changes changes(Changes::LOCAL);
  indexes_.RebuildContactIndexes(store_, &changes);
  EXPECT_THAT(Held(indexes_, LocalIndexes::SITE_CONTACTS_), ElementsAre("k3", "k1", "k0"));
  EXPECT_THAT(Held(indexes_, LocalIndexes::SHARING_CONTACTS_), ElementsAre("k3", "k2", "k1", "k0"));
  EXPECT_EQ(test::ReloadedIndexes(changes),
            (std::set<std::string>{LocalIndexes::SITE_CONTACTS_, LocalIndexes::SHARING_CONTACTS_}));

  // A rebuild that yields the same lists reports no change, which spares the editor a reload.
  Changes again(Changes::LOCAL);
  indexes_.RebuildContactIndexes(store_, &again);
  EXPECT_TRUE(again.empty());
}

// With no company id there is no telling who is a colleague. Both forms of the user record leave
// the list as it was: k2, a colleague with a higher affinity, is not added, and nothing is
// reported.
TEST_F(ContactIndexesTest, KeepTheListsWithoutTheOwnCompany) {
  PutContact("k1", "u1", 1);
  indexes_.RebuildContactIndexes(store_, nullptr);

  for (const char* user : {R"(id: "u0")", R"(id: "u0" company_data { name: "No id" })"}) {
    store_.Put(proto::id::USER, "u0", test::Parse<User>(user));
    PutContact("k2", "u3", 5);
    Changes changes(Changes::LOCAL);
    indexes_.RebuildContactIndexes(store_, &changes);
    EXPECT_THAT(Held(indexes_, LocalIndexes::SITE_CONTACTS_), ElementsAre("k1")) << user;
    EXPECT_TRUE(changes.empty()) << user;
  }
}

std::vector<std::shared_ptr<const AddressBookContact>> Contacts(
    std::initializer_list<const char*> texts) {
  std::vector<std::shared_ptr<const AddressBookContact>> contacts;
  for (const char* text : texts) {
    contacts.push_back(std::make_shared<AddressBookContact>(test::Parse<AddressBookContact>(text)));
  }
  return contacts;
}

// Entries that share an email address or a phone number become one person. The two with "555" give
// the name Cyrus, the higher affinity 3 and an id taken from the email address rather than the
// number.
TEST(AddressBookTest, MergesOnePersonFromEverySource) {
  test::MemoryStore store;
  store.Put(proto::id::USER, "u0", test::Parse<User>(R"(id: "u0" company_id: "c1")"));
  store.Put(proto::id::COMPANY, "c1",
            test::Parse<Company>(R"(id: "c1" domain: "acme.com" additional_domains: "acme.org")"));
  LocalIndexes indexes("u0");

  // An entry with the address of an existing contact is dropped whole. Had "Ann Known" been
  // merged, Ann would have an affinity of 8 and stand before Cyrus. An entry needs a name and an
  // address or number, so the last two are dropped as well.
  auto import = std::make_shared<ServiceImport>(test::Parse<ServiceImport>(R"(
      existing_contact_emails: "known@x.com"
      contacts { name: "Abe" emails: "abe@x.com" affinity: nan }
      contacts { name: "Ann" emails: "ann@acme.com" affinity: 1 }
      contacts { name: "Ann Known" emails: "ann@acme.com" emails: "known@x.com" affinity: 8 }
      contacts { name: "Cy" phone_numbers: "555" affinity: 3 }
      contacts { name: "Cyrus" phone_numbers: "555" emails: "cy@other.org" affinity: 0 }
      contacts { emails: "nameless@acme.com" }
      contacts { name: "Unreachable" })"));
  indexes.SetServiceImports({import}, store, nullptr);

  Changes changes(Changes::LOCAL);
  // Setting the device contacts keeps the people from the import, and the lists are built from
  // both sources.
  indexes.SetDeviceContacts(Contacts({R"(name: "Gus" emails: "gus@acme.org.uk" affinity: 1)"}),
                            store, &changes);
  EXPECT_THAT(Held(indexes, LocalIndexes::ADDRESS_BOOK_AFFINITY_),
              ElementsAre("cy@other.org", "ann@acme.com", "gus@acme.org.uk", "abe@x.com"));
  // An address that merely contains "@" and the domain counts as the company's.
  EXPECT_THAT(Held(indexes, LocalIndexes::ADDRESS_BOOK_SITE_),
              ElementsAre("ann@acme.com", "gus@acme.org.uk"));
  EXPECT_EQ(test::ReloadedIndexes(changes),
            (std::set<std::string>{LocalIndexes::ADDRESS_BOOK_AFFINITY_,
                                   LocalIndexes::ADDRESS_BOOK_SITE_}));

  AddressBookContact cy;
  // A person can be looked up by any address or number, not just by the id.
  ASSERT_TRUE(indexes.GetAddressBookContact("555", &cy));
  EXPECT_EQ(cy.name(), "Cyrus");
  EXPECT_EQ(cy.affinity(), 3);
  EXPECT_EQ(cy.id(), "cy@other.org");
  EXPECT_THAT(cy.emails(), ElementsAre("cy@other.org"));
  EXPECT_THAT(cy.phone_numbers(), ElementsAre("555"));

  AddressBookContact ann;
  ASSERT_TRUE(indexes.GetAddressBookContact("ann@acme.com", &ann));
  EXPECT_EQ(ann.name(), "Ann");
  EXPECT_THAT(ann.emails(), ElementsAre("ann@acme.com"));
  for (const char* key : {"known@x.com", "nameless@acme.com"}) {
    EXPECT_FALSE(indexes.GetAddressBookContact(key, &ann)) << key;
  }

  EXPECT_EQ(indexes.autocomplete().CountMatches("cyr", autocomplete::ADDRESS_BOOK_CONTACT), 1);
  EXPECT_EQ(indexes.autocomplete().CountMatches("unreach", autocomplete::ADDRESS_BOOK_CONTACT), 0);
}

// The store holds no user and no company, so there are no domains to compare and the company's
// list takes in everybody. Al has no email address and is listed by his number.
TEST(AddressBookTest, ListsEveryoneForTheSiteWithoutCompanyDomains) {
  test::MemoryStore store;
  LocalIndexes indexes("u0");
  indexes.SetDeviceContacts(
      Contacts({R"(name: "Bea" emails: "b@x.com")", R"(name: "Al" phone_numbers: "123")"}), store,
      nullptr);
  EXPECT_THAT(Held(indexes, LocalIndexes::ADDRESS_BOOK_AFFINITY_), ElementsAre("123", "b@x.com"));
  EXPECT_THAT(Held(indexes, LocalIndexes::ADDRESS_BOOK_SITE_), ElementsAre("123", "b@x.com"));

  // The new contacts replace the earlier ones, so an empty set clears the list.
  indexes.SetDeviceContacts({}, store, nullptr);
  EXPECT_THAT(Held(indexes, LocalIndexes::ADDRESS_BOOK_AFFINITY_), IsEmpty());
}

}  // namespace
}  // namespace syncer
