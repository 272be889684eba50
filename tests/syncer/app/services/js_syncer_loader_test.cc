/*
 * Sends loads through the LOAD_DATA handler, as the editor does, and checks the objects, indexes,
 * parcels and cells that come back, together with their order. Each test writes objects into the
 * fixture's database, builds a request and compares the lists in the response. A request can name
 * single things or ask for a whole screen as a bulk load, and several tests pin the limits on what
 * a screen or a mobile load brings at once. A load reports no changes; its side effects show in
 * the log, the metrics and the list of parcels to download.
 */
#include "syncer/app/services/js_syncer_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using BulkLoad = LoadData_Request_BulkLoad;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Pair;

class JsSyncerLoaderTest : public HandlersTest {
 protected:
  // Answers a load through the handler call, as the editor makes it.
  LoadData_Response LoadData(const LoadData_Request& load) {
    // The handler's request wraps the load in a message of its own, and its response is unwrapped
    // in the same way below.
    proto::handlers::LoadData_Request request;
    *request.mutable_load_data_request() = load;
    Changes changes(Changes::LOCAL);
    const auto response =
        Call<proto::handlers::LoadData_Response>(proto::handlers::LOAD_DATA, request, &changes);
    EXPECT_TRUE(response);
    // A load is a read for its caller: it reports no changes, even where it queues parcels for
    // download.
    EXPECT_TRUE(changes.empty());
    // After a failed call the test goes on with an empty response, whose missing content fails the
    // later checks, instead of reading a result that is not there.
    return response ? response->load_data_response() : LoadData_Response();
  }
  // The meaning of the arguments depends on the type: a thread takes its id and an optional anchor
  // message, a folder or workgroup its id, and the inbox neither.
  static LoadData_Request Bulk(BulkLoad::Type type, const std::string& arg0 = "",
                               const std::string& arg1 = "") {
    LoadData_Request request;
    BulkLoad* bulk_load = request.add_bulk_loads();
    bulk_load->set_type(type);
    bulk_load->set_arg0(arg0);
    bulk_load->set_arg1(arg1);
    return request;
  }

  // Takes any list whose elements have an id. An object that was not found shows up as an empty
  // string.
  static std::vector<std::string> Ids(const auto& objects) {
    std::vector<std::string> ids;
    for (const auto& object : objects) ids.push_back(object.id());
    return ids;
  }
  static std::vector<std::string> Names(const LoadData_Response& response) {
    std::vector<std::string> names;
    for (const auto& index : response.indexes()) names.push_back(index.name());
    return names;
  }
  // The pointer leads into `response` and is good only while that lives unchanged. It is null when
  // there is no such index.
  static const LoadData_Response_Index* Find(const LoadData_Response& response,
                                             const std::string& name) {
    for (const auto& index : response.indexes()) {
      if (index.name() == name) return &index;
    }
    return nullptr;
  }

  // A chat with `count` saved messages, oldest first, sent at sequences 1, 2, ...
  std::vector<std::string> WriteChat(
      const std::string& thread_id, int count,
      proto::threads::ThreadEnum::Class thread_class = proto::threads::ThreadEnum::GROUP_CHAT,
      std::int64_t seen_sequence = 0) {
    Thread thread;
    thread.set_id(thread_id);
    thread.set_thread_class(thread_class);
    thread.set_seen_message_sequence(seen_sequence);
    EXPECT_TRUE(Write(thread));
    // Sized at once, so the pointers collected in `objects` stay good while the messages are
    // filled in.
    std::vector<Message> messages(count);
    std::vector<const google::protobuf::Message*> objects;
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
      messages[i].set_id(ServerId(proto::id::MESSAGE, next_message_++));
      messages[i].set_thread_id(thread_id);
      messages[i].set_created_usec(1000 + i);
      // Sequences run one ahead of positions: a seen sequence of 90 covers positions 0 to 89.
      messages[i].set_sent_sequence(i + 1);
      objects.push_back(&messages[i]);
      ids.push_back(messages[i].id());
    }
    EXPECT_TRUE(Write(objects));
    return ids;
  }

  // Kept across calls, so that two chats written in one test never share a message id.
  int next_message_ = 1;
};

