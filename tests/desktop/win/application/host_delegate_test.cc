/*
 * Feeds a HostDelegate changes, sign-out reasons, notifications and unsaved changes, and checks
 * which host callbacks it calls, in what order and with what arguments. The fixture gives the
 * delegate a database and callbacks that append to a shared Calls record. A test calls the
 * delegate and reads the record straight after, so the delegate has to have called back by the
 * time its method returns.
 */
#include "desktop/win/application/host_delegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/type.h"
#include "tests/desktop/win/application/editor_text.h"
#include "tests/support/files.h"
#include "tests/support/text_proto.h"

namespace tuvo {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr char USER_ID[] = "abcAE000001";

// Every callback, in the order they came.
struct Calls {
  // Gets an entry from every callback, while the other lists grow only with callbacks that carry
  // their kind of value. Indexes therefore differ between lists: after to_js, linked_account and
  // warning there are three names but two texts.
  std::vector<std::string> names;
  std::vector<std::string> texts;
  std::vector<std::string> user_ids;
  std::vector<bool> sign_outs;
  std::vector<std::vector<std::string>> notifications;
};

class HostDelegateTest : public testing::Test {
 protected:
  HostDelegateTest() {
    leveldb::Status status;
    // EXPECT, because gtest's fatal assertions cannot be used in a constructor.
    EXPECT_TRUE(database_.Open(USER_ID, folder_.path(), "https://api.tuvo.invalid", false, true,
                               &status, nullptr));
  }

  HostCallbacks Recording() {
    Calls& calls = calls_;
    const auto text_callback = [&calls](const char* name) {
      return [&calls, name](const std::string& text, const std::string& user_id) {
        calls.names.push_back(name);
        calls.texts.push_back(text);
        calls.user_ids.push_back(user_id);
      };
    };
    // Filled by position: three of these callbacks take the same two strings, so swapping them
    // would still compile and only show as wrong names in the tests.
    return {
        text_callback("to_js"),
        [&calls](bool delete_database) {
          calls.names.push_back("sign_out");
          calls.sign_outs.push_back(delete_database);
        },
        [&calls](const std::string& object_id, const std::string& message_id,
                 const std::string& title, const std::string& text, const std::string& img,
                 const std::string& recipient_id, std::int32_t timeout_ms) {
          calls.names.push_back("notification");
          // The texts arrive in Base64 and are decoded here, so that the tests can compare plain
          // strings; the timeout comes as a number and is kept as decimal text.
          calls.notifications.push_back(
              {test::Base64Decode(object_id), test::Base64Decode(message_id),
               test::Base64Decode(title), test::Base64Decode(text), test::Base64Decode(img),
               test::Base64Decode(recipient_id), std::to_string(timeout_ms)});
        },
        text_callback("linked_account"),
        text_callback("unsaved_changes"),
        [&calls] { calls.names.push_back("warning"); },
    };
  }

