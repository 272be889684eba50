/*
 * Tests the description of the device that goes with requests: that filling it overwrites older
 * values, that its text form decodes to the same fields, and that the UTC offset follows the time
 * zone. The description and the TZ variable both belong to the whole process, so TimeZone puts the
 * zone back after use, and the tests that call Init directly do so in the child process of a death
 * test.
 */
#include "tuvo/device_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "desktop/win/application/device_description.h"
#include "proto/api.pb.h"
#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/host_process.h"

namespace tuvo {
namespace {

// Puts the process into another time zone while it lives.
class TimeZone {
 public:
  // Without tzset the C library could go on using the zone it had read before.
  explicit TimeZone(const char* zone) {
    if (const char* before = std::getenv("TZ")) before_ = before;
    setenv("TZ", zone, /*overwrite=*/1);
    tzset();
  }
  ~TimeZone() {
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set, which is not the same as set to an empty string; the destructor
  // then removes the variable.
  std::optional<std::string> before_;
};

TEST(DeviceVersionTest, FillReplacesWhatTheRequestHeld) {
  test::PrepareHostProcess();
  proto::api::DeviceVersion device;
  // Values that the description must not keep: the locale and type are to be replaced, and the
  // background flag cleared altogether.
  device.set_running_in_background(true);
  device.set_locale("zz");
  device.set_device_type(proto::http::Device::ANDROID_PHONE);
  DescribeDevice(&device);

  EXPECT_EQ(device.device_type(), proto::http::Device::WINDOWS);
  EXPECT_EQ(device.version(), test::DEVICE_VERSION_);
  EXPECT_EQ(device.build_autoincrement(), test::DEVICE_BUILD_);
  EXPECT_EQ(device.system_version(), test::DEVICE_SYSTEM_);
  EXPECT_EQ(device.device_hardware(), test::DEVICE_HARDWARE_);
  EXPECT_FALSE(device.has_running_in_background());
  EXPECT_EQ(device.locale(), DeviceVersion::GetLocale());
  EXPECT_EQ(device.utc_offset(), DeviceVersion::GetUtcOffset());
}

TEST(DeviceVersionTest, TextIsTheFilledDescriptionInBase64) {
  test::PrepareHostProcess();
  const TimeZone zone("XYZ+5:30");  // POSIX counts west of UTC as positive.
  proto::api::DeviceVersion device;
  ASSERT_TRUE(
      device.ParseFromString(test::Base64Decode(DeviceVersion::Instance()->GetDeviceVersion())));
  EXPECT_EQ(device.device_type(), proto::http::Device::WINDOWS);
  EXPECT_EQ(device.version(), test::DEVICE_VERSION_);
  // 5 hours 30 minutes are 5 * 60 + 30 = 330 minutes, negative because the zone lies west of UTC.
  EXPECT_EQ(device.utc_offset(), -330);
  EXPECT_EQ(device.locale().size(), 2u);
}

TEST(DeviceVersionTest, OffsetFollowsTheZoneAndItsSign) {
  // The signs are reversed between the columns: "NPT-5:45" lies east of UTC, so it gives 5 * 60 +
  // 45 = 345, and "XYZ-14" gives 14 * 60 = 840.
  const struct {
    const char* zone;
    int minutes;
  } cases[] = {{"UTC0", 0}, {"XYZ+5:30", -330}, {"NPT-5:45", 345}, {"XYZ-14", 840}};
  for (const auto& c : cases) {
    const TimeZone zone(c.zone);
    EXPECT_EQ(DeviceVersion::GetUtcOffset(), c.minutes) << c.zone;
  }
}

TEST(DeviceVersionDeathTest, InitTwiceEndsTheProcess) {
  // The message is matched against what the child writes to stderr, so another cause of death
  // would not pass.
  EXPECT_DEATH(
      {
        test::PrepareHostProcess();
        DeviceVersion::Init("1", 1, "s", "");
      },
      "CHECK failed: !DeviceVersion::sInstance");
}

// The child of a death test runs this test alone, so nothing has described the device there yet.
TEST(DeviceVersionDeathTest, EmptyMakeAndModelIsLeftOut) {
  // The child reports through its exit code: 0 only if the build number arrived and the hardware
  // field is unset.
  EXPECT_EXIT(
      {
        DeviceVersion::Init("1.0", 7, "Linux", "");
        proto::api::DeviceVersion device;
        DescribeDevice(&device);
        std::_Exit(device.build_autoincrement() == 7 && !device.has_device_hardware() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tuvo