// Positions from `last` down to `first` of `ids`.
std::vector<std::string> Window(const std::vector<std::string>& ids, int last, int first) {
  // Both ends are included and the newest comes first, as the loader returns them: from 99 down to
  // 70 makes 30 ids.
  std::vector<std::string> window;
  for (int i = last; i >= first; --i) window.push_back(ids[i]);
  return window;
}

TEST_F(JsSyncerLoaderTest, EmptyRequestGetsAnEmptyResponse) {
  proto::handlers::LoadData_Request request;
  Changes changes(Changes::LOCAL);
  const auto response =
      Call<proto::handlers::LoadData_Response>(proto::handlers::LOAD_DATA, request, &changes);
  ASSERT_TRUE(response);
  // The inner response is present but empty, so a caller can read it without a check of its own.
  EXPECT_TRUE(response->has_load_data_response());
  EXPECT_EQ(response->load_data_response().ByteSizeLong(), 0u);
}

// Screens first, then objects, indexes and parcels; what a screen loaded is not loaded again.
TEST_F(JsSyncerLoaderTest, LoadFollowsItsOrderAndLoadsEachThingOnce) {
  const std::string folder_id = ServerId(proto::id::FOLDER, 1);
  const std::string thread_id = ServerId(proto::id::THREAD, 1);
  const std::string document_id = ServerId(proto::id::DOCUMENT, 1);
  Folder folder;
  folder.set_id(folder_id);
  Thread thread;
  thread.set_id(thread_id);
  // The thread and its document name each other. Through this link the folder's screen reaches the
  // document and looks for its thumbnail.
  thread.set_document_id(document_id);
  Document document;
  document.set_id(document_id);
  document.set_thread_id(thread_id);
  FolderObject entry;
  entry.set_id(ServerId(proto::id::FOLDER_OBJECT, 1));
  entry.set_folder_id(folder_id);
  entry.set_object_id(thread_id);
  entry.set_position("m");
  User user;
  user.set_id(ServerId(proto::id::USER, 5));
  ASSERT_TRUE(Write({&folder, &thread, &document, &entry, &user}));
  // The thumbnail of document 2 is stored ahead as if it had come from the service, so it is the
  // one requested parcel that can be answered with data.
  Payload parcels;
  Parcel* stored = parcels.add_parcels();
  stored->set_type(Parcel::THUMBNAIL);
  stored->set_key(ServerId(proto::id::DOCUMENT, 2));
  stored->set_version("3");
  stored->set_data("png");
  Changes applied(Changes::NETWORK);
  ASSERT_TRUE(db_.storage()->ApplyPayload(parcels, &applied));

  // The screen alone brings the folder, its entry, the thread in that entry and the thread's
  // document. The user comes from the object ids added next.
  LoadData_Request request = Bulk(BulkLoad::FOLDER, folder_id);
  request.add_object_ids(user.id());
  request.add_object_ids(thread_id);  // Loaded by the screen already.
  request.add_index_ids("Thread/starred");
  request.add_index_ids("FolderObject/folder/" + folder_id);  // Likewise.
  // One thumbnail that is stored, one that is not, and one of a document with a temporary id.
  for (const char* key : {"abcAB000002", "abcAB000003", "temp:Bxyz"}) {
    Parcel* parcel = request.add_parcels();
    parcel->set_type(Parcel::THUMBNAIL);
    parcel->set_key(key);
  }
  request.add_fragment_collection_ids("c1");
  request.add_fragment_collection_ids("c2");

  const test::LogCapture log;
  const LoadData_Response response = LoadData(request);
  EXPECT_THAT(Ids(response.objects().folders()), ElementsAre(folder_id));
  EXPECT_THAT(Ids(response.objects().folder_objects()), ElementsAre(entry.id()));
  EXPECT_THAT(Ids(response.objects().threads()), ElementsAre(thread_id));
  EXPECT_THAT(Ids(response.objects().documents()), ElementsAre(document_id));
  EXPECT_THAT(Ids(response.objects().users()), ElementsAre(user.id()));
  // The folder's index comes first because the screen loaded it, although the request names it
  // after "Thread/starred".
  EXPECT_THAT(Names(response), ElementsAre("FolderObject/folder/" + folder_id, "Thread/starred"));
  // The thread's thumbnail was looked for (an empty entry), then the requested ones: the stored
  // one, and the temporary one, which cannot be asked for.
  ASSERT_EQ(response.parcels_size(), 3);
  // Four thumbnails are looked for, the thread's own and the three requested, yet three entries
  // come back, so positions in this list do not match positions in the request.
  EXPECT_EQ(response.parcels(0).ByteSizeLong(), 0u);
  EXPECT_EQ(response.parcels(1).key(), "abcAB000002");
  EXPECT_EQ(response.parcels(1).data(), "png");
  EXPECT_EQ(response.parcels(2).ByteSizeLong(), 0u);
  // One warning for each collection id, even though the two lines are alike.
  EXPECT_THAT(log.Lines(LogLevel::WARN),
              ElementsAre("Native autocomplete does not use fragment collections.",
                          "Native autocomplete does not use fragment collections."));

  // The missing ones are asked of the service.
  google::protobuf::RepeatedPtrField<Parcel> downloads;
  db_.storage()->GetParcelsToDownload(&downloads);
  std::vector<std::pair<std::string, std::string>> asked;
  for (const Parcel& parcel : downloads) asked.emplace_back(parcel.key(), parcel.version());
  // Version 0 goes with a parcel of which nothing is held. The stored thumbnail is not asked for
  // again, and neither is the temporary one.
  EXPECT_THAT(asked, ElementsAre(Pair(document_id, "0"), Pair("abcAB000003", "0")));
}

