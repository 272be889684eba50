// Exporting, printing and importing: what the host is given, and how its answers reach the editor.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/bridge.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/api/parsed_size.h"
#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/session_fixture.h"
#include "tests/support/text_proto.h"
#include "tests/support/wire.h"
#include "tuvo/native_bridge.h"

namespace tuvo {
namespace {

using proto::bridge::FromJs;
using testing::ElementsAre;
using testing::IsEmpty;

// Runs a window's bridge from both of its sides. Editor messages are serialized to pblite text and
// handed to handleMessagePbLiteWithCode, and the host's answers come in through ExportedToFile,
// PrintedDocument and ImportedFile. A recorder of the window's events turns callbacks into lines
// of text; a reply to the editor is the line "to_js", whose text ReplyOf reads back. What an
// import changes in the session is seen elsewhere, in session_events_, so a test of imports has to
// look at both.
constexpr char IMPORTED_THREAD_ID_[] = "abcAA000005";
// Expected word for word wherever the host reports an error for a request that is open, even when
// the service sent a failure message of its own.
constexpr char CONNECTION_FAILED_[] =
    "We could not connect to Tuvo. There may be a problem with your network connection, or there "
    "may be a temporary error with the service.";

class NativeBridgeDocumentsTest : public test::SessionTest {
 protected:
  void SetUp() override {
    auto thread = test::Parse<syncer::Thread>(R"(id: "abcAA000001" title: "Plans")");
    // The text format undoes one level of escaping, so the stored title is Plans/2024\Q1 with a
    // single backslash. It holds both kinds of separator, to tell export, which keeps them, from
    // print, which drops them.
    auto titled = test::Parse<syncer::Document>(
        R"(id: "abcAB000001" thread_id: "abcAA000001" title: "Plans/2024\\Q1")");
    // A title that was never set is replaced by a translated placeholder, while the next
    // document's title, set but empty, is passed on as empty text.
    auto untitled = test::Parse<syncer::Document>(R"(id: "abcAB000002" thread_id: "abcAA000001")");
    auto empty_title =
        test::Parse<syncer::Document>(R"(id: "abcAB000003" thread_id: "abcAA000001" title: "")");
    Store({&thread, &titled, &untitled, &empty_title});
    Start();
  }

  // What one message of the editor reaches, in a window of its own.
  std::vector<test::Event> Handle(const FromJs& message, test::Events* events,
                                  bool translate = true) {
    // The window goes away when this returns, but the recorder belongs to the caller and is not
    // cleared here. Two calls with one recorder therefore add up, so pass a new one where a case
    // must be seen alone.
    const std::unique_ptr<NativeBridge> window = OpenWindow(events);
    // With the callback unset the placeholder arrives as Untitled; with the fixture's callback it
    // arrives as <Untitled>. The brackets thus show that the text went through translation.
    if (!translate) window->TranslateDelegate = nullptr;
    std::string text;
    EXPECT_TRUE(message.SerializePartialToPbLiteString(&text));
    window->handleMessagePbLiteWithCode(text, message.op());
    return events->Now();
  }

  // Imports arrive in protobuf's binary form, not as the pblite text of editor messages.
  static std::vector<std::uint8_t> Bytes(const proto::api::ImportFileResponse& response) {
    const std::string bytes = response.SerializePartialAsString();
    return {bytes.begin(), bytes.end()};
  }

  // The service's answer to an upload that made a thread.
  static proto::api::ImportFileResponse Imported(
      const std::string& thread_id = IMPORTED_THREAD_ID_) {
    auto response = test::Parse<proto::api::ImportFileResponse>(R"(
      syncer_response { payloads { threads { title: "Imported" updated_usec: 5 } } })");
    // The id is set twice, on the response and on the thread in its payloads. The first is what
    // the editor is answered with, the second what the session announces once the payloads are
    // applied, so the two must agree.
    response.set_thread_id(thread_id);
    response.mutable_syncer_response()->mutable_payloads()->mutable_threads(0)->set_id(thread_id);
    return response;
  }

