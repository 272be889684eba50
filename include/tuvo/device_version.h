// The description of this device that goes with every request to the service: the client's
// version and build, the host system, and, at the moment of each request, the language and the
// time zone's offset. What the service sees does not change with the platform: the device type
// is WINDOWS.
//
// Init once per process, before the first session starts. Thread-safe after that.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tuvo/export.h"

namespace tuvo {

class TUVO_EXPORT DeviceVersion {
 public:
  // Aborts when called a second time. An empty `make_and_model` is left out.
  static void Init(std::string_view version, std::int32_t build, std::string_view system_version,
                   std::string_view make_and_model);
  // The instance that Init made, or null before it.
  static DeviceVersion* Instance();

  // The description as the service receives it, serialized and in base64.
  std::string GetDeviceVersion() const;
  // The local time zone's offset from UTC now, in minutes, daylight saving time included.
  static std::int32_t GetUtcOffset();
  // The two-letter language code of the process's locale, such as "en".
  static std::string GetLocale();

  ~DeviceVersion();

 private:
  struct Template;

  DeviceVersion();

  std::unique_ptr<Template> template_;
};

}  // namespace tuvo
