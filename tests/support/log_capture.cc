/*
 * Files each logged text under its level in a store that the capture owns and the registered
 * channel holds only weakly.
 */
#include "tests/support/log_capture.h"

#include <map>
#include <mutex>
#include <utility>

#include "proto/syncer.pb.h"

namespace test {

struct LogCapture::Store {
  std::mutex mutex;
  std::map<syncer::LogLevel, std::vector<std::string>> lines;
};

// The log never lets go of a channel, so this one falls silent when its store is gone.
class LogCapture::Channel : public syncer::Log::Channel {
 public:
  explicit Channel(std::weak_ptr<Store> store) : store_(std::move(store)) {}

  void AddMessage(const syncer::LogMessage& message) override {
    // The shared pointer keeps the store and its mutex alive until the message is filed, even if
    // the capture is destroyed meanwhile.
    const std::shared_ptr<Store> store = store_.lock();
    if (!store) return;
    const std::lock_guard lock(store->mutex);
    store->lines[static_cast<syncer::LogLevel>(message.level())].push_back(message.message());
  }

 private:
  const std::weak_ptr<Store> store_;
};

LogCapture::LogCapture() : store_(std::make_shared<Store>()) {
  syncer::Log::instance().AddChannel(std::make_shared<Channel>(store_));
}

std::vector<std::string> LogCapture::Lines(syncer::LogLevel level) const {
  const std::lock_guard lock(store_->mutex);
  // For a level without messages this inserts an empty entry, so even this read needs the lock.
  return store_->lines[level];
}

}  // namespace test
