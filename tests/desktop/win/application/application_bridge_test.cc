/*
 * Drives a session through the bridge as a host would: opening and closing it, feeding it
 * websocket frames, and misusing it. What comes out is checked in three places: the status or
 * exception of the call, the events that the fixture records from the delegates, and the captured
 * log. Websocket frames and update calls go through a second thread, while Initialize must run on
 * the main one. Breaking that thread rule, or initializing twice, ends the process, so such cases
 * are death tests; other misuse throws.
 */
#include "tuvo/application_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/win/application/session.h"
#include "platform/file_system.h"
#include "platform/private_file.h"
#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/api/parsed_size.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/database/database.h"
#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/session_fixture.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tests/support/wire.h"
#include "tuvo/native_bridge.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator keeps the count; its header does not come with every compiler.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tuvo {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using InitStatus = ApplicationBridge::InitStatus;

// Runs `work` on a thread that is not the main one, and returns its result.
template <typename Work>
auto OffMainThread(Work work) {
  // The call blocks until the work is done, so lambdas may refer to the caller's locals. An
  // exception thrown by the work is rethrown here, on which the EXPECT_THROW around such a call
  // depends.
  return std::async(std::launch::async, work).get();
}

// The partial form does not insist on required fields, so a test may leave a message incomplete.
std::vector<std::uint8_t> Bytes(const google::protobuf::MessageLite& message) {
  const std::string bytes = message.SerializePartialAsString();
  return {bytes.begin(), bytes.end()};
}

class ApplicationBridgeTest : public test::SessionTest {
 protected:
  // Built from the default service's URL, not from the one in the settings, as the store's name
  // does not depend on the latter.
  std::string StorePath() const {
    return syncer::Database::StorePath(USER_ID_, folder_.path(), std::string(DefaultApiBaseUrl()));
  }

  // The Host that a window's editor receives.
  syncer::Host HostOfWindow() {
    // Opens a window only long enough to take its initial options, and returns the Host parsed
    // from them. Text that does not parse fails the test but still returns what was read.
    syncer::InitOptions options;
    EXPECT_TRUE(options.ParsePartialFromPbLiteString(
        bridge_.CreateNativeBridge(1)->InitOptions(std::nullopt, std::nullopt, false, false)));
    return options.host();
  }

  // Delivers one frame as the host's network thread would, and returns whether the bridge accepted
  // it.
  bool Websocket(const proto::api::SyncerResponse& frame, bool notify = false) {
    const std::vector<std::uint8_t> bytes = Bytes(frame);
    return OffMainThread([&] { return bridge_.UpdateFromWebsocket(bytes, notify); });
  }

  // The presence session id that the frames of a window with `handle` carry.
  std::string PresenceSessionId(std::intptr_t handle) {
    // Declared before the window, and so destroyed after it: the window may still report events
    // while it closes.
    test::Events events;
    const std::unique_ptr<NativeBridge> window = OpenWindow(&events, handle);
    window->handleMessagePbLiteWithCode("[null,89]", proto::bridge::FromJs::SEND_PRESENCE);
    const std::vector<test::Event> frames = events.Now();
    syncer::Session frame;
    // Anything but a single readable frame fails the test and gives an empty id, so that the
    // caller's comparisons fail too instead of reading a frame that is not there.
    if (frames.size() != 1 || !frame.ParseFromString(frames[0].text)) {
      ADD_FAILURE() << "no presence frame";
      return "";
    }
    return frame.session_id();
  }
};

