// What holds for every handler of the table: each number of the schema has its row, and no
// request, however empty or wrong, aborts the process or leaves the store inconsistent.

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syncer/app/handlers/handler_table.h"
#include "tests/syncer/app/handlers/service_fixture.h"

namespace syncer {
namespace {

using google::protobuf::FieldDescriptor;
using proto::handlers::Handler;

// The two numbers that the engine answers as not implemented.
bool NotImplemented(Handler handler) {
  return handler == proto::handlers::LOG_EXPERIMENT ||
         handler == proto::handlers::GET_EXISTING_CHAT_THREAD_FOR_USERS;
}

std::vector<Handler> AllHandlers() {
  std::vector<Handler> handlers;
  for (int number = proto::handlers::Handler_MIN; number <= proto::handlers::Handler_MAX;
       ++number) {
    if (proto::handlers::Handler_IsValid(number)) handlers.push_back(static_cast<Handler>(number));
  }
  return handlers;
}

TEST(HandlerTableTest, EveryHandlerOfTheSchemaHasItsRow) {
  int rows = 0;
  for (const Handler handler : AllHandlers()) {
    if (NotImplemented(handler)) {
      EXPECT_EQ(FindHandlerRow(handler), nullptr) << proto::handlers::Handler_Name(handler);
      continue;
    }
    EXPECT_NE(FindHandlerRow(handler), nullptr) << proto::handlers::Handler_Name(handler);
    ++rows;
  }
  EXPECT_EQ(rows, 119);
}

// Every id field, to one level down, holds an id of a kind that the field does not take: a
// message's where a message is not meant, and a thread's where it is.
void FillIdsOfTheWrongKind(google::protobuf::Message* message, int depth) {
  const google::protobuf::Reflection& reflection = *message->GetReflection();
  const google::protobuf::Descriptor& type = *message->GetDescriptor();
  for (int i = 0; i < type.field_count(); ++i) {
    const FieldDescriptor* field = type.field(i);
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && depth > 0) {
      FillIdsOfTheWrongKind(field->is_repeated() ? reflection.AddMessage(message, field)
                                                 : reflection.MutableMessage(message, field),
                            depth - 1);
      continue;
    }
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_STRING) continue;
    const std::string& name = field->name();
    if (!name.ends_with("id") && !name.ends_with("ids")) continue;
    const std::string id = name.starts_with("message") ? ServerId(proto::id::THREAD, 1)
                                                       : ServerId(proto::id::MESSAGE, 1);
    if (field->is_repeated()) {
      reflection.AddString(message, field, id);
    } else {
      reflection.SetString(message, field, id);
    }
  }
}

class EveryHandlerTest : public ServiceHandlersTest {
 protected:
  EveryHandlerTest() {
    // Something of each common kind for the handlers to find, or to find of the wrong kind.
    Thread thread;
    thread.set_id(ServerId(proto::id::THREAD, 1));
    Message message;
    message.set_id(ServerId(proto::id::MESSAGE, 1));
    message.set_thread_id(thread.id());
    Folder folder;
    folder.set_id(ServerId(proto::id::FOLDER, 1));
    EXPECT_TRUE(Write({&thread, &message, &folder}));
  }
};

TEST_F(EveryHandlerTest, EmptyAndWrongKindRequestsNeitherAbortNorBreakTheStore) {
  for (const Handler handler : AllHandlers()) {
    if (NotImplemented(handler)) continue;
    SCOPED_TRACE(proto::handlers::Handler_Name(handler));
    const auto wrong = test::NewMessage(HandlerMessages(handler) + "Request");
    ASSERT_NE(wrong, nullptr);
    FillIdsOfTheWrongKind(wrong.get(), /*depth=*/1);
    for (const std::string& request : {std::string(), wrong->SerializePartialAsString()}) {
      // With the service, and without it.
      for (Handlers* handlers : {&service_handlers_, handlers_.get()}) {
        std::string response;
        Changes changes(Changes::LOCAL);
        handlers->Call(handler, request, &response, &changes, /*pblite=*/false);
      }
    }
  }
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