  const test::TempFolder folder_;
  syncer::Database database_;
  Calls calls_;
  // Declared last, as its initialiser binds calls_ and takes the address of database_. The
  // constructor body opens the database only after this, so the delegate receives the pointer
  // while the database is still closed.
  HostDelegate delegate_{Recording(), &database_};
};

TEST_F(HostDelegateTest, PresenceAloneTellsNothing) {
  syncer::Changes changes(syncer::Changes::NETWORK);
  syncer::UserPresence presence;
  presence.set_user_id("abcAE000002");
  changes.AddUserPresence(presence);
  delegate_.ApplyChanges(changes);
  EXPECT_THAT(calls_.names, IsEmpty());
}

TEST_F(HostDelegateTest, ChangesReachTheEditorThenTheAccountThenTheWarning) {
  syncer::Changes changes(syncer::Changes::NETWORK);
  changes.set_unseen_signals_count_changed();
  changes.set_leveldb_write_error();
  delegate_.ApplyChanges(changes);

  ASSERT_THAT(calls_.names, ElementsAre("to_js", "linked_account", "warning"));
  // The warning carries no user id, hence two ids for three names.
  EXPECT_THAT(calls_.user_ids, ElementsAre(USER_ID, USER_ID));
  const proto::bridge::ToJs update = test::ToJsOf(calls_.texts[0]);
  EXPECT_EQ(update.op(), proto::bridge::ToJs::UPDATE_FROM_NETWORK);
  EXPECT_TRUE(update.update_from_network().changes().unseen_signals_count_changed());
  EXPECT_TRUE(update.update_from_network().changes().leveldb_write_error());

  const proto::bridge::ToJs account = test::ToJsOf(calls_.texts[1]);
  EXPECT_EQ(account.op(), proto::bridge::ToJs::UPDATE_LINKED_ACCOUNT_DATA);
  const auto& data = account.update_linked_account_data().changes().data();
  ASSERT_EQ(data.linked_account_data_size(), 1);
  EXPECT_EQ(data.linked_account_data(0).user_id(), USER_ID);
  EXPECT_TRUE(data.linked_account_data(0).has_unseen_signals_count());
  EXPECT_GT(data.linked_account_data(0).data_usec(), 0);
}

TEST_F(HostDelegateTest, ChangesThatCannotBeWrittenStillTellTheAccountAndWarn) {
  syncer::Changes changes(syncer::Changes::NETWORK);
  changes.set_cache_policy(syncer::Changes::CACHE_ALL);
  // A title that is not UTF-8 stops the editor's text writer.
  const auto thread = test::Parse<syncer::Thread>(R"(id: "abcAA000001" title: "\377")");
  // Apart from the cache policy, this object is all that differs from the test above, where to_js
  // did come.
  changes.AddObject(*syncer::Type::Get(proto::id::THREAD), thread, /*add_index_changes=*/false);
  changes.set_unseen_signals_count_changed();
  changes.set_leveldb_write_error();
  delegate_.ApplyChanges(changes);
  EXPECT_THAT(calls_.names, ElementsAre("linked_account", "warning"));
}

TEST_F(HostDelegateTest, OnlyAnInvalidTokenDeletesTheStore) {
  for (int reason = 0; reason <= 3; ++reason) {
    delegate_.ClientShouldSignOut(static_cast<proto::api::SignOutReason::Code>(reason));
  }
  // One entry per call, so the position is the reason code: all four codes sign the client out,
  // and only code 2 passes true for delete_database.
  EXPECT_THAT(calls_.sign_outs, ElementsAre(false, false, true, false));
}

TEST_F(HostDelegateTest, OnlyMessagesWithTitleAndTextAreShown) {
  // Copies the list, since a reference would point into the parsed payload, a temporary that ends
  // with this statement.
  const auto notifications = test::Parse<syncer::Payload>(R"(
    notifications { type: SIGNAL title: "signal" body: "b" object_id: "s" }
    notifications { type: MESSAGE title: "no body" object_id: "m0" }
    notifications {
      type: MESSAGE object_id: "abcA0000001" title: "Ann" body: "Hi \303\251" timeout_ms: 5000
      picture_hash: "pic" recipient_id: "abcAE000001" message { message_id: "abcAD000001" }
    }
    notifications { type: MESSAGE object_id: "abcA0000002" title: "Bob" body: "Yo" }
  )")
                                 .notifications();
  delegate_.ShowNotifications(notifications);
  // Two of four remain: the signal is dropped despite its title and body, and m0 for want of a
  // body. Fields that Bob's message lacks come as empty strings, and its timeout as 0.
  EXPECT_THAT(calls_.notifications,
              ElementsAre(ElementsAre("abcA0000001", "abcAD000001", "Ann", "Hi \303\251", "pic",
                                      "abcAE000001", "5000"),
                          ElementsAre("abcA0000002", "", "Bob", "Yo", "", "", "0")));
}

TEST_F(HostDelegateTest, UnsavedChangesGoOutAsTheirMessage) {
  const auto status = test::Parse<syncer::UnsavedChanges>(
      R"(unsaved_changes { thread_id: "abcA0000001" message_ids: "temp:Dabc" })");
  delegate_.UpdateUnsavedChanges(status);
  ASSERT_THAT(calls_.names, ElementsAre("unsaved_changes"));
  const proto::bridge::ToJs message = test::ToJsOf(calls_.texts[0]);
  EXPECT_EQ(message.op(), proto::bridge::ToJs::UPDATE_UNSAVED_CHANGES);
  EXPECT_FALSE(message.update_unsaved_changes().has_flag());
  EXPECT_EQ(message.update_unsaved_changes().unsaved_changes().SerializeAsString(),
            status.SerializeAsString());
}

}  // namespace
}  // namespace tuvo
