#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "syncer/core/storage/storage.h"
#include "tests/support/text_proto.h"

namespace syncer {
namespace {

// Sections by id, each from its text form.
class Sections {
 public:
  Sections(std::initializer_list<std::pair<std::string, std::string>> sections) {
    for (const auto& [id, text] : sections) {
      auto section = std::make_shared<Section>(test::Parse<Section>(text));
      section->set_id(id);
      by_id_[id] = section.get();
      owned_.push_back(std::move(section));
    }
  }
  const SectionsById& by_id() const { return by_id_; }
  const Section* operator[](const std::string& id) const { return by_id_.at(id); }

 private:
  std::vector<std::shared_ptr<Section>> owned_;
  SectionsById by_id_;
};

TEST(PositionPathTest, JoinsTheWalkOutermostFirst) {
  const Sections sections = {
      {"A", R"(position: "a")"},
      {"B", R"(position: "b" parents { ids: "A" })"},
      // The first parent leads the walk; the others add their positions, last first.
      {"C", R"(position: "c" parents { ids: "B" ids: "missing" ids: "A" })"},
      {"D", R"(position: "d" parents { ids: "missing" })"},
      {"E", R"(position: "e" parents { ids: "F" })"},
      {"F", R"(position: "f" parents { ids: "E" })"},
      {"G", R"(position: "g" parents { ids: "G" })"},
      {"H", R"(parents { ids: "A" })"},
  };
  const struct {
    const char* id;
    const char* path;
  } cases[] = {
      {"A", "a"},   {"B", "a-b"}, {"C", "a-b-a-c"},
      {"D", "d"},    // Ancestors that are not known are passed over.
      {"E", "f-e"},  // Parents in a circle: the walk ends where it began.
      {"F", "e-f"}, {"G", "g"},   {"H", "a-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputePositionPath(sections[c.id], sections.by_id()), c.path) << c.id;
  }
  EXPECT_EQ(ComputePositionPath(nullptr, sections.by_id()), "");
}

TEST(PositionPathTest, ContainerTypes) {
  EXPECT_TRUE(IsContainerSectionType(proto::section::Section::LIST_TYPE));
  EXPECT_TRUE(IsContainerSectionType(proto::section::Section::PRESENTATION_TYPE));
  EXPECT_FALSE(IsContainerSectionType(proto::section::Section::TEXT_TYPE));
}

// The document: a list L with items I1 and I2 (and I3, which names the list but no parent ids),
// a text section T, and an item J of another container.
std::vector<std::pair<std::string, std::shared_ptr<Section>>> StoredDocument() {
  std::vector<std::pair<std::string, std::shared_ptr<Section>>> stored;
  const std::pair<const char*, const char*> sections[] = {
      {"L", R"(type: LIST_TYPE position: "l" sequence: 4)"},
      {"I1", R"(position: "1" sequence: 5 parents { container_id: "L" ids: "L" })"},
      {"I2", R"(position: "2" sequence: 6 parents { container_id: "L" ids: "L" })"},
      {"I3", R"(position: "3" parents { container_id: "L" })"},
      {"T", R"(type: TEXT_TYPE position: "t")"},
      {"J", R"(position: "j" parents { container_id: "K" ids: "K" })"},
  };
  for (const auto& [id, text] : sections) {
    auto section = std::make_shared<Section>(test::Parse<Section>(text));
    section->set_id(id);
    stored.emplace_back(id, std::move(section));
  }
  return stored;
}

TEST(PositionPathTest, UpdatesTheStoredSectionsOfTouchedContainers) {
  const struct {
    const char* name;
    std::vector<std::string> sent;  // Text forms, each with its id.
    std::vector<std::string> sent_paths;
    std::map<std::string, std::string> updates;  // Id to path.
  } cases[] = {
      {"list moved", {R"(id: "L" position: "m")"}, {"m"}, {{"I1", "m-1"}, {"I2", "m-2"}}},
      {"text edited", {R"(id: "T" position: "u")"}, {"u"}, {}},
      // Sent without a position: the stored one places it, not an empty one.
      {"item without position", {R"(id: "I1" content { text { text: "x" } })"}, {"l-1"}, {}},
      {"item moved", {R"(id: "I2" position: "0" parents { ids: "T" })"}, {"t-0"}, {}},
      {"new item and its list",
       {R"(id: "N" position: "n" parents { container_id: "L" ids: "L" })", R"(id: "L")"},
       {"l-n", "l"},
       {{"I1", "l-1"}, {"I2", "l-2"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::shared_ptr<Section>> sections;
    for (const std::string& text : c.sent) {
      sections.push_back(std::make_shared<Section>(test::Parse<Section>(text)));
    }
    AppendPositionUpdates(StoredDocument(), &sections);

    ASSERT_EQ(sections.size(), c.sent.size() + c.updates.size()) << c.name;
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(sections[i]->position_path(), c.sent_paths[i]) << c.name;
    }
    std::map<std::string, std::string> updates;
    for (std::size_t i = c.sent.size(); i < sections.size(); ++i) {
      const Section& update = *sections[i];
      updates[update.id()] = update.position_path();
      // Nothing but what the merge needs to mark the path alone dirty.
      Section bare;
      bare.set_id(update.id());
      bare.set_sequence(update.sequence());
      bare.set_position_path(update.position_path());
      EXPECT_EQ(update.SerializeAsString(), bare.SerializeAsString()) << c.name;
      EXPECT_EQ(update.sequence(), update.id() == "I1" ? 5 : 6) << c.name;
    }
    EXPECT_EQ(updates, c.updates) << c.name;
  }
}

}  // namespace
}  // namespace syncer
