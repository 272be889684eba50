/*
 * Checks how a handler is found for a kind, an id or a message, and what it can do with the
 * message it is given. Kinds with a class get typed handlers that make and recognize their own
 * messages, while other numbers get one that makes nothing and accepts any message. UnknownType
 * reads the common fields by reflection, and the tests compare it with the typed handler to pin
 * down where the two agree and where they differ. The last test takes a kind without a class
 * through storage and checksums.
 */
#include "syncer/core/model/type.h"

#include <gtest/gtest.h>

#include "proto/syncer.pb.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/types/unknown_type.h"
#include "tests/syncer/core/types/kind_store.h"

namespace syncer {
namespace {

using namespace proto::id;
using Kind = proto::id::Type;

TEST(TypeTest, EveryKindWithAClassMakesMessagesOfThatClass) {
  const struct {
    int kind;
    const char* message;
  } cases[] = {
      {THREAD, "syncer.Thread"},
      {DOCUMENT, "syncer.Document"},
      {SECTION, "syncer.Section"},
      {MESSAGE, "syncer.Message"},
      {USER, "syncer.User"},
      {THREAD_MEMBER, "syncer.ThreadMember"},
      {CONTACT, "syncer.Contact"},
      {FOLDER, "syncer.Folder"},
      {FOLDER_MEMBER, "syncer.FolderMember"},
      {FOLDER_OBJECT, "syncer.FolderObject"},
      {WORKGROUP, "syncer.Workgroup"},
      {WORKGROUP_MEMBER, "syncer.WorkgroupMember"},
      {INVITED_THREAD_MEMBER, "syncer.InvitedThreadMember"},
      {INVITED_FOLDER_MEMBER, "syncer.InvitedFolderMember"},
      {SERVICE_IMPORT, "syncer.ServiceImport"},
      {FOLDER_USER, "syncer.FolderUser"},
      {USER_REQUEST, "syncer.UserRequest"},
      {COMPANY, "syncer.Company"},
      {COMPANY_MEMBER, "syncer.CompanyMember"},
      {SIGNAL, "syncer.Signal"},
      {INVITED_COMPANY_MEMBER, "syncer.InvitedCompanyMember"},
      {ELEMENT_CONFIG, "syncer.ElementConfig"},
      {CELL_SECTION, "syncer.Section"},  // A cell is a section of another kind.
      {ORBISPHERE_RECORD, "syncer.OrbisphereRecord"},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<Type> handler = Type::Get(static_cast<Kind>(c.kind));
    // The handler must keep the number it was asked for: SECTION and CELL_SECTION share one
    // message class, so the class cannot tell them apart.
    EXPECT_EQ(handler->type(), c.kind);
    const std::unique_ptr<google::protobuf::Message> message = handler->New();
    ASSERT_NE(message, nullptr) << c.kind;
    EXPECT_EQ(message->GetDescriptor()->full_name(), c.message) << c.kind;
    EXPECT_TRUE(handler->Holds(*message)) << c.kind;
    // A payload is no kind's object, so every typed handler must refuse it.
    EXPECT_FALSE(handler->Holds(Payload())) << c.kind;
  }
}

// Even numbers such as -1 and 1000 yield a usable handler. With no class to compare against, Holds
// cannot refuse anything, so callers must expect New to return null instead.
TEST(TypeTest, NumbersWithoutAClassKeepTheirNumberAndMakeNothing) {
  for (int kind : {6, 12, 83, 85, -1, 1000}) {
    const std::unique_ptr<Type> handler = Type::Get(static_cast<Kind>(kind));
    EXPECT_EQ(handler->type(), kind);
    EXPECT_EQ(handler->New(), nullptr) << kind;
    EXPECT_TRUE(handler->Holds(Payload())) << kind;
  }
}

TEST(TypeTest, ForMessageGoesByTheIdAndNeedsSixBytes) {
  const struct {
    const char* id;
    int kind;
  } cases[] = {
      {"", -1},
      {"temp:", -1},
      {"temp:D", 85},  // Six bytes, but of no form.
      {"s:abcd", CELL_SECTION},
      {"abcAD000001", MESSAGE},
  };
  for (const auto& c : cases) {
    // The message is a Thread in every case, so the differing kinds can come only from the id.
    // Five bytes, as in "temp:", are too few and give -1.
    syncer::Thread thread;
    thread.set_id(c.id);
    EXPECT_EQ(Type::ForMessage(thread)->type(), c.kind) << c.id;
  }
  // A thread under a message's id is handed to the message's handler, which refuses it.
  syncer::Thread thread;
  thread.set_id("abcAD000001");
  EXPECT_FALSE(Type::ForMessage(thread)->Holds(thread));
  EXPECT_EQ(Type::Get(leveldb::Slice("abcAA000001"))->type(), THREAD);
}

TEST(TypeTest, TypedAndReflectedReadersAgreeButOnAnEmptyRootId) {
  const std::unique_ptr<Type> typed = Type::Get(THREAD);
  // Built directly, because Type::Get would return the typed handler for THREAD.
  const types::UnknownType reflected(THREAD);

  syncer::Thread thread;
  thread.set_id("abcAA000001");
  thread.set_sequence(7);
  thread.set_overlay_sequence(-3);
  thread.set_deleted(true);
  thread.set_temp_id("temp:A1");
  // All 64 bits are set, so a reader that narrows the value would fail.
  thread.set_part_checksum(0xFFFF'FFFF'FFFF'FFFFu);
  thread.set_modality(5);
  thread.set_is_guest(true);
  thread.add_dirty(0);
  for (const Type* handler :
       {static_cast<const Type*>(typed.get()), static_cast<const Type*>(&reflected)}) {
    EXPECT_EQ(handler->id(thread), "abcAA000001");
    EXPECT_EQ(handler->sequence(thread), 7);
    EXPECT_EQ(handler->overlay_sequence(thread), -3);
    EXPECT_TRUE(handler->deleted(thread));
    EXPECT_EQ(handler->temp_id(thread), "temp:A1");
    EXPECT_EQ(handler->part_checksum(thread), 0xFFFF'FFFF'FFFF'FFFFu);
    EXPECT_EQ(handler->modality(thread), 5u);
    EXPECT_TRUE(handler->is_guest(thread));
    EXPECT_TRUE(handler->dirty(thread));  // A list holding 0 is not empty.
    EXPECT_FALSE(handler->pending(thread));
    // No root id has been set yet, and both readers fall back to the thread's own id.
    EXPECT_EQ(handler->root_id(thread), "abcAA000001");
  }

  // A root id that is set but empty separates the readers: the typed one goes by presence and
  // returns it, the reflected one treats empty as missing and returns the id.
  thread.set_root_id("");
  EXPECT_EQ(typed->root_id(thread), "");
  EXPECT_EQ(reflected.root_id(thread), "abcAA000001");
  thread.set_root_id("abcAA000002");
  EXPECT_EQ(typed->root_id(thread), "abcAA000002");
  EXPECT_EQ(reflected.root_id(thread), "abcAA000002");
}

TEST(TypeTest, SectionsKeepTheirTemporaryIdInTheirOwnField) {
  syncer::Section section;
  section.set_temp_id("temp:C:a");
  EXPECT_EQ(Type::Get(SECTION)->temp_id(section), "temp:C:a");
  EXPECT_EQ(Type::Get(CELL_SECTION)->temp_id(section), "temp:C:a");
  // By number, a section has no field 100: the reflected reader finds nothing there.
  EXPECT_EQ(types::UnknownType(SECTION).temp_id(section), "");
}

TEST(TypeTest, ReflectedReadersTakeAFieldOfAnotherTypeAsAbsent) {
  // Field 1 of a parcel is its type, an enum: the id reads as empty, and no length tells a kind.
  Parcel parcel;
  parcel.set_type(Parcel_Type_ELEMENT_RESOURCE_MANIFEST);
  // A missing or mismatched field gives the empty value of the reader's type, so a message of any
  // shape can be passed in.
  const types::UnknownType reflected(-1);
  EXPECT_EQ(reflected.id(parcel), "");
  EXPECT_EQ(reflected.sequence(parcel), 0);
  EXPECT_FALSE(reflected.dirty(parcel));
  EXPECT_EQ(Type::ForMessage(parcel)->type(), -1);
}

TEST(TypeTest, InvalidatingMarksBothChecksumFields) {
  // One kind has a class and the other has none, so the typed and the reflected way of writing
  // must both reach the same two fields. Presence is checked as well as the value.
  for (int kind : {int{THREAD}, 6}) {
    syncer::Thread thread;
    Type::Get(static_cast<Kind>(kind))->InvalidateChecksum(&thread);
    EXPECT_TRUE(thread.has_part_checksum());
    EXPECT_TRUE(thread.has_modality());
    EXPECT_EQ(thread.part_checksum(), 666u);
    EXPECT_EQ(thread.modality(), 666u);
  }
}

TEST(UnknownKindTest, ObjectsOfAKindWithoutAClassAreSkippedButStillChecksummed) {
  types::fixture::KindStore store;
  // A session is stored by no kind's class, but a record under its key can still be met.
  syncer::Thread session;
  session.set_id("abcAM000001");
  session.set_sequence(1);
  session.set_part_checksum(5);
  ASSERT_TRUE(
      store.db()->Put({}, ObjectKey(USER_SESSION, session.id()), session.SerializeAsString()).ok());
  // Both ways of reading add to one counter, so 0 shows that neither called back for the record.
  int visits = 0;
  store.storage().ReadAllObjects(
      [&](const Type&, const leveldb::Slice&, const google::protobuf::Message&) { ++visits; }, "");
  store.storage().ReadType(
      USER_SESSION, [&](const leveldb::Slice&, const google::protobuf::Message&) { ++visits; });
  EXPECT_EQ(visits, 0);

  db::WriteBatch batch;
  // A Thread can stand in for the session because a handler without a class works on any message
  // that has the common fields.
  Type::Get(USER_SESSION)->UpdateChecksum(&batch, session, &store.checksum());
  EXPECT_EQ(batch.Find(ChecksumObjectKey(session.id()), nullptr), db::WriteBatch::Entry::PUT);
}

}  // namespace
}  // namespace syncer
