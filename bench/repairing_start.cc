// The child's side writes one line on its standard output: "1|0 OPEN_S CLOSE_S PEAK_MIB".

#include "bench/repairing_start.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child
// inherits the environment.
extern char** environ;

namespace bench {
namespace {

// The first argument of a child, before the folder, the user and the service.
constexpr std::string_view CHILD_FLAG_ = "--repairing-start";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's peak resident memory so far, from the kernel's own count.
double PeakRssMib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives the figure in kB: "VmHWM:   20480 kB" yields 20480 / 1024 = 20. Without
    // such a line the result is 0.
    if (!line.starts_with("VmHWM:")) continue;
    std::istringstream fields(line.substr(6));
    double kib = 0;
    fields >> kib;
    return kib / 1024;
  }
  return 0;
}

}  // namespace

std::optional<int> RunRepairingStartChild(int argc, char* argv[]) {
  // Five arguments are the program, the flag and the three values that StartInChild passes.
  // Anything else is an ordinary run, for which main() gets nothing and carries on.
  if (argc != 5 || argv[1] != CHILD_FLAG_) return std::nullopt;
  const std::string folder = argv[2], user_id = argv[3], service = argv[4];
  RepairingStart start;
  leveldb::Status open_status, repair_status;
  const Clock::time_point opened = Clock::now();
  auto database = std::make_unique<syncer::Database>();
  const bool open =
      database->Open(user_id, folder, service, false, true, &open_status, &repair_status);
  start.open_seconds = SecondsSince(opened);
  start.peak_rss_mib = PeakRssMib();
  // A store that opened with an OK open_status does not count as repaired. The damage report is
  // taken only if the open succeeded.
  start.repaired = open && database->TakeDamageReport() && !open_status.ok() && repair_status.ok();
  const Clock::time_point closed = Clock::now();
  // Destroying the database is the close being timed.
  database.reset();
  start.close_seconds = SecondsSince(closed);
  // The order of the fields must match the reads in StartInChild, for example "1 0.250000 0.010000
  // 35.500".
  std::printf("%d %.6f %.6f %.3f\n", start.repaired ? 1 : 0, start.open_seconds,
              start.close_seconds, start.peak_rss_mib);
  // Flushing here turns a failed write into exit code 1, which the parent takes as no report.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::optional<RepairingStart> StartInChild(const std::string& folder, const std::string& user_id,
                                           const std::string& service) {
  int pipe_ends[2];
  CHECK(pipe(pipe_ends) == 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end; it has no use for the read end.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  // The link leads to the running program's own file, so the child has the same code whatever the
  // working directory.
  std::string program = "/proc/self/exe";
  std::string flag(CHILD_FLAG_);
  std::vector<char*> arguments = {program.data(),
                                  flag.data(),
                                  const_cast<char*>(folder.c_str()),
                                  const_cast<char*>(user_id.c_str()),
                                  const_cast<char*>(service.c_str()),
                                  nullptr};
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading, or the read would never see the end of the
  // output.
  close(pipe_ends[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[256];
    // Reads until the child's end is closed, trying again after a signal. Draining the pipe before
    // waitpid also keeps the child from blocking on a full one.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0)
        output.append(buffer, static_cast<std::size_t>(n));
      else if (errno != EINTR)
        break;
    }
  }
  close(pipe_ends[0]);
  // posix_spawn returns the error number itself, and child holds a process id only when that is 0.
  if (spawned != 0) {
    LOG(ERROR) << "Could not start the child: " << spawned;
    return std::nullopt;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  RepairingStart start;
  int repaired = 0;
  std::istringstream fields(output);
  // WEXITSTATUS has a meaning only after a normal exit, hence the order. All four fields must
  // parse, so a partial line counts as no report.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !(fields >> repaired >> start.open_seconds >> start.close_seconds >> start.peak_rss_mib)) {
    LOG(ERROR) << "The child's start did not report: status " << status << ", \"" << output << "\"";
    return std::nullopt;
  }
  start.repaired = repaired == 1;
  return start;
}

}  // namespace bench
