/*
 * Fills an in-memory search index with users, threads, folders and other records, then checks
 * which ids a text finds, in what order and with what scores. The fixture owns one index per test,
 * so updates build on each other and their order is part of what is checked. Queries pass through
 * one helper that narrows them by kind and by match level; the other helpers reduce its entries to
 * ids or to readable descriptions of the matches. One test works differently: it replays random
 * versions of a thread and compares the index with a newly built one.
 */
#include "syncer/core/search/autocomplete.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "proto/autocomplete.pb.h"
#include "proto/syncer.pb.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"

namespace syncer {
namespace {

using namespace autocomplete;
using test::Parse;
using testing::ElementsAre;
using testing::IsEmpty;
using Ids = std::vector<std::string>;
using Entries = google::protobuf::RepeatedPtrField<Results::Result::Entry>;

constexpr int THREADS_ = DOCUMENT | CHANNEL | GROUP_CHAT | TWO_PERSON_CHAT;
constexpr int ALL_KINDS_ = THREADS_ | USER | COMPANY_MEMBER | FOLDER | WORKGROUP | ELEMENT_CONFIG;
// The own user needs SELF and a thread known from a fragment needs FRAGMENT before a text finds
// them, so a query with ALL_KINDS_ alone passes over both.
constexpr int EVERYTHING_ = ALL_KINDS_ | SELF | FRAGMENT;
constexpr std::int64_t WEEK_USEC_ = 604'800'000'000;
constexpr char THREAD_ID_[] = "abcAA000001";  // A fragment needs an id of the right kind.

// The id and the title are set after the fields are parsed, so they win over the same fields in
// the text.
Thread Titled(const std::string& id, const std::string& title, const std::string& fields = "") {
  auto thread = Parse<Thread>(fields);
  thread.set_id(id);
  thread.mutable_inbox_record()->set_effective_title(title);
  return thread;
}

class AutocompleteTest : public testing::Test {
 protected:
  // Asks for a single level, which takes in the levels below it as well. A limit of 0 means no
  // limit.
  Entries Query(std::string_view text, int mask = EVERYTHING_, int level = Match::PRIMARY,
                int limit = 0) {
    Results results;
    index_.AutocompleteQuery(text, &results, mask, limit, nullptr, {&level, 1});
    // A text that finds nothing adds no result at all, rather than a result without entries; the
    // check below holds the index to that.
    if (results.results().empty()) return {};
    EXPECT_THAT(results.results(0).entries(), testing::Not(IsEmpty()));
    return results.results(0).entries();
  }

  // Keeps the ranking, so a test that compares the ids also checks their order. The further
  // arguments are the mask, the level and the limit of Query, and those left out take its
  // defaults.
  template <typename... Arguments>
  Ids Find(std::string_view text, Arguments... arguments) {
    Ids ids;
    for (const auto& entry : Query(text, arguments...)) ids.push_back(entry.id());
    return ids;
  }

  // The matches of the best result, each as "level text [terms] score fraction".
  std::vector<std::string> Matches(std::string_view text) {
    std::vector<std::string> described;
    // The entries need a name of their own: the loop refers into them, and before C++23 a
    // temporary returned by Query would be destroyed before the first match is read.
    const Entries entries = Query(text, THREADS_, Match::QUATERNARY);
    for (const Match& match : entries.at(0).matches()) {
      std::ostringstream line;
      line << match.type() << " " << match.term() << " [";
      for (const std::string& term : match.query_tokens()) line << term << ",";
      line << "] " << match.score() << " " << match.query_fraction();
      described.push_back(line.str());
    }
    return described;
  }

  void AddUser(const std::string& fields) { index_.UpdateUser(Parse<User>(fields)); }
  void AddMember(const std::string& fields) {
    index_.UpdateCompanyMember(Parse<CompanyMember>(fields));
  }
  void AddFolder(const std::string& fields) { index_.UpdateFolder(Parse<Folder>(fields)); }
  // The label names the source that lists the thread. Several labels may list the same thread, and
  // each is updated and dropped by itself.
  void AddFragment(const std::string& label, const std::string& fields) {
    auto fragment = Parse<proto::fragments::Fragment>(fields);
    if (!fragment.has_id()) fragment.set_id(THREAD_ID_);
    index_.UpdateThreadFragment(fragment, label);
  }

