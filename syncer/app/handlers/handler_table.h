// The table behind Handlers::Call: one row per handler of this engine, each over one instance of a
// function template that reads the request of its method's type, runs the method and writes its
// response. Private to the handlers. The table is constant and its rows live for the process, so
// lookups are safe on any thread.

#pragma once

#include <string>

#include "proto/handlers_enum.pb.h"

namespace syncer {

class Changes;
class Handlers;
class Storage;

// One handler call, as the dispatcher received it.
struct HandlerCall {
  const std::string& request;
  std::string* serialized_response;
  Changes* changes;
  bool pblite;
  // Locked around a local edit.
  Storage* storage;
};

struct HandlerRow {
  proto::handlers::Handler handler;
  // The request and the response are in the wire form, whatever the call asks.
  bool wire_only;
  // The method reads, changes and writes objects through the store itself, and nothing else: it
  // runs under the storage lock. A method that calls the service, applies an answer or waits for a
  // fetcher must not.
  bool local_edit;
  bool (*run)(Handlers& handlers, const HandlerRow& row, const HandlerCall& call);
};

// The row of a handler, or null when the engine has none for it.
const HandlerRow* FindHandlerRow(proto::handlers::Handler handler);

// The parts of a call that do not depend on the handler's types.
void LogUnparsedRequest(const HandlerRow& row, const std::string& request);
void LogUnwrittenResponse(bool pblite);

}  // namespace syncer
