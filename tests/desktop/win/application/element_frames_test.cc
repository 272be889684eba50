/*
 * Checks how the bridge turns a map of named settings into the HTML of an element's frame and its
 * content security policy. The fixture writes a configuration and a manifest straight into the
 * store, closes it, and only then starts the session that reads them. Tests take the full settings
 * from Complete() and alter single entries. The outcome is a pair of strings, no frame, or an
 * exception.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "desktop/win/application/session.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/desktop/win/application/session_fixture.h"
#include "tests/support/text_proto.h"
#include "tuvo/application_bridge.h"

namespace tuvo {
namespace {

using testing::HasSubstr;
using FrameSettings = ApplicationBridge::ElementFrameSettings;

// The type's character stands fifth in the id and is asked of ID, so the id agrees with the type
// under which the configuration is stored.
const std::string CONFIG_ID_ =
    std::string("abcA") + *syncer::ID::CharFromType(proto::id::ELEMENT_CONFIG) + "000001";

class ElementFrameBridgeTest : public test::SessionTest {
 protected:
  // Stores the element's configuration and manifest, then starts the session.
  void StartWithElement() {
    {
      // The inner block closes this database before Start() runs, because LevelDB lets only one
      // owner hold a store open at a time.
      syncer::Database database;
      // The user, folder and service address must be those of the session, or it would start on a
      // different store without the element.
      ASSERT_TRUE(database.Open(USER_ID_, folder_.path(), std::string(DefaultApiBaseUrl()), false,
                                true, nullptr, nullptr));
      syncer::ElementConfig config;
      config.set_id(CONFIG_ID_);
      syncer::Changes changes(syncer::Changes::LOCAL);
      ASSERT_TRUE(database.storage()->Write(config, &changes));
      syncer::Parcel record;
      record.set_data(test::Parse<syncer::ElementResourceManifest>(R"(resources_sequence: 5
          js_files { name: "main.js" hash: "h1" } localized_js_files { name: "dist/h1-fr.js" })")
                          .SerializePartialAsString());
      // The manifest is put in as a raw record. Its type and the element's id are in the key, so
      // the record itself carries only the data.
      syncer::db::WriteBatch batch;
      batch.Put(syncer::ParcelKey(syncer::Parcel::ELEMENT_RESOURCE_MANIFEST, CONFIG_ID_),
                record.SerializePartialAsString());
      ASSERT_TRUE(database.storage()->db()->Write({}, &batch).ok());
    }
    Start();
  }

  // Settings that give a view frame as they stand. A key with nullopt differs from a missing key:
  // dev_base_href may be null but not absent. The key "unknown" shows that extra entries are
  // tolerated, and "language" is left out because it is optional.
  static FrameSettings Complete() {
    return {{"element_config_id", CONFIG_ID_},
            {"dev_base_href", std::nullopt},
            {"elements_js_url", "https://cdn.x/api.js"},
            {"elements_ancillary_js_url", "https://cdn.x/anc.js"},
            {"elements_css_url", "https://cdn.x/api.css"},
            {"cdn_base_url", "https://cdn.x"},
            {"base_href", "https://web.x"},
            {"img_src", ""},
            {"extra_domains", "a.x,,b.x"},
            {"frame_type", "view-frame"},
            {"unknown", std::nullopt}};
  }
};

TEST_F(ElementFrameBridgeTest, SettingsBecomeTheRequestOfTheFrame) {
  StartWithElement();
  const auto frame = bridge_.GetElementFrame(Complete());
  ASSERT_TRUE(frame.has_value());
  const auto& [html, csp] = *frame;
  // No language: the script itself. No developer's server: the service's resources.
  EXPECT_THAT(html,
              HasSubstr("<base href='https://web.x/-/element/resource/" + CONFIG_ID_ + "/5/'>"));
  EXPECT_THAT(html, HasSubstr("<link rel='preload' href='main.js' as='script' "
                              "crossorigin='anonymous'>"));
  // The lists keep their empty pieces.
  EXPECT_THAT(csp, HasSubstr("connect-src 'self' https://cdn.x a.x  b.x  ;"));
  // The match counts spaces, so the doubled one before the semicolon is part of what is expected.
  EXPECT_THAT(csp, HasSubstr("data: blob:  ;"));

  FrameSettings settings = Complete();
  settings["language"] = "";
  EXPECT_EQ(bridge_.GetElementFrame(settings), frame);
  settings["language"] = "fr-FR";
  settings["dev_base_href"] = "http://localhost:1/";
  settings["extra_domains"] = std::nullopt;
  settings["frame_type"] = "controller-frame";
  const auto controller = bridge_.GetElementFrame(settings);
  ASSERT_TRUE(controller.has_value());
  // The match ends at `?ver=`, leaving the version that follows unchecked.
  EXPECT_THAT(controller->first, HasSubstr("<script src='https://cdn.x/api.js?ver="));
  EXPECT_THAT(controller->second,
              HasSubstr("connect-src 'self' https://cdn.x http://localhost:1/  ;"));
  settings["frame_type"] = "view-frame";
  // The developer's address replaces the whole base address, including the element's id and the
  // sequence.
  EXPECT_THAT(bridge_.GetElementFrame(settings)->first,
              HasSubstr("<base href='http://localhost:1/'><link rel='stylesheet' "
                        "href='https://cdn.x/api.css?ver="));
  // For "fr-FR" the script main.js, whose hash is h1, gives way to the manifest's localized file
  // dist/h1-fr.js.
  EXPECT_THAT(bridge_.GetElementFrame(settings)->first,
              HasSubstr("<link rel='preload' href='dist/h1-fr.js' as='script'>"));
}

TEST_F(ElementFrameBridgeTest, MissingSettingsAreRefusedAndOtherFramesAreNone) {
  StartWithElement();
  // Each of these keys has to be present, even those whose value may be null.
  for (const char* key : {"element_config_id", "dev_base_href", "elements_js_url",
                          "elements_ancillary_js_url", "elements_css_url", "cdn_base_url",
                          "base_href", "img_src", "extra_domains", "frame_type"}) {
    FrameSettings settings = Complete();
    settings.erase(key);
    EXPECT_THROW(bridge_.GetElementFrame(settings), std::invalid_argument) << key;
  }
  // For these keys null is refused as well. The language is among them although it may be missing
  // or empty, while dev_base_href, extra_domains and frame_type are not, as they accept null.
  for (const char* key : {"element_config_id", "elements_js_url", "elements_ancillary_js_url",
                          "elements_css_url", "cdn_base_url", "base_href", "img_src", "language"}) {
    FrameSettings settings = Complete();
    settings[key] = std::nullopt;
    EXPECT_THROW(bridge_.GetElementFrame(settings), std::invalid_argument) << key;
  }

  FrameSettings settings = Complete();
  // The frame type is matched by case, and one that is not recognised, null or empty gives no
  // frame instead of an exception.
  for (const auto& frame_type : {std::optional<std::string>("View-Frame"),
                                 std::optional<std::string>(), std::optional<std::string>("")}) {
    settings["frame_type"] = frame_type;
    EXPECT_EQ(bridge_.GetElementFrame(settings), std::nullopt);
  }
  settings = Complete();
  // Nothing was stored under this id, which also means no frame, not an error.
  settings["element_config_id"] = "abcAZ000009";
  EXPECT_EQ(bridge_.GetElementFrame(settings), std::nullopt);
}

TEST_F(ElementFrameBridgeTest, SessionMustBeInitialised) {
  // Start() has not been called here. The settings must be complete, because std::invalid_argument
  // derives from std::logic_error and a refused setting would pass this check too.
  EXPECT_THROW(bridge_.GetElementFrame(Complete()), std::logic_error);
}

}  // namespace
}  // namespace tuvo