  test::ManualClock clock_;
  Autocomplete index_{"me"};
};

// Terms may come in any order and two of them may begin the same word, but all must match within
// one record: "john talk" fails because "john" is in the user and "talk" in the thread.
TEST_F(AutocompleteTest, EveryTermMustBeginAWord) {
  AddUser("id: 'john' name: 'John Smith'");
  index_.UpdateThread(Titled("doc", "Joint small talk"));
  const std::pair<const char*, Ids> cases[] = {
      {"SM jo", {"doc", "john"}},
      {"john john", {"john"}},
      {"talk-jö", {"doc"}},
      {"jos", {}},
      {"mith", {}},
      {"john talk", {}},
      {"--", {}},
      {" ", {}},
  };
  for (const auto& [text, ids] : cases) EXPECT_EQ(Find(text), ids) << text;
  EXPECT_EQ(index_.CountMatches("jo", EVERYTHING_), 2);
  // The answer repeats "smith" for each time it stands in the text. Neither "smi", which only
  // begins the word, nor "talk" from the thread's title is returned.
  EXPECT_THAT(index_.FindMatches("Smith smi talk smith", USER | DOCUMENT),
              ElementsAre("smith", "smith"));
  EXPECT_THAT(index_.FindMatches("smith", FOLDER), IsEmpty());
}

// Nearly all records are named "x a", so the query "a" matches a whole word but not the start of
// the name. That keeps the bonus for the start of a name out of their scores and leaves the kind,
// the affinity and the age to tell them apart.
TEST_F(AutocompleteTest, KindAffinityAndRecencyDecideTheScore) {
  // With an affinity of e - 1 the natural logarithm of 1 + affinity is 1, which keeps the expected
  // scores round: "liked" gets 26 + 5 = 31. The six decimals of to_string are exact enough for the
  // tolerance of 1e-4 below.
  const std::string e_less_one = std::to_string(std::exp(1.0) - 1);
  const auto touched = [&](int weeks_ago) {
    const std::string usec = std::to_string(clock_.Now() - weeks_ago * WEEK_USEC_);
    return "search_data { self_interaction { last_modify_usec: " + usec +
           " last_opened_usec: " + usec + " } }";
  };
  AddUser("id: 'me' name: 'x a'");
  AddUser("id: 'stranger' name: 'x a'");
  AddUser("id: 'prefix' name: 'Ábcde'");
  index_.AddContactUser(Parse<User>("id: 'friend' name: 'x a'"),
                        Parse<Contact>("affinity: " + e_less_one));
  AddFolder("id: 'folder' title: 'x a'");
  index_.UpdateWorkgroup(Parse<Workgroup>("id: 'workgroup' name: 'x a'"));
  index_.UpdateElementConfig(Parse<ElementConfig>("id: 'element' name: 'x a'"));
  index_.UpdateThread(Titled("document", "x a"));
  index_.UpdateThread(Titled("last week", "x a", touched(1)));
  index_.UpdateThread(Titled("last year", "x a", touched(52)));
  index_.UpdateThread(Titled("liked", "x a", "affinity: " + e_less_one));
  // The logarithm of 1 - 2 is not a number. Such a score must not upset the sorting, and the entry
  // comes last, even after the one that scores 0.
  index_.UpdateThread(Titled("broken", "x a", "affinity: -2"));
  index_.UpdateThread(Titled("channel", "x a", "thread_class: CHANNEL"));
  index_.UpdateThread(Titled("group", "x a", "thread_class: GROUP_CHAT"));
  index_.UpdateThread(Titled("pair", "x a", "thread_class: TWO_PERSON_CHAT"));
  AddFragment("list", "thread { title: 'x a' thread_class: DOCUMENT }");

  // Recency adds 15 times e to the power of minus the age in weeks: about 5.52 after one week,
  // which puts "last week" just above "liked", and nothing measurable after 52. For "prefix" the
  // query is one of the five letters of the name, so it earns 45 / 5 = 9 on top of 5.
  const std::pair<std::string, float> expected[] = {
      {"me", 55},        {"workgroup", 45}, {"last week", 26 + 15 / std::exp(1.0)},
      {"liked", 31},     {"friend", 27.8},  {"document", 26},
      {"last year", 26}, {"channel", 25.7}, {"group", 25.5},
      {"folder", 25},    {"pair", 25},      {"prefix", 5 + 45.0 / 5},
      {THREAD_ID_, 10},  {"stranger", 5},   {"element", 0},
      {"broken", NAN},
  };
  const Entries entries = Query("a");
  ASSERT_EQ(entries.size(), std::ssize(expected));
  for (int i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].id(), expected[i].first);
    EXPECT_THAT(entries[i].score(), testing::NanSensitiveDoubleNear(expected[i].second, 1e-4));
  }
  // The limit cuts the list after ranking, so the best two remain, not the first two added.
  EXPECT_THAT(Find("a", EVERYTHING_, Match::PRIMARY, 2), ElementsAre("me", "workgroup"));
}

