/*
 * Exercises the handlers around opening a thread in the editor: recording a load, answering
 * whether a root is safe to open, and keeping local snapshots of a document. The load tests look
 * past the handler's answer at the marker in the database, the metrics and the logged errors. The
 * safety test combines checksum marks with stored records. The snapshot test saves through one
 * handler and reads back through another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/keys.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class EditorLoadsTest : public HandlersTest {
 protected:
  bool RecordLoad(const std::string& thread_id) {
    proto::handlers::RecordEditorLoad_Request request;
    request.set_thread_id(thread_id);
    Changes changes(Changes::LOCAL);
    return Call<proto::handlers::RecordEditorLoad_Response>(proto::handlers::RECORD_EDITOR_LOAD,
                                                            request, &changes)
        .has_value();
  }
  // A failed call or an answer without is_safe fails the test, so a false result is not silently
  // mistaken for a refusal by the handler.
  bool IsSafe(const std::string& id) {
    proto::handlers::IsSafeToOpen_Request request;
    request.set_root_id(id);
    Changes changes(Changes::LOCAL);
    const auto response = Call<proto::handlers::IsSafeToOpen_Response>(
        proto::handlers::IS_SAFE_TO_OPEN, request, &changes);
    EXPECT_TRUE(response && response->has_is_safe()) << id;
    return response && response->is_safe();
  }
  // Reads the key straight from the database instead of trusting an answer. Any status but ok
  // counts as no marker.
  bool HasOpenedMarker(const std::string& id) {
    std::string value;
    return db_.db()->Get({}, ChecksumOpenedKey(id), &value).ok();
  }
};

TEST_F(EditorLoadsTest, FirstLoadOfAThreadIsCountedOnce) {
  const std::string verified = ServerId(proto::id::THREAD, 1);
  const std::string unverified = ServerId(proto::id::THREAD, 2);
  ASSERT_TRUE(db_.checksum()->MarkRootIdChecksummed(verified));
  // Taken once before the loads so that the counts below come from the loads alone.
  TakeMetrics();
  EXPECT_TRUE(RecordLoad(verified));
  // The repeated load still succeeds, but it must add no metric: three loads end in two counts.
  EXPECT_TRUE(RecordLoad(verified));
  EXPECT_TRUE(RecordLoad(unverified));
  EXPECT_TRUE(HasOpenedMarker(verified));
  EXPECT_TRUE(HasOpenedMarker(unverified));
  const auto metrics = TakeMetrics();
  // The checksummed thread is counted as available, the other one as unavailable.
  EXPECT_EQ(metrics.count("first_open_available"), 1u);
  EXPECT_EQ(metrics.count("first_open_unavailable"), 1u);
  // With one of each name found, a size of two leaves no room for another metric.
  EXPECT_EQ(metrics.size(), 2u);
}

TEST_F(EditorLoadsTest, LoadOfWhatIsNoSavedThreadIsRefused) {
  const std::string temp_id = ID::NewTempId(proto::id::THREAD);
  const test::LogCapture log;
  EXPECT_FALSE(RecordLoad(temp_id));
  EXPECT_FALSE(RecordLoad(ServerId(proto::id::FOLDER, 1)));
  EXPECT_FALSE(RecordLoad(""));
  // Each refusal logs one error that ends in the id as it was given, even when that is empty.
  EXPECT_THAT(log.Errors(),
              ElementsAre("Bad thread: " + temp_id, "Bad thread: " + ServerId(proto::id::FOLDER, 1),
                          "Bad thread: "));
  EXPECT_FALSE(HasOpenedMarker(temp_id));
}

TEST_F(EditorLoadsTest, SafeToOpenFollowsTheChecksumAndTheStoredThread) {
  Thread guest;
  guest.set_id(ServerId(proto::id::THREAD, 1));
  guest.set_is_guest(true);
  Thread empty;  // Its document's sections are not stored.
  empty.set_id(ServerId(proto::id::THREAD, 2));
  empty.set_document_id(ServerId(proto::id::DOCUMENT, 2));
  // Differs from the thread above in its ids and in the section stored below for its document,
  // which is what turns the expected answer from false to true.
  Thread full = empty;
  full.set_id(ServerId(proto::id::THREAD, 3));
  full.set_document_id(ServerId(proto::id::DOCUMENT, 3));
  Section section;
  section.set_id(ServerId(proto::id::SECTION, 1));
  section.set_thread_id(full.id());
  section.set_document_id(full.document_id());
  section.set_position("B");
  ASSERT_TRUE(Write({&guest, &empty, &full, &section}));
  const std::string folder = ServerId(proto::id::FOLDER, 1);
  // The guest thread gets no mark and is still expected to be safe.
  for (const std::string& id : {empty.id(), full.id(), folder}) {
    ASSERT_TRUE(db_.checksum()->MarkRootIdChecksummed(id));
  }

  // A temporary id is safe with neither mark nor record. A marked folder is safe without a stored
  // record, but a marked thread also needs a stored section. An unmarked folder, an unmarked
  // thread that is not stored and an empty id are not safe.
  const struct {
    std::string id;
    bool safe;
  } cases[] = {
      {ID::NewTempId(proto::id::THREAD), true},
      {guest.id(), true},
      {empty.id(), false},
      {full.id(), true},
      {folder, true},
      {ServerId(proto::id::FOLDER, 2), false},
      {ServerId(proto::id::THREAD, 9), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafe(c.id), c.safe) << c.id;
}

TEST_F(EditorLoadsTest, SnapshotsAreKeptPerDocument) {
  const std::string document_id = ServerId(proto::id::DOCUMENT, 1);
  Changes changes(Changes::LOCAL);
  proto::handlers::GetLocalDocumentSnapshots_Request get;
  get.set_document_id(document_id);
  auto snapshots = Call<proto::handlers::GetLocalDocumentSnapshots_Response>(
      proto::handlers::GET_LOCAL_DOCUMENT_SNAPSHOTS, get, &changes);
  ASSERT_TRUE(snapshots);
  // Before the first save the answer holds an empty list, not an absent one.
  EXPECT_TRUE(snapshots->has_snapshots());
  EXPECT_THAT(snapshots->snapshots().snapshots(), IsEmpty());

  proto::handlers::SaveLocalDocumentSnapshot_Request save;
  save.set_document_id(document_id);
  save.set_dom("<p>draft</p>");
  save.mutable_document_data()->add_sections()->set_id(ServerId(proto::id::SECTION, 1));
  ASSERT_TRUE(Call<proto::handlers::SaveLocalDocumentSnapshot_Response>(
      proto::handlers::SAVE_LOCAL_DOCUMENT_SNAPSHOT, save, &changes));
  snapshots = Call<proto::handlers::GetLocalDocumentSnapshots_Response>(
      proto::handlers::GET_LOCAL_DOCUMENT_SNAPSHOTS, get, &changes);
  ASSERT_TRUE(snapshots);
  ASSERT_EQ(snapshots->snapshots().snapshots_size(), 1);
  EXPECT_EQ(snapshots->snapshots().snapshots(0).dom(), "<p>draft</p>");
  EXPECT_EQ(snapshots->snapshots().snapshots(0).document_data().sections_size(), 1);

  // Nothing was saved for this second document, so the snapshot of the first must not appear here.
  get.set_document_id(ServerId(proto::id::DOCUMENT, 2));
  snapshots = Call<proto::handlers::GetLocalDocumentSnapshots_Response>(
      proto::handlers::GET_LOCAL_DOCUMENT_SNAPSHOTS, get, &changes);
  ASSERT_TRUE(snapshots);
  EXPECT_THAT(snapshots->snapshots().snapshots(), IsEmpty());
}

}  // namespace
}  // namespace syncer