TEST_F(ApplicationBridgeTest, InitializeOpensTheStoreNamedByTheBuiltInService) {
  const test::LogCapture log;
  Start();
  // The URL that the host gave names a development service; the store's name ignores it.
  EXPECT_TRUE(platform::IsFolder(StorePath()));
  EXPECT_FALSE(bridge_.InitializeIndexes());  // The primed objects are spent.
  const std::vector<std::string> info = log.Lines(syncer::LogLevel::INFO);
  // Counted, not just found: a line logged twice would fail as well as one that is missing.
  EXPECT_EQ(std::count_if(info.begin(), info.end(),
                          [](const std::string& line) {
                            return line.starts_with("APPLICATION Initialized in ") &&
                                   line.ends_with("ms");
                          }),
            1);
  EXPECT_EQ(std::count_if(info.begin(), info.end(),
                          [](const std::string& line) {
                            return line.starts_with("APPLICATION Loaded indexes in ");
                          }),
            1);
}

// The Host alone must be enough to open a session.
TEST_F(ApplicationBridgeTest, HostSettingsTakeThePlaceOfTheUrls) {
  syncer::Host host;
  host.set_api_base_url("https://api.example");
  host.set_cdn_base_url("https://cdn.example");
  host.set_prod(true);
  SessionSettings settings = Settings();
  settings.host_data = Bytes(host);
  // Left empty so that they cannot stand in for a Host that was ignored.
  settings.api_base_url = settings.web_base_url = "";
  ASSERT_EQ(bridge_.Initialize(settings), InitStatus::OK);
  // Comparing the serialized form covers all fields at once, including those that must stay unset,
  // such as the web URL.
  EXPECT_EQ(HostOfWindow().SerializeAsString(), host.SerializeAsString());
}

// A Host that cannot be read is refused before any folder is made, and the same bridge can then be
// initialized properly.
TEST_F(ApplicationBridgeTest, UnreadableHostSettingsTouchNoStoreAndMayBeRetried) {
  const test::LogCapture log;
  // One case is noise and the other is empty. Empty data was still given by the host, so it is an
  // error and does not fall back on the URLs.
  for (const std::vector<std::uint8_t>& data :
       {std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}, std::vector<std::uint8_t>{}}) {
    SessionSettings settings = Settings();
    settings.host_data = data;
    EXPECT_EQ(bridge_.Initialize(settings), InitStatus::HOST_READ_ERROR);
  }
  EXPECT_FALSE(platform::Exists(StorePath()));
  // The returned status tells the host; nothing is added to the log as an error.
  EXPECT_THAT(log.Errors(), IsEmpty());
  EXPECT_THROW(bridge_.CreateNativeBridge(1), std::logic_error);

  ASSERT_EQ(bridge_.Initialize(Settings()), InitStatus::OK);
  EXPECT_EQ(HostOfWindow().api_base_url(), "http://127.0.0.1:9");
}

// The same user, folder and service name the same store. The other database holds it until the
// test ends, and a store's lock shuts out a second holder even within one process.
TEST_F(ApplicationBridgeTest, StoreHeldElsewhereIsAnIoError) {
  syncer::Database other;
  leveldb::Status status;
  ASSERT_TRUE(other.Open(USER_ID_, folder_.path(), std::string(DefaultApiBaseUrl()), false, true,
                         &status, nullptr));
  EXPECT_EQ(bridge_.Initialize(Settings()), InitStatus::IO_ERROR);
  // The failed start leaves no session behind.
  EXPECT_THROW(bridge_.CreateNativeBridge(1), std::logic_error);
}

// The host hears what stopped the repair, and not that the store is beyond one: a host may well
// wipe a store that it is told is corrupt.
TEST_F(ApplicationBridgeTest, DamagedStoreThatCannotBeRepairedTellsWhy) {
  // CURRENT names no manifest, and a folder that holds a file stands where the repair writes its
  // new one.
  test::WriteFile(StorePath() + "/CURRENT", "garbage");
  // A folder with something in it cannot be opened for writing, replaced by a rename, or removed
  // as an empty one, so the obstacle stays.
  test::WriteFile(StorePath() + "/000001.dbtmp/kept", "");
  EXPECT_EQ(bridge_.Initialize(Settings()), InitStatus::IO_ERROR);
  EXPECT_THROW(bridge_.CreateNativeBridge(1), std::logic_error);
}

