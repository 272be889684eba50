/*
 * Checks that an element config is in the list of all configs until it is disabled or deleted.
 * Each row writes a plain config first and then the row's copy over it, so an entry that should go
 * has to be removed.
 */
#include "syncer/core/types/element_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Id;
using fixture::IdIf;
using fixture::KindStore;
using fixture::Object;
using fixture::ReportedLists;
using testing::ElementsAre;

TEST(ElementConfigTypeTest, DisabledAndDeletedConfigsLeaveTheList) {
  const struct {
    const char* fields;
    bool listed;
  } cases[] = {{"", true}, {"disabled: true", false}, {"deleted: true", false}};
  const std::string config = Id(proto::id::ELEMENT_CONFIG, 1);
  for (const auto& c : cases) {
    KindStore store;
    store.Write(Object<syncer::ElementConfig>(proto::id::ELEMENT_CONFIG, 1));
    store.Write(Object<syncer::ElementConfig>(proto::id::ELEMENT_CONFIG, 1, c.fields));
    EXPECT_EQ(store.List("ElementConfig/all"), IdIf(c.listed, config)) << c.fields;
  }
  // The list is reported for a disabled config too, although the config is no longer in it.
  EXPECT_THAT(ReportedLists(ElementConfig(), Object<syncer::ElementConfig>(
                                                 proto::id::ELEMENT_CONFIG, 1, "disabled: true")),
              ElementsAre("ElementConfig/all"));
}

}  // namespace
}  // namespace syncer::types
