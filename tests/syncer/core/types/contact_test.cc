/*
 * Checks the lists that contacts appear in and the search entries they give to the people they
 * name. The affinity list is read back from the store, while the recent and site invite lists are
 * read through Held and depend on the time of the last direct message or on a flag of the contact.
 * The tests also cover which changes are reported, how the lists are rebuilt at start-up, and how
 * a contact and a person's own record combine in search whichever is written first.
 */
#include "syncer/core/types/contact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "proto/autocomplete.pb.h"
#include "syncer/core/search/autocomplete.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Id;
using fixture::IdIf;
using fixture::KindStore;
using fixture::Object;
using fixture::ReportedLists;
using fixture::Reports;
using testing::ElementsAre;

// A contact of a person who is not stored.
syncer::Contact ContactOf(int n, const std::string& fields) {
  // Contact 1 names user 101, contact 2 user 102 and so on, which keeps these people apart from
  // the low-numbered users that other tests write.
  return Object<syncer::Contact>(proto::id::CONTACT, n,
                                 "user_id: '" + Id(proto::id::USER, 100 + n) + "' " + fields);
}

TEST(ContactTypeTest, RobotsDisabledAndDeletedContactsLeaveTheAffinityList) {
  const struct {
    const char* fields;
    bool listed;
  } cases[] = {
      {"affinity: 0.5", true},
      {"robot: true", false},
      {"disabled: true", false},
      {"deleted: true", false},
  };
  const std::string contact = Id(proto::id::CONTACT, 1);
  for (const auto& c : cases) {
    KindStore store;
    // The first copy has an affinity and belongs in the list, so the rows that expect an empty
    // list show that the second write removed the entry.
    store.Write(ContactOf(1, "affinity: 1"));
    store.Write(ContactOf(1, c.fields));
    EXPECT_EQ(store.List("Contact/affinity"), IdIf(c.listed, contact)) << c.fields;
    // Still reported, so that the editor learns that it left.
    EXPECT_THAT(ReportedLists(Contact(), ContactOf(1, c.fields)), ElementsAre("Contact/affinity"))
        << c.fields;
  }
}

// 24 hours of 3,600 seconds of 1,000,000 microseconds each.
constexpr std::int64_t DAY_USEC_ = 86'400'000'000;

TEST(ContactTypeTest, RecentMeansADirectMessageWithinADay) {
  ::test::ManualClock clock;
  // The current time is captured once, so the ages of all four contacts are counted back from the
  // same instant.
  const auto last_message = [now = clock.Now()](std::int64_t age_usec) {
    return "last_direct_message_usec: " + std::to_string(now - age_usec) + " ";
  };
  KindStore store;
  // The limit is inclusive: an age of 86,400,000,000 microseconds still counts as recent, and one
  // microsecond more does not. Contact 2 therefore drops out of the recent list but stays a site
  // invite candidate. Contact 4 is the reverse, and the deleted contact 3 is in neither list.
  store.Write(ContactOf(1, last_message(DAY_USEC_)));
  store.Write(ContactOf(2, last_message(DAY_USEC_ + 1)));
  store.Write(ContactOf(3, last_message(0) + "deleted: true"));
  store.Write(ContactOf(4, last_message(0) + "site_invite_candidate: false"));
  EXPECT_THAT(store.Held("Contact/recent"),
              ElementsAre(Id(proto::id::CONTACT, 1), Id(proto::id::CONTACT, 4)));
  // Contacts 1 and 2 don't set site_invite_candidate at all, so only an explicit false keeps a
  // contact out.
  EXPECT_THAT(store.Held("Contact/siteInvite"),
              ElementsAre(Id(proto::id::CONTACT, 1), Id(proto::id::CONTACT, 2)));

  // The same contact again changes neither list, so neither is reported.
  const Changes again = store.Write(ContactOf(1, last_message(DAY_USEC_)));
  EXPECT_FALSE(Reports(again, "Contact/recent"));
  EXPECT_FALSE(Reports(again, "Contact/siteInvite"));

  // At start-up the lists come from the store, whatever the payload holds.
  LocalIndexes fresh(fixture::SELF_);
  Contact().InitializeLocalIndexesFromPayload(&store.storage(), &fresh, Payload());
  fixture::Ids recent;
  EXPECT_TRUE(fresh.GetIndex("Contact/recent", &recent));
  EXPECT_THAT(recent, ElementsAre(Id(proto::id::CONTACT, 1), Id(proto::id::CONTACT, 4)));
}

TEST(ContactTypeTest, ContactGivesItsPersonASearchEntryWithItsAffinity) {
  KindStore store;
  Autocomplete& search = store.indexes().autocomplete();
  const std::string known = Id(proto::id::USER, 1);
  const std::string unknown = Id(proto::id::USER, 2);
  store.Write(Object<syncer::User>(proto::id::USER, 1, "name: 'Ada Lovelace'"));
  store.Write(
      Object<syncer::Contact>(proto::id::CONTACT, 1, "affinity: 0.7 user_id: '" + known + "'"));
  store.Write(
      Object<syncer::Contact>(proto::id::CONTACT, 2, "affinity: 0.4 user_id: '" + unknown + "'"));

  // The comparison is exact, so the affinity has to arrive as the same double; 0.7 or 0.4 narrowed
  // to a float on the way would not match.
  EXPECT_EQ(search.GetAffinity(known), 0.7);
  EXPECT_EQ(search.GetContactIdForUserId(known), Id(proto::id::CONTACT, 1));
  // A person who is not stored yet is known by the contact alone, until their record comes.
  EXPECT_EQ(search.GetAffinity(unknown), 0.4);
  EXPECT_EQ(search.GetContactIdForUserId(unknown), Id(proto::id::CONTACT, 2));

  // A person's own record keeps the affinity that the contact gave.
  store.Write(Object<syncer::User>(proto::id::USER, 2, "name: 'Grace Hopper'"));
  EXPECT_EQ(search.GetAffinity(unknown), 0.4);
  // The search by name shows that the entry first made from the contact alone now carries the name
  // from the person's record, and that there is one result, not one for each source.
  autocomplete::Results results;
  search.AutocompleteQuery("grace", &results, autocomplete::USER, 10);
  ASSERT_EQ(results.results_size(), 1);
  EXPECT_EQ(results.results(0).entries(0).id(), unknown);
}

}  // namespace
}  // namespace syncer::types
