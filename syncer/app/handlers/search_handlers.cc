// Search as you type: the ranked matches of a query, and which of its words match anything. Both
// answer from the search index in memory alone, taking its lock through its own methods.

#include <cstdint>
#include <vector>

#include "proto/autocomplete.pb.h"
#include "proto/threads-common.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/search/autocomplete.h"

namespace syncer {
namespace {

// The editor sends a 64-bit mask; the index's kinds fill the low 32 bits.
Autocomplete::Kinds KindsOf(std::uint64_t mask) {
  return static_cast<Autocomplete::Kinds>(static_cast<std::uint32_t>(mask));
}

}  // namespace

bool Handlers::SearchAutocomplete(const proto::handlers::SearchAutocomplete_Request& request,
                                  proto::handlers::SearchAutocomplete_Response* response,
                                  Changes*) {
  // Numbers that the schema lacks pass as they came: the index reads a level above its highest as
  // its highest.
  const std::vector<int> levels(request.match_types().begin(), request.match_types().end());
  const int limit = request.has_max_results() ? request.max_results() : -1;
  db_->autocomplete()->AutocompleteQuery(request.query(), response->mutable_results(),
                                         KindsOf(request.type_mask()), limit,
                                         &request.thread_query(), levels);
  return true;
}

bool Handlers::AutocompleteFindMatches(
    const proto::handlers::AutocompleteFindMatches_Request& request,
    proto::handlers::AutocompleteFindMatches_Response* response, Changes*) {
  if (request.text().empty()) return true;
  for (std::string& match :
       db_->autocomplete()->FindMatches(request.text(), KindsOf(request.type_mask()))) {
    response->add_matches(std::move(match));
  }
  return true;
}

}  // namespace syncer