TEST_F(JsSyncerLoaderTest, ObjectsAreLoadedOnceAndSectionsWithoutLocalFields) {
  Section section;
  section.set_id(ServerId(proto::id::SECTION, 1));
  section.set_thread_id(ServerId(proto::id::THREAD, 1));
  section.set_root_id(ServerId(proto::id::THREAD, 1));
  section.set_modality(4);
  section.set_is_guest(true);
  ASSERT_TRUE(Write(section));
  const std::string missing = ServerId(proto::id::USER, 9);

  LoadData_Request request;
  // The section and the missing user are each asked for twice, and a cell's id is mixed in.
  for (const std::string& id :
       {section.id(), missing, section.id(), missing, std::string("s:abcAC000001;abcAC000002")}) {
    request.add_object_ids(id);
  }
  const test::LogCapture log;
  const LoadData_Response response = LoadData(request);
  ASSERT_EQ(response.objects().sections_size(), 1);
  const Section& loaded = response.objects().sections(0);
  EXPECT_EQ(loaded.thread_id(), section.thread_id());
  // The fields set above besides the thread id are stripped from the copy that is sent, while the
  // thread id is kept.
  EXPECT_FALSE(loaded.has_root_id());
  EXPECT_FALSE(loaded.has_part_checksum());
  EXPECT_FALSE(loaded.has_modality());
  EXPECT_FALSE(loaded.has_is_guest());
  // A missing object stays as an empty one of its kind, once.
  ASSERT_EQ(response.objects().users_size(), 1);
  // An id tells its kind, which is how an object that is not stored can still come back as an
  // empty User.
  EXPECT_EQ(response.objects().users(0).ByteSizeLong(), 0u);
  // The repeated id warns once. The cell's id brings a warning and no object, since cells have a
  // load of their own.
  EXPECT_THAT(log.Lines(LogLevel::WARN),
              ElementsAre("Requested object " + missing + " was not found.",
                          "Cell s:abcAC000001;abcAC000002 should not be loaded directly."));
}

