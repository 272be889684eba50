/*
 * Turns a search candidate into a feature vector, and the vector into one number to rank by. A
 * vector starts with what is known of the object and the query, then takes in what each matching
 * text of a thread adds, and is weighed last. Nothing is kept between calls, so each candidate
 * needs a vector of its own.
 */
#include "syncer/core/search/scoring.h"

#include <algorithm>
#include <chrono>

namespace syncer::search {
namespace {

constexpr double USEC_PER_WEEK_ = std::chrono::microseconds(std::chrono::weeks(1)).count();

// 1 for now, and less by a factor of e for each week since.
double Recency(std::int64_t usec, std::int64_t now_usec) {
  // Both times become doubles before the subtraction, so it cannot overflow. Two weeks ago gives
  // e^-2, about 0.14; a time ahead of now gives more than 1.
  return std::exp((static_cast<double>(usec) - static_cast<double>(now_usec)) / USEC_PER_WEEK_);
}

void SetNameFeatures(const Entry& entry, std::string_view query, Features* features) {
  // An empty query is a prefix of every name, and would divide 0 by 0 for an empty name. Past this
  // line the name is at least as long as the query: "ann" for "anna" gives a ratio of 0.75, worth
  // 33.75 points in Score.
  if (query.empty() || !entry.normalized_name.starts_with(query)) return;
  features->set_title_prefix_match(1);
  features->set_title_prefix_ratio(static_cast<float>(query.size()) / entry.normalized_name.size());
}

}  // namespace

autocomplete::Type ResultType(const Entry& entry) {
  return entry.kind & autocomplete::FRAGMENT ? autocomplete::FRAGMENT
                                             : static_cast<autocomplete::Type>(entry.kind);
}

Features EntryFeatures(const Entry& entry, const ScoringContext& context) {
  Features features;
  SetNameFeatures(entry, context.normalized_query, &features);
  if (entry.kind == autocomplete::USER) {
    features.set_is_user(1);
    if (entry.id == context.user_id) {
      // The user's own entry takes no affinity features: it has 50 + 5 points before its name
      // counts.
      features.set_is_self(1);
    } else if (entry.affinity > 0) {
      features.set_has_user_affinity(1);
      features.set_user_log_affinity(std::log1p(entry.affinity));
    }
  } else if (entry.kind == autocomplete::FOLDER) {
    features.set_is_folder(1);
    features.set_folder_log_affinity(std::log1p(entry.affinity));
  } else if (entry.kind == autocomplete::WORKGROUP) {
    features.set_is_workgroup(1);
  }
  return features;
}

Features ThreadFeatures(const ThreadEntry& thread, const ScoringContext& context) {
  Features features;
  SetNameFeatures(thread, context.normalized_query, &features);
  features.set_thread_log_affinity(std::log1p(thread.affinity));
  if (thread.last_modify_usec != 0) {
    features.set_last_modify_recency(Recency(thread.last_modify_usec, context.now_usec));
  }
  if (thread.last_opened_usec != 0) {
    features.set_last_opened_recency(Recency(thread.last_opened_usec, context.now_usec));
  }

  const autocomplete::Type type = ResultType(thread);
  // With the weights in Score, a document gets 16 points for its type, a channel 15.7, a group
  // chat 15.5, other threads 15 and a fragment none.
  if (type != autocomplete::FRAGMENT) features.set_is_thread(1);
  if (type == autocomplete::DOCUMENT) features.set_is_document(1);
  if (type == autocomplete::CHANNEL) features.set_is_channel(1);
  if (type == autocomplete::GROUP_CHAT) features.set_is_group_chat(1);
  if (type == autocomplete::TWO_PERSON_CHAT) features.set_is_two_person_chat(1);
  return features;
}

// Call it once for each match of a thread. Editors' scores add up, so 1 and 0.5 give 1.5, while
// phrases keep only the best; a title or author match overwrites the one before.
void AddMatchFeatures(const MatchStrength& match, Features* features) {
  switch (match.level) {
    case TITLE:
      return features->set_primary_query_fraction(match.query_fraction);
    case AUTHOR:
      return features->set_secondary_score(match.score);
    case EDITOR:
      return features->set_tertiary_score_sum(features->tertiary_score_sum() + match.score);
    case PHRASE:
      return features->set_quaternary_score_max(
          std::max(features->quaternary_score_max(), match.score));
  }
}

// The order of the terms and the precision of each decide the last bits, and so the order of
// results that are all but equal. Features of weight 0 are left out.
float Score(const Features& f) {
  float score = f.primary_query_fraction() * 10;
  score += f.thread_log_affinity() * 5;
  score += f.last_modify_recency() * 5;
  score += f.last_opened_recency() * 5;
  score += f.secondary_score() * 3;
  score += f.tertiary_score_sum() * 2;
  score += f.quaternary_score_max();
  score += f.last_opened_recency() * 5;  // A second time, for a weight of 10.
  score += f.is_self() * 50;
  score += f.is_user() * 5;
  score += f.is_folder() * 25;
  score += f.is_thread() * 15;
  // 15.8 is a double, so this sum is made in double and then rounded to float. A float literal
  // could change the last bits.
  score += f.has_user_affinity() * 15.8;
  score += f.title_prefix_ratio() * 45;
  score += f.is_workgroup() * 45;
  score += f.is_document();
  score += f.is_channel() * 0.7;
  score += f.is_group_chat() * 0.5;
  score += f.feature_22() * 5;
  score += f.user_log_affinity() * 7;
  score += f.folder_log_affinity() * 5;
  return score;
}

}  // namespace syncer::search
