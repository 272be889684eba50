// The stand-in has to be right for the end-to-end tests to mean anything: these check it on its
// own, over real HTTP, with a plain client in place of the engine.

#include "tests/standin/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace standin {
namespace {

using testing::ElementsAre;
using testing::SizeIs;

class StandinTest : public testing::Test {
 protected:
  StandinTest() : client_(service_.url()) {
    client_.set_default_headers({{"Authorization", "Bearer " + service_.token()}});
  }

  // A call as the engine makes it; the answer's body, or the status when it is not 200.
  template <typename Response = proto::api::SyncerResponse>
  std::variant<Response, int> Call(const std::string& endpoint,
                                   const google::protobuf::Message& request) {
    const auto answer =
        client_.Put("/2/" + endpoint, request.SerializePartialAsString(), "application/x-protobuf");
    if (!answer) return 0;
    if (answer->status != 200) return answer->status;
    Response response;
    EXPECT_TRUE(response.ParseFromString(answer->body));
    return response;
  }

  proto::api::SyncerResponse Sync(const std::string& endpoint,
                                  const google::protobuf::Message& request) {
    auto answer = Call(endpoint, request);
    EXPECT_EQ(answer.index(), 0u) << endpoint;
    return answer.index() == 0 ? std::get<0>(answer) : proto::api::SyncerResponse();
  }

  // A save of one new message, as the engine makes it.
  static proto::api::SavePayloadsRequest NewMessage(const std::string& thread_id,
                                                    const std::string& temp_id) {
    proto::api::SavePayloadsRequest request;
    syncer::Message& message = *request.mutable_payloads()->add_messages();
    message.set_id(temp_id);
    message.set_thread_id(thread_id);
    message.set_root_id(thread_id);
    message.set_text("Hello");
    message.add_pending(1);
    message.set_created_usec(1);
    return request;
  }

