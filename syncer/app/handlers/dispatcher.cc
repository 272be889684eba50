// Handlers::Call: picks the row of a handler and runs it, and the log lines that every row shares.

#include "syncer/app/handlers/handler_table.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/log.h"

namespace syncer {

bool Handlers::Call(proto::handlers::Handler handler, const std::string& request,
                    std::string* serialized_response, Changes* changes, bool pblite) {
  if (!proto::handlers::Handler_IsValid(handler)) return false;
  if (handler == proto::handlers::LOG_EXPERIMENT ||
      handler == proto::handlers::GET_EXISTING_CHAT_THREAD_FOR_USERS) {
    LOG(ERROR) << "Handler not implemented: " << proto::handlers::Handler_Name(handler);
    return false;
  }
  const HandlerRow* row = FindHandlerRow(handler);
  if (row == nullptr) return false;

  CHECK(serialized_response);
  CHECK(serialized_response->empty());
  return row->run(*this, *row,
                  HandlerCall{.request = request,
                              .serialized_response = serialized_response,
                              .changes = changes,
                              .pblite = pblite,
                              .storage = db_->storage()});
}

// A request can carry secret paths and document text, so the log tells only its size.
void LogUnparsedRequest(const HandlerRow& row, const std::string& request) {
  LOG(ERROR) << "Could not parse " << proto::handlers::Handler_Name(row.handler)
             << " handler request: " << request.size() << " bytes";
}

void LogUnwrittenResponse(bool pblite) {
  if (pblite) {
    LOG(ERROR) << "CHECK failed: response.SerializePartialToPbLiteString(serialized_response)";
  } else {
    LOG(ERROR) << "CHECK failed: response.SerializeToString(serialized_response)";
  }
}

}  // namespace syncer
