// Writes the fuzzers' first inputs into the three folders that it is given: for the PbLite reader
// a filled message of every class, in both forms; for the editor a handler call to every handler
// with a filled request, a data load and every operation; for the websocket a filled response of
// the service. Filled means every field set to a plausible value, ids shaped as the service makes
// them, to a depth of three messages.
//
// Usage: tuvo_fuzz_seeds DESCRIPTOR_SET PBLITE_FOLDER EDITOR_FOLDER WEBSOCKET_FOLDER

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "proto/bridge.pb.h"
#include "proto/handlers_enum.pb.h"
#include "proto/id.pb.h"
#include "syncer/core/base/id.h"
#include "tests/all_messages.h"
#include "tests/support/handler_messages.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageLite;

// Every generated class by its full name, with what reads the wire form and writes PbLite.
struct Generated {
  const MessageLite* prototype = nullptr;
  bool (*pblite)(const std::string& wire, std::string* text) = nullptr;
};

template <typename M>
std::pair<std::string, Generated> Describe() {
  Generated generated{&M::default_instance()};
  if constexpr (requires { &M::ParsePartialFromPbLiteString; }) {
    generated.pblite = [](const std::string& wire, std::string* text) {
      M message;
      return message.ParsePartialFromString(wire) && message.SerializePartialToPbLiteString(text);
    };
  }
  return {M::default_instance().GetTypeName(), generated};
}

#define DESCRIBE(M) Describe<M>(),
const std::map<std::string, Generated> CLASSES_ = {TUVO_ALL_MESSAGES(DESCRIBE)};

// An id of the kind whose name the field's name begins with ("folder_object_id" is a
// FOLDER_OBJECT's), a thread's otherwise.
std::string IdFor(const std::string& field_name) {
  proto::id::Type kind = proto::id::THREAD;
  std::size_t longest = 0;
  const auto* kinds = proto::id::Type_descriptor();
  for (int i = 0; i < kinds->value_count(); ++i) {
    // The kinds past the 62 letters of an id are never stored.
    if (kinds->value(i)->number() >= 62) continue;
    std::string name = kinds->value(i)->name();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() > longest && field_name.starts_with(name + "_")) {
      longest = name.size();
      kind = static_cast<proto::id::Type>(kinds->value(i)->number());
    }
  }
  const std::optional<char> letter = syncer::ID::CharFromType(kind);
  return std::string("abcA") + letter.value_or('A') + "000001";
}

void Fill(Message* message, int depth);

// Sets the field, or adds one element to it, and fills a message to `depth`.
void FillField(Message* message, const FieldDescriptor* field, int depth) {
  const google::protobuf::Reflection& reflection = *message->GetReflection();
#define STORE(Kind, value)                                              \
  (field->is_repeated() ? reflection.Add##Kind(message, field, (value)) \
                        : reflection.Set##Kind(message, field, (value)))
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      STORE(Bool, true);
      break;
    case FieldDescriptor::CPPTYPE_INT32:
      STORE(Int32, 2);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      STORE(Int64, 1'700'000'000'000'000);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      STORE(UInt32, 3);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      STORE(UInt64, 4);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      STORE(Float, 0.5F);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      STORE(Double, 1.25);
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      STORE(Enum, field->enum_type()->value(field->enum_type()->value_count() > 1 ? 1 : 0));
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      STORE(String, field->name().ends_with("id") || field->name().ends_with("ids")
                        ? IdFor(field->name())
                        : "text of " + field->name());
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (depth > 0) {
        Fill(field->is_repeated() ? reflection.AddMessage(message, field)
                                  : reflection.MutableMessage(message, field),
             depth - 1);
      }
      break;
  }
#undef STORE
}

// Every field, but only the first of a oneof.
void Fill(Message* message, int depth) {
  const Descriptor* type = message->GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    const auto* oneof = field->real_containing_oneof();
    if (oneof == nullptr || oneof->field(0) == field) FillField(message, field, depth);
  }
}

class Seeds {
 public:
  explicit Seeds(const char* descriptor_set) {
    google::protobuf::FileDescriptorSet files;
    std::ifstream stream(descriptor_set, std::ios::binary);
    if (!files.ParseFromIstream(&stream)) throw std::runtime_error("cannot read the schemas");
    for (const auto& file : files.file()) pool_.BuildFile(file);
  }

