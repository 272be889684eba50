/*
 * Sends document updates to the UPDATE_DOCUMENT handler and reads the stored document and its
 * thread back. The fixture writes the pair, and Update makes one call and returns the ids that the
 * call wrote. The tests then compare the loaded fields, the order of the numbers in the dirty list
 * and the thread's inbox record. They also cover values that change nothing and ids for which the
 * call must fail.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class UpdateDocumentTest : public HandlersTest {
 protected:
  // The later checks lean on these values: the landscape flag must vanish when the print options
  // are replaced, and "de" is sent again as an unchanged country code.
  UpdateDocumentTest() {
    thread_.set_id(ServerId(proto::id::THREAD, 1));
    thread_.mutable_inbox_record()->set_effective_title("Old");
    document_.set_id(ServerId(proto::id::DOCUMENT, 1));
    document_.set_thread_id(thread_.id());
    document_.set_title("Old");
    document_.set_country_code("de");
    document_.mutable_print_options()->set_landscape(true);
    EXPECT_TRUE(Write({&thread_, &document_}));
  }

  // The ids that a successful call wrote; nullopt on failure.
  std::optional<std::set<std::string>> Update(proto::handlers::UpdateDocument_Request request) {
    // A request that names a document keeps its id, even one of the wrong type.
    if (!request.has_document_id()) request.set_document_id(document_.id());
    Changes changes(Changes::LOCAL);
    if (!Call<proto::handlers::UpdateDocument_Response>(proto::handlers::UPDATE_DOCUMENT, request,
                                                        &changes)) {
      return std::nullopt;
    }
    return changes.ids();
  }

  Thread thread_;
  Document document_;
};

TEST_F(UpdateDocumentTest, PresentFieldsAreCopiedAndMarkedInOrder) {
  proto::handlers::UpdateDocument_Request request;
  request.set_copy_cells_status(proto::threads::CopyCellsStatus::COMPLETE);
  request.set_country_code("fr");
  request.mutable_print_options()->set_print_background(false);
  request.set_saving_enabled(false);
  request.set_title("New");
  request.mutable_theme()->set_type(proto::threads::Theme::ARIAL_THEME);
  request.mutable_miniapp_mode()->set_type(proto::threads::MiniAppMode::SPREADSHEET);
  request.set_show_outline(true);
  request.mutable_import_range_metadata();
  ASSERT_EQ(Update(request), (std::set<std::string>{document_.id(), thread_.id()}));

  const Document document = *Load<Document>(document_.id());
  // ElementsAre compares the order too, and it is not the order of the setters above. Nine fields
  // are set but eight numbers are listed, because the import range metadata marks nothing.
  EXPECT_THAT(document.dirty(), ElementsAre(20, 17, 7, 12, 23, 36, 30, 49));
  EXPECT_EQ(document.title(), "New");
  EXPECT_EQ(document.theme().type(), proto::threads::Theme::ARIAL_THEME);
  EXPECT_EQ(document.miniapp_mode().type(), proto::threads::MiniAppMode::SPREADSHEET);
  EXPECT_EQ(document.country_code(), "fr");
  EXPECT_FALSE(document.saving_enabled());
  // Replaced whole: the stored options' other fields are gone.
  EXPECT_FALSE(document.print_options().has_landscape());
  EXPECT_FALSE(document.print_options().print_background());
  EXPECT_EQ(document.copy_cells_status(), proto::threads::CopyCellsStatus::COMPLETE);

  const Thread thread = *Load<Thread>(thread_.id());
  EXPECT_EQ(thread.inbox_record().effective_title(), "New");
  EXPECT_EQ(thread.inbox_record().miniapp_mode_type(), proto::threads::MiniAppMode::SPREADSHEET);
  // The title and the mode type are copied into the inbox record without marking the thread.
  EXPECT_THAT(thread.dirty(), IsEmpty());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(UpdateDocumentTest, UnchangedOrUnreadFieldsAreNotMarked) {
  proto::handlers::UpdateDocument_Request same;
  same.set_country_code("de");
  same.set_country_code_ever_changed(false);
  same.set_copy_cells_status(proto::threads::CopyCellsStatus::NONE);
  same.mutable_import_range_metadata();
  // The document is written although no field changed, while the thread is not.
  ASSERT_EQ(Update(same), std::set<std::string>{document_.id()});
  EXPECT_THAT(Load<Document>(document_.id())->dirty(), IsEmpty());

  proto::handlers::UpdateDocument_Request untitled;
  // A title that is present but empty counts as a new title, not as an absent field.
  untitled.set_title("");
  ASSERT_TRUE(Update(untitled));
  const Document document = *Load<Document>(document_.id());
  EXPECT_TRUE(document.has_title());
  EXPECT_EQ(document.title(), "");
  EXPECT_EQ(Load<Thread>(thread_.id())->inbox_record().effective_title(), "");
}

TEST_F(UpdateDocumentTest, DocumentWithoutItsThreadIsNotUpdated) {
  Document orphan = document_;
  orphan.set_id(ServerId(proto::id::DOCUMENT, 2));
  orphan.set_thread_id(ServerId(proto::id::THREAD, 2));
  ASSERT_TRUE(Write(orphan));
  proto::handlers::UpdateDocument_Request request;
  request.set_saving_enabled(false);
  // In turn: a stored document without a stored thread, a document that is not stored, and the id
  // of a thread.
  for (const std::string& id : {orphan.id(), ServerId(proto::id::DOCUMENT, 3), thread_.id()}) {
    request.set_document_id(id);
    EXPECT_FALSE(Update(request)) << id;
  }
  // The orphan never had this field set, so true is its default and shows that the request's false
  // was not stored.
  EXPECT_TRUE(Load<Document>(orphan.id())->saving_enabled());
}

}  // namespace
}  // namespace syncer
