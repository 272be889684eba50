/*
 * Checks that an edit of a record is kept beside the record itself, as a whole that replaces the
 * edit before it, and that only a stored record can be edited. Edit turns a text into the request
 * and reports whether the handler succeeded; the tests then load the record to see what was kept.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/text_proto.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using proto::handlers::UpdateOrbisphereRecord_Request;
using proto::handlers::UpdateOrbisphereRecord_Response;
using testing::ElementsAre;

class RecordsTest : public HandlersTest {
 protected:
  bool Edit(const std::string& record_id, const char* edits, Changes* changes) {
    UpdateOrbisphereRecord_Request request;
    request.set_record_id(record_id);
    // Null leaves the field out of the request, which differs from an empty text: that would set
    // an empty `edits`.
    if (edits != nullptr) *request.mutable_edits() = test::Parse<proto::orbisphere::Record>(edits);
    return Call<UpdateOrbisphereRecord_Response>(proto::handlers::UPDATE_ORBISPHERE_RECORD, request,
                                                 changes)
        .has_value();
  }

  const std::string record_id_ = "sr:acme1";
};

// The second edit has no type, and "Account" from the first is gone: edits are not merged. The
// record's own name stays "Acme", and the dirty list gets one entry per edit, repeats included.
TEST_F(RecordsTest, EachEditReplacesTheLastAndMarksTheEditsDirtyAgain) {
  OrbisphereRecord record;
  record.set_id(record_id_);
  *record.mutable_record() = test::Parse<proto::orbisphere::Record>(R"(id: "r1" name: "Acme")");
  ASSERT_TRUE(Write(record));

  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(Edit(record_id_, R"(name: "Acme Ltd" type: "Account")", &changes));
  ASSERT_TRUE(Edit(record_id_, R"(name: "Acme plc")", &changes));
  std::optional<OrbisphereRecord> stored = Load<OrbisphereRecord>(record_id_);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->edits().ShortDebugString(), R"(name: "Acme plc")");
  EXPECT_EQ(stored->record().name(), "Acme");
  EXPECT_THAT(stored->dirty(), ElementsAre(OrbisphereRecord::kEditsFieldNumber,
                                           OrbisphereRecord::kEditsFieldNumber));

  // No edits at all leave an empty record of edits.
  ASSERT_TRUE(Edit(record_id_, nullptr, &changes));
  stored = Load<OrbisphereRecord>(record_id_);
  // Present but empty: the field must be set, which the size of 0 alone would not show.
  EXPECT_TRUE(stored->has_edits());
  EXPECT_EQ(stored->edits().ByteSizeLong(), 0u);
  EXPECT_TRUE(test::IsConsistent(db_));
}

// The failed call reports no change and does not create the record from the edit.
TEST_F(RecordsTest, RecordThatIsNotStoredIsNotEdited) {
  Changes changes(Changes::LOCAL);
  EXPECT_FALSE(Edit(record_id_, R"(name: "Acme")", &changes));
  EXPECT_TRUE(changes.empty());
  EXPECT_FALSE(Load<OrbisphereRecord>(record_id_).has_value());
}

}  // namespace
}  // namespace syncer