TEST_F(AutocompleteTest, FlagsFilterAQueryButNotAListing) {
  AddUser("id: 'me' name: 'x'");
  index_.UpdateWorkgroup(Parse<Workgroup>("id: 'group' name: 'x'"));
  index_.UpdateThread(Titled("plain", "x"));
  index_.UpdateThread(Titled("table", "x"));
  index_.UpdateThread(Titled("upload", "x", "thread_class: FILE_UPLOAD"));
  // Each update replaces what was known of the document's tables. The second one marks the only
  // table of "plain" as deleted, so "plain" no longer counts as having one.
  for (const char* fields : {"thread_id: 'plain' table_metadatas { metadatas {} }",
                             "thread_id: 'plain' table_metadatas { metadatas { deleted: true } }",
                             "thread_id: 'table' table_metadatas { metadatas {} }"}) {
    index_.UpdateDocumentTables(Parse<Document>(fields));
  }
  AddFragment("list", "thread { title: 'x' thread_class: DOCUMENT }");

  // The upload is missing here because its thread class belongs to none of the kinds in the mask.
  EXPECT_THAT(Find("x", ALL_KINDS_), ElementsAre("group", "plain", "table"));
  EXPECT_THAT(Find("x", USER | SELF), ElementsAre("me"));
  EXPECT_THAT(Find("x", DOCUMENT | FRAGMENT), ElementsAre("plain", "table", THREAD_ID_));
  // WITH_TABLE and WORKGROUP_RECORD narrow the kinds instead of adding to them: entries without
  // the property drop out, whatever their kind.
  EXPECT_THAT(Find("x", ALL_KINDS_ | WITH_TABLE), ElementsAre("table"));
  EXPECT_THAT(Find("x", ALL_KINDS_ | WORKGROUP_RECORD), ElementsAre("group"));
  // An empty text lists entries. The kinds still apply, so the workgroup and the upload stay out,
  // but the own user and the fragment appear without SELF and FRAGMENT, and "plain" appears
  // despite WITH_TABLE.
  EXPECT_THAT(Find("", USER | DOCUMENT | WITH_TABLE),
              ElementsAre("me", "plain", "table", THREAD_ID_));
  EXPECT_THAT(index_.GetThreadIdsWithTables({"plain", "table", "other"}), ElementsAre("table"));
}