  Service service_;
  httplib::Client client_;
};

TEST_F(StandinTest, SaveNamesACreationOnceUnderItsRoot) {
  const std::string thread_id = service_.AddChat("Grace", 2);
  const std::uint64_t before =
      service_.Inspect([&](const World& w) { return w.RootChecksum(thread_id); });
  const auto request = NewMessage(thread_id, "temp:D:abc");

  const auto first = Sync("save-payloads", request);
  ASSERT_THAT(first.payloads().messages(), SizeIs(1));
  const syncer::Message& saved = first.payloads().messages(0);
  EXPECT_EQ(saved.temp_id(), "temp:D:abc");
  ASSERT_THAT(saved.id(), SizeIs(11));
  EXPECT_EQ(saved.id().substr(0, 3), thread_id.substr(0, 3));
  EXPECT_EQ(saved.id().substr(3, 2), "AD");  // D is the base-62 digit of MESSAGE.
  EXPECT_EQ(saved.root_id(), thread_id);
  EXPECT_THAT(saved.pending(), testing::IsEmpty());
  EXPECT_NE(saved.created_usec(), 1) << "the service dates what it receives";
  EXPECT_NE(saved.part_checksum(), 0u);
  EXPECT_EQ(service_.Inspect([&](const World& w) { return w.RootChecksum(thread_id); }),
            before ^ saved.part_checksum());

  // The answer was lost, and the engine sends the creation again.
  const auto again = Sync("save-payloads", request);
  ASSERT_THAT(again.payloads().messages(), SizeIs(1));
  EXPECT_EQ(again.payloads().messages(0).id(), saved.id());
  EXPECT_EQ(again.payloads().messages(0).sequence(), saved.sequence()) << "nothing changed";
  EXPECT_THAT(service_.Inspect([&](const World& w) { return w.Messages(thread_id); }), SizeIs(3));
}

TEST_F(StandinTest, SaveTakesOnlyTheFieldsMarkedAsChanged) {
  const std::string thread_id = service_.AddChat("Grace", 1);
  const auto stored = service_.Inspect([&](const World& w) { return w.Messages(thread_id); });
  syncer::Message edit = stored.at(0);
  edit.set_text("Edited");
  edit.set_author_id("someone else");
  edit.add_dirty(syncer::Message::kTextFieldNumber);
  edit.set_saving(true);  // Local: never kept.
  proto::api::SavePayloadsRequest request;
  *request.mutable_payloads()->add_messages() = edit;

  const syncer::Message saved = Sync("save-payloads", request).payloads().messages(0);
  EXPECT_EQ(saved.text(), "Edited");
  EXPECT_EQ(saved.author_id(), stored[0].author_id());
  EXPECT_FALSE(saved.has_saving());
  EXPECT_THAT(saved.dirty(), testing::IsEmpty());
  EXPECT_GT(saved.sequence(), stored[0].sequence());
  EXPECT_NE(saved.part_checksum(), stored[0].part_checksum());
}

TEST_F(StandinTest, PartialSendsWhatChangedSinceItsCheckpoint) {
  const std::string thread_id = service_.AddChat("Grace", 2);
  const auto everything = Sync("zero-partial", proto::api::PartialRequest());
  // The two users, the thread, its two members and two messages.
  const syncer::Payload& all = everything.payloads();
  EXPECT_THAT(all.users(), SizeIs(2));
  EXPECT_THAT(all.threads(), SizeIs(1));
  EXPECT_THAT(all.thread_members(), SizeIs(2));
  EXPECT_THAT(all.messages(), SizeIs(2));

  // The thread's root checksum is the XOR of what it holds, and the thread carries it.
  std::uint64_t expected = all.threads(0).part_checksum();
  for (const auto& member : all.thread_members()) expected ^= member.part_checksum();
  for (const auto& message : all.messages()) expected ^= message.part_checksum();
  EXPECT_EQ(all.threads(0).recipe3_root_checksum(), expected);
  bool reported = false;
  for (const auto& root : everything.root_checksums()) {
    if (root.id() == thread_id) reported = root.recipe3_root_checksum() == expected;
  }
  EXPECT_TRUE(reported);

  const std::string posted = service_.PostMessage(thread_id, service_.user_id(), "Later");
  proto::api::PartialRequest since;
  since.set_min_updated_usec(all.min_updated_usec());
  const auto changed = Sync("partial", since);
  ASSERT_THAT(changed.payloads().messages(), SizeIs(1));
  EXPECT_EQ(changed.payloads().messages(0).id(), posted);
  EXPECT_THAT(changed.payloads().threads(), SizeIs(0));
  EXPECT_GT(changed.payloads().min_updated_usec(), all.min_updated_usec());

  since.set_min_updated_usec(changed.payloads().min_updated_usec());
  EXPECT_THAT(Sync("partial", since).payloads().messages(), SizeIs(0));
}

TEST_F(StandinTest, FatesDecideTheAnswer) {
  const std::string thread_id = service_.AddChat("Grace", 0);
  const proto::api::PartialRequest partial;

  client_.set_default_headers({{"Authorization", "Bearer stolen"}});
  EXPECT_EQ(std::get<1>(Call("partial", partial)), 401);
  client_.set_default_headers({{"Authorization", "Bearer " + service_.token()}});
  EXPECT_EQ(std::get<1>(Call("restore-version", partial)), 404);

  service_.SetDown(true);
  EXPECT_EQ(std::get<1>(Call("partial", partial)), 503);
  service_.SetDown(false);

  service_.SetFate("partial", Service::Fate::FAIL, 2);
  EXPECT_EQ(std::get<1>(Call("partial", partial)), 500);
  EXPECT_EQ(std::get<1>(Call("partial", partial)), 500);
  EXPECT_EQ(Call("partial", partial).index(), 0u);

  // A dropped save is carried out, though its answer never comes; a garbled one is answered
  // with what no client can read.
  service_.SetFate("save-payloads", Service::Fate::DROP);
  EXPECT_EQ(std::get<1>(Call("save-payloads", NewMessage(thread_id, "temp:D:x"))), 0);
  EXPECT_TRUE(service_.Inspect([](const World& w) { return w.RealId("temp:D:x"); }));
  service_.SetFate("save-payloads", Service::Fate::GARBLE);
  const auto garbled =
      client_.Put("/2/save-payloads", NewMessage(thread_id, "temp:D:y").SerializeAsString(),
                  "application/x-protobuf");
  ASSERT_TRUE(garbled);
  EXPECT_EQ(garbled->status, 200);
  EXPECT_FALSE(proto::api::SyncerResponse().ParseFromString(garbled->body));

  service_.SetFate("metrics", Service::Fate::HOLD);
  auto held = std::async(std::launch::async, [&] {
    return Call<proto::api::GenericResponse>("metrics", proto::api::RecordMetricsRequest());
  });
  ASSERT_TRUE(service_.AwaitHeld("metrics"));
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  service_.Release("metrics");
  EXPECT_EQ(held.get().index(), 0u);
  EXPECT_EQ(service_.Count("metrics"), 1);
  EXPECT_EQ(service_.Count("partial"), 5);

  service_.RevokeToken(/*expired=*/true);
  const auto refused = client_.Put("/2/partial", "", "application/x-protobuf");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, "OAuth token is invalid or expired (simple expiration)");
}

