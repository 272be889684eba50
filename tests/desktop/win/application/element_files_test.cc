// An element's files, over real HTTP from the stand-in service and its content network: the
// manifest that the editor asks for arrives, its files follow, and the application finds them by
// version and path. On the manual clock.

#include <gtest/gtest.h>

#include <string>

#include "desktop/win/application/windowsapi.h"
#include "proto/elements-common.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/application.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/database/database.h"
#include "syncer/core/storage/storage.h"
#include "tests/standin/service.h"
#include "tests/support/files.h"
#include "tests/support/loops.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

constexpr char ELEMENT_ID_[] = "ecfAZ000001";

// The lambda asks for the time at each call instead of fixing it here, so the service's time moves
// with the test's clock.
standin::Service::Options OnTheManualClock() {
  standin::Service::Options options;
  options.clock = [] { return timestamp(); };
  return options;
}

Parcel Manifest() {
  ElementResourceManifest manifest;
  // This sequence, 7, is the version by which the test later looks the files up; the parcel's own
  // version is "1".
  manifest.set_resources_sequence(7);
  proto::elements::StaticResource* script = manifest.add_js_files();
  script->set_name("main.js");
  // The hash ties the entry to its content: the test puts the script on the content network under
  // the same "5f1c".
  script->set_hash("5f1c");
  proto::elements::StaticResource* style = manifest.add_css_files();
  style->set_name("style.css");
  style->set_hash("9a0e");
  Parcel parcel;
  parcel.set_type(Parcel::ELEMENT_RESOURCE_MANIFEST);
  parcel.set_key(ELEMENT_ID_);
  parcel.set_version("1");
  parcel.set_data(manifest.SerializePartialAsString());
  return parcel;
}

TEST(ElementFilesTest, ManifestThatIsAskedForBringsFilesThatCanBeFoundByTheirOwnerAlone) {
  // Locals are destroyed in reverse order, so the clock, declared first, outlives the service and
  // the application that run on it.
  test::ManualClock clock;
  const test::TempFolder folder;
  // The permission checks below depend on this: a umask of 077 would yield 0700 and 0600 even for
  // files created with wider modes.
  const test::NoUmask no_umask;
  standin::Service service(OnTheManualClock());
  service.PutParcel(Manifest());
  service.AddCdnFile("5f1c", "console.log('hello');");
  service.AddCdnFile("9a0e", "p { margin: 0 }");

  Database database;
  ASSERT_TRUE(database.Open(service.user_id(), folder.path(), service.url(), false, true, nullptr,
                            nullptr));
  testing_app::RecordingDelegate delegate;
  WindowsAPI api(&delegate, service.url(), service.token(), service.cdn_url(), "tuvo-test",
                 [](proto::api::DeviceVersion*) {});
  const std::string resources = folder / "resources";
  Application application(&api, &database, &delegate, resources, /*use_updater=*/false);
  application.StartUpdating(/*update_inbox=*/false);
  clock.AwaitSleepers(test::FOREGROUND_SLEEPERS_);

  // As the editor's load of an element that the store lacks asks for it.
  ASSERT_TRUE(
      database.storage()->RequestParcels({{Parcel::ELEMENT_RESOURCE_MANIFEST, ELEMENT_ID_}}, "1"));
  // One request for each file of the manifest. A counted request does not yet mean a stored file,
  // so the test also waits for the loops to sleep again before it looks.
  ASSERT_TRUE(service.AwaitCount("cdn", 2));
  clock.AwaitSleepers(test::FOREGROUND_SLEEPERS_);

  std::string script;
  ASSERT_TRUE(application.GetResourceFilePath(ELEMENT_ID_, "7", "main.js", &script));
  // The name on disk is made of the element's id and the hash, not of "main.js".
  EXPECT_EQ(script, resources + "/" + ELEMENT_ID_ + "-5f1c");
  EXPECT_EQ(test::ReadFile(script), "console.log('hello');");
  std::string style;
  ASSERT_TRUE(application.GetResourceFilePath(ELEMENT_ID_, "7", "style.css", &style));
  EXPECT_EQ(test::ReadFile(style), "p { margin: 0 }");
  EXPECT_EQ(test::Permissions(resources), "0700");
  EXPECT_EQ(test::Permissions(script), "0600");
  EXPECT_EQ(test::Permissions(style), "0600");
  std::string none;
  // The file is on disk, but 6 is not the manifest's sequence, so the lookup has to fail.
  EXPECT_FALSE(application.GetResourceFilePath(ELEMENT_ID_, "6", "main.js", &none));
  EXPECT_EQ(service.Count("get-parcels"), 1);
  std::vector<Parcel> pending;
  // Once the manifest has arrived, its request must not stay pending.
  EXPECT_FALSE(database.storage()->GetPendingParcels(&pending));
}

}  // namespace
}  // namespace syncer