  // A response of the service whose payload holds one filled field of each kind, one response
  // for each field.
  std::vector<std::string> PayloadFieldWires() {
    std::vector<std::string> wires;
    const Descriptor* response_type = pool_.FindMessageTypeByName("proto.api.SyncerResponse");
    const Descriptor* payload = pool_.FindMessageTypeByName("syncer.Payload");
    for (int i = 0; i < payload->field_count(); ++i) {
      std::unique_ptr<Message> response(factory_.GetPrototype(response_type)->New());
      Message* payloads = response->GetReflection()->MutableMessage(
          response.get(), response_type->FindFieldByName("payloads"));
      FillField(payloads, payload->field(i), 2);
      wires.push_back(response->SerializePartialAsString());
    }
    return wires;
  }

  // The wire form of a filled message of the type.
  std::string FilledWire(const std::string& type_name, int depth = 3) {
    const Descriptor* type = pool_.FindMessageTypeByName(type_name);
    if (type == nullptr) return {};
    std::unique_ptr<Message> message(factory_.GetPrototype(type)->New());
    Fill(message.get(), depth);
    return message->SerializePartialAsString();
  }
  const google::protobuf::DescriptorPool& pool() const { return pool_; }
  std::string FilledPbLite(const std::string& type_name, int depth = 3) {
    const auto found = CLASSES_.find(type_name);
    std::string text;
    if (found == CLASSES_.end() || found->second.pblite == nullptr ||
        !found->second.pblite(FilledWire(type_name, depth), &text)) {
      return "[]";
    }
    return text;
  }

 private:
  google::protobuf::DescriptorPool pool_;
  google::protobuf::DynamicMessageFactory factory_{&pool_};
};

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s DESCRIPTOR_SET PBLITE_FOLDER EDITOR_FOLDER WEBSOCKET_FOLDER\n",
                 argv[0]);
    return 2;
  }
  Seeds seeds(argv[1]);
  const std::string pblite = argv[2], editor = argv[3], websocket = argv[4];

  int index = 0;
  for (const auto& [name, generated] : CLASSES_) {
    (void)generated;
    const std::string text = seeds.FilledPbLite(name);
    for (const int compact : {0, 1}) {
      const unsigned selector = static_cast<unsigned>(index) * 2 + compact;
      Write(
          pblite + "/" + std::to_string(selector),
          std::string{static_cast<char>(selector & 0xff), static_cast<char>(selector >> 8)} + text);
    }
    ++index;
  }

  const auto* handlers = seeds.pool().FindEnumTypeByName("proto.handlers.Handler");
  for (int i = 0; i < handlers->value_count(); ++i) {
    proto::bridge::FromJs call;
    call.set_op(proto::bridge::FromJs::CALL_HANDLER);
    auto* handler = call.mutable_call_handler();
    handler->set_handler(static_cast<proto::handlers::Handler>(handlers->value(i)->number()));
    handler->set_request_pblite(
        seeds.FilledPbLite(test::HandlerMessages(handlers->value(i)->name()) + "Request"));
    std::string text;
    call.SerializePartialToPbLiteString(&text);
    Write(editor + "/handler-" + handlers->value(i)->name(),
          static_cast<char>(proto::bridge::FromJs::CALL_HANDLER) + text);
  }
  // The editor's schemas are lite: their enums are read from the descriptor set.
  const auto* ops = seeds.pool().FindEnumTypeByName("proto.bridge.FromJs.Op");
  for (int i = 0; i < ops->value_count(); ++i) {
    const int op = ops->value(i)->number();
    if (op == proto::bridge::FromJs::CALL_HANDLER || op > 255) continue;
    // A filled message, of which the bridge reads the field that the op names.
    const std::string wire = seeds.FilledWire("proto.bridge.FromJs", 2);
    proto::bridge::FromJs message;
    message.ParsePartialFromString(wire);
    message.set_op(static_cast<proto::bridge::FromJs::Op>(op));
    std::string text;
    message.SerializePartialToPbLiteString(&text);
    Write(editor + "/op-" + ops->value(i)->name(), static_cast<char>(op) + text);
  }

  Write(websocket + "/empty", "");
  Write(websocket + "/filled", seeds.FilledWire("proto.api.SyncerResponse", 4));
  int field = 0;
  for (const std::string& wire : seeds.PayloadFieldWires()) {
    Write(websocket + "/payload-" + std::to_string(field++), wire);
  }
  return 0;
}
