// The stand-in service as a program, for the demo and for trying a host by hand.
//
//   tuvo_standin [--token TOKEN] [--messages COUNT]
//
// It makes a user and a chat of COUNT messages (3 by default) with a second user, listens on a
// free port of loopback, and prints one line: its URL, the user's id and the token. Then it says
// on standard error what it does, until SIGINT or SIGTERM.

#include <signal.h>

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/standin/service.h"

namespace {

int Usage() {
  std::cerr << "usage: tuvo_standin [--token TOKEN] [--messages COUNT]\n";
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  standin::Service::Options options;
  int messages = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string_view value = argv[i + 1];
    if (flag == "--token") {
      options.token = value;
    } else if (flag == "--messages") {
      const auto [end, error] = std::from_chars(value.begin(), value.end(), messages);
      if (error != std::errc() || end != value.end() || messages < 0) return Usage();
    } else {
      return Usage();
    }
  }
  if (argc % 2 == 0) return Usage();
  options.narrate = [](const std::string& line) { std::cerr << "service: " << line << std::endl; };

  // Blocked before the server's threads start, so that they inherit the mask and sigwait below
  // is the one to take the signal.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  standin::Service service(options);
  service.AddChat("Grace Hopper", messages);
  std::cout << service.url() << ' ' << service.user_id() << ' ' << service.token() << std::endl;

  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
