/*
 * Keeps one process-wide description of the device, filled by Init from the host's values, and
 * completes a copy of it with the current UTC offset and language at each request. Until Init has
 * run, Instance gives null and descriptions stay empty. The text form is built through
 * DescribeDevice as well, so it carries the same fields as the transport's description. Readers
 * reach the shared template through an atomic pointer and take no lock.
 */
#include "tuvo/device_version.h"

#include <atomic>

#include "desktop/win/application/device_description.h"
#include "desktop/win/application/host_text.h"
#include "platform/language.h"
#include "platform/local_time.h"
#include "proto/api.pb.h"
#include "syncer/core/base/base64.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/log.h"

namespace tuvo {
namespace {

// Made by Init and never freed: requests that outlive their session may still describe the device.
std::atomic<DeviceVersion*> sInstance = nullptr;
// The template of the instance, for DescribeDevice.
std::atomic<const proto::api::DeviceVersion*> sTemplate = nullptr;

}  // namespace

struct DeviceVersion::Template {
  proto::api::DeviceVersion device;
};

DeviceVersion::DeviceVersion() : template_(std::make_unique<Template>()) {}

DeviceVersion::~DeviceVersion() = default;

void DeviceVersion::Init(std::string_view version, std::int32_t build,
                         std::string_view system_version, std::string_view make_and_model) {
  if (sInstance.load() != nullptr) {
    syncer::internal::FailCheck("CHECK failed: !DeviceVersion::sInstance", __FILE__, __LINE__,
                                __PRETTY_FUNCTION__);
  }
  auto* instance = new DeviceVersion();
  proto::api::DeviceVersion& device = instance->template_->device;
  device.set_device_type(proto::http::Device::WINDOWS);
  device.set_version(ValidUtf8(version));
  device.set_build_autoincrement(build);
  device.set_system_version(ValidUtf8(system_version));
  // An unknown model leaves the field unset rather than set to an empty string.
  if (!make_and_model.empty()) device.set_device_hardware(ValidUtf8(make_and_model));
  // Published whole, so that a request on another thread never sees half a template.
  sTemplate.store(&device);
  // Stored after the template, so a caller that gets an instance can already describe the device.
  sInstance.store(instance);
}

DeviceVersion* DeviceVersion::Instance() { return sInstance.load(); }

std::string DeviceVersion::GetDeviceVersion() const {
  proto::api::DeviceVersion device;
  DescribeDevice(&device);
  std::string text;
  // The partial form does not insist on required fields. The bytes are binary, hence the base64
  // that follows.
  device.SerializePartialToString(&text);
  syncer::modp_b64_encode(text);
  return text;
}

std::int32_t DeviceVersion::GetUtcOffset() {
  // The clock counts microseconds, and LocalTime is given whole seconds.
  const std::optional<std::tm> local = platform::LocalTime(syncer::timestamp() / 1'000'000);
  // Seconds east of UTC become minutes: -12600 gives -210. If the local time cannot be had, the
  // offset is 0.
  return local ? static_cast<std::int32_t>(local->tm_gmtoff / 60) : 0;
}

std::string DeviceVersion::GetLocale() { return platform::LanguageCode(); }

void DescribeDevice(proto::api::DeviceVersion* device_version) {
  CHECK(device_version);
  device_version->Clear();
  const proto::api::DeviceVersion* device_template = sTemplate.load();
  if (!device_template) return;
  device_version->CopyFrom(*device_template);
  // Read anew for each description, so a change of time zone or language shows without another
  // Init.
  device_version->set_utc_offset(DeviceVersion::GetUtcOffset());
  device_version->set_locale(DeviceVersion::GetLocale());
}

}  // namespace tuvo
