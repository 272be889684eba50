/*
 * Checks how an element's resource files are looked up and how its configuration is shown for
 * debugging, through the handlers with and without the application behind them. StoreResources
 * writes a manifest parcel straight to the database and one file to disk, and then initialises the
 * store, which has to come last for the manifest to be known. FilePath and Debug each send one
 * request, by default to the handlers that have the application, or to those passed in. A refused
 * path request reads as "(none)".
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/private_file.h"
#include "syncer/app/services/element_resource_store.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/app/handlers/service_fixture.h"

namespace syncer {
namespace {

using proto::handlers::DebugElementConfig_Response;
using proto::handlers::GetElementResourceFilePath_Response;

constexpr char ELEMENT_[] = "ele1";
// The sequence is the version that a path request has to give: "3" finds main.js, "2" finds
// nothing. It also begins the debug keys, as in "3:main.js".
constexpr char MANIFEST_[] = R"(resources_sequence: 3
    js_files { name: "main.js" hash: "h1" } css_files { name: "style.css" hash: "h2" })";

class ElementResourcesTest : public ServiceHandlersTest {
 protected:
  // The folder where the store looks for files, so the path that a handler returns starts with it.
  const std::string directory_ = folder_.path() + "/resources";

  // Stores the element's manifest, held or pending, as the parcels loops leave it.
  void StoreParcel(bool pending, const std::string& version, const char* manifest) {
    Parcel parcel;
    parcel.set_version(version);
    parcel.set_data(test::Parse<ElementResourceManifest>(manifest).SerializePartialAsString());
    // Only a pending parcel is stored with its own type and key. A held one has just version and
    // data, yet the debug answer shows type and key for it too, so they don't come from the stored
    // bytes.
    if (pending) {
      parcel.set_type(Parcel::ELEMENT_RESOURCE_MANIFEST);
      parcel.set_key(ELEMENT_);
    }
    db::WriteBatch batch;
    batch.Put(pending ? ParcelPendingKey(Parcel::ELEMENT_RESOURCE_MANIFEST, ELEMENT_)
                      : ParcelKey(Parcel::ELEMENT_RESOURCE_MANIFEST, ELEMENT_),
              parcel.SerializePartialAsString());
    // A failed assertion returns from this helper alone; the test that called it goes on.
    ASSERT_TRUE(db_.storage()->db()->Write({}, &batch).ok());
  }
  // The store learns the stored manifests; only the script's file is on disk.
  void StoreResources() {
    StoreParcel(/*pending=*/false, "1", MANIFEST_);
    // A false result is success here.
    ASSERT_FALSE(platform::CreatePrivateFolders(directory_));
    // A file is named by element and hash, not by resource name: main.js is "ele1-h1". Nothing is
    // written for "ele1-h2", so style.css is known without being there.
    test::WriteFile(directory_ + "/ele1-h1", "script");
    ASSERT_TRUE(context_.element_resources()->Initialize());
  }

  // A null `handlers` means the ones with the application. Refusal becomes a text, so that one
  // comparison covers both outcomes.
  std::string FilePath(const std::string& element, const std::string& version,
                       const std::string& path, Handlers* handlers = nullptr) {
    proto::handlers::GetElementResourceFilePath_Request request;
    request.set_element_config_id(element);
    request.set_version(version);
    request.set_path(path);
    GetElementResourceFilePath_Response response;
    Changes changes(Changes::LOCAL);
    if (!(handlers ? handlers : &service_handlers_)
             ->GetElementResourceFilePath(request, &response, &changes)) {
      return "(none)";
    }
    return response.file_path();
  }
  // Compares a response with one given as text.
  static void ExpectResponse(const char* expected, const DebugElementConfig_Response& actual) {
    // Both sides are built as the same type, looked up by name, so that they can be compared field
    // by field. The typed response gets there by way of its bytes.
    const auto parsed_expected =
        test::ParseText("proto.handlers.DebugElementConfig.Response", expected);
    const auto parsed_actual = test::NewMessage("proto.handlers.DebugElementConfig.Response");
    ASSERT_TRUE(parsed_expected != nullptr && parsed_actual != nullptr);
    ASSERT_TRUE(parsed_actual->ParsePartialFromString(actual.SerializePartialAsString()));
    ExpectEqual(*parsed_expected, *parsed_actual);
  }
  DebugElementConfig_Response Debug(const std::string& element, Handlers* handlers = nullptr) {
    proto::handlers::DebugElementConfig_Request request;
    request.set_element_config_id(element);
    DebugElementConfig_Response response;
    Changes changes(Changes::LOCAL);
    // Success is expected even without the application or for an unknown element; what is lacking
    // shows in the response's contents.
    EXPECT_TRUE((handlers ? handlers : &service_handlers_)
                    ->DebugElementConfig(request, &response, &changes));
    return response;
  }
};

TEST_F(ElementResourcesTest, FilePathIsFoundOnlyForAKnownResourceWhoseFileIsThere) {
  StoreResources();
  EXPECT_EQ(FilePath(ELEMENT_, "3", "main.js"), directory_ + "/ele1-h1");
  EXPECT_EQ(FilePath(ELEMENT_, "3", "style.css"), "(none)");  // Known, but its file is gone.
  EXPECT_EQ(FilePath(ELEMENT_, "2", "main.js"), "(none)");
  EXPECT_EQ(FilePath("ele2", "3", "main.js"), "(none)");
  EXPECT_EQ(FilePath(ELEMENT_, "3", "main.js", handlers_.get()), "(none)");  // No application.
}

TEST_F(ElementResourcesTest, DebugShowsTheParcelsDecodedAndEveryResourceWithItsFile) {
  StoreResources();
  // Stored after the store was initialised, and still shown. It names no files, so the hashes
  // listed are those of sequence 3 alone.
  StoreParcel(/*pending=*/true, "2", R"(resources_sequence: 4)");
  ExpectResponse(R"(
      parcel { type: ELEMENT_RESOURCE_MANIFEST key: "ele1" version: "1" }
      manifest { resources_sequence: 3 js_files { name: "main.js" hash: "h1" }
                 css_files { name: "style.css" hash: "h2" } }
      pending_parcel { type: ELEMENT_RESOURCE_MANIFEST key: "ele1" version: "2" }
      pending_manifest { resources_sequence: 4 }
      resource_hashes { key: "3:main.js" hash: "h1" file_exists: true }
      resource_hashes { key: "3:style.css" hash: "h2" file_exists: false })",
                 Debug(ELEMENT_));

  // Without an application there is no list of resources.
  EXPECT_EQ(Debug(ELEMENT_, handlers_.get()).resource_hashes_size(), 0);
}

TEST_F(ElementResourcesTest, DebugOfAnUnknownElementHasAnEmptyParcelAlone) {
  StoreResources();
  // The parcel is present but empty, and the manifest, the pending pair and the hashes are absent.
  ExpectResponse("parcel {}", Debug("ele2"));

  proto::handlers::DebugElementConfig_Request request;
  request.set_element_config_id("ele2");
  std::string text;
  // The same question in the array form, where an empty message must still take its place in the
  // answer.
  ASSERT_TRUE(request.SerializePartialToPbLiteString(&text));
  std::string response;
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(service_handlers_.Call(proto::handlers::DEBUG_ELEMENT_CONFIG, text, &response,
                                     &changes, /*pblite=*/true));
  EXPECT_EQ(response, "[null,[]]");  // Field 1, an empty message.
}

}  // namespace
}  // namespace syncer
