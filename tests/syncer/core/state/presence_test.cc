/*
 * Feeds Presence with sessions of chosen ages and checks who counts as active, online or messaging
 * as a manual clock moves on. Sessions enter through Apply, which also runs expiry, and
 * ClearSessions empties what is held. Both report the touched user and object ids into a change
 * set, and the fixture's helpers return those ids. Session times are worked out from the clock at
 * the moment a session is built, so a test must build it before it advances the clock past it.
 */
#include "syncer/core/state/presence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "syncer/core/model/changes.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/state/changes_marks.h"

namespace syncer {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::UnorderedElementsAre;
using Sessions = google::protobuf::RepeatedPtrField<Session>;
using Presences = google::protobuf::RepeatedPtrField<UserPresence>;

class PresenceTest : public testing::Test {
 protected:
  // A time `age` before the clock's, in milliseconds.
  std::int64_t MsecAgo(milliseconds age) {
    // The clock counts in microseconds, hence the division. A negative age gives a time in the
    // future.
    return clock_.Now() / 1000 - static_cast<std::int64_t>(age.count());
  }

  // A session of `user_id`, open on `thread_id`, last heard of `age` ago.
  Session Open(const std::string& user_id, const std::string& session_id,
               const std::string& thread_id, milliseconds age, const std::string& more = "") {
    // The extra fields are parsed first, so the arguments set below win over the same fields in
    // `more`.
    Session session = test::Parse<Session>(more);
    session.set_user_id(user_id);
    session.set_session_id(session_id);
    session.set_thread_id(thread_id);
    session.set_now(MsecAgo(age));
    return session;
  }

  // Applies the sessions, and returns what the change set was told.
  std::set<std::string> Apply(std::initializer_list<Session> sessions, Presences presences = {}) {
    Changes changes(Changes::NETWORK);
    presence_.Apply(Sessions(sessions.begin(), sessions.end()), presences, &changes);
    return test::PresenceIds(changes);
  }

  // Forgets every session, and returns what was held.
  std::set<std::string> Clear() {
    // Since only held sessions are reported, the ids returned also tell a test whether a session
    // was kept. It leaves nothing behind for the next case.
    Changes changes(Changes::NETWORK);
    presence_.ClearSessions(&changes);
    return test::PresenceIds(changes);
  }

  std::set<std::string> ActiveOn(const std::string& object_id) const {
    std::set<std::string> users;
    presence_.GetActiveUsers(object_id, &users);
    return users;
  }

