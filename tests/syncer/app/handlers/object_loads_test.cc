// DOWNLOAD_OBJECT beyond one exchange: which root the application may take as agreeing with the
// service, and which stored objects the editor is given.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/syncer/app/handlers/service_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class DownloadObjectTest : public ServiceHandlersTest {
 protected:
  DownloadObjectTest() {
    Thread thread;
    thread.set_id(thread_id_);
    Document document;
    document.set_id(document_id_);
    document.set_thread_id(thread_id_);
    EXPECT_TRUE(Write({&thread, &document}));
  }

  // Downloads `object_id` (none when empty) against `answer`, an ObjectResponse in text form; the
  // call's result.
  bool Download(const std::string& object_id, const std::string& answer, Changes* changes) {
    const auto parsed = test::ParseText("proto.api.ObjectResponse", answer);
    EXPECT_NE(parsed, nullptr) << answer;
    const std::string wire = parsed ? parsed->SerializePartialAsString() : "";
    context_.api_.set_answer(
        [wire](const testing_app::FakeApi::Call&, google::protobuf::Message* out) {
          out->ParsePartialFromString(wire);
          return 200;
        });
    proto::handlers::DownloadObject_Request request;
    if (!object_id.empty()) request.set_object_id(object_id);
    request.set_secret_path("s3cret");
    std::string serialized;
    return service_handlers_.Call(proto::handlers::DOWNLOAD_OBJECT,
                                  request.SerializePartialAsString(), &serialized, changes,
                                  /*pblite=*/false);
  }

  const std::string thread_id_ = ServerId(proto::id::THREAD, 1);
  const std::string document_id_ = ServerId(proto::id::DOCUMENT, 1);
};

// A refused object, or one that the user has yet to ask access for, is not known to agree: the
// service sent nothing of it.
TEST_F(DownloadObjectTest, OnlyAGrantedObjectsRootIsTakenAsAgreeing) {
  const struct {
    const char* answer;
    const char* root_id;
  } cases[] = {
      {R"(id: "abcAA000001" id_type: THREAD)", "abcAA000001"},
      {R"(id: "abcAA000001" id_type: THREAD error { message: "Gone" })", ""},
      {R"(id: "abcAA000001" id_type: THREAD request_access: true)", ""},
  };
  for (const auto& c : cases) {
    context_.applied.clear();
    Changes changes(Changes::LOCAL);
    EXPECT_TRUE(Download(thread_id_, c.answer, &changes)) << c.answer;
    ASSERT_EQ(context_.applied.size(), 1u) << c.answer;
    EXPECT_EQ(context_.applied[0].root_id, c.root_id) << c.answer;
  }
}

// The editor asked by the document's id and the service answered with its thread's: the editor
// finds the object under either.
TEST_F(DownloadObjectTest, ObjectJoinsTheChangesUnderBothIds) {
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(Download(document_id_, R"(id: "abcAA000001" id_type: THREAD)", &changes));
  EXPECT_THAT(changes.ids(), ElementsAre(thread_id_, document_id_));
  EXPECT_EQ(changes.payload().threads_size(), 1);
  EXPECT_EQ(changes.payload().documents_size(), 1);

  // By secret path alone, only the id of the answer names an object.
  Changes by_path(Changes::LOCAL);
  ASSERT_TRUE(Download("", R"(id: "abcAA000001" id_type: THREAD)", &by_path));
  EXPECT_THAT(by_path.ids(), ElementsAre(thread_id_));
}

// An answer about access, even one that says none is needed, brings the editor no object.
TEST_F(DownloadObjectTest, AnswerAboutAccessAddsNoObject) {
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(
      Download(thread_id_, R"(id: "abcAA000001" id_type: THREAD request_access: false)", &changes));
  EXPECT_THAT(changes.ids(), IsEmpty());
}

// A kind that the engine keeps no class for has nothing to load; one that is not stored neither.
TEST_F(DownloadObjectTest, ObjectOfAClasslessKindOrNotStoredIsLeftOut) {
  Changes changes(Changes::LOCAL);
  EXPECT_TRUE(Download(thread_id_, R"(id: "abcAA000001" id_type: HEARTBEAT)", &changes));
  EXPECT_THAT(changes.ids(), IsEmpty());
  EXPECT_TRUE(Download("abcAA000002", R"(id: "abcAA000002" id_type: THREAD)", &changes));
  EXPECT_THAT(changes.ids(), IsEmpty());
}

}  // namespace
}  // namespace syncer
