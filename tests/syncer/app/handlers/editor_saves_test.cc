/*
 * Covers three handlers that work on a thread and its sections: saving from the editor, toggling a
 * checkbox and building a diagnostic report. The fixture stores one thread, and NewSection makes a
 * section that belongs to it but leaves the storing to the caller. A section gets into the
 * database either through SaveFromEditor, which goes through the handler, or through a direct
 * Write. The tests then load the records or parse the report.
 */
#include <gmock/gmock.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "proto/rollouts.pb.h"
#include "syncer/core/state/preferences.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;

class EditorSavesTest : public HandlersTest {
 protected:
  EditorSavesTest() {
    thread_.set_id(ServerId(proto::id::THREAD, 1));
    thread_.set_document_id(ServerId(proto::id::DOCUMENT, 1));
    EXPECT_TRUE(Write(thread_));
  }

  Section NewSection(int n, const std::string& position) {
    Section section;
    section.set_id(ServerId(proto::id::SECTION, n));
    section.set_thread_id(thread_.id());
    section.set_document_id(thread_.document_id());
    section.set_position(position);
    return section;
  }
  // Tells only whether the call succeeded; what was stored has to be loaded separately.
  bool SaveFromEditor(const Section& section) {
    proto::handlers::UpdateFromEditor_Request request;
    request.set_thread_id(thread_.id());
    request.set_document_id(thread_.document_id());
    *request.mutable_document_data()->add_sections() = section;
    Changes changes(Changes::LOCAL);
    return Call<proto::handlers::UpdateFromEditor_Response>(proto::handlers::UPDATE_FROM_EDITOR,
                                                            request, &changes)
        .has_value();
  }

  Thread thread_;
};

TEST_F(EditorSavesTest, EditorSectionsAreStoredWithPathsOnlyUnderTheFlag) {
  ASSERT_TRUE(SaveFromEditor(NewSection(1, "B")));
  const std::optional<Section> plain = Load<Section>(ServerId(proto::id::SECTION, 1));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->position(), "B");
  EXPECT_FALSE(plain->has_position_path());

  proto::rollouts::RolloutState flags;
  flags.set_syncer_position_path_update(true);
  Changes changes(Changes::LOCAL);
  // The first section was saved before the flag was set, so it shows the behaviour without it. For
  // the second, which has no parent set, the path equals its position, "C".
  db_.preferences()->SetRolloutState(flags, &changes);
  ASSERT_TRUE(SaveFromEditor(NewSection(2, "C")));
  EXPECT_EQ(Load<Section>(ServerId(proto::id::SECTION, 2))->position_path(), "C");
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(EditorSavesTest, CheckboxTogglesOrTakesTheRequestedState) {
  Section section = NewSection(1, "B");
  ASSERT_TRUE(Write(section));
  // An empty optional leaves the field absent, which asks the handler to flip the state, while a
  // value sets the state outright. The clock moves by one microsecond after each call, so that
  // every call has a time of its own.
  const auto toggle = [&](std::optional<bool> checked) {
    proto::handlers::ToggleSectionCheckedState_Request request;
    request.set_section_id(section.id());
    if (checked) request.set_checked(*checked);
    Changes changes(Changes::LOCAL);
    EXPECT_TRUE(Call<proto::handlers::ToggleSectionCheckedState_Response>(
        proto::handlers::TOGGLE_SECTION_CHECKED_STATE, request, &changes));
    clock_.Advance(std::chrono::microseconds(1));
    return *Load<Section>(section.id());
  };
  EXPECT_TRUE(toggle({}).attributes().checked());
  EXPECT_FALSE(toggle({}).attributes().checked());
  EXPECT_TRUE(toggle(true).attributes().checked());
  // The box is already checked, yet the call still stamps and marks the section. This fourth call
  // runs after three advances of the clock, hence START_USEC_ + 3, and the dirty list keeps one 16
  // for each of the four calls instead of merging them.
  const Section again = toggle(true);
  EXPECT_TRUE(again.attributes().checked());
  EXPECT_EQ(again.updated_usec(), test::ManualClock::START_USEC_ + 3);
  EXPECT_THAT(again.dirty(), ElementsAre(16, 16, 16, 16));

  // An id without a stored section makes the call fail; no section is created for it.
  proto::handlers::ToggleSectionCheckedState_Request missing;
  missing.set_section_id(ServerId(proto::id::SECTION, 9));
  Changes changes(Changes::LOCAL);
  EXPECT_FALSE(Call<proto::handlers::ToggleSectionCheckedState_Response>(
      proto::handlers::TOGGLE_SECTION_CHECKED_STATE, missing, &changes));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(EditorSavesTest, ReportHoldsTheThreadAndItsOwnObjectsOnly) {
  ThreadMember member;
  member.set_id(ServerId(proto::id::THREAD_MEMBER, 1));
  member.set_thread_id(thread_.id());
  member.set_user_id(USER_ID_);
  InvitedThreadMember invited;
  invited.set_id(ServerId(proto::id::INVITED_THREAD_MEMBER, 1));
  invited.set_thread_id(thread_.id());
  // Belongs to another thread, so the report must leave it out.
  Message other;
  other.set_id(ServerId(proto::id::MESSAGE, 1));
  other.set_thread_id(ServerId(proto::id::THREAD, 2));
  const Section section = NewSection(1, "B");
  ASSERT_TRUE(Write({&member, &invited, &other, &section}));

  proto::handlers::GetEditorDiagnosticReport_Request request;
  request.set_thread_id(thread_.id());
  Changes changes(Changes::LOCAL);
  const auto response = Call<proto::handlers::GetEditorDiagnosticReport_Response>(
      proto::handlers::GET_EDITOR_DIAGNOSTIC_REPORT, request, &changes);
  ASSERT_TRUE(response);
  Payload report;
  // The stream reads the response's bytes in place, so the response must outlive the parsing. The
  // cast is there because the stream takes its size as an int.
  google::protobuf::io::ArrayInputStream stream(response->report().data(),
                                                static_cast<int>(response->report().size()));
  ASSERT_TRUE(report.ParsePartialFromZeroCopyJsonStream(/*compact=*/true, &stream));
  ASSERT_EQ(report.threads_size(), 1);
  EXPECT_EQ(report.threads(0).id(), thread_.id());
  ASSERT_EQ(report.thread_members_size(), 1);
  EXPECT_EQ(report.thread_members(0).user_id(), USER_ID_);
  EXPECT_EQ(report.invited_thread_members_size(), 1);
  // The thread names a document that was never written; the report goes without it and the call
  // still succeeds.
  EXPECT_EQ(report.documents_size(), 0);
  EXPECT_EQ(report.messages_size(), 0);
  EXPECT_EQ(report.sections_size(), 1);

  // A message refers to this thread, but the thread itself is not stored, and that makes the call
  // fail.
  request.set_thread_id(ServerId(proto::id::THREAD, 2));
  EXPECT_FALSE(Call<proto::handlers::GetEditorDiagnosticReport_Response>(
      proto::handlers::GET_EDITOR_DIAGNOSTIC_REPORT, request, &changes));
}

}  // namespace
}  // namespace syncer
