/*
 * Checks the two handlers that look up words in the autocomplete index: one finds objects whose
 * words start with the query, the other picks out of a text the words that the index knows. The
 * fixture stores three folders and a workgroup, whose titles share words so that the type mask
 * decides what is found. Both helpers return a marker string instead of a list when the call gives
 * nothing usable, so that a failure cannot pass for an empty result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/autocomplete.pb.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

class SearchHandlersTest : public HandlersTest {
 protected:
  // Folder ids count from 1: "Design reviews" is 1, "Design notes" 2 and "Budget" 3. "Design"
  // occurs in both kinds, "team" only in the workgroup.
  SearchHandlersTest() {
    for (int i = 0; i < 3; ++i) {
      Folder folder;
      folder.set_id(ServerId(proto::id::FOLDER, i + 1));
      folder.set_title(std::vector<std::string>{"Design reviews", "Design notes", "Budget"}[i]);
      EXPECT_TRUE(Write(folder));
    }
    Workgroup workgroup;
    workgroup.set_id(ServerId(proto::id::WORKGROUP, 1));
    workgroup.set_name("Design team");
    EXPECT_TRUE(Write(workgroup));
  }

  // The ids that SEARCH_AUTOCOMPLETE finds, best first.
  std::vector<std::string> Search(const std::string& query, std::uint64_t mask,
                                  std::optional<int> limit = std::nullopt) {
    proto::handlers::SearchAutocomplete_Request request;
    request.set_query(query);
    request.set_type_mask(mask);
    // A limit of 0 is still sent, so that it can be told from no limit at all.
    if (limit) request.set_max_results(*limit);
    Changes changes(Changes::LOCAL);
    const auto response = Call<proto::handlers::SearchAutocomplete_Response>(
        proto::handlers::SEARCH_AUTOCOMPLETE, request, &changes);
    EXPECT_TRUE(response);
    // A search must leave no changes behind.
    EXPECT_TRUE(changes.empty());
    std::vector<std::string> ids;
    // An answer without the results field is not the same as one with no hits; the marker makes
    // IsEmpty fail for the former.
    if (!response || !response->has_results()) return {"no results"};
    // Entries are nested in results; they are flattened in the order given, which keeps the
    // ranking.
    for (const auto& result : response->results().results()) {
      for (const auto& entry : result.entries()) ids.push_back(entry.id());
    }
    return ids;
  }

  std::vector<std::string> FindMatches(const std::string& text, std::uint64_t mask) {
    proto::handlers::AutocompleteFindMatches_Request request;
    request.set_text(text);
    request.set_type_mask(mask);
    Changes changes(Changes::LOCAL);
    const auto response = Call<proto::handlers::AutocompleteFindMatches_Response>(
        proto::handlers::AUTOCOMPLETE_FIND_MATCHES, request, &changes);
    EXPECT_TRUE(response);
    if (!response) return {"failed"};
    return {response->matches().begin(), response->matches().end()};
  }
};

TEST_F(SearchHandlersTest, SearchFindsTheKindsOfTheMaskUpToTheLimit) {
  constexpr std::uint64_t FOLDER = autocomplete::FOLDER;
  constexpr std::uint64_t WORKGROUP = autocomplete::WORKGROUP;
  // The lowest bit that does not fit in 32 bits.
  constexpr std::uint64_t ABOVE_32_BITS = std::uint64_t{1} << 32;
  const std::string reviews = ServerId(proto::id::FOLDER, 1);
  const std::string notes = ServerId(proto::id::FOLDER, 2);
  const std::string team = ServerId(proto::id::WORKGROUP, 1);

  // The order of equally good matches is left open.
  EXPECT_THAT(Search("des", FOLDER), testing::UnorderedElementsAre(reviews, notes));
  // Without a limit every match comes; one of zero or less is none either.
  EXPECT_THAT(Search("des", FOLDER | WORKGROUP),
              testing::UnorderedElementsAre(reviews, notes, team));
  EXPECT_THAT(Search("des", FOLDER | WORKGROUP, 0), testing::SizeIs(3));
  // Three match, so the limit cuts one off; which one is not checked.
  EXPECT_THAT(Search("des", FOLDER | WORKGROUP, 2), testing::SizeIs(2));
  // Every word of the query has to match: the two "Design" folders lack "team".
  EXPECT_THAT(Search("design team", FOLDER | WORKGROUP), ElementsAre(team));
  // Only the low 32 bits of the mask count.
  EXPECT_THAT(Search("des", ABOVE_32_BITS | WORKGROUP), ElementsAre(team));
  // With the high bit dropped no kind is left, and that finds nothing rather than everything.
  EXPECT_THAT(Search("des", ABOVE_32_BITS), IsEmpty());
  EXPECT_THAT(Search("nothing", FOLDER), IsEmpty());
}

// The value 99 is no level of the enum, yet it must neither fail the request nor hide the level
// given after it: "Budget", folder 3, is still found.
TEST_F(SearchHandlersTest, SearchTakesMatchLevelsThatTheSchemaLacks) {
  proto::handlers::SearchAutocomplete_Request request;
  request.set_query("budget");
  request.set_type_mask(autocomplete::FOLDER);
  request.add_match_types(static_cast<autocomplete::Match::Type>(99));
  request.add_match_types(autocomplete::Match::SECONDARY);
  Changes changes(Changes::LOCAL);
  const auto response = Call<proto::handlers::SearchAutocomplete_Response>(
      proto::handlers::SEARCH_AUTOCOMPLETE, request, &changes);
  ASSERT_TRUE(response);
  // Fatal, since the next line reads the first result by its index.
  ASSERT_EQ(response->results().results_size(), 1);
  EXPECT_EQ(response->results().results(0).entries(0).id(), ServerId(proto::id::FOLDER, 3));
}

// Matches come back in lower case and without accents, in the order of the text and with repeats:
// "DÉSIGN budget design" gives "design" twice, around "budget".
TEST_F(SearchHandlersTest, FindMatchesListsIndexedWordsNormalisedInTheirOrder) {
  const struct {
    const char* text;
    std::uint64_t mask;
    std::vector<std::string> matches;
  } cases[] = {
      {"zebra Notes", autocomplete::FOLDER, {"notes"}},
      {"DÉSIGN budget design", autocomplete::FOLDER, {"design", "budget", "design"}},
      // A word of another kind does not count, unless its kind is asked for.
      {"team budget", autocomplete::FOLDER, {"budget"}},
      {"team budget", autocomplete::FOLDER | autocomplete::WORKGROUP, {"team", "budget"}},
      {"team", (std::uint64_t{1} << 32) | autocomplete::WORKGROUP, {"team"}},
      // A prefix is not a word.
      {"bud", autocomplete::FOLDER, {}},
      {"!!! ...", autocomplete::FOLDER, {}},
      {"", autocomplete::FOLDER, {}},
  };
  for (const auto& c : cases) {
    // The text is added to the message because the cases share one test and would otherwise be
    // hard to tell apart.
    EXPECT_THAT(FindMatches(c.text, c.mask), ElementsAreArray(c.matches)) << c.text;
  }
}

}  // namespace
}  // namespace syncer