// Goes through the calls that are wrong without a session, then the settings that are refused, and
// at the end shows that the bridge still works.
TEST_F(ApplicationBridgeTest, MisuseThrowsAndChangesNothing) {
  bridge_.Destroy();  // On an empty session: nothing.
  EXPECT_THROW(bridge_.InitializeIndexes(), std::logic_error);
  EXPECT_THROW(bridge_.CreateNativeBridge(1), std::logic_error);
  EXPECT_THROW(bridge_.WebsocketDisconnected(), std::logic_error);
  EXPECT_THROW(bridge_.StopUpdating(false, false), std::logic_error);
  // Made off the main thread so that the missing session is what it meets; on the main thread the
  // call breaks the thread rule instead.
  EXPECT_THROW(OffMainThread([&] { bridge_.StartUpdating(false); }), std::logic_error);

  bridge_.NotificationDelegate = nullptr;
  EXPECT_THROW(bridge_.Initialize(Settings()), std::invalid_argument);
  // Put back, so that the next refusal can only be due to the empty user id.
  bridge_.NotificationDelegate = [](auto&&...) {};
  SessionSettings settings = Settings();
  settings.user_id = "";
  EXPECT_THROW(bridge_.Initialize(settings), std::invalid_argument);
  // Settings are checked before the store is touched.
  EXPECT_FALSE(platform::Exists(StorePath()));

  Start();  // Nothing was left half built.
  bridge_.Destroy();
  // A second Destroy has nothing left to do and must not fail.
  bridge_.Destroy();
  EXPECT_THROW(bridge_.CreateNativeBridge(1), std::logic_error);
  Start();  // A fresh session after Destroy.
}

// The id is a part that belongs to the session, a slash and the window's handle. Windows of one
// session share the first part, and a new session gets another.
TEST_F(ApplicationBridgeTest, PresenceIdIsNewPerSessionAndEndsWithTheWindow) {
  Start();
  const std::string first = PresenceSessionId(1312);
  ASSERT_TRUE(first.ends_with("/1312")) << first;
  // Cuts the four characters of "1312" and puts "7" in their place: an id "x/1312" gives "x/7" for
  // the second window.
  EXPECT_EQ(PresenceSessionId(7), first.substr(0, first.size() - 4) + "7");
  bridge_.Destroy();
  Start();
  const std::string again = PresenceSessionId(1312);
  EXPECT_TRUE(again.ends_with("/1312")) << again;
  EXPECT_NE(again, first);
}

// Unlike StartUpdating, this call is tolerated on the main thread: it logs one warning and
// returns.
TEST_F(ApplicationBridgeTest, StopUpdatingOnTheMainThreadWarnsAndStops) {
  Start();
  // Captured only after the start, so that warnings from opening the store would not count.
  const test::LogCapture log;
  bridge_.StopUpdating(false, false);
  EXPECT_THAT(log.Lines(syncer::LogLevel::WARN),
              ElementsAre("StopUpdating called on the main thread."));
}

TEST_F(ApplicationBridgeTest, WebsocketFramesThatDoNotParseApplyNothing) {
  Start();
  const test::LogCapture log;
  // Protobuf writes a message without fields as no bytes at all, so an empty frame is valid and
  // accepted, though it changes nothing.
  EXPECT_TRUE(OffMainThread([&] { return bridge_.UpdateFromWebsocket({}, false); }));
  const std::vector<std::uint8_t> noise = {0x0A, 0xFF, 0x13, 0x00, 0x7F};
  EXPECT_FALSE(OffMainThread([&] { return bridge_.UpdateFromWebsocket(noise, true); }));
  // Noise is reported through the return value alone. No error is logged and, although the frame
  // was marked to notify, no event reaches the host.
  EXPECT_THAT(log.Errors(), IsEmpty());
  EXPECT_THAT(session_events_.Lines(), IsEmpty());
}

