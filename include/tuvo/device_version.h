// The description of this device that goes with every request to the service: the client's
// version and build, the host system, and, at the moment of each request, the language and the
// time zone's offset. What the service sees does not change with the platform: the device type
// is WINDOWS.
//
// Init once per process, before the first session starts. Every method runs on any thread, also
// while requests are described, and blocks on nothing: the time zone and the language are read
// from the process's settings.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tuvo/export.h"

namespace tuvo {

class TUVO_EXPORT DeviceVersion {
 public:
  // A second call is a failed CHECK, which is logged and ends the process. An empty
  // `make_and_model` is left out; text that is not UTF-8 gets U+FFFD.
  static void Init(std::string_view version, std::int32_t build, std::string_view system_version,
                   std::string_view make_and_model);
  // The instance that Init made, or null before it.
  static DeviceVersion* Instance();

  // The description as the service receives it, serialized and in base64. Does not fail.
  std::string GetDeviceVersion() const;
  // The local time zone's offset from UTC now, in minutes, daylight saving time included; 0 when
  // the local time is unknown.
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