  // Declared before the presence state, so the clock exists for as long as that state does.
  test::ManualClock clock_;
  Presence presence_{"u0"};
};

TEST_F(PresenceTest, ASessionIsLiveFor20SecondsAndKeptFor60) {
  // Live means under 20 seconds and kept means up to and including 60. Ages count in whole seconds
  // once the time is stored: 19.001 seconds ago counts as 20 and is no longer live, and 60.001
  // counts as 61 and is dropped. Being live also takes one of the two active fields.
  const struct {
    milliseconds age;
    const char* fields;
    bool live;
    bool kept;
  } cases[] = {
      {seconds(19), "active: true", true, true},
      {seconds(19), "active2: true", true, true},
      // The stored time loses its milliseconds, which rounds the age up.
      {seconds(19) + milliseconds(1), "active: true", false, true},
      {seconds(20), "active: true", false, true},
      {seconds(19), "", false, true},
      {seconds(60), "active: true", false, true},
      {seconds(60) + milliseconds(1), "active: true", false, false},
      {seconds(61), "active: true", false, false},
      {-seconds(100), "active: true", true, true},  // From a clock that runs ahead.
  };
  for (const auto& c : cases) {
    const Session session = Open("u1", "s1", "t1", c.age, c.fields);
    // Reported, whether it is kept or not.
    EXPECT_THAT(Apply({session}), UnorderedElementsAre("u1", "t1")) << c.age.count();
    EXPECT_EQ(ActiveOn("t1"), c.live ? std::set<std::string>{"u1"} : std::set<std::string>{})
        << c.age.count();
    // Checks `kept` and also empties the state, so that the next case can use the same ids.
    EXPECT_EQ(Clear().contains("u1"), c.kept) << c.age.count();
  }
}

TEST_F(PresenceTest, ASessionWithoutATimeIsKeptButNeverLive) {
  Session session = Open("u1", "s1", "t1", seconds(0), "active: true active2: true");
  session.clear_now();
  Apply({session});
  EXPECT_THAT(ActiveOn("t1"), IsEmpty());

  // Well past both the 60 seconds a session is kept and the 5 seconds between expiry runs, so a
  // session with a time would be dropped by the next call.
  clock_.Advance(seconds(100));
  Apply({});  // Expiry runs.
  EXPECT_THAT(Clear(), UnorderedElementsAre("u1", "t1"));
}

TEST_F(PresenceTest, ExpiryRunsAtMostOnceIn5Seconds) {
  // This call runs expiry too, which starts the 5 seconds. At 58 seconds the session is still
  // kept.
  Apply({Open("u1", "s1", "t1", seconds(58))});

  clock_.Advance(seconds(3));  // The session is 61 seconds old, but expiry ran 3 seconds ago.
  EXPECT_THAT(Apply({}), IsEmpty());

  // Now 5.1 seconds have passed since the last run and the session is about 63 seconds old. It is
  // dropped, and both its user and its thread are reported.
  clock_.Advance(milliseconds(2100));
  EXPECT_THAT(Apply({}), UnorderedElementsAre("u1", "t1"));
  EXPECT_THAT(Clear(), IsEmpty());
}

TEST_F(PresenceTest, ASessionThatMovesLeavesWhatItHadOpen) {
  // The same session id is used for both threads, so the second update replaces the first instead
  // of adding a session.
  Apply({Open("u1", "s1", "tA", seconds(1), "active: true")});
  EXPECT_THAT(ActiveOn("tA"), ElementsAre("u1"));

  // The old state is reported too.
  EXPECT_THAT(Apply({Open("u1", "s1", "tB", seconds(0), "active: true")}),
              UnorderedElementsAre("u1", "tA", "tB"));
  EXPECT_THAT(ActiveOn("tA"), IsEmpty());
  EXPECT_THAT(ActiveOn("tB"), ElementsAre("u1"));
}

TEST_F(PresenceTest, TheNewestSessionOfAUserStandsForThemOnAnObject) {
  // Which of the two sessions is kept for (t1, u1) shows 16 seconds on, when only the newer one
  // is still live and expiry drops the entries of sessions that are not.
  const struct {
    bool older_first;
    bool with_newer;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (const auto& c : cases) {
    // Each case has its own state, since the clock moves on by 16 seconds in each and sessions of
    // an earlier case would linger.
    Presence presence("u0");
    // Sixteen seconds later this session is 21 seconds old and no longer live, while the newer one
    // is 18 and still is.
    const Session older = Open("u1", "s1", "t1", seconds(5), "active: true");
    const Session newer = Open("u1", "s2", "t1", seconds(2), "active: true");
    Sessions sessions;
    // Puts the older session before or after the newer one, as the result must not depend on the
    // order of arrival. The last case leaves the newer one out and shows that the older alone does
    // not keep the user active.
    if (c.older_first) *sessions.Add() = older;
    if (c.with_newer) *sessions.Add() = newer;
    if (!c.older_first) *sessions.Add() = older;
    Changes changes(Changes::NETWORK);
    presence.Apply(sessions, {}, &changes);

    clock_.Advance(seconds(16));
    // Brings no sessions; it is called for its expiry run, which is due because more than 5
    // seconds have passed.
    presence.Apply({}, {}, &changes);
    std::set<std::string> users;
    presence.GetActiveUsers("t1", &users);
    EXPECT_EQ(users.contains("u1"), c.with_newer) << c.older_first << c.with_newer;
  }
}

TEST_F(PresenceTest, SomebodyElseIsActiveOnAnObject) {
  EXPECT_FALSE(presence_.IsActiveElsewhere("t1"));

  // A single session of the own user is taken to be this very one, so it does not count as
  // somebody else.
  Apply({Open("u0", "own1", "t1", seconds(1), "active: true")});
  EXPECT_FALSE(presence_.IsActiveElsewhere("t1"));
  // The own user in a second window.
  Apply({Open("u0", "own2", "t1", seconds(1), "active2: true")});
  EXPECT_TRUE(presence_.IsActiveElsewhere("t1"));
  EXPECT_FALSE(presence_.IsActiveElsewhere("t2"));

  // At 25 seconds the session is held but not live, so it does not count. The same session with a
  // newer time does.
  Apply({Open("u1", "s1", "t2", seconds(25), "active: true")});
  EXPECT_FALSE(presence_.IsActiveElsewhere("t2"));
  Apply({Open("u1", "s1", "t2", seconds(1), "active2: true")});
  EXPECT_TRUE(presence_.IsActiveElsewhere("t2"));
}

TEST_F(PresenceTest, MessagingUsersAreThoseActiveInTheThread) {
  // Only "u1" qualifies for "t1". "u2" has active2 but not active, "u3" is 25 seconds old, and
  // "t10-1" merely begins with the same characters as "t1". Of the two entries for "t1", the one
  // ending in 7 gives the number.
  Apply({Open("u1", "s1", "x", seconds(1), R"(active: true messaging: "t1-5,t2,t1-7")"),
         Open("u2", "s2", "x", seconds(1), R"(active2: true messaging: "t1-1")"),
         Open("u3", "s3", "x", seconds(25), R"(active: true messaging: "t1-1")"),
         Open("u4", "s4", "x", seconds(1), R"(active: true messaging: "t10-1")")});
  std::map<std::string, std::int64_t> users;
  presence_.GetMessagingUsers("t1", &users);
  EXPECT_THAT(users, ElementsAre(Pair("u1", 7)));

  users.clear();
  presence_.GetMessagingUsers("t2", &users);
  // An entry without a number, here plain "t2", counts as 0.
  EXPECT_THAT(users, ElementsAre(Pair("u1", 0)));
}

TEST_F(PresenceTest, PresenceInfoSumsUpSessionsAndTheLastRecord) {
  const std::string both = "active: true active2: true ";
  Presences presences;
  UserPresence* away = presences.Add();
  // The later of the two times is the one that shows up as last online further down: 400 seconds
  // ago, not 1000.
  away->set_user_id("u1");
  away->set_last_active(MsecAgo(seconds(1000)));
  away->set_last_reachable(MsecAgo(seconds(400)));
  UserPresence* reachable = presences.Add();
  reachable->set_user_id("u2");
  reachable->set_last_reachable(MsecAgo(seconds(200)));
  // Four live sessions that differ in one respect or another. The one that edits gives "d1" as an
  // edited document, and THREAD_MODE gives "d2" as an active one. "d3" in FOLDER_MODE is not
  // listed, nor is "d4", whose session lacks active2.
  Apply({Open("u1", "s1", "t1", seconds(1), both + R"(device: IPHONE mode: DOCUMENT_MODE
                                                       document_id: "d1" editing: true)"),
         Open("u1", "s2", "t2", seconds(1), both + R"(device: MAC mode: THREAD_MODE
                                                       document_id: "d2")"),
         Open("u1", "s3", "t3", seconds(1), both + R"(device: WEB mode: FOLDER_MODE
                                                       document_id: "d3")"),
         Open("u1", "s4", "t4", seconds(1), R"(active: true device: WINDOWS mode: THREAD_MODE
                                                document_id: "d4")")},
        presences);

  PresenceSummary summary;
  presence_.GetPresenceInfo("u1", &summary);
  EXPECT_TRUE(summary.online);
  // Of the devices in use, the Mac is the one reported.
  EXPECT_EQ(summary.device, proto::http::Device_Type_MAC);
  EXPECT_THAT(summary.editing_doc_ids, ElementsAre("d1"));
  EXPECT_THAT(summary.active_doc_ids, ElementsAre("d2"));
  // Stays 0 while the user is online.
  EXPECT_EQ(summary.last_online, 0);

  clock_.Advance(seconds(30));  // Every session has gone quiet.
  summary = PresenceSummary();
  presence_.GetPresenceInfo("u1", &summary);
  EXPECT_FALSE(summary.online);
  // 400 seconds plus the 30 just passed. The summary counts in seconds, the record in
  // milliseconds.
  EXPECT_EQ(summary.last_online, MsecAgo(seconds(430)) / 1000);
  EXPECT_FALSE(presence_.IsOnline("u1"));

  summary = PresenceSummary();
  presence_.GetPresenceInfo("u2", &summary);
  // There is no session for "u2", but being reachable 230 seconds ago is recent enough. The 430
  // seconds of "u1" are not.
  EXPECT_TRUE(summary.online);
  EXPECT_TRUE(presence_.IsOnline("u2"));
  // The own user is online without a session or a record.
  EXPECT_TRUE(presence_.IsOnline("u0"));
  EXPECT_FALSE(presence_.IsOnline("nobody"));
}

TEST_F(PresenceTest, ClearingNothingReportsNothing) {
  Changes changes(Changes::NETWORK);
  presence_.ClearSessions(&changes);
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace syncer
