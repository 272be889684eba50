#include "syncer/core/types/contact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using test::Id;
using test::IdIf;
using test::KindStore;
using test::Object;
using test::ReportedLists;
using testing::ElementsAre;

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
    store.Write(Contact(), Object<syncer::Contact>(proto::id::CONTACT, 1, "affinity: 1"));
    store.Write(Contact(), Object<syncer::Contact>(proto::id::CONTACT, 1, c.fields));
    EXPECT_EQ(store.List("Contact/affinity"), IdIf(c.listed, contact)) << c.fields;
    // Still reported, so that the editor learns that it left.
    EXPECT_THAT(ReportedLists(Contact(), Object<syncer::Contact>(proto::id::CONTACT, 1, c.fields)),
                ElementsAre("Contact/affinity"))
        << c.fields;
  }
}

}  // namespace
}  // namespace syncer::types
