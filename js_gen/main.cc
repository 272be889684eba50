/*
 * Hands the process to protobuf's plugin loop: request from stdin, response to stdout.
 */
#include <google/protobuf/compiler/plugin.h>

#include "js_gen/generator.h"

int main(int argc, char* argv[]) {
  const js_gen::Generator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
