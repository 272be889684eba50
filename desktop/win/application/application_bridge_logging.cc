// The host's side of the engine's log: its two channels, and the host's own lines.

#include <atomic>
#include <cstdio>
#include <memory>

#include "desktop/win/application/host_text.h"
#include "desktop/win/application/log_channels.h"
#include "platform/console.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/log.h"
#include "tuvo/application_bridge.h"

namespace tuvo {

void ApplicationBridge::InitializeLogging() {
  static std::atomic<bool> initialized = false;
  if (initialized.exchange(true)) return;
  syncer::Log& log = syncer::Log::instance();
  log.AddChannel(std::make_shared<ConsoleLogChannel>(stdout, platform::IsTerminal(stdout)));
  log.AddChannel(std::make_shared<FileLogChannel>(DefaultLogFilePath(), stdout));
}

void ApplicationBridge::Log(std::int32_t level, std::string_view file, std::int32_t line,
                            std::string_view function, std::string_view message) {
  syncer::LogMessage entry;
  // Kept as the host gave it, in range or not: the channels have a word for any level.
  entry.set_level(static_cast<syncer::LogMessage::Level>(level));
  entry.set_file(ValidUtf8(file));
  entry.set_line(line);
  entry.set_function(ValidUtf8(function));
  entry.set_message(ValidUtf8(message));
  entry.set_time(syncer::timestamp());
  syncer::Log::instance().AddMessage(entry);
}

}  // namespace tuvo