// The title matches from level 1, the author from 2, the editors from 3 and the phrases from 4.
// The chat has the same people and phrase as the document, yet is not found by them.
TEST_F(AutocompleteTest, LevelDecidesWhichTextsOfAThreadMatch) {
  AddUser("id: 'ann' name: 'Ann Lee'");
  AddUser("id: 'bob' name: 'Bob'");
  const std::string people = R"(author_id: 'ann' search_data {
      top_document_editors { user_id: 'bob' } phrases { phrase: 'gamma' } })";
  index_.UpdateThread(Titled("doc", "Alpha", people));
  index_.UpdateThread(Titled("chat", "Other", people + "thread_class: GROUP_CHAT"));

  const char* const by_level[] = {"alpha", "ann", "bob", "alpha gamma"};
  // Each text is tried one level too low and then at its own level. The last one needs the title
  // and a phrase together, which shows that level 4 includes level 1.
  for (int level = 1; level <= 4; ++level) {
    EXPECT_THAT(Find(by_level[level - 1], THREADS_, level - 1), IsEmpty()) << level;
    EXPECT_THAT(Find(by_level[level - 1], THREADS_, level), ElementsAre("doc")) << level;
  }

  proto::threads::ThreadQuery by_contents;
  by_contents.add_has_child_contents();
  Results results;
  index_.AutocompleteQuery("gamma", &results, THREADS_, 0);
  // Without levels, phrases are searched only if the thread query asks for child contents. Levels
  // that are given outweigh that request, so 3 and 1 still leave the phrases out.
  index_.AutocompleteQuery("gamma", &results, THREADS_, 0, &by_contents, std::vector{3, 1});
  EXPECT_THAT(results.results(), IsEmpty());
  index_.AutocompleteQuery("gamma", &results, THREADS_, 0, &by_contents);
  EXPECT_EQ(results.results_size(), 1);
}

TEST_F(AutocompleteTest, MatchesExplainWhyAThreadWasFound) {
  AddUser("id: 'me' name: 'Zoe Foot'");
  AddUser("id: 'ann' name: 'Ann Lee'");
  AddUser("id: 'bob' name: 'Bob Lee'");
  index_.UpdateThread(Titled("doc", "Foo food foo review", R"(author_id: 'ann' search_data {
      self_interaction { last_modify_usec: 1 }
      top_document_editors { user_id: 'ann' } top_document_editors { user_id: 'bob' }
      top_document_editors { user_id: 'ann' }
      phrases { phrase: 'tax plan tax' score: 0.5 weights: [1, 4, 2] }
      phrases { phrase: 'tax review' score: 0.5 } })"));

  // The last number is the count of terms shown divided by the count of terms in the query. "fo"
  // is shown for "foo" and for "food", hence 2; in "plan bob" each text matches one term of two,
  // hence 0.5. In the first phrase "tax" weighs 1 + 2 = 3, which times the phrase score 0.5 gives
  // 1.5, and "plan" gives 4 * 0.5 = 2.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      // Once for each distinct word. A short term is not shown again for another text.
      {"fo", {"1 Foo food foo review [fo,fo,] 0.5 2"}},
      {"foo", {"1 Foo food foo review [foo,foo,] 0.5 2", "3 Zoe Foot [foo,] 0.5 1"}},
      {"rev food rev", {"1 Foo food foo review [rev,food,rev,] 0.75 1"}},
      // Ann is also an editor, but is not named twice.
      {"lee", {"2 Ann Lee [lee,] 0.5 1", "3 Bob Lee [lee,] 0.25 1"}},
      // The weights of a word add up, and count once however many terms begin it.
      {"t tax", {"4 tax plan tax [t,tax,] 1.5 1"}},
      {"plan bob", {"3 Bob Lee [bob,] 0.25 0.5", "4 tax plan tax [plan,] 2 0.5"}},
  };
  for (const auto& [text, matches] : cases) EXPECT_EQ(Matches(text), matches) << text;

  // Matches that are not shown still score: Ann as author, Ann and Bob as editors, the best phrase.
  EXPECT_FLOAT_EQ(Query("lee tax", THREADS_, Match::QUATERNARY).at(0).score(),
                  16 + 0.5 * 3 + (0.375 + 0.25) * 2 + 1.5);
}

