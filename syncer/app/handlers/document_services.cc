// What a document asks beyond the store: the service links a section to a range of a spreadsheet,
// unlinks it, or says whether the range has changed; and phrase suggestions, which this engine
// does not make.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

bool Handlers::UpdateSpreadsheetLink(const proto::handlers::UpdateSpreadsheetLink_Request& request,
                                     proto::handlers::UpdateSpreadsheetLink_Response* response,
                                     Changes*) {
  if (context_ == nullptr) return false;
  proto::api::UpdateSpreadsheetLinkRequest update;
  update.set_section_id(request.section_id());
  update.set_thread_id(request.thread_id());
  if (request.has_spreadsheet_link_metadata()) {
    *update.mutable_spreadsheet_link_metadata() = request.spreadsheet_link_metadata();
  }
  update.set_unlink(request.unlink());
  update.set_check_for_updates(request.check_for_updates());
  update.set_section_sequence(request.section_sequence());
  proto::api::UpdateSpreadsheetLinkResponse answer;
  // The editor learns of a failed exchange by the missing `updates_available`.
  if (context_->api()->UpdateSpreadsheetLink(update, &answer)) {
    response->set_updates_available(answer.updates_available());
  }
  return true;
}

bool Handlers::GetDocPhrases(const proto::handlers::GetDocPhrases_Request&,
                             proto::handlers::GetDocPhrases_Response*, Changes*) {
  return true;
}

}  // namespace syncer
