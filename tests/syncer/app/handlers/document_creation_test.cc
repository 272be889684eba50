/*
 * Creates documents through the handler and reads back what it stored: the thread, the document,
 * the user's membership and the folder entries. The fixture first writes a user, a company and
 * their standing folders, because the handler finds its default folder and its second entry
 * through those records. The tests then vary the folder, its members, the source document, the
 * rollout flags and the theme. Results are mostly reached by starting from the response's thread
 * id and loading the thread, then its document. The last tests check that a call which cannot read
 * what it needs fails, and that a bad folder leaves no thread behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "proto/rollouts.pb.h"
#include "syncer/core/state/preferences.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAreArray;

std::string FolderId(int number) { return ServerId(proto::id::FOLDER, number); }
std::string UserId(int number) { return ServerId(proto::id::USER, number); }

// Each test gets a database in which the user's record names four folders and the company's record
// names the fifth. The constructor must write these before any call, since a request without a
// folder is filed by way of the user's record.
class CreateDocumentTest : public HandlersTest {
 protected:
  // Folder numbers 1 to 5 are taken by the standing folders. Tests use numbers from 10 up for
  // their own, as an equal number would give an equal id and replace the folder.
  static constexpr int PERSONAL = 1, STARRED = 2, DESKTOP = 3, ARCHIVE = 4, DOMAIN = 5;

  CreateDocumentTest() {
    User user;
    user.set_id(USER_ID_);
    user.set_personal_folder_id(FolderId(PERSONAL));
    user.set_starred_folder_id(FolderId(STARRED));
    user.set_desktop_folder_id(FolderId(DESKTOP));
    user.set_archive_folder_id(FolderId(ARCHIVE));
    user.set_company_id(company_id_);
    user.mutable_company_data()->set_id(company_id_);
    Company company;
    company.set_id(company_id_);
    company.set_domain_sharing_folder_id(FolderId(DOMAIN));
    EXPECT_TRUE(Write({&user, &company}));
    for (int number : {PERSONAL, STARRED, DESKTOP, ARCHIVE}) AddFolder(number);
    AddFolder(DOMAIN, proto::folders::FolderEnum::SHARED);
  }

  // Keeps the rule that a full path lists the ids from the root down to the folder itself, joined
  // by commas: folder 11 under 10 gets the id of 10, a comma, and the id of 11. The parent must
  // already have its own path when it is passed in.
  Folder AddFolder(int number, proto::folders::FolderEnum::Type type = {},
                   const Folder* parent = nullptr) {
    Folder folder;
    folder.set_id(FolderId(number));
    folder.set_folder_type(type);
    if (parent) {
      folder.set_parent_id(parent->id());
      folder.set_full_path(parent->full_path() + "," + folder.id());
    } else {
      folder.set_full_path(folder.id());
    }
    EXPECT_TRUE(Write(folder));
    return folder;
  }
  void AddMember(const std::string& folder_id, const std::string& user_id) {
    FolderMember member;
    // The counter is raised before use, so the first member gets number 1 and no two members in a
    // test share an id.
    member.set_id(ServerId(proto::id::FOLDER_MEMBER, ++members_));
    member.set_folder_id(folder_id);
    member.set_user_id(user_id);
    EXPECT_TRUE(Write(member));
  }

  // Drops the change set. A test that examines the changes has to make the call itself.
  std::optional<proto::handlers::CreateDocument_Response> Create(
      const proto::handlers::CreateDocument_Request& request) {
    Changes changes(Changes::LOCAL);
    return Call<proto::handlers::CreateDocument_Response>(proto::handlers::CREATE_DOCUMENT, request,
                                                          &changes);
  }
  std::optional<proto::handlers::CreateDocument_Response> CreateIn(int folder) {
    proto::handlers::CreateDocument_Request request;
    request.set_folder_id(FolderId(folder));
    return Create(request);
  }
  // The folders that file the thread.
  std::vector<std::string> FoldersOf(const std::string& thread_id) {
    std::vector<std::string> folders;
    for (const std::string& id : ReadIndex("FolderObject/object/" + thread_id)) {
      // Each id in the index must belong to a stored entry, since the loaded value is used
      // unchecked. The order is that of the index, so callers compare without regard to it.
      folders.push_back(Load<FolderObject>(id)->folder_id());
    }
    return folders;
  }

  const std::string company_id_ = ServerId(proto::id::COMPANY, 1);
  int members_ = 0;
};

TEST_F(CreateDocumentTest, FolderDecidesTheSecondEntryAndWhoSeesTheDocument) {
  // A workgroup's tree whose company may edit it: a document there stays within the user's
  // reach through the archive, unless the user is a member above it.
  Workgroup workgroup;
  workgroup.set_id(ServerId(proto::id::WORKGROUP, 1));
  workgroup.set_company_id(company_id_);
  workgroup.mutable_company_privacy_settings()->set_privacy_type(proto::teams::WorkgroupEnum::OPEN);
  workgroup.mutable_company_privacy_settings()->set_company_mode(proto::teams::WorkgroupEnum::EDIT);
  ASSERT_TRUE(Write(workgroup));
  // Builds two like trees, 10 with child 11 and 20 with child 21. Only the roots carry the
  // workgroup's id, which is why they are written here and not by AddFolder.
  for (int root_number : {10, 20}) {
    Folder root;
    root.set_id(FolderId(root_number));
    root.set_full_path(root.id());
    root.set_workgroup_id(workgroup.id());
    ASSERT_TRUE(Write(root));
    AddFolder(root_number + 1, {}, &root);
  }
  // The user joins the root 20 and not the child 21. This is the only difference between the two
  // trees, and so the reason why a document in 11 gets a second entry in the archive while one in
  // 21 gets none.
  AddMember(FolderId(20), USER_ID_);

  // Without a folder the document goes to PERSONAL. STARRED adds PERSONAL as the second entry, and
  // DESKTOP adds the company's shared folder, which makes the document not personal. ARCHIVE and
  // DOMAIN stand alone.
  const struct {
    std::optional<int> folder;
    std::vector<int> filed_in;
    bool personal;
  } cases[] = {
      {std::nullopt, {PERSONAL}, true},
      {STARRED, {STARRED, PERSONAL}, true},
      {DESKTOP, {DESKTOP, DOMAIN}, false},
      {ARCHIVE, {ARCHIVE}, true},
      {DOMAIN, {DOMAIN}, false},
      {11, {11, ARCHIVE}, true},
      {21, {21}, true},
  };
  for (const auto& c : cases) {
    proto::handlers::CreateDocument_Request request;
    if (c.folder) request.set_folder_id(FolderId(*c.folder));
    const auto response = Create(request);
    ASSERT_TRUE(response) << c.folder.value_or(0);
    std::vector<std::string> expected;
    for (int number : c.filed_in) expected.push_back(FolderId(number));
    EXPECT_THAT(FoldersOf(response->thread_id()), UnorderedElementsAreArray(expected))
        << c.folder.value_or(0);
    const std::optional<Thread> thread = Load<Thread>(response->thread_id());
    ASSERT_TRUE(thread);
    // The field must be present even when it is false, so presence and value are checked apart.
    EXPECT_TRUE(thread->has_personal());
    EXPECT_EQ(thread->personal(), c.personal) << c.folder.value_or(0);
    // A personal document has no other members to show, so its record lists no pictures.
    if (c.personal) {
      EXPECT_THAT(thread->inbox_record().snippet_picture_user_ids(), IsEmpty());
    }
  }
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(CreateDocumentTest, NewDocumentHasItsThreadMembershipAndEntry) {
  proto::handlers::CreateDocument_Request request;
  request.set_title("Plan");
  request.set_miniapp_mode_type(proto::threads::MiniAppMode::NONE);
  request.set_country_code("de");
  Changes changes(Changes::LOCAL);
  const auto response = Call<proto::handlers::CreateDocument_Response>(
      proto::handlers::CREATE_DOCUMENT, request, &changes);
  ASSERT_TRUE(response);

  const std::string& thread_id = response->thread_id();
  // The new thread has a temporary id made on the device. The prefix is seven characters long,
  // which the check of the shard characters below relies on.
  ASSERT_TRUE(thread_id.starts_with("temp:A:")) << thread_id;
  const Thread thread = *Load<Thread>(thread_id);
  // Field 1 alone is marked dirty, although the handler has set many other fields on the new
  // thread.
  EXPECT_THAT(thread.dirty(), ElementsAre(1));
  EXPECT_EQ(thread.author_id(), USER_ID_);
  // The test never moves the manual clock, so the position equals its starting time exactly.
  EXPECT_EQ(thread.inbox_position(), test::ManualClock::START_USEC_);
  EXPECT_THAT(thread.permits(), ElementsAre(proto::access::ALL));
  // The title "Plan" goes to the document only; the thread's inbox record starts out as untitled.
  EXPECT_EQ(thread.inbox_record().effective_title(), "Untitled");
  // Present, though NONE gives the document no mode.
  EXPECT_TRUE(thread.inbox_record().has_miniapp_mode_type());

  const Document document = *Load<Document>(thread.document_id());
  EXPECT_EQ(document.thread_id(), thread_id);
  EXPECT_EQ(document.root_id(), thread_id);
  EXPECT_EQ(document.title(), "Plan");
  EXPECT_EQ(document.country_code(), "de");
  // The request set none of these three, yet the handler must leave them present in the new
  // document, so only their presence is checked.
  EXPECT_TRUE(document.has_has_10x_format());
  EXPECT_TRUE(document.has_copy_document_id());
  EXPECT_TRUE(document.has_spreadsheets_cell_formats());
  // Skips the seven characters of "temp:A:" and takes the next three of the thread's id.
  EXPECT_EQ(document.shard_chars(), thread_id.substr(7, 3));
  // The user has no default theme here, so this is the one used when neither the request nor the
  // user names any.
  EXPECT_EQ(document.theme().type(), proto::threads::Theme::BRIGHTVALE_THEME);
  EXPECT_FALSE(document.has_miniapp_mode());
  // With neither a source document nor flags, the style is left out altogether rather than filled
  // with defaults.
  EXPECT_FALSE(document.has_document_style_options());

  const std::vector<std::string> member_ids = ReadIndex("ThreadMember/" + thread_id);
  ASSERT_EQ(member_ids.size(), 1u);
  const ThreadMember member = *Load<ThreadMember>(member_ids[0]);
  EXPECT_EQ(member.user_id(), USER_ID_);
  EXPECT_EQ(member.added_by(), USER_ID_);
  EXPECT_EQ(member.level(), proto::threads::ThreadMemberEnum::PARTICIPANT);
  EXPECT_TRUE(member.has_folder_notification_level());
  EXPECT_FALSE(member.has_seen_message_sequence());

  const std::vector<std::string> entries = ReadIndex("FolderObject/folder/" + FolderId(PERSONAL));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Load<FolderObject>(entries[0])->object_id(), thread_id);
  // The four are the thread, the document, the membership and the one folder entry. A folder that
  // calls for a second entry would raise the number.
  EXPECT_EQ(changes.ids().size(), 4u);
  // The metric names the folder that was chosen, not the one requested: this request had none.
  EXPECT_THAT(TakeMetrics(), ElementsAre(testing::Pair("create_document",
                                                       std::map<std::string, std::string>{
                                                           {"folder_id", FolderId(PERSONAL)}})));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(CreateDocumentTest, EntriesGoBeforeTheFirstOrAfterTheLast) {
  const auto first = CreateIn(PERSONAL);
  proto::handlers::CreateDocument_Request request;
  // No folder is set, so this document joins the other two in PERSONAL, where the order can be
  // compared.
  request.set_insert_at_end(true);
  const auto last = Create(request);
  const auto top = CreateIn(PERSONAL);
  ASSERT_TRUE(first && last && top);
  std::vector<std::string> order;
  for (const std::string& id : ReadIndex("FolderObject/folder/" + FolderId(PERSONAL))) {
    order.push_back(Load<FolderObject>(id)->object_id());
  }
  // They were made in the order first, last, top. The last one made goes before the first, and the
  // one inserted at the end stays behind both.
  EXPECT_THAT(order, ElementsAre(top->thread_id(), first->thread_id(), last->thread_id()));
}

TEST_F(CreateDocumentTest, SharedFolderShowsItsFirstMembers) {
  AddFolder(30, proto::folders::FolderEnum::SHARED);
  // The members join out of order, and the user after all of them, so that the result cannot come
  // from the order of joining. The user is shown first, then the others by id, up to three in all:
  // 3 and 5 remain, 7 and 9 are cut.
  for (int number : {9, 5, 7, 3}) AddMember(FolderId(30), UserId(number));
  AddMember(FolderId(30), USER_ID_);
  const auto response = CreateIn(30);
  ASSERT_TRUE(response);
  EXPECT_THAT(Load<Thread>(response->thread_id())->inbox_record().snippet_picture_user_ids(),
              ElementsAre(USER_ID_, UserId(3), UserId(5)));
}

TEST_F(CreateDocumentTest, InheritedMembersAreGatheredOnceAroundACycle) {
  // Two folders each named as the other's parent: the walk still comes to an end.
  Folder a = AddFolder(40, proto::folders::FolderEnum::SHARED);
  // Both folders are written without a parent at first, because each one's id is needed for the
  // other. The paths are not extended afterwards, so the cycle exists in the parent ids alone.
  Folder b = AddFolder(41, proto::folders::FolderEnum::SHARED);
  a.set_parent_id(b.id());
  b.set_parent_id(a.id());
  ASSERT_TRUE(Write({&a, &b}));
  // User 8 is a member of the parent only, so seeing that user shows that the walk went up from
  // folder 40 to 41. The user who creates the document is shown as well, without being a member of
  // either folder.
  AddMember(b.id(), UserId(8));
  const auto response = CreateIn(40);
  ASSERT_TRUE(response);
  EXPECT_THAT(Load<Thread>(response->thread_id())->inbox_record().snippet_picture_user_ids(),
              ElementsAre(USER_ID_, UserId(8)));
}

TEST_F(CreateDocumentTest, StyleFollowsTheSourceOrElseTheFlags) {
  Document source;
  source.set_id(ServerId(proto::id::DOCUMENT, 1));
  // One table in the source is what makes the copy start with its cells marked incomplete. The
  // document made without a source below has no such status.
  source.mutable_table_metadatas()->add_metadatas();
  // Set to false on purpose: the field is then present, and the copy must keep that instead of
  // treating false as unset.
  source.mutable_document_style_options()->set_capitalize_h3(false);
  ASSERT_TRUE(Write(source));

  // Uses EXPECT because a lambda that returns a value cannot hold a fatal ASSERT.
  const auto document_of = [&](const proto::handlers::CreateDocument_Request& request) {
    const auto response = Create(request);
    EXPECT_TRUE(response);
    return *Load<Document>(Load<Thread>(response->thread_id())->document_id());
  };
  proto::handlers::CreateDocument_Request copy;
  copy.set_copy_document_id(source.id());
  const Document copied = document_of(copy);
  EXPECT_EQ(copied.copy_cells_status(), proto::threads::CopyCellsStatus::INCOMPLETE);
  EXPECT_TRUE(copied.document_style_options().has_capitalize_h3());
  // The source says nothing of this option, so the copy does not either.
  EXPECT_FALSE(copied.document_style_options().has_bold_checklist_parents());

  proto::rollouts::RolloutState flags;
  // The flags are negative and the options positive: a flag set to true writes the option as
  // present and false.
  flags.set_no_capitalize_h3(true);
  flags.set_no_bold_checklist_parents(true);
  Changes changes(Changes::LOCAL);
  db_.preferences()->SetRolloutState(flags, &changes);
  const Document flagged = document_of({});
  EXPECT_FALSE(flagged.has_copy_cells_status());
  EXPECT_TRUE(flagged.document_style_options().has_capitalize_h3());
  EXPECT_FALSE(flagged.document_style_options().capitalize_h3());
  EXPECT_FALSE(flagged.document_style_options().bold_checklist_parents());
  // The source's style wins over the flags.
  EXPECT_FALSE(document_of(copy).document_style_options().has_bold_checklist_parents());
}

TEST_F(CreateDocumentTest, ThemeIsRequestedOrTheUsersDefault) {
  proto::handlers::CreateDocument_Request request;
  request.set_theme(proto::threads::Theme::ATLAS_THEME);
  auto response = Create(request);
  ASSERT_TRUE(response);
  // ATLAS is the field's default, and still present.
  const Document requested = *Load<Document>(Load<Thread>(response->thread_id())->document_id());
  EXPECT_TRUE(requested.theme().has_type());
  EXPECT_EQ(requested.theme().type(), proto::threads::Theme::ATLAS_THEME);

  // The stored record is loaded and changed rather than built anew, since it also holds the folder
  // ids that the next call needs.
  User user = *Load<User>(USER_ID_);
  user.mutable_user_preferences()->mutable_default_theme()->set_type(
      proto::threads::Theme::MANUSCRIPT_THEME);
  ASSERT_TRUE(Write(user));
  response = Create({});
  ASSERT_TRUE(response);
  EXPECT_EQ(Load<Document>(Load<Thread>(response->thread_id())->document_id())->theme().type(),
            proto::threads::Theme::MANUSCRIPT_THEME);
}

TEST_F(CreateDocumentTest, UnreadableFolderOrRootWritesNothing) {
  // The folder itself can be read, but its path starts with folder 51, which was never written.
  Folder orphan;
  orphan.set_id(FolderId(50));
  orphan.set_full_path(FolderId(51) + "," + orphan.id());
  ASSERT_TRUE(Write(orphan));
  // In turn: a folder that does not exist, one whose root is missing, an id that is set but empty,
  // and the id of another kind of object. A set but empty id fails, unlike an unset one, which
  // means PERSONAL.
  for (const std::string& folder_id :
       {FolderId(99), orphan.id(), std::string(), ServerId(proto::id::THREAD, 1)}) {
    proto::handlers::CreateDocument_Request request;
    request.set_folder_id(folder_id);
    EXPECT_FALSE(Create(request)) << folder_id;
  }
  // Checked once after all four calls, so none of them may have left a thread.
  EXPECT_THAT(ReadIndex("Thread/all"), IsEmpty());
}

// Runs on the plain fixture, because the constructor of CreateDocumentTest would write the user's
// record. The same empty request succeeds there.
TEST_F(HandlersTest, DocumentNeedsTheUsersOwnRecord) {
  Changes changes(Changes::LOCAL);
  EXPECT_FALSE(Call<proto::handlers::CreateDocument_Response>(
      proto::handlers::CREATE_DOCUMENT, proto::handlers::CreateDocument_Request(), &changes));
}

}  // namespace
}  // namespace syncer
