// The editor's questions about the engine: unsaved edits, checksummed roots, the inbox update run
// on its behalf, and the log's newest messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "tests/syncer/app/handlers/service_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;

// Sends requests and answers through their serialised form, so a test sees what a caller gets over
// the wire, including whether a field that holds its default value is present at all.
class EngineStateTest : public ServiceHandlersTest {
 protected:
  // Runs a handler in the wire form, on `handlers`.
  template <typename Response, typename Request>
  std::optional<Response> CallWire(Handlers& handlers, proto::handlers::Handler handler,
                                   const Request& request) {
    std::string serialized;
    Changes changes(Changes::LOCAL);
    // A refused call gives an empty optional and skips the checks below, which hold for answered
    // calls only.
    if (!handlers.Call(handler, request.SerializePartialAsString(), &serialized, &changes,
                       /*pblite=*/false)) {
      return {};
    }
    // None of the handlers answered through this helper reports a change to the caller, not even
    // the ones that mark roots or apply an answer.
    EXPECT_TRUE(changes.empty());
    Response response;
    EXPECT_TRUE(response.ParsePartialFromString(serialized));
    return response;
  }
};

TEST_F(EngineStateTest, InboxUpdateRunsAsAskedAndAnswersWhetherItWasApplied) {
  // The first case leaves the flag unset, which has to arrive as false. The last has the update
  // fail: it is still asked for once, but the handler then gives no answer.
  const struct {
    bool user_initiated_set;
    bool succeeds;
  } cases[] = {{false, true}, {true, true}, {false, false}};
  for (const auto& c : cases) {
    // The context gathers updates across calls, so without clearing, the second case would find
    // two entries where one is expected.
    context_.inbox_updates.clear();
    context_.inbox_succeeds = c.succeeds;
    proto::handlers::UpdateInbox_Request request;
    if (c.user_initiated_set) request.set_user_initiated(true);
    const auto response = CallWire<proto::handlers::UpdateInbox_Response>(
        service_handlers_, proto::handlers::UPDATE_INBOX, request);
    EXPECT_EQ(response.has_value(), c.succeeds);
    EXPECT_THAT(context_.inbox_updates, ElementsAre(c.user_initiated_set));
  }
  // The update went through the context alone; the handler sent nothing to the server by itself.
  EXPECT_TRUE(context_.api_.calls().empty());
  // Without an application there is no inbox to update.
  EXPECT_FALSE(CallWire<proto::handlers::UpdateInbox_Response>(
      *handlers_, proto::handlers::UPDATE_INBOX, proto::handlers::UpdateInbox_Request()));
}

TEST_F(EngineStateTest, LogMessagesComeNewestFirstUpToTheLimit) {
  for (int i = 0; i < 3; ++i) LOG(INFO) << "log line " << i;
  // A limit of 0 leaves the field unset, while -1 is sent as it stands. A refused call gives an
  // empty list, which the comparisons then catch.
  const auto texts = [&](int limit) {
    proto::handlers::LoadLogMessages_Request request;
    if (limit != 0) request.set_limit(limit);
    const auto response = CallWire<proto::handlers::LoadLogMessages_Response>(
        *handlers_, proto::handlers::LOAD_LOG_MESSAGES, request);
    std::vector<std::string> texts;
    if (response) {
      for (const LogMessage& message : response->messages()) texts.push_back(message.message());
    }
    return texts;
  };
  EXPECT_THAT(texts(2), ElementsAre("log line 2", "log line 1"));
  // Unset, 0 and negative limits alike give all that the log keeps.
  google::protobuf::RepeatedPtrField<LogMessage> kept;
  // Read from the log directly, because it may hold lines from before this test. The number to
  // expect is therefore what the log keeps, not 3.
  Log::instance().GetMessages(&kept, 0);
  for (const int unlimited : {0, -1}) {
    const std::vector<std::string> all = texts(unlimited);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kept.size())) << unlimited;
    // Only the three newest are compared, as older lines may follow them.
    EXPECT_THAT(std::vector(all.begin(), all.begin() + 3),
                ElementsAre("log line 2", "log line 1", "log line 0"));
  }
}

