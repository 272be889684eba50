// A FUSE drive under a folder, stood in for through platform's system calls
// (platform/system_call.h), on the test's own disk: statfs reports FUSE's kind for that folder and
// what is in it, and the mount table lists its device as a FUSE mount at that folder, mounted by a
// given user, whom the process's user ID map, as given too, maps into its namespace. The kind
// tells nothing there, so a judgement of a folder on it (platform/private_file.h) makes every look
// that it can make; any one of them may be made to fail, once.
// One at a time, in place from its construction to its destruction; the looks are made on the
// thread that judges.

#pragma once

#include <sys/types.h>

#include <span>
#include <string>

#include "platform/mount_table.h"
#include "tests/support/files.h"

namespace test {

// The looks of a judgement of a folder, at one that another user controls on a FUSE drive that
// shows every entry as hers: all of them are made.
enum class Look {
  ENTRY,         // lstat of the folder's place
  FOLDER,        // stat of the folder
  ACCESS,        // faccessat of the folder
  KIND,          // statfs of the folder
  MOUNT_TABLE,   // the opening of /proc/self/mountinfo
  USER_ID_MAP,   // the opening of /proc/self/uid_map
  ABOVE,         // stat of the folder above
  PROBE_FOLDER,  // the opening of the folder, to make the probe in
  PROBE,         // the making of the probe
  PROBE_OWNER,   // fstat of the probe
};

struct NamedLook {
  Look look;
  const char* name;
};

inline constexpr NamedLook JUDGEMENT_LOOKS_[] = {
    {Look::ENTRY, "the folder's entry"},
    {Look::FOLDER, "the folder"},
    {Look::ACCESS, "the check of access"},
    {Look::KIND, "the kind of its drive"},
    {Look::MOUNT_TABLE, "the mount table"},
    {Look::USER_ID_MAP, "the user ID map"},
    {Look::ABOVE, "the folder above"},
    {Look::PROBE_FOLDER, "the folder, opened for the probe"},
    {Look::PROBE, "the probe, as it is made"},
    {Look::PROBE_OWNER, "the probe's owner"},
};

class FuseStandIn {
 public:
  // The initial namespace's: every user ID is itself.
  static constexpr platform::UserIdRange INITIAL_NAMESPACE_[] = {
      {.inside = 0, .outside = 0, .count = 4294967295u}};

  // `root` must be there. `mounter` is the mount's user_id=, and `map` the lines of the process's
  // /proc/self/uid_map.
  FuseStandIn(const std::string& root, uid_t mounter,
              std::span<const platform::UserIdRange> map = INITIAL_NAMESPACE_);
  FuseStandIn(const FuseStandIn&) = delete;
  FuseStandIn& operator=(const FuseStandIn&) = delete;
  ~FuseStandIn();

  // The next `look` at the folder `judged`, under the root, fails with `error`, and no other.
  void Fail(Look look, const std::string& judged, int error);
  // Whether the look that Fail names has been made, and failed, since.
  bool failed() const;

 private:
  const TempFolder table_folder_;
};

}  // namespace test