TEST_F(JsSyncerLoaderTest, MobileLoadDefersObjectsBeyondItsLimits) {
  // 1200 ids of users that are not stored: each counts, with no size.
  LoadData_Request by_count;
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) {
    ids.push_back(ServerId(proto::id::USER, 100 + i));
    by_count.add_object_ids(ids.back());
  }
  // The same request without the mobile flag has no limit and returns all 1200.
  EXPECT_EQ(LoadData(by_count).objects().users_size(), 1200);
  by_count.set_mobile(true);
  const LoadData_Response deferred = LoadData(by_count);
  EXPECT_EQ(deferred.objects().users_size(), 1000);
  // The remaining 200 ids come back in request order, ready to be sent as the next load.
  EXPECT_THAT(deferred.followup_request().object_ids(),
              ElementsAreArray(ids.begin() + 1000, ids.end()));
  // The follow-up is not marked as mobile, so the limits do not apply to it when it is sent.
  EXPECT_FALSE(deferred.followup_request().has_mobile());

  // Ten threads of a little over 20,000 bytes each: the tenth passes the byte limit, and is loaded.
  LoadData_Request by_size;
  by_size.set_mobile(true);
  std::vector<Thread> threads(12);
  for (int i = 0; i < 12; ++i) {
    threads[i].set_id(ServerId(proto::id::THREAD, i + 1));
    threads[i].set_title(std::string(20'100, 'x'));
    ASSERT_TRUE(Write(threads[i]));
    by_size.add_object_ids(threads[i].id());
  }
  // Nine titles make 180,900 bytes and ten make 201,000. The limit falls between the two and is
  // checked after an object is added, so the tenth is still loaded and two are deferred.
  const LoadData_Response sized = LoadData(by_size);
  EXPECT_EQ(sized.objects().threads_size(), 10);
  EXPECT_THAT(sized.followup_request().object_ids(),
              ElementsAre(threads[10].id(), threads[11].id()));
}

TEST_F(JsSyncerLoaderTest, InboxSendsEveryEntryAndItsFirstThreads) {
  std::vector<Thread> threads(45);
  std::vector<User> users(45);
  std::vector<const google::protobuf::Message*> objects;
  for (int i = 0; i < 45; ++i) {
    users[i].set_id(ServerId(proto::id::USER, 500 + i));
    threads[i].set_id(ServerId(proto::id::THREAD, i + 1));
    // Positions run from 100 down to 100 - 44 = 56, which are the first and last sort values
    // checked below.
    threads[i].set_inbox_position(100 - i);  // The first is the highest.
    // Each thread shows the picture of a different user, so the users that come back tell which
    // threads were loaded in full.
    threads[i].mutable_inbox_record()->add_snippet_picture_user_ids(users[i].id());
    objects.push_back(&threads[i]);
    objects.push_back(&users[i]);
  }
  ASSERT_TRUE(Write(objects));

  const LoadData_Response response = LoadData(Bulk(BulkLoad::INBOX));
  const LoadData_Response_Index* inbox = Find(response, "Thread/all");
  // Asserted, because the checks that follow read through the pointer.
  ASSERT_NE(inbox, nullptr);
  // Sort values are sent as text, and this flag marks them as numbers: as text, "100" would sort
  // below "99".
  EXPECT_TRUE(inbox->numeric());
  ASSERT_EQ(inbox->entries_size(), 45);
  EXPECT_EQ(inbox->entries(0).object_id(), threads[0].id());
  EXPECT_EQ(inbox->entries(0).sort_value(), "100");
  EXPECT_EQ(inbox->entries(44).sort_value(), "56");
  // All 45 entries are listed, but only the 30 highest threads come as objects, each with its
  // user.
  EXPECT_EQ(response.objects().threads_size(), 30);
  EXPECT_EQ(response.objects().users_size(), 30);
  // The thirtieth user has number 500 + 29 = 529 and belongs to the thirtieth thread, so users
  // follow the order of the inbox.
  EXPECT_EQ(response.objects().users(29).id(), ServerId(proto::id::USER, 529));
}

TEST_F(JsSyncerLoaderTest, ThreadLoadsAWindowOfItsMessages) {
  const std::string thread_id = ServerId(proto::id::THREAD, 1);
  const std::vector<std::string> ids = WriteChat(thread_id, 100);
  // Without an anchor the newest 30 messages load. With one, up to 30 on either side load with it:
  // anchor 49 gives 79 down to 19, which is 61 messages, while anchor 95 would reach 125 and stops
  // at 99. An unknown anchor counts as none, and a mobile load brings no messages.
  const struct {
    std::string anchor;
    bool mobile;
    std::vector<std::string> messages;
  } cases[] = {
      {"", false, Window(ids, 99, 70)},
      {ids[49], false, Window(ids, 79, 19)},
      {ids[95], false, Window(ids, 99, 65)},
      {"abcAD999999", false, Window(ids, 99, 70)},  // Not in the thread.
      {"", true, {}},
  };
  for (const auto& c : cases) {
    LoadData_Request request = Bulk(BulkLoad::THREAD, thread_id, c.anchor);
    // This flag belongs to the single bulk load; the one in the deferral test belongs to the whole
    // request.
    request.mutable_bulk_loads(0)->set_mobile(c.mobile);
    const LoadData_Response response = LoadData(request);
    EXPECT_THAT(Ids(response.objects().messages()), ElementsAreArray(c.messages)) << c.anchor;
    const LoadData_Response_Index* messages = Find(response, "Message/" + thread_id);
    // The index lists all 100 messages whatever the window, so the editor can ask for the others
    // by id. On mobile an absent index and an empty one both pass.
    EXPECT_EQ(messages == nullptr ? 0 : messages->entries_size(), c.mobile ? 0 : 100);
    EXPECT_THAT(Names(response), testing::Contains("ThreadMember/" + thread_id));
  }
}

TEST_F(JsSyncerLoaderTest, ChannelOpensAtTheNewestSeenMessage) {
  // With 90 seen, the anchor is position 89, and the window runs from 89 + 30, cut at 99, down to
  // 59. With 24 seen, positions 0 to 23 are seen but the search ends at 24, so the newest 30 load.
  // With 100 seen, the anchor is 99 and the window reaches 69, one message more than without an
  // anchor.
  const struct {
    std::int64_t seen_sequence;
    int last, first;
  } cases[] = {
      {90, 99, 59},  // Positions 90 to 99 are unseen: the anchor is 89.
      {24, 99, 70},  // Only the last 76 are looked at, and all are unseen: no anchor.
      {100, 99, 69},
  };
  int thread = 1;
  for (const auto& c : cases) {
    // Each case writes a channel of its own, so the seen sequence of one cannot affect another.
    const std::string thread_id = ServerId(proto::id::THREAD, thread++);
    const std::vector<std::string> ids =
        WriteChat(thread_id, 100, proto::threads::ThreadEnum::CHANNEL, c.seen_sequence);
    const LoadData_Response response = LoadData(Bulk(BulkLoad::THREAD, thread_id));
    EXPECT_THAT(Ids(response.objects().messages()), ElementsAreArray(Window(ids, c.last, c.first)))
        << c.seen_sequence;
  }
}

// Another kind's id where a screen expects its own is loaded as what it is, and read as nothing.
TEST_F(JsSyncerLoaderTest, ScreenOfAnIdOfAnotherKindLoadsNothingOfIt) {
  Folder folder;
  folder.set_id(ServerId(proto::id::FOLDER, 1));
  folder.set_title("not a thread");
  ASSERT_TRUE(Write(folder));
  // The folder's id is passed where these screens look for an id of another kind.
  for (const BulkLoad::Type type :
       {BulkLoad::THREAD, BulkLoad::SIDEBAR, BulkLoad::WORKGROUP, BulkLoad::WORKGROUP_HOMEPAGE}) {
    const LoadData_Response response = LoadData(Bulk(type, folder.id()));
    EXPECT_THAT(Ids(response.objects().folders()), ElementsAre(folder.id())) << type;
    // Protobuf bytes do not say which message they hold, so a folder's record might also parse as
    // a thread or a workgroup. Nothing may be loaded on the strength of such a reading.
    EXPECT_THAT(response.objects().threads(), IsEmpty());
    EXPECT_THAT(response.objects().users(), IsEmpty());
  }
}

TEST_F(JsSyncerLoaderTest, SectionsAreShownOnceTheThreadAgreesWithTheService) {
  // A thread that the service knows hides its sections by default. A temporary id, a guest's
  // thread or a matching checksum each shows them on its own.
  const struct {
    const char* thread_id;
    bool guest;
    bool checksummed;
    bool shown;
  } cases[] = {
      {"temp:Aabc", false, false, true},
      {"abcAA000001", false, false, false},
      {"abcAA000002", true, false, true},
      {"abcAA000003", false, true, true},
  };
  int number = 1;
  for (const auto& c : cases) {
    Document document;
    document.set_id(ServerId(proto::id::DOCUMENT, number++));
    // The index is named by document, so the thread that decides is found through this field.
    document.set_thread_id(c.thread_id);
    Thread thread;
    thread.set_id(c.thread_id);
    thread.set_is_guest(c.guest);
    ASSERT_TRUE(Write({&document, &thread}));
    if (c.checksummed) {
      ASSERT_TRUE(db_.MarkRootIdChecksummed(c.thread_id));
    }

    LoadData_Request request;
    request.add_index_ids("Section/" + document.id());
    // A hidden index is left out of the response and not sent empty, so the editor can tell "not
    // yet" from "no sections".
    EXPECT_EQ(LoadData(request).indexes_size(), c.shown ? 1 : 0) << c.thread_id;
  }
  // A document that is not stored leads to no thread, and its index is left out too.
  LoadData_Request unstored;
  unstored.add_index_ids("Section/" + ServerId(proto::id::DOCUMENT, 99));
  EXPECT_EQ(LoadData(unstored).indexes_size(), 0);
}

// In spreadsheet mode the tables come in the order of their tabs, and only the first 100 rows.
TEST_F(JsSyncerLoaderTest, SpreadsheetLoadsTheCellsOfItsFirstRowsByTab) {
  const std::string thread_id = ServerId(proto::id::THREAD, 1);
  Thread thread;
  thread.set_id("temp:Aspread");  // Its sections are shown at once.
  Document document;
  document.set_id(ServerId(proto::id::DOCUMENT, 1));
  document.set_thread_id(thread.id());
  // The format flag is set together with the mode, and the document then loads as a spreadsheet.
  document.set_has_10x_format(true);
  document.mutable_miniapp_mode()->set_type(proto::threads::MiniAppMode::SPREADSHEET);
  thread.set_document_id(document.id());
  std::vector<Section> sections;
  int number = 1;
  // The first table made is the second tab, the second the first.
  for (const char* tab : {"B", "A", "C"}) {
    Section table;
    table.set_id(ServerId(proto::id::SECTION, number++));
    table.set_type(proto::section::Section::TABLE_BODY_TYPE);
    table.mutable_content()->mutable_table_body()->set_tab_position(tab);
    sections.push_back(table);
    for (int row = 0; row < 60; ++row) {
      Section section;
      section.set_id(ServerId(proto::id::SECTION, number++));
      section.set_type(proto::section::Section::TABLE_ROW_TYPE);
      // A row belongs to its table through the container id, which is how rows are counted by tab.
      section.mutable_parents()->set_container_id(table.id());
      sections.push_back(section);
    }
  }
  std::vector<const google::protobuf::Message*> objects = {&thread, &document};
  // Pointers are taken only now that `sections` is complete, because each push_back before could
  // have moved its elements.
  for (Section& section : sections) {
    section.set_thread_id(thread.id());
    section.set_document_id(document.id());
    objects.push_back(&section);
  }
  ASSERT_TRUE(Write(objects));

  const test::LogCapture log;
  const LoadData_Response response = LoadData(Bulk(BulkLoad::THREAD, thread.id()));
  std::vector<std::string> tables;
  for (const auto& entry : response.objects().document_cell_sections()) {
    tables.push_back(entry.spreadsheet_id());
  }
  // All 60 rows of tab A and 40 of tab B, grouped by table id; none of tab C.
  EXPECT_THAT(tables, ElementsAre(sections[0].id(), sections[61].id()));
  // No cells are stored, so the number of rows asked for shows only in the log. Each line is cut
  // before " rows" to drop the part that follows the count.
  std::vector<std::string> row_lines;
  for (const std::string& line : log.Lines(LogLevel::INFO)) {
    if (line.starts_with("LoadCellSections: "))
      row_lines.push_back(line.substr(0, line.find(" rows")));
  }
  // Tab A comes first when the 100 rows are chosen, but its table has the higher id, so the 40
  // rows of tab B are loaded before its 60.
  EXPECT_THAT(row_lines, ElementsAre("LoadCellSections: " + thread.id() + " for 40",
                                     "LoadCellSections: " + thread.id() + " for 60"));
}

TEST_F(JsSyncerLoaderTest, CellsOfTheRowsAreLoadedByColumn) {
  const std::string thread_id = ServerId(proto::id::THREAD, 1);
  const std::string document_id = ServerId(proto::id::DOCUMENT, 1);
  const std::string table_id = ServerId(proto::id::SECTION, 1);
  const std::vector<std::string> rows = {ServerId(proto::id::SECTION, 2),
                                         ServerId(proto::id::SECTION, 3)};
  const std::vector<std::string> columns = {ServerId(proto::id::SECTION, 4),
                                            ServerId(proto::id::SECTION, 5)};
  Thread thread;
  thread.set_id(thread_id);
  Document document;
  document.set_id(document_id);
  document.set_thread_id(thread_id);
  std::vector<Section> parents;
  // The table, its rows and its columns are all plain sections; only the cells are stored in
  // chunks by row.
  for (const std::string& id : {table_id, rows[0], rows[1], columns[0], columns[1]}) {
    Section section;
    section.set_id(id);
    section.set_thread_id(thread_id);
    section.set_document_id(document_id);
    parents.push_back(section);
  }
  std::vector<const google::protobuf::Message*> objects = {&thread, &document};
  for (const Section& section : parents) objects.push_back(&section);
  ASSERT_TRUE(Write(objects));
  // The cells arrive as a payload from the service, which groups them under their document, thread
  // and table.
  Payload payload;
  Payload::DocumentCellSections* entry = payload.add_document_cell_sections();
  entry->set_document_id(document_id);
  entry->set_thread_id(thread_id);
  entry->set_spreadsheet_id(table_id);
  // The first row has a cell in both columns and the second row only in the second column, so the
  // three cases below give three different lists.
  for (const auto& [row, column] : {std::pair(rows[0], columns[0]), std::pair(rows[0], columns[1]),
                                    std::pair(rows[1], columns[1])}) {
    Section* cell = entry->add_cell_sections();
    cell->set_id("s:" + row + ";" + column);
    cell->set_thread_id(thread_id);
    cell->set_document_id(document_id);
    cell->mutable_parents()->add_ids(row);
    cell->mutable_parents()->add_ids(column);
    cell->set_sequence(1);
  }
  Changes applied(Changes::NETWORK);
  ASSERT_TRUE(db_.storage()->ApplyPayload(payload, &applied));

  // No columns means all of them. A column named twice still brings each of its cells once, and
  // the first column brings the one cell of the first row.
  const struct {
    std::vector<std::string> col_ids;
    std::vector<std::string> cells;
  } cases[] = {
      {{},
       {entry->cell_sections(0).id(), entry->cell_sections(1).id(), entry->cell_sections(2).id()}},
      {{columns[1], columns[1]}, {entry->cell_sections(1).id(), entry->cell_sections(2).id()}},
      {{columns[0]}, {entry->cell_sections(0).id()}},
  };
  for (const auto& c : cases) {
    LoadData_Request request;
    LoadData_Request_CellSectionLoad* load = request.add_cell_section_loads();
    load->set_document_id(document_id);
    load->set_thread_id(thread_id);
    load->set_spreadsheet_id(table_id);
    for (const std::string& row : rows) load->add_row_ids(row);
    load->add_row_ids(ServerId(proto::id::SECTION, 9));  // No chunk: no cells.
    for (const std::string& column : c.col_ids) load->add_col_ids(column);
    const LoadData_Response response = LoadData(request);
    // The cells of all rows come back in a single group, even though each row has a chunk of its
    // own.
    ASSERT_EQ(response.objects().document_cell_sections_size(), 1);
    const auto& loaded = response.objects().document_cell_sections(0);
    EXPECT_EQ(loaded.spreadsheet_id(), table_id);
    EXPECT_THAT(Ids(loaded.cell_sections()), ElementsAreArray(c.cells));
  }
}

TEST_F(JsSyncerLoaderTest, WorkgroupIsRecordedAsOpenedAndItsHomepageLoadsPins) {
  Workgroup workgroup;
  workgroup.set_id(ServerId(proto::id::WORKGROUP, 1));
  workgroup.set_folder_id(ServerId(proto::id::FOLDER, 1));
  // The workgroup holds just the pinned thread's id; the thread is an object of its own, which a
  // screen has to load.
  workgroup.add_pinned_threads()->set_thread_id(ServerId(proto::id::THREAD, 1));
  Folder folder;
  folder.set_id(workgroup.folder_id());
  Thread pinned;
  pinned.set_id(ServerId(proto::id::THREAD, 1));
  ASSERT_TRUE(Write({&workgroup, &folder, &pinned}));
  // Clears what the writes above may have recorded, so that the count at the end covers the loads
  // alone.
  TakeMetrics();

  const LoadData_Response plain = LoadData(Bulk(BulkLoad::WORKGROUP, workgroup.id()));
  EXPECT_THAT(Ids(plain.objects().folders()), ElementsAre(workgroup.folder_id()));
  // The plain workgroup screen leaves the pinned thread out, although it is stored; the homepage
  // screen below brings it.
  EXPECT_THAT(plain.objects().threads(), IsEmpty());
  EXPECT_THAT(Names(plain), ElementsAre("Thread/workgroup/" + workgroup.id(),
                                        "FolderObject/folder/" + workgroup.folder_id()));
  const LoadData_Response homepage = LoadData(Bulk(BulkLoad::WORKGROUP_HOMEPAGE, workgroup.id()));
  EXPECT_THAT(Ids(homepage.objects().threads()), ElementsAre(ServerId(proto::id::THREAD, 1)));
  LoadData(Bulk(BulkLoad::WORKGROUP, ServerId(proto::id::WORKGROUP, 2)));  // Not stored.
  // The two screens count once each, and so does the workgroup that is not stored: an opening is
  // recorded whether or not anything is found.
  EXPECT_EQ(TakeMetrics().count("open_workgroup"), 3u);
}

}  // namespace
}  // namespace syncer