TEST_F(StandinTest, CompressedSaveIsReadAndAnnouncedInAFrame) {
  const std::string thread_id = service_.AddChat("Grace", 0);
  auto request = NewMessage(thread_id, "temp:D:big");
  request.mutable_payloads()->mutable_messages(0)->set_text(std::string(4000, 'x'));
  client_.set_compress(true);

  const auto answer = Sync("save-payloads", request);
  ASSERT_THAT(answer.payloads().messages(), SizeIs(1));
  EXPECT_THAT(
      service_.Requests<proto::api::SavePayloadsRequest>("save-payloads"),
      ElementsAre(testing::Property(&proto::api::SavePayloadsRequest::payloads,
                                    testing::Property(&syncer::Payload::messages_size, 1))));

  const std::vector<std::string> frames = service_.TakeFrames();
  ASSERT_THAT(frames, SizeIs(1));
  proto::api::SyncerResponse frame;
  ASSERT_TRUE(frame.ParseFromString(frames[0]));
  EXPECT_EQ(frame.payloads().messages(0).id(), answer.payloads().messages(0).id());
  EXPECT_THAT(service_.TakeFrames(), SizeIs(0));
}

TEST_F(StandinTest, ChecksumsNameTheRootsToRepairAndTheRepairRestoresThem) {
  const std::string thread_id = service_.AddChat("Grace", 2);
  const auto everything = Sync("zero-partial", proto::api::PartialRequest());
  std::uint64_t held = everything.payloads().threads(0).recipe3_root_checksum();
  service_.PostMessage(thread_id, service_.user_id(), "Missed");
  const std::uint64_t now =
      service_.Inspect([&](const World& w) { return w.RootChecksum(thread_id); });
  ASSERT_NE(held, now);

  // The client holds the thread as it was, and a root that the service never had.
  proto::api::ChecksumRequest request;
  proto::api::RootData* thread = request.add_root_data();
  thread->set_root_id(thread_id);
  thread->set_checksum(held);
  request.add_root_data()->set_root_id("thrAA999999");
  const auto filter = Sync("checksum-filter", request);
  EXPECT_TRUE(filter.filter_base_checksum_found());
  EXPECT_THAT(filter.root_ids_to_destroy(), ElementsAre("thrAA999999"));
  // The users' own roots, which the client did not list, come too.
  EXPECT_THAT(filter.root_ids_to_sync(), testing::Contains(thread_id));
  EXPECT_EQ(filter.compound_recipe3_checksum(),
            service_.Inspect([](const World& w) { return w.CompoundChecksum(); }));
  // A base that the service never issued is unknown.
  request.set_filter_base_checksum(9);
  EXPECT_FALSE(Sync("checksum-filter", request).filter_base_checksum_found());

  // The repair carries everything under the root, whose checksums add up to the root's.
  proto::api::ChecksumRequest repair;
  repair.add_root_data()->set_root_id(thread_id);
  const auto repaired = Sync("checksum", repair);
  const syncer::Payload& payload = repaired.payloads();
  EXPECT_THAT(payload.messages(), SizeIs(3));
  EXPECT_THAT(payload.users(), SizeIs(0));
  std::uint64_t sum = payload.threads(0).part_checksum();
  for (const auto& member : payload.thread_members()) sum ^= member.part_checksum();
  for (const auto& message : payload.messages()) sum ^= message.part_checksum();
  EXPECT_EQ(sum, now);
  ASSERT_THAT(repaired.root_checksums(), SizeIs(1));
  EXPECT_EQ(repaired.root_checksums(0).recipe3_root_checksum(), now);

  // Loading one message brings its thread; the backlog is what changed since its checkpoint.
  proto::api::ObjectRequest load;
  load.set_id(payload.messages(0).id());
  const auto loaded = Call<proto::api::ObjectResponse>("load-object", load);
  ASSERT_EQ(loaded.index(), 0u);
  EXPECT_THAT(std::get<0>(loaded).syncer_response().payloads().messages(), SizeIs(3));
  proto::api::BacklogRequest backlog;
  backlog.set_backlog_updated_usec(everything.payloads().min_updated_usec());
  const auto page = Sync("backlog", backlog);
  ASSERT_THAT(page.payloads().messages(), SizeIs(1));
  EXPECT_EQ(page.payloads().messages(0).text(), "Missed");
  EXPECT_GT(page.payloads().backlog_updated_usec(), backlog.backlog_updated_usec());
}

