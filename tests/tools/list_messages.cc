// A protoc plugin that writes all_messages.h, whose TUVO_ALL_MESSAGES(X) calls X(Class) for every
// generated message class. Lite classes have no registry in which a test could find them.

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/cpp/names.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace google::protobuf;

// Descriptors become text in two strings: one include per proto file, and one macro whose entries
// come from a recursive walk that puts a message ahead of those nested in it. Both strings are
// complete before the single header is opened and written. Each entry starts with its own line
// continuation, so the last one leaves no trailing backslash and a plain newline can end the
// macro.
std::string ListClasses(const Descriptor& message) {
  std::string list = " \\\n  X(" + compiler::cpp::QualifiedClassName(&message) + ")";
  for (int i = 0; i < message.nested_type_count(); ++i)
    list += ListClasses(*message.nested_type(i));
  return list;
}

class MessageLister : public compiler::CodeGenerator {
 public:
  // Takes the whole list of files in one call, so that they share one macro in one output.
  bool GenerateAll(const std::vector<const FileDescriptor*>& files, const std::string&,
                   compiler::GeneratorContext* context, std::string*) const override {
    std::string includes;
    std::string macro = "#define TUVO_ALL_MESSAGES(X)";
    for (const FileDescriptor* file : files) {
      includes += "#include \"proto/" + compiler::cpp::StripProto(file->name()) + ".pb.h\"\n";
      for (int i = 0; i < file->message_type_count(); ++i) {
        macro += ListClasses(*file->message_type(i));
      }
    }
    const std::unique_ptr<io::ZeroCopyOutputStream> header(context->Open("all_messages.h"));
    // The temporary coded stream is destroyed at the end of this statement, which hands its unused
    // buffer back while the header stream still exists.
    io::CodedOutputStream(header.get()).WriteString(includes + macro + "\n");
    return true;
  }

  bool Generate(const FileDescriptor* file, const std::string& parameter,
                compiler::GeneratorContext* context, std::string* error) const override {
    return GenerateAll({file}, parameter, context, error);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  const MessageLister lister;
  return compiler::PluginMain(argc, argv, &lister);
}
