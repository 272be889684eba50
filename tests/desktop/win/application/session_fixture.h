// A session of the host bridge over a store in a temporary folder, with every callback of the
// session and of its windows recorded. The service's URLs lead nowhere: a test that needs the
// service brings its own.

#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tuvo/application_bridge.h"
#include "tuvo/native_bridge.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace test {

// A callback as it was called: its name and arguments in one line, and the editor text it carried.
struct Event {
  std::string line;
  std::string text;
};

// What callbacks on any thread record, in the order they came.
class Events {
 public:
  void Add(std::string line, std::string text = "");
  std::vector<Event> Now() const;
  std::vector<std::string> Lines() const { return LinesOf(Now()); }
  static std::vector<std::string> LinesOf(const std::vector<Event>& events);
  // Waits until at least `count` events have come; fails the test after a minute without them.
  std::vector<Event> WaitFor(std::size_t count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<Event> events_;
};

class SessionTest : public testing::Test {
 protected:
  static constexpr char USER_ID_[] = "abcAE000001";
  static constexpr char SYSTEM_VERSION_[] = "Linux 6.1";
  static constexpr std::int32_t BUILD_NUMBER_ = 2024;

  SessionTest();

  tuvo::SessionSettings Settings() const;
  // Writes the objects into the user's store, which must not be open.
  void Store(const std::vector<const google::protobuf::Message*>& objects) const;
  // Initialize, then InitializeIndexes; fails the test unless both succeed.
  void Start();
  // A window of the session whose callbacks record into `events`.
  std::unique_ptr<tuvo::NativeBridge> OpenWindow(Events* events, std::intptr_t handle = 1312);

  const TempFolder folder_;
  Events session_events_;
  tuvo::ApplicationBridge bridge_;
};

}  // namespace test