// Whatever an update fails to take back from the previous version shows up as a difference from an
// index that saw only the latest one. With just three words, versions keep sharing words with
// their predecessors, where such leftovers are likeliest.
TEST_F(AutocompleteTest, ThreadMatchesAsItsLastVersionAloneWould) {
  const char* const words[] = {"red", "green", "blue"};
  // The fixed seed repeats the same run of numbers, so a failure can be reproduced.
  std::mt19937 random(1);
  const auto word = [&] { return std::string(words[random() % 3]); };
  const auto add_people = [&](Autocomplete& index) {
    // The people are named after the same words, so a word can match a thread by its title,
    // author, editors or phrases at once.
    for (const std::string name : words) index.AddEntry(USER, name, name, false, "", 0);
  };
  // Gathers the results of four queries, the empty listing among them, in one text, so that
  // scores, matches and order are all compared.
  const auto answers = [&](Autocomplete& index) {
    Results results;
    for (const char* text : {"", "r", "green", "blue red"}) {
      index.AutocompleteQuery(text, &results, THREADS_, 0, nullptr, std::vector{4});
    }
    std::string text;
    EXPECT_TRUE(results.SerializePartialToPbLiteString(&text));
    return text;
  };

  add_people(index_);
  for (int version = 0; version < 300; ++version) {
    Thread thread = Titled("doc", word());
    // One version in eight is deleted, so the thread also has to vanish and come back; another
    // draw changes its class now and then.
    thread.set_deleted(random() % 8 == 0);
    if (random() % 8 == 0) thread.set_thread_class(proto::threads::ThreadEnum::CHANNEL);
    thread.set_author_id(word());
    for (int i = random() % 4; i > 0; --i) {
      thread.mutable_search_data()->add_top_document_editors()->set_user_id(word());
      auto& phrase = *thread.mutable_search_data()->add_phrases();
      phrase.set_phrase(word() + " " + word());
      phrase.set_score(random() % 3);
      // Leaves many phrases without weights and gives others a single weight for their two words,
      // or a weight of 0.
      if (random() % 2) phrase.add_weights(random() % 3);
    }
    index_.UpdateThread(thread);

    Autocomplete fresh("me");
    add_people(fresh);
    fresh.UpdateThread(thread);
    ASSERT_EQ(answers(index_), answers(fresh)) << thread.ShortDebugString();
  }
}

// Without weights each word carries an equal part of the phrase score, here 0.5, and two matched
// words make 1. Both phrases thus store "tax" with the same score.
TEST_F(AutocompleteTest, PhrasesThatShareAWordAndAScoreAllMatchIt) {
  const std::string kept = "phrases { phrase: 'tax law' score: 1 }";
  index_.UpdateThread(
      Titled("doc", "", "search_data { phrases { phrase: 'tax plan' score: 1 }" + kept + "}"));
  EXPECT_THAT(Matches("tax plan law"),
              ElementsAre("4 tax law [tax,law,] 1 0.666667", "4 tax plan [tax,plan,] 1 0.666667"));
  // Taking "tax plan" away must not take the equal entry for "tax" that belongs to "tax law".
  index_.UpdateThread(Titled("doc", "", "search_data {" + kept + "}"));
  EXPECT_THAT(Matches("tax"), ElementsAre("4 tax law [tax,] 0.5 1"));
}

