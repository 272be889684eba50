// Which of the kinds without lists of their own, or with lists, take part in the checksums.

#include <gtest/gtest.h>

#include "syncer/core/model/keys.h"
#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Id;
using fixture::KindStore;
using fixture::ObjectOfKind;

// Writes one object of each kind in the table and then looks up the two checksum keys built from
// its id, the object key and the root key. A kind either has both keys after a write or neither,
// as its row says.
TEST(ChecksummedKindsTest, InvitationsElementConfigsAndCrmRecordsStayOutOfTheChecksums) {
  const struct {
    proto::id::Type kind;
    std::string id;
    bool checksummed;
  } cases[] = {
      {proto::id::INVITED_COMPANY_MEMBER, Id(proto::id::INVITED_COMPANY_MEMBER, 1), false},
      {proto::id::ELEMENT_CONFIG, Id(proto::id::ELEMENT_CONFIG, 1), false},
      {proto::id::ORBISPHERE_RECORD, "sr:record1", false},
      {proto::id::COMPANY, Id(proto::id::COMPANY, 1), true},
      {proto::id::COMPANY_MEMBER, Id(proto::id::COMPANY_MEMBER, 1), true},
      {proto::id::WORKGROUP, Id(proto::id::WORKGROUP, 1), true},
      {proto::id::WORKGROUP_MEMBER, Id(proto::id::WORKGROUP_MEMBER, 1), true},
      {proto::id::FOLDER_USER, Id(proto::id::FOLDER_USER, 1), true},
      {proto::id::SERVICE_IMPORT, Id(proto::id::SERVICE_IMPORT, 1), true},
  };
  for (const auto& c : cases) {
    // Each row gets a store of its own, so a key found here can't come from the write of an
    // earlier row, and the id in the failure message names the kind at fault.
    KindStore store;
    store.Write(*ObjectOfKind(c.kind, c.id));
    EXPECT_EQ(store.HasKey(ChecksumObjectKey(c.id)), c.checksummed) << c.id;
    EXPECT_EQ(store.HasKey(ChecksumRootKey(c.id)), c.checksummed) << c.id;
  }
}

}  // namespace
}  // namespace syncer::types