TEST_F(StandinTest, ParcelsBulkPayloadsAndFilesAreHandedOut) {
  syncer::Parcel parcel;
  parcel.set_type(syncer::Parcel::ELEMENT_RESOURCE_MANIFEST);
  parcel.set_key("ecfAA000001");
  parcel.set_data("manifest");
  service_.PutParcel(parcel);
  proto::api::GetParcelsRequest wanted;
  *wanted.add_parcels() = parcel;
  wanted.mutable_parcels(0)->clear_data();
  wanted.add_parcels()->set_key("elsewhere");
  const auto parcels = Sync("get-parcels", wanted);
  ASSERT_THAT(parcels.payloads().parcels(), SizeIs(1));
  EXPECT_EQ(parcels.payloads().parcels(0).data(), "manifest");

  syncer::Payload bulk;
  bulk.add_users()->set_name("Bulk");
  const std::string url = service_.AddBulkPayload(bulk);
  EXPECT_FALSE(url.starts_with("http"));
  const std::string path = url.substr(url.find('/'));
  const auto downloaded = client_.Get(path);
  ASSERT_TRUE(downloaded);
  ASSERT_EQ(downloaded->status, 200);
  syncer::Payload got;
  ASSERT_TRUE(got.ParseFromString(downloaded->body));
  EXPECT_EQ(got.users(0).name(), "Bulk");
  // Without the token, no bulk payload; the content network's files need none.
  httplib::Client anonymous(service_.url());
  EXPECT_EQ(anonymous.Get(path)->status, 401);
  service_.AddCdnFile("abc123", "bytes");
  const std::string cdn = service_.cdn_url().substr(service_.url().size());
  EXPECT_EQ(anonymous.Get(cdn + "/abc123")->body, "bytes");
  EXPECT_EQ(anonymous.Get(cdn + "/nothing")->status, 404);
  service_.SetFate("cdn", Service::Fate::FAIL);
  EXPECT_EQ(anonymous.Get(cdn + "/abc123")->status, 500);
  EXPECT_EQ(service_.Count("cdn"), 3);
}

TEST_F(StandinTest, PartialsComeInPagesAndHistoryOnlyInBulk) {
  const std::string chat = service_.AddChat("Grace Hopper", 2);
  syncer::Payload old;
  old.add_messages()->set_thread_id(chat);
  const std::string url = service_.AddHistory(old);
  service_.Announce(url);
  service_.SetPageSize(2);

  // The user, Grace, two members, two messages and the chat: seven changes, in pages of two.
  proto::api::PartialRequest request;
  std::vector<std::int64_t> checkpoints;
  for (int page = 0; page < 4; ++page) {
    if (page > 0) request.set_user_action_sequence(page);
    const auto answer = Sync("zero-partial", request);
    EXPECT_EQ(answer.resources_size(), page == 0 ? 1 : 0);
    EXPECT_EQ(answer.more_data(), page < 3) << page;
    checkpoints.push_back(answer.payloads().min_updated_usec());
  }
  const std::int64_t sequence =
      service_.Inspect([](const World& world) { return world.sequence(); });
  EXPECT_THAT(checkpoints, ElementsAre(2, 5, 7, sequence));
  // The old message counts in its chat's checksum, and comes in its bulk payload alone.
  const auto downloaded = client_.Get(url.substr(url.find('/')));
  ASSERT_TRUE(downloaded);
  syncer::Payload got;
  ASSERT_TRUE(got.ParseFromString(downloaded->body));
  ASSERT_THAT(got.messages(), SizeIs(1));
  EXPECT_EQ(got.messages(0).root_id(), chat);
  EXPECT_NE(service_.Inspect([&](const World& world) { return world.RootChecksum(chat); }), 0u);
}

}  // namespace
}  // namespace standin