  // The ids that the session told the editors of.
  std::vector<std::string> AnnouncedIds() const {
    // Collects over everything recorded since the session's recorder began, repeats included. A
    // caller that asks about one import has to compare the count before and after it. Messages
    // without a network update add nothing, as their unset fields read as an empty list.
    std::vector<std::string> ids;
    for (const test::Event& event : session_events_.Now()) {
      const proto::bridge::ToJs message = test::ToJsOf(event.text);
      for (const std::string& id : message.update_from_network().changes().ids()) ids.push_back(id);
    }
    return ids;
  }
};

// The request id is fixed at 3 here and at 5 in Print, and comes back in the recorded line
// ("export 3|") or in the reply, so a mix-up of the two kinds would show.
FromJs Export(const std::string& document_id, proto::bridge::ExportFileType file_type) {
  FromJs message;
  message.set_op(FromJs::EXPORT_TO_FILE);
  message.set_request_id(3);
  message.mutable_export_to_file()->set_document_id(document_id);
  message.mutable_export_to_file()->set_file_type(file_type);
  return message;
}

FromJs Print(const std::string& document_id) {
  FromJs message;
  message.set_op(FromJs::PRINT_DOCUMENT);
  message.set_request_id(5);
  message.mutable_print_document()->set_document_id(document_id);
  return message;
}

TEST_F(NativeBridgeDocumentsTest, ExportAndPrintAreGivenTheDocumentsTitle) {
  // A line reads as request id, title, format and document id, followed by the optional texts of
  // the message, which are empty here: five of them for an export, four for a print. An empty list
  // in reached demands that not even a reply to the editor is sent.
  const struct {
    FromJs message;
    bool translate;
    std::vector<std::string> reached;
  } cases[] = {
      {Export("abcAB000001", proto::bridge::PDF),
       true,
       {"export 3|Plans/2024\\Q1|pdf|abcAB000001|||||"}},
      {Export("abcAB000001", proto::bridge::XLSX),
       true,
       {"export 3|Plans/2024\\Q1|xlsx|abcAB000001|||||"}},
      {Export("abcAB000002", proto::bridge::CSV),
       true,
       {"export 3|<Untitled>|csv|abcAB000002|||||"}},
      {Export("abcAB000002", proto::bridge::HTML),
       false,
       {"export 3|Untitled|html|abcAB000002|||||"}},
      {Export("abcAB000003", proto::bridge::DOCX), true, {"export 3||docx|abcAB000003|||||"}},
      // Printing takes the separators out of the title.
      {Print("abcAB000001"), true, {"print 5|Plans2024Q1|abcAB000001||||"}},
      {Print("abcAB000002"), true, {"print 5|<Untitled>|abcAB000002||||"}},
      // A document that is not stored leaves the request open.
      {Export("abcAB000099", proto::bridge::PDF), true, {}},
      {Print("abcAB000099"), true, {}},
  };
  for (const auto& c : cases) {
    test::Events events;
    EXPECT_EQ(test::Events::LinesOf(Handle(c.message, &events, c.translate)), c.reached)
        << c.message.DebugString();
  }
}

TEST_F(NativeBridgeDocumentsTest, WhatCannotBeExportedIsRefusedAtOnce) {
  // The temporary id is not in the store either, but unlike abcAB000099 in the test above it is
  // answered with a failure instead of being left open.
  const FromJs cases[] = {
      Export("abcAB000001", proto::bridge::EXPORT_FILE_TYPE_3),
      Export("abcAB000001", static_cast<proto::bridge::ExportFileType>(42)),
      // Not yet saved to the service.
      Export("temp:Babc12", proto::bridge::PDF),
  };
  for (const FromJs& message : cases) {
    test::Events events;
    const std::vector<test::Event> sent = Handle(message, &events);
    // A single "to_js" also proves that the host's export callback was not reached.
    ASSERT_THAT(test::Events::LinesOf(sent), ElementsAre("to_js")) << message.DebugString();
    const test::Reply reply = test::ReplyOf(sent[0].text);
    EXPECT_EQ(reply.request_id, 3);
    // An unset bool reads as false, so presence is checked first; without this a reply that left
    // the field out would pass too.
    EXPECT_TRUE(reply.response.export_to_file().has_success());
    EXPECT_FALSE(reply.response.export_to_file().success());
  }

  test::Events events;
  const std::vector<test::Event> sent = Handle(Print("temp:Babc12"), &events);
  ASSERT_THAT(test::Events::LinesOf(sent), ElementsAre("to_js"));
  const test::Reply reply = test::ReplyOf(sent[0].text);
  EXPECT_EQ(reply.request_id, 5);
  EXPECT_TRUE(reply.response.print_document().has_success());
  EXPECT_FALSE(reply.response.print_document().success());
}

TEST_F(NativeBridgeDocumentsTest, HostsAnswersReachTheRequest) {
  test::Events events;
  const std::unique_ptr<NativeBridge> window = OpenWindow(&events);
  // No editor message with the ids 7 or 8 came before. The bridge passes on the id that the host
  // names and does not ask for a matching request.
  window->ExportedToFile(7, false);
  window->PrintedDocument(8, true);
  const std::vector<test::Event> sent = events.Now();
  ASSERT_THAT(test::Events::LinesOf(sent), ElementsAre("to_js", "to_js"));
  const test::Reply exported = test::ReplyOf(sent[0].text);
  EXPECT_EQ(exported.request_id, 7);
  EXPECT_TRUE(exported.response.export_to_file().has_success());
  EXPECT_FALSE(exported.response.export_to_file().success());
  const test::Reply printed = test::ReplyOf(sent[1].text);
  EXPECT_EQ(printed.request_id, 8);
  EXPECT_TRUE(printed.response.print_document().success());
}

TEST_F(NativeBridgeDocumentsTest, ImportIsGivenTheFolderOrTheEmptyText) {
  FromJs message;
  message.set_op(FromJs::IMPORT_FILE);
  message.set_request_id(4);
  test::Events events;
  // Both calls write to the same recorder, each from a window of its own, so the final check sees
  // the two lines in order. The first message has no import payload at all, and the host still
  // gets an empty folder.
  Handle(message, &events);
  message.mutable_import_file()->set_folder_id("abcAO000001");
  Handle(message, &events);
  EXPECT_THAT(events.Lines(), ElementsAre("import 4|", "import 4|abcAO000001"));
}

TEST_F(NativeBridgeDocumentsTest, ImportedFileAnswersWithTheThreadOrTheFailure) {
  // Still carries a thread id and a payload, so its rows show that the failure flag alone keeps
  // the thread from being applied and its id from the editor.
  proto::api::ImportFileResponse refused = Imported();
  refused.set_show_failure_message(true);
  refused.set_failure_message("The file is too large.");
  const std::vector<std::uint8_t> noise = {0x0A, 0xFF, 0x13};
  // Begins as a good response and gets a second syncer_response appended. Protobuf merges repeated
  // occurrences of a message field, so the users join the thread's payloads in one response, whose
  // parsed size is then past the limit.
  std::vector<std::uint8_t> too_large = Bytes(Imported());
  const std::string users = test::Delimited(
      proto::api::ImportFileResponse::kSyncerResponseFieldNumber,
      test::Delimited(proto::api::SyncerResponse::kPayloadsFieldNumber,
                      test::EmptyUsers(test::EmptyUsersPast(syncer::LARGEST_PARSED_ANSWER_))));
  too_large.insert(too_large.end(), users.begin(), users.end());

  // For thread_id, nullopt means that the field is unset and "" that it is set but empty. For
  // bytes, nullopt means that the host had nothing to give, which is answered differently from an
  // empty buffer. The applied column tells whether the session announced anything.
  const struct {
    std::optional<std::vector<std::uint8_t>> bytes;
    bool error;
    bool has_import_file;
    std::optional<std::string> thread_id;
    std::string error_message;
    bool applied;
  } cases[] = {
      {Bytes(Imported()), false, true, IMPORTED_THREAD_ID_, "", true},
      // The host's failure has the last word.
      {Bytes(Imported("abcAA000006")), true, true, "abcAA000006", CONNECTION_FAILED_, true},
      {Bytes(refused), false, true, std::nullopt, "The file is too large.", false},
      {Bytes(refused), true, true, std::nullopt, CONNECTION_FAILED_, false},
      {std::nullopt, true, true, std::nullopt, CONNECTION_FAILED_, false},
      // Nothing to say: an empty answer.
      {std::nullopt, false, false, std::nullopt, "", false},
      {noise, false, false, std::nullopt, "", false},
      // Too large once parsed: refused whole.
      {too_large, false, false, std::nullopt, "", false},
      // No bytes at all are an empty response: its empty thread id is passed on.
      {std::vector<std::uint8_t>{}, false, true, "", "", false},
  };
  for (const auto& c : cases) {
    test::Events events;
    const std::unique_ptr<NativeBridge> window = OpenWindow(&events);
    // The session's recorder is shared by the rows and keeps growing, and most rows use the same
    // thread id, so growth is the one sign that this row's import was applied.
    const std::size_t announced = AnnouncedIds().size();
    // The span only points into the row's vector, which outlives the call. Leaving it unset keeps
    // "no bytes" apart from "zero bytes".
    std::optional<std::span<const std::uint8_t>> bytes;
    if (c.bytes) bytes = *c.bytes;
    window->ImportedFile(6, bytes, c.error);

    const std::vector<test::Event> sent = events.Now();
    ASSERT_THAT(test::Events::LinesOf(sent), ElementsAre("to_js"));
    const test::Reply reply = test::ReplyOf(sent[0].text);
    EXPECT_EQ(reply.request_id, 6);
    const proto::bridge::FromJsResponse_ImportFile& imported = reply.response.import_file();
    EXPECT_EQ(reply.response.has_import_file(), c.has_import_file) << reply.pblite;
    // Read through has_thread_id, since a plain read would give "" both for an unset id and for
    // the empty one that the last row expects.
    EXPECT_EQ(imported.has_thread_id() ? std::optional(imported.thread_id()) : std::nullopt,
              c.thread_id)
        << reply.pblite;
    EXPECT_EQ(imported.error_message(), c.error_message);
    EXPECT_EQ(AnnouncedIds().size() > announced, c.applied) << reply.pblite;
  }
}

TEST_F(NativeBridgeDocumentsTest, ImportWithoutRequestOpensTheThreadInstead) {
  test::Events events;
  const std::unique_ptr<NativeBridge> window = OpenWindow(&events);
  const std::vector<std::uint8_t> bytes = Bytes(Imported());
  // The id -1 stands for no request, so no reply is sent. The error flag does not hold the thread
  // back: it is applied and its window opened, with an empty secret path after the bar.
  window->ImportedFile(-1, bytes, /*error=*/true);
  EXPECT_THAT(events.Lines(), ElementsAre("open_window abcAA000005|"));
  EXPECT_THAT(AnnouncedIds(), testing::Contains(IMPORTED_THREAD_ID_));

  // Without the callback the thread is applied all the same, and nothing is called.
  window->OpenWindowDelegate = nullptr;
  window->ImportedFile(-1, bytes, /*error=*/false);
  // The recorder still holds the line of the first import, so an unchanged list means that the
  // second one called nothing.
  EXPECT_THAT(events.Lines(), ElementsAre("open_window abcAA000005|"));
}

TEST_F(NativeBridgeDocumentsTest, UnsetCallbacksLeaveTheRequestOpen) {
  test::Events events;
  const std::unique_ptr<NativeBridge> window = OpenWindow(&events);
  window->ExportToFileDelegate = nullptr;
  window->PrintDocumentDelegate = nullptr;
  window->ImportFileDelegate = nullptr;
  // The document is stored, so with the callbacks set both messages would reach the host, as the
  // tests above show. The silence comes from the unset callbacks alone.
  for (const FromJs& message : {Export("abcAB000001", proto::bridge::PDF), Print("abcAB000001")}) {
    std::string text;
    ASSERT_TRUE(message.SerializePartialToPbLiteString(&text));
    window->handleMessagePbLiteWithCode(text, message.op());
  }
  window->handleMessagePbLiteWithCode("[null,96,4]", FromJs::IMPORT_FILE);
  // Replies are recorded as well, so an empty list also means that the editor got no answer.
  EXPECT_THAT(events.Lines(), IsEmpty());
}

}  // namespace
}  // namespace tuvo