// Covers two limits. A short frame can still grow too large in memory once parsed, and a frame can
// be too long to be read at all. Each is refused with an error that gives its size and the limit
// it passed.
TEST_F(ApplicationBridgeTest, WebsocketFrameTooLargeOnceParsedAppliesNothing) {
  Start();
  const test::LogCapture log;
  // Many empty users take few bytes on the wire but a whole object each once parsed, which carries
  // this frame past the limit.
  const std::string frame =
      test::Delimited(proto::api::SyncerResponse::kPayloadsFieldNumber,
                      test::EmptyUsers(test::EmptyUsersPast(syncer::LARGEST_PARSED_ANSWER_)));
  const std::vector<std::uint8_t> bytes(frame.begin(), frame.end());
  EXPECT_FALSE(OffMainThread([&] { return bridge_.UpdateFromWebsocket(bytes, true); }));

  // Longer than any message: refused unread, so that its pages are never touched.
  constexpr std::size_t LONG = syncer::LONGEST_PARSED_WIRE_ + 1;
  // Reserves addresses without memory behind them, so a frame of this length costs nothing as long
  // as nobody reads it.
  void* const pages =
      mmap(nullptr, LONG, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::span<const std::uint8_t> long_frame(static_cast<const std::uint8_t*>(pages), LONG);
  EXPECT_FALSE(OffMainThread([&] { return bridge_.UpdateFromWebsocket(long_frame, true); }));
  // The call above has returned by now, so nothing refers to the pages any more.
  munmap(pages, LONG);

  EXPECT_THAT(
      log.Errors(),
      ElementsAre(
          "Websocket frame of " + std::to_string(frame.size()) + " bytes refused: it would pass " +
              std::to_string(syncer::LARGEST_PARSED_ANSWER_) + " bytes once parsed",
          "Websocket frame of " + std::to_string(LONG) + " bytes refused: it passes the " +
              std::to_string(syncer::LONGEST_PARSED_WIRE_) + " bytes that a message can have"));
  EXPECT_THAT(session_events_.Lines(), IsEmpty());
}

// The heap that the process has handed out and not yet taken back.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  // glibc counts large blocks, which it maps separately, in hblkhd and not in uordblks; without
  // the sum the biggest allocations would be missed.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Measures the heap at the moment the editor's message is handed over, when a needless copy of the
// parsed frame would still be alive.
TEST_F(ApplicationBridgeTest, FramesPresenceReachesTheEditorWithoutASecondCopy) {
  // Empty sessions: two bytes each on the wire, and a whole Session each once parsed.
  const std::string frame = test::Delimited(
      proto::api::SyncerResponse::kPayloadsFieldNumber,
      test::Times(200'000, test::Delimited(syncer::Payload::kSessionsFieldNumber, "")));
  // What the frame takes up once parsed, by the bridge's own way of measuring. It is the unit for
  // the bound below.
  const std::size_t weight =
      syncer::ParsedSize(proto::api::SyncerResponse(), frame, SIZE_MAX).value();
  const std::vector<std::uint8_t> bytes(frame.begin(), frame.end());
  std::size_t heap_when_told = 0;
  bridge_.ToJsMessageDelegate = [&](const std::string&, const std::string&) {
    heap_when_told = HeapInUse();
  };
  Start();

  const std::size_t heap_before = HeapInUse();
  EXPECT_TRUE(OffMainThread([&] { return bridge_.UpdateFromWebsocket(bytes, false); }));
  // The frame's sessions, parsed, and the editor's message with them, which is far lighter as text.
  ASSERT_GT(heap_when_told, heap_before);
  // One parsed copy weighs about 1 and two weigh about 2, so a bound of 1.5 tells them apart and
  // leaves half a weight for the text and other allocations. The check above keeps this unsigned
  // difference from wrapping around.
  EXPECT_LT(heap_when_told - heap_before, weight * 3 / 2) << "of " << weight;
}

// Destroy must return only after an update call that is already running has come back, since that
// call still uses the session.
TEST_F(ApplicationBridgeTest, DestroyWaitsForTheUpdateCallsInFlight) {
  // As when the exit destroys a static session under a host's call: the inbox update is refused
  // with a token that signs the user out, and Destroy begins while the host hears of it.
  const test::HttpServer service([](const httplib::Request&, httplib::Response& response) {
    response.status = 401;
    response.body = "OAuth token is invalid or expired";
  });
  std::thread destroyer;
  std::atomic<bool> destroyed = false;
  bridge_.SignOutDelegate = [&](bool) {
    // Destroy runs on a thread of its own: this delegate is called from within the update call,
    // and waiting here for Destroy, which waits for that call, would never end.
    destroyer = std::thread([&] {
      bridge_.Destroy();
      destroyed = true;
    });
    // Until Destroy has begun, and refuses new update calls.
    for (;;) {
      // Used as a probe. It does nothing while no session is known, and throws as soon as Destroy
      // has begun.
      try {
        bridge_.WebsocketDisconnected();
      } catch (const std::logic_error&) {
        break;
      }
      std::this_thread::yield();
    }
  };
  SessionSettings settings = Settings();
  // Sends the inbox update to the local server, whose 401 sets off the sign-out.
  settings.api_base_url = service.url();
  ASSERT_EQ(bridge_.Initialize(settings), InitStatus::OK);

  bool returned_first = false;
  // StartUpdating may not run on the main thread.
  std::thread([&] {
    bridge_.StartUpdating(/*update_inbox=*/true);
    // Still false here means that Destroy had not finished when the update call came back.
    returned_first = !destroyed;
  }).join();
  // The thread that made the update call has been joined, so the destroyer it started is already
  // set here.
  destroyer.join();
  EXPECT_TRUE(returned_first);
  EXPECT_THROW(bridge_.WebsocketDisconnected(), std::logic_error);
}

// One frame with both kinds of news gives two messages to the editor, and their order is part of
// the contract: transient sections first, then presence.
TEST_F(ApplicationBridgeTest, OthersTransientSectionsGoBeforePresence) {
  Start();
  auto frame = test::Parse<proto::api::SyncerResponse>(R"(
    payloads {
      transient_sections { user_id: "abcAE000002" document_id: "abcA1000001" }
      presence_updates { user_id: "abcAE000002" last_active: 5 }
    })");
  ASSERT_TRUE(Websocket(frame));
  std::vector<test::Event> events = session_events_.Now();
  ASSERT_THAT(session_events_.Lines(),
              ElementsAre(std::string("to_js ") + USER_ID_, std::string("to_js ") + USER_ID_));
  const proto::bridge::ToJs transient = test::ToJsOf(events[0].text);
  EXPECT_EQ(transient.op(), proto::bridge::ToJs::RECEIVE_TRANSIENT_SECTIONS);
  EXPECT_EQ(transient.receive_transient_sections().document_id(), "abcA1000001");
  const proto::bridge::ToJs presence = test::ToJsOf(events[1].text);
  EXPECT_EQ(presence.op(), proto::bridge::ToJs::UPDATE_FROM_NETWORK);
  const syncer::Payload& data = presence.update_from_network().changes().data();
  // The frame held a presence update but no session, and the message must not make one up.
  EXPECT_EQ(data.sessions_size(), 0);
  ASSERT_EQ(data.presence_updates_size(), 1);
  EXPECT_EQ(data.presence_updates(0).user_id(), "abcAE000002");
}

// The same frame is sent twice with only the flag changed. The first, silent delivery must not use
// the notification up, as the second one still shows it.
TEST_F(ApplicationBridgeTest, OnlyFramesMarkedNotifyShowNotifications) {
  Start();
  auto frame = test::Parse<proto::api::SyncerResponse>(R"(
    payloads { notifications { type: MESSAGE object_id: "abcAA000001" title: "Ann" body: "Hi" } })");
  ASSERT_TRUE(Websocket(frame, /*notify=*/false));
  EXPECT_THAT(session_events_.Lines(), IsEmpty());
  ASSERT_TRUE(Websocket(frame, /*notify=*/true));
  EXPECT_THAT(session_events_.Lines(), ElementsAre("notification abcAA000001"));
}

// Here the section comes from the session's own user, while the test of others' sections uses a
// different one. The frame is accepted, but the editor is not told of it.
TEST_F(ApplicationBridgeTest, OwnTransientSectionsStayAway) {
  Start();
  auto frame = test::Parse<proto::api::SyncerResponse>(
      R"(payloads { transient_sections { user_id: "abcAE000001" document_id: "abcA1000001" } })");
  ASSERT_TRUE(Websocket(frame));
  EXPECT_THAT(session_events_.Lines(), IsEmpty());
}

// When the connection is lost, presence learned through it can no longer be kept up to date, so
// the editor is told which ids to look at again.
TEST_F(ApplicationBridgeTest, LosingTheWebsocketForgetsSessions) {
  Start();
  bridge_.WebsocketDisconnected();  // No session known: nothing to tell.
  EXPECT_THAT(session_events_.Lines(), IsEmpty());

  proto::api::SyncerResponse frame;
  syncer::Session* session = frame.mutable_payloads()->add_sessions();
  session->set_user_id("abcAE000002");
  session->set_session_id("elsewhere/1");
  session->set_thread_id("abcA0000001");
  session->set_active(true);
  // timestamp counts in microseconds and this field in milliseconds, hence the division.
  session->set_now(syncer::timestamp() / 1000);
  ASSERT_TRUE(Websocket(frame));
  // The frame may have caused events of its own, so only what comes after this count is put down
  // to the disconnect.
  const std::size_t before = session_events_.Now().size();

  bridge_.WebsocketDisconnected();
  const std::vector<test::Event> events = session_events_.Now();
  ASSERT_EQ(events.size(), before + 1);
  const proto::bridge::ToJs message = test::ToJsOf(events.back().text);
  EXPECT_EQ(message.op(), proto::bridge::ToJs::UPDATE_FROM_NETWORK);
  // Both the user and the thread of the forgotten session must be named; other ids may come along.
  EXPECT_THAT(message.update_from_network().changes().presence_ids(),
              testing::IsSupersetOf({"abcAE000002", "abcA0000001"}));
}

// A death test starts a process of its own, in which nothing has marked the main thread yet.
TEST(MainThreadDeathTest, AskingBeforeTheMarkEndsTheProcess) {
  EXPECT_DEATH(ApplicationBridge::IsMainThread(), "CHECK failed: main_thread_");
}

using ApplicationBridgeDeathTest = ApplicationBridgeTest;

// These four mistakes end the process instead of throwing: marking the main thread twice,
// initializing off it, starting updates on it, and initializing over an open session. Each
// statement runs in a child process, so it begins with an empty bridge and leaves no session in
// this one.
TEST_F(ApplicationBridgeDeathTest, ThreadRulesAndCallingOrderEndTheProcess) {
  EXPECT_DEATH(ApplicationBridge::SetMainThread(), "CHECK failed: !once");
  EXPECT_DEATH(OffMainThread([&] { return bridge_.Initialize(Settings()); }),
               "CHECK failed: IsMainThread\\(\\)");
  EXPECT_DEATH(
      {
        Start();
        bridge_.StartUpdating(false);
      },
      "CHECK failed: !IsMainThread\\(\\)");
  EXPECT_DEATH(
      {
        Start();
        bridge_.Initialize(Settings());
      },
      "CHECK failed: !database_");
}

}  // namespace
}  // namespace tuvo
