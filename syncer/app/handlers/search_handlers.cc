// Search. As the user types: the ranked matches of a query, and which of its words match
// anything, both answered from the search index in memory alone, which takes its own lock. In full
// text: the service searches, and its answer is passed on as it came.

#include <cstdint>
#include <vector>

#include "proto/api.pb.h"
#include "proto/autocomplete.pb.h"
#include "proto/threads-common.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/search/autocomplete.h"

namespace syncer {
namespace {

// The editor sends a 64-bit mask; the index's kinds fill the low 32 bits.
Autocomplete::Kinds KindsOf(std::uint64_t mask) {
  return static_cast<Autocomplete::Kinds>(static_cast<std::uint32_t>(mask));
}

// The editor gets a nested hit's id alone, and never the service's count of a hit or its author.
void CopyHit(const proto::api::SearchResponse_Hit& found,
             proto::handlers::FullTextSearch_Response_Hit* hit) {
  hit->set_id(found.id());
  hit->set_snippet_rtml(found.snippet_rtml());
  hit->set_score(found.score());
  for (const proto::api::SearchResponse_Hit& nested : found.hits()) {
    hit->add_child_hit_ids(nested.id());
  }
  *hit->mutable_hit_tokens() = found.hit_tokens();
  if (found.has_fallback_title()) hit->set_fallback_title(found.fallback_title());
  for (const proto::api::SearchResponse_RankingFeature& feature : found.feature_vector()) {
    auto* copied = hit->add_feature_vector();
    copied->set_ranking_feature(feature.ranking_feature());
    copied->set_value(feature.value());
  }
  if (found.has_created_usec()) hit->set_created_usec(found.created_usec());
  if (found.has_self_last_opened_seconds()) {
    hit->set_self_last_opened_seconds(found.self_last_opened_seconds());
  }
  if (found.has_secret_path()) hit->set_secret_path(found.secret_path());
  *hit->mutable_author_name_highlights() = found.author_name_highlights();
  *hit->mutable_modifier_name_highlights() = found.modifier_name_highlights();
  *hit->mutable_modifier_ids() = found.modifier_ids();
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

bool Handlers::FullTextSearch(const proto::handlers::FullTextSearch_Request& request,
                              proto::handlers::FullTextSearch_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::SearchRequest search;
  search.set_query(request.query());
  if (request.has_num_results()) search.set_num_results(request.num_results());
  if (request.has_num_results_per_thread()) {
    search.set_num_results_per_thread(request.num_results_per_thread());
  }
  if (request.has_order()) search.set_order(request.order());
  if (request.has_snippets()) search.set_snippets(request.snippets());
  if (request.has_overall_order()) search.set_overall_order(request.overall_order());
  if (request.has_search_session_id()) search.set_search_session_id(request.search_session_id());
  if (request.has_thread_query()) *search.mutable_thread_query() = request.thread_query();
  if (request.has_show_feature_vectors()) {
    search.set_show_feature_vectors(request.show_feature_vectors());
  }
  if (request.has_index_name()) search.set_index_name(request.index_name());
  search.set_allow_company_guest_threads(true);

  proto::api::SearchResponse answer;
  if (!context_->api()->Search(search, &answer)) return false;
  for (const proto::api::SearchResponse_Hit& found : answer.hits()) {
    CopyHit(found, response->add_hits());
  }
  response->set_full_text_search_id(answer.full_text_search_id());
  response->set_total_results(answer.total_results());
  *response->mutable_people_suggestions() = answer.people_suggestions();
  *response->mutable_date_opened_suggestions() = answer.date_opened_suggestions();
  return true;
}

}  // namespace syncer
