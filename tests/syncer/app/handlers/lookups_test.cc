/*
 * Checks the handlers that look up ids in the local store by secret path, slug, document, user,
 * root folder or table. The fixture's constructor stores one small set of objects, and the tests
 * ask for keys that match and keys that do not. Requests go through Lookup, which also verifies
 * that answering changed nothing. The single-key lookups fail when nothing is found, whereas the
 * list lookups succeed with fewer entries or none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The id members are initialized before the constructor's body runs, so the body can use them
// although they are declared further down.
class LookupsTest : public HandlersTest {
 protected:
  LookupsTest() {
    Thread thread;
    thread.set_id(thread_id_);
    // The class matters next to the slug: this thread is the chat that the slug lookup should
    // find.
    thread.set_thread_class(proto::threads::ThreadEnum::GROUP_CHAT);
    thread.set_secret_path("s3cretpath");
    thread.set_url_slug("team-chat");
    Thread other;
    other.set_id(other_thread_id_);
    other.set_thread_class(proto::threads::ThreadEnum::DOCUMENT);

    Document document;
    document.set_id(document_id_);
    document.set_thread_id(thread_id_);
    // An entry with no fields set is enough for the document to count as having a table.
    document.mutable_table_metadatas()->add_metadatas();
    Document without_table;
    without_table.set_id(ServerId(proto::id::DOCUMENT, 2));
    without_table.set_thread_id(other_thread_id_);

    // Two folders under one root, the later id first in the path's order.
    Folder root;
    root.set_id(ServerId(proto::id::FOLDER, 9));
    // A root's full path is just its own id. A child's path puts the root's id first, then a comma
    // and its own.
    root.set_full_path(root.id());
    root.set_url_slug("plans");
    Folder child;
    child.set_id(ServerId(proto::id::FOLDER, 3));
    // The path reads folder 9, then folder 3, so path order and id order differ. The test of id
    // order relies on that.
    child.set_full_path(root.id() + "," + child.id());

    CompanyMember member;
    member.set_id(ServerId(proto::id::COMPANY_MEMBER, 1));
    member.set_company_id(ServerId(proto::id::COMPANY, 1));
    member.set_user_id(colleague_);
    EXPECT_TRUE(Write({&thread, &other, &document, &without_table, &root, &child, &member}));
  }

  // Runs a handler with a fresh Changes and expects it to stay empty, since a lookup must not
  // write. The result is empty when the handler fails.
  template <typename Response, typename Request>
  std::optional<Response> Lookup(proto::handlers::Handler handler, const Request& request) {
    Changes changes(Changes::LOCAL);
    std::optional<Response> response = Call<Response>(handler, request, &changes);
    EXPECT_TRUE(changes.empty());
    return response;
  }

  const std::string thread_id_ = ServerId(proto::id::THREAD, 1);
  const std::string other_thread_id_ = ServerId(proto::id::THREAD, 2);
  const std::string document_id_ = ServerId(proto::id::DOCUMENT, 1);
  const std::string colleague_ = "abcAE000002";
};

// Misses are chosen to be near hits: "s3cret" is a prefix of the stored path, "plans" and
// "team-chat" are real slugs of the other kind, and a thread id is passed where a document id
// belongs. Each of these must fail, as must an empty document id.
TEST_F(LookupsTest, KeysFindTheirObjectsExactlyAndOthersFail) {
  const struct {
    proto::handlers::Handler handler;
    std::string key;
    std::string found;  // Empty: the call fails.
  } cases[] = {
      {proto::handlers::RESOLVE_SECRET_PATH, "s3cretpath", thread_id_},
      {proto::handlers::RESOLVE_SECRET_PATH, "s3cret", ""},
      {proto::handlers::RESOLVE_CHAT_SLUG, "team-chat", thread_id_},
      {proto::handlers::RESOLVE_CHAT_SLUG, "plans", ""},
      {proto::handlers::RESOLVE_FOLDER_SLUG, "plans", ServerId(proto::id::FOLDER, 9)},
      {proto::handlers::RESOLVE_FOLDER_SLUG, "team-chat", ""},
      {proto::handlers::GET_THREAD_ID_FOR_DOC_ID, document_id_, thread_id_},
      {proto::handlers::GET_THREAD_ID_FOR_DOC_ID, thread_id_, ""},
      {proto::handlers::GET_THREAD_ID_FOR_DOC_ID, "", ""},
  };
  for (const auto& c : cases) {
    // Stays unset when the call fails, which keeps a failure apart from a response with an empty
    // id.
    std::optional<std::string> found;
    // Each handler has its own request and response types, so the table's key is put into the
    // matching field here.
    switch (c.handler) {
      case proto::handlers::RESOLVE_SECRET_PATH: {
        proto::handlers::ResolveSecretPath_Request request;
        request.set_secret_path(c.key);
        if (const auto response =
                Lookup<proto::handlers::ResolveSecretPath_Response>(c.handler, request)) {
          found = response->thread_id();
        }
        break;
      }
      case proto::handlers::RESOLVE_CHAT_SLUG: {
        proto::handlers::ResolveChatSlug_Request request;
        request.set_url_slug(c.key);
        if (const auto response =
                Lookup<proto::handlers::ResolveChatSlug_Response>(c.handler, request)) {
          found = response->thread_id();
        }
        break;
      }
      case proto::handlers::RESOLVE_FOLDER_SLUG: {
        proto::handlers::ResolveFolderSlug_Request request;
        request.set_url_slug(c.key);
        if (const auto response =
                Lookup<proto::handlers::ResolveFolderSlug_Response>(c.handler, request)) {
          found = response->folder_id();
        }
        break;
      }
      // Takes the remaining handler of the table, GET_THREAD_ID_FOR_DOC_ID. A new handler in the
      // table needs its own case, or it would be sent this request type.
      default: {
        proto::handlers::GetThreadIdForDocId_Request request;
        request.set_document_id(c.key);
        if (const auto response =
                Lookup<proto::handlers::GetThreadIdForDocId_Response>(c.handler, request)) {
          found = response->thread_id();
        }
      }
    }
    if (c.found.empty()) {
      EXPECT_FALSE(found) << c.handler << " " << c.key;
    } else {
      EXPECT_EQ(found, c.found) << c.handler << " " << c.key;
    }
  }
}

TEST_F(LookupsTest, CompanyMembersComeInRequestOrderWithoutThoseWhoAreNone) {
  proto::handlers::GetCompanyMemberIdsByUserIds_Request request;
  // User 9 is no company member and user 2 is asked for twice. The answer skips the first and
  // keeps both mentions of the second, so it is not a set.
  for (const char* id : {"abcAE000009", "abcAE000002", "abcAE000002"}) request.add_user_ids(id);
  const auto response = Lookup<proto::handlers::GetCompanyMemberIdsByUserIds_Response>(
      proto::handlers::GET_COMPANY_MEMBER_IDS_BY_USER_IDS, request);
  ASSERT_TRUE(response);
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& member : response->company_member_users()) {
    members.emplace_back(member.user_id(), member.company_member_id());
  }
  const std::string member_id = ServerId(proto::id::COMPANY_MEMBER, 1);
  EXPECT_THAT(members,
              ElementsAre(std::pair(colleague_, member_id), std::pair(colleague_, member_id)));

  request.clear_user_ids();
  request.add_user_ids("abcAE000009");
  const auto none = Lookup<proto::handlers::GetCompanyMemberIdsByUserIds_Response>(
      proto::handlers::GET_COMPANY_MEMBER_IDS_BY_USER_IDS, request);
  // With no member among the users the call still succeeds, and its list is empty.
  ASSERT_TRUE(none);
  EXPECT_THAT(none->company_member_users(), IsEmpty());
}

TEST_F(LookupsTest, FoldersOfARootComeInIdOrder) {
  proto::handlers::GetFolderIdsByRootFolderId_Request request;
  request.set_root_folder_id(ServerId(proto::id::FOLDER, 9));
  const auto response = Lookup<proto::handlers::GetFolderIdsByRootFolderId_Response>(
      proto::handlers::GET_FOLDER_IDS_BY_ROOT_FOLDER_ID, request);
  ASSERT_TRUE(response);
  // Folder 3 comes before folder 9, although the root was the first in the path. The root itself
  // is part of the answer.
  EXPECT_THAT(response->folder_ids(),
              ElementsAre(ServerId(proto::id::FOLDER, 3), ServerId(proto::id::FOLDER, 9)));

  // Folder 3 is stored but is not a root: its path starts with folder 9. The answer is an empty
  // list, not a failure.
  request.set_root_folder_id(ServerId(proto::id::FOLDER, 3));
  const auto unknown = Lookup<proto::handlers::GetFolderIdsByRootFolderId_Response>(
      proto::handlers::GET_FOLDER_IDS_BY_ROOT_FOLDER_ID, request);
  ASSERT_TRUE(unknown);
  EXPECT_THAT(unknown->folder_ids(), IsEmpty());
}

TEST_F(LookupsTest, ThreadsWithTablesKeepTheRequestOrder) {
  // A third document gains a table; the first loses its table by deletion.
  Document third;
  third.set_id(ServerId(proto::id::DOCUMENT, 3));
  third.set_thread_id(ServerId(proto::id::THREAD, 3));
  third.mutable_table_metadatas()->add_metadatas();
  // Kept for the second half, where this copy is written back with its table marked as deleted.
  Document first = *Load<Document>(document_id_);
  ASSERT_TRUE(Write(third));

  proto::handlers::GetThreadIdsWithTablesFromList_Request request;
  // Thread 4 has no document here and the other thread's document has no table, so both drop out.
  // Threads 3 and 1 remain in that order, which is the request's and not that of the ids.
  for (const std::string& id : {ServerId(proto::id::THREAD, 3), ServerId(proto::id::THREAD, 4),
                                other_thread_id_, thread_id_}) {
    request.add_thread_ids(id);
  }
  auto response = Lookup<proto::handlers::GetThreadIdsWithTablesFromList_Response>(
      proto::handlers::GET_THREAD_IDS_WITH_TABLES_FROM_LIST, request);
  ASSERT_TRUE(response);
  EXPECT_THAT(response->thread_ids(), ElementsAre(ServerId(proto::id::THREAD, 3), thread_id_));

  // The entry stays in the list and only gets the deleted mark, so the lookup has to check the
  // mark and not just count the entries.
  first.mutable_table_metadatas()->mutable_metadatas(0)->set_deleted(true);
  ASSERT_TRUE(Write(first));
  response = Lookup<proto::handlers::GetThreadIdsWithTablesFromList_Response>(
      proto::handlers::GET_THREAD_IDS_WITH_TABLES_FROM_LIST, request);
  ASSERT_TRUE(response);
  // The same request now leaves out the first thread, so the answer follows the stored document as
  // it is at the time of the call.
  EXPECT_THAT(response->thread_ids(), ElementsAre(ServerId(proto::id::THREAD, 3)));
}

}  // namespace
}  // namespace syncer
