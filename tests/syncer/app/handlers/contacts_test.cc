// The contacts handlers that work without the service: the device's address book in memory, the
// lookups of contacts, and a contact's removal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syncer/core/state/local_indexes.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using proto::users::AddressBookContact;
using testing::ElementsAre;
using testing::IsEmpty;

// The tests change state through handler calls and then look at three places: the response, the
// stored objects and the indexes in db_. The helpers keep the two ways of passing a request apart:
// SaveDeviceContacts calls handlers_ directly with its own text, while Find uses the fixture's
// typed Call.
class ContactsTest : public HandlersTest {
 protected:
  // The device's address book comes in the wire form, whatever the call says.
  bool SaveDeviceContacts(const std::vector<AddressBookContact>& contacts, Changes* changes) {
    proto::handlers::SaveDeviceContacts_Request request;
    for (const AddressBookContact& contact : contacts) *request.add_contacts() = contact;
    std::string serialized;
    // The text is in wire form while the flag says PbLite, so this call succeeds only as long as
    // the handler for this number ignores the flag. The response text is dropped, as the tests
    // need only the result and the changes.
    return handlers_->Call(proto::handlers::SAVE_DEVICE_CONTACTS,
                           request.SerializePartialAsString(), &serialized, changes,
                           /*pblite=*/true);
  }
  // The names of the address-book contacts found under `infos`, in the response's order.
  std::vector<std::string> Find(const std::vector<std::string>& infos) {
    proto::handlers::AddressBookContactGet_Request request;
    for (const std::string& info : infos) request.add_infos(info);
    Changes changes(Changes::LOCAL);
    const auto response = Call<proto::handlers::AddressBookContactGet_Response>(
        proto::handlers::ADDRESS_BOOK_CONTACT_GET, request, &changes);
    // The list stays empty both when nothing matches and when the call fails.
    std::vector<std::string> names;
    if (response) {
      for (const AddressBookContact& contact : response->contacts())
        names.push_back(contact.name());
    }
    return names;
  }
  static AddressBookContact Person(const std::string& name, const std::string& email,
                                   const std::string& phone) {
    AddressBookContact contact;
    contact.set_name(name);
    // An empty argument adds no entry at all, so the contact does not carry an empty address or
    // number as a key. Bob, made with an empty phone, can be found by his email alone.
    if (!email.empty()) contact.add_emails(email);
    if (!phone.empty()) contact.add_phone_numbers(phone);
    return contact;
  }
  // Reads the index straight from the database rather than through a handler, so it shows what is
  // stored even where a lookup would skip an entry.
  std::vector<std::string> AffinityList() const {
    std::vector<std::string> ids;
    db_.local_indexes()->GetIndex(LocalIndexes::ADDRESS_BOOK_AFFINITY_, &ids);
    return ids;
  }
};

TEST_F(ContactsTest, DeviceContactsAreFoundByAnyAddressOrNumberInTheRequestsOrder) {
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(SaveDeviceContacts(
      {Person("Ada", "ada@example.com", "+1 555 0100"), Person("Bob", "bob@example.com", "")},
      &changes));
  EXPECT_FALSE(changes.empty());  // The address book's lists are to be reloaded.
  // Four keys give three names. The unknown address is skipped without a placeholder, and Ada
  // appears twice because her number and her email are each looked up on their own, with no
  // merging of equal results.
  EXPECT_THAT(Find({"bob@example.com", "nobody@example.com", "+1 555 0100", "ada@example.com"}),
              ElementsAre("Bob", "Ada", "Ada"));

  // An empty address book replaces the old one.
  Changes emptied(Changes::LOCAL);
  // The contacts and the affinity index must be emptied together, or the index would go on listing
  // contacts that are gone.
  ASSERT_TRUE(SaveDeviceContacts({}, &emptied));
  EXPECT_THAT(Find({"bob@example.com", "+1 555 0100"}), IsEmpty());
  EXPECT_THAT(AffinityList(), IsEmpty());
}

TEST_F(ContactsTest, ContactOfAUserOrElseOfAThread) {
  Contact first;
  first.set_id(ServerId(proto::id::CONTACT, 1));
  first.set_user_id("abcAE000002");
  first.set_thread_id(ServerId(proto::id::THREAD, 1));
  Contact second;
  second.set_id(ServerId(proto::id::CONTACT, 2));
  second.set_user_id("abcAE000003");
  second.set_thread_id(ServerId(proto::id::THREAD, 2));
  ASSERT_TRUE(Write({&first, &second}));

  // The first row names the first contact's user and the second contact's thread, so its answer
  // shows which field decides. The third names a user without a contact, and the lookup must not
  // fall back to the thread.
  const struct {
    const char* user_id;  // Null: not in the request.
    const char* thread_id;
    std::string contact_id;  // Empty: none.
  } cases[] = {
      {"abcAE000002", "abcAA000002", first.id()},
      {nullptr, "abcAA000002", second.id()},
      // The user counts alone, even when the thread has a contact.
      {"abcAE000009", "abcAA000002", ""},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    proto::handlers::ContactGet_Request request;
    if (c.user_id) request.set_user_id(c.user_id);
    if (c.thread_id) request.set_thread_id(c.thread_id);
    Changes changes(Changes::LOCAL);
    const auto response =
        Call<proto::handlers::ContactGet_Response>(proto::handlers::CONTACT_GET, request, &changes);
    // Finding no contact is a successful call with the field left out, not a failure.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->has_contact_id(), !c.contact_id.empty());
    EXPECT_EQ(response->contact_id(), c.contact_id);
  }
}

TEST_F(ContactsTest, RemovedContactIsMarkedDeletedForTheService) {
  Contact contact;
  contact.set_id(ServerId(proto::id::CONTACT, 1));
  contact.set_user_id("abcAE000002");
  ASSERT_TRUE(Write(contact));

  proto::handlers::RemoveContact_Request request;
  request.set_contact_id(contact.id());
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(Call<proto::handlers::RemoveContact_Response>(proto::handlers::REMOVE_CONTACT,
                                                            request, &changes));
  // The record must still load after its removal: it stays in storage as a deleted object. Its
  // dirty list holds the deleted field alone, so no other field is marked as changed.
  const std::optional<Contact> stored = Load<Contact>(contact.id());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->deleted());
  EXPECT_THAT(stored->dirty(), ElementsAre(Contact::kDeletedFieldNumber));
  EXPECT_THAT(changes.ids(), ElementsAre(contact.id()));

  // No contact with this id was written, so the removal fails instead of creating a deleted
  // record.
  request.set_contact_id(ServerId(proto::id::CONTACT, 2));
  EXPECT_FALSE(Call<proto::handlers::RemoveContact_Response>(proto::handlers::REMOVE_CONTACT,
                                                             request, &changes));
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
