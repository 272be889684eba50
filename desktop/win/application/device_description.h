// The description of this device that the transport puts into every request.

#pragma once

namespace proto::api {
class DeviceVersion;
}  // namespace proto::api

namespace tuvo {

// Replaces `device_version` with what tuvo::DeviceVersion::Init described, and the language and the
// UTC offset of this moment. Leaves it empty before Init. Any thread.
void DescribeDevice(proto::api::DeviceVersion* device_version);

}  // namespace tuvo