// The thread has three sources here: its own record and the labels "old" and "new". They compete
// for its content by update time, but it stays in the index until the last of them is gone.
TEST_F(AutocompleteTest, NewestVersionCountsWhileAnySourceListsTheThread) {
  index_.UpdateThread(Titled(
      THREAD_ID_, "own", "updated_usec: 5 url_slug: 'slug' link_settings { secret_path: 'link' }"));
  // Version 4 is older than 5, so its title and secret path are ignored, yet from now on "old"
  // counts as a source.
  AddFragment(
      "old",
      "updated_usec: 4 thread { title: 'stale' thread_class: DOCUMENT secret_path: 'stale' }");
  AddFragment("new", "id: 'abcAB000001' thread { title: 'stale' thread_class: DOCUMENT }");
  EXPECT_THAT(Find("stale"), IsEmpty());
  EXPECT_EQ(Query("own").at(0).type(), DOCUMENT);

  // An equal update time is enough to replace the content, and the entry then takes the type
  // FRAGMENT, with the thread's class as its base type.
  AddFragment("new", R"(updated_usec: 5 thread {
      title: 'Listed' thread_class: CHANNEL secret_path: 'view' edit_secret_path: 'edit' })");
  EXPECT_THAT(Find("own"), IsEmpty());
  const auto entry = Query("listed").at(0);
  EXPECT_EQ(std::tuple(entry.type(), entry.base_type(), entry.title(), entry.secret_path()),
            std::tuple(FRAGMENT, CHANNEL, "Listed", "view"));
  // Paths learned from accepted versions add up, so the link of the thread's own record still
  // leads to it after the fragment took over.
  for (const char* path : {"link", "view", "edit"})
    EXPECT_EQ(index_.GetIdForSecretPath(path), THREAD_ID_);
  EXPECT_EQ(index_.GetIdForSecretPath("stale"), std::nullopt);
  EXPECT_EQ(index_.GetIdForUrlSlug("slug"), THREAD_ID_);

  // None of these removals is accepted as a version, yet each drops its source.
  index_.UpdateThread(Titled(THREAD_ID_, "own", "updated_usec: 1 deleted: true"));
  AddFragment("new", "deleted: true");
  // Only "old" still lists the thread, and what is found is the content from "new", the newest
  // version accepted.
  EXPECT_THAT(Find("listed"), ElementsAre(THREAD_ID_));
  AddFragment("old", "deleted: true updated_usec: 4 thread { thread_class: DOCUMENT }");
  EXPECT_THAT(Find("listed"), IsEmpty());
  EXPECT_THAT(Find(""), IsEmpty());

  index_.UpdateThread(Titled(THREAD_ID_, "back", "updated_usec: 6"));
  EXPECT_THAT(Find("back"), ElementsAre(THREAD_ID_));
}

TEST_F(AutocompleteTest, ReplacedTemporaryIdsAreNotFoundTwice) {
  AddUser("id: 'ann' name: 'Ann'");
  for (const std::string id : {"temp", "real"}) {
    index_.UpdateThread(Titled(id + " doc", "New", "author_id: 'ann'"));
    AddFolder("title: 'New' id: '" + id + " folder'");
  }
  // Each pair gives a temporary id and the id that replaced it. A pair that matches no entry does
  // nothing.
  index_.Remove({{"temp doc", "real doc"}, {"temp folder", "real folder"}, {"other", "id"}});

  EXPECT_THAT(Find("new"), ElementsAre("real doc", "real folder"));
  EXPECT_THAT(Find("ann", THREADS_, Match::SECONDARY), ElementsAre("real doc"));
  // The removed thread is gone from the listing too, while the removed folder is no longer found
  // by its title but is still listed.
  EXPECT_THAT(Find("", DOCUMENT | FOLDER), ElementsAre("real folder", "temp folder", "real doc"));
}

// A member without a known user is found under the member id. Once the user arrives, the member's
// name and address lead to the user instead. In the other order the address is added to the user
// but the member's name is not.
TEST_F(AutocompleteTest, PersonIsFoundOnceWhicheverRecordComesFirst) {
  AddMember("id: 'm1' user_id: 'ann' name: 'Ann Old' email_address: 'a1@x.test'");
  EXPECT_THAT(Find("a1"), ElementsAre("m1"));
  AddUser("id: 'ann' name: 'Ann New' first_name: 'Annie'");
  for (const char* text : {"ann", "old", "new", "a1"})
    EXPECT_THAT(Find(text), ElementsAre("ann")) << text;

  AddUser("id: 'bob' name: 'Bob'");
  AddMember("id: 'm2' user_id: 'bob' name: 'Bob Member' email_address: 'b2@x.test'");
  EXPECT_THAT(Find("bob b2"), ElementsAre("bob"));
  EXPECT_THAT(Find("member"), IsEmpty());

  EXPECT_EQ(index_.GetShortName("ann"), "Annie");
  EXPECT_EQ(index_.GetShortName("bob"), "Bob");
  EXPECT_EQ(index_.GetCompanyMemberIdForUserId("bob"), "m2");
  AddMember("id: 'm2' user_id: 'bob' level: REMOVED");
  EXPECT_EQ(index_.GetCompanyMemberIdForUserId("bob"), std::nullopt);

  // Disabling the user also removes the words that came from the member record, such as "a1", and
  // a robot is not found at all.
  AddUser("id: 'ann' name: 'Ann New' disabled: true");
  AddUser("id: 'bot' name: 'Ann Bot' robot: true");
  EXPECT_THAT(Find("a"), IsEmpty());
}