TEST_F(EngineStateTest, DirtyStoreAndUncheckedRootAreAnsweredWithPresentValues) {
  auto dirty = CallWire<proto::handlers::DatabaseIsDirty_Response>(
      *handlers_, proto::handlers::DATABASE_IS_DIRTY, proto::handlers::DatabaseIsDirty_Request());
  ASSERT_TRUE(dirty);
  // False has to be sent explicitly: a caller that saw no field could not tell "clean" from "not
  // answered".
  EXPECT_TRUE(dirty->has_is_dirty());
  EXPECT_FALSE(dirty->is_dirty());

  Contact contact;
  contact.set_id(ServerId(proto::id::CONTACT, 1));
  // One marked field on one stored object is enough to make the store dirty.
  contact.add_dirty(Contact::kDeletedFieldNumber);
  ASSERT_TRUE(Write(contact));
  dirty = CallWire<proto::handlers::DatabaseIsDirty_Response>(
      *handlers_, proto::handlers::DATABASE_IS_DIRTY, proto::handlers::DatabaseIsDirty_Request());
  ASSERT_TRUE(dirty);
  EXPECT_TRUE(dirty->is_dirty());

  proto::handlers::RootIdIsChecksummed_Request root;
  root.set_root_id(ServerId(proto::id::THREAD, 1));
  const auto checksummed = CallWire<proto::handlers::RootIdIsChecksummed_Response>(
      *handlers_, proto::handlers::ROOT_ID_IS_CHECKSUMMED, root);
  ASSERT_TRUE(checksummed);
  // No checksum was recorded for this root, and the answer is still a present false, not a
  // refusal.
  EXPECT_TRUE(checksummed->has_checksummed());
  EXPECT_FALSE(checksummed->checksummed());
}

// The roots before the one that cannot be marked stay marked; those after it are not reached.
TEST_F(EngineStateTest, RootsAreMarkedInOrderUntilOneCannotBe) {
  proto::handlers::MarkRootIdsChecksummed_Request request;
  request.add_root_ids(ServerId(proto::id::THREAD, 1));
  // A temporary id cannot be marked, so the loop over the ids ends here. The call is refused as a
  // whole, yet thread 1 before it stays marked and thread 2 after it does not get a mark.
  request.add_root_ids(ID::NewTempId(proto::id::THREAD));
  request.add_root_ids(ServerId(proto::id::THREAD, 2));
  EXPECT_FALSE(CallWire<proto::handlers::MarkRootIdsChecksummed_Response>(
      *handlers_, proto::handlers::MARK_ROOT_IDS_CHECKSUMMED, request));
  EXPECT_TRUE(db_.checksum()->IsRootIdChecksummed(ServerId(proto::id::THREAD, 1)));
  EXPECT_FALSE(db_.checksum()->IsRootIdChecksummed(ServerId(proto::id::THREAD, 2)));

  // An empty list has nothing that could fail, so it is answered.
  EXPECT_TRUE(CallWire<proto::handlers::MarkRootIdsChecksummed_Response>(
      *handlers_, proto::handlers::MARK_ROOT_IDS_CHECKSUMMED,
      proto::handlers::MarkRootIdsChecksummed_Request()));
}

// The answer says which objects differ: the root does not agree on its account.
TEST_F(EngineStateTest, ChecksumAnswerMarksNoRoot) {
  // The server's answer is a success with an untouched, and so empty, message.
  context_.api_.set_answer(
      [](const testing_app::FakeApi::Call&, google::protobuf::Message*) { return 200; });
  proto::handlers::ChecksumObject_Request request;
  request.set_object_id(ServerId(proto::id::THREAD, 1));
  EXPECT_TRUE(CallWire<proto::handlers::ChecksumObject_Response>(
      service_handlers_, proto::handlers::CHECKSUM_OBJECT, request));
  ASSERT_EQ(context_.applied.size(), 1u);
  // The request names thread 1, but the answer is applied with an empty root id. Passing the
  // thread's id here would let the answer count as agreement on that root.
  EXPECT_EQ(context_.applied[0].root_id, "");
}

}  // namespace
}  // namespace syncer