// A contact alone makes nobody findable; its affinity is kept and applied when the user arrives.
// Later changes take effect at once, and an update without a thread id leaves the earlier link to
// the thread in place.
TEST_F(AutocompleteTest, ContactsAffinityWaitsForItsUser) {
  index_.UpdateContact(Parse<Contact>("id: 'c' user_id: 'ann' thread_id: 'chat' affinity: 3"));
  EXPECT_THAT(Find(""), IsEmpty());
  AddUser("id: 'ann' name: 'Ann'");
  EXPECT_EQ(index_.GetAffinity("ann"), 3);
  index_.UpdateContact(Parse<Contact>("id: 'c' user_id: 'ann' affinity: 4"));

  EXPECT_THAT(Find("ann"), ElementsAre("ann"));
  EXPECT_EQ(index_.GetAffinity("ann"), 4);
  EXPECT_EQ(index_.GetAffinity("nobody"), std::nullopt);
  EXPECT_EQ(index_.GetContactIdForUserId("ann"), "c");
  EXPECT_EQ(index_.GetContactIdForThreadId("chat"), "c");
}

TEST_F(AutocompleteTest, FolderFollowsItsNameAndVisibility) {
  // The personal folder has no title and is found as "private", while the archive is not found
  // even by the title it carries.
  AddFolder("id: 'p' folder_class: PERSONAL");
  AddFolder("id: 'archive' folder_class: ARCHIVE title: 'Private'");
  EXPECT_THAT(Find("private"), ElementsAre("p"));

  const std::string folder = "id: 'f' full_path: 'root,parent,f' url_slug: 'slug' ";
  AddFolder(folder + "title: 'Before'");
  AddFolder(folder + "title: 'After' inaccessible: true");
  EXPECT_THAT(Find("after"), IsEmpty());
  // The root is the first part of the path. It is known but has no accessible folder, which
  // differs from the missing value of an unknown root.
  EXPECT_THAT(index_.GetFolderIdsForRoot("root"), testing::Optional(IsEmpty()));
  AddFolder(folder + "title: 'After'");
  EXPECT_THAT(Find("after"), ElementsAre("f"));
  EXPECT_THAT(Find("before"), IsEmpty());
  EXPECT_THAT(index_.GetFolderIdsForRoot("root"), testing::Optional(ElementsAre("f")));
  EXPECT_EQ(index_.GetIdForFolderUrlSlug("slug"), "f");
}

TEST_F(AutocompleteTest, HostileTextsDoNoHarm) {
  const test::LogCapture log;
  std::string many_words;
  // Makes 20,000 words of which 2,000 are distinct. The same text serves as the query below, so
  // terms and words are both numerous and repeated.
  for (int i = 0; i < 20'000; ++i) many_words += "w" + std::to_string(i % 2000) + "x ";
  index_.UpdateThread(Titled("invalid", "w\xC3("));
  index_.UpdateThread(Titled("punctuation", "?!"));
  index_.UpdateThread(Titled("long word", std::string(1'000'000, 'z')));
  index_.UpdateThread(Titled("many words", many_words));

  EXPECT_THAT(Find("w\xC3("), IsEmpty());
  EXPECT_THAT(Find("?!"), IsEmpty());
  EXPECT_THAT(Find(std::string(999'999, 'z')), ElementsAre("long word"));
  EXPECT_THAT(Find(many_words), ElementsAre("many words"));
  // Texts that yield no words cannot be found by a query, but their threads are still listed.
  EXPECT_THAT(Find(""), testing::SizeIs(4));
}

}  // namespace
}  // namespace syncer
