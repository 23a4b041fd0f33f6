#include <pthread.h>
#include <signal.h>

#include <string>

#include "bridge/places.h"
#include "host/service_run.h"

// Serves on LISTEN_ADDRESS:PORT (default 0.0.0.0:8080) from the executable's
// directory until SIGTERM or SIGINT, then stops the quota timer and the
// server, ends every held tool session and exits 0; exits 1 with the
// system's report in the log when it cannot start.
int main() {
  // A client that goes away mid-answer must not end the service.
  signal(SIGPIPE, SIG_IGN);
  // Blocked before any thread starts, so every thread inherits the mask and
  // only sigwait below receives them (the tool's children get an empty mask
  // of their own).
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return serve_until_stopped(executable_path().parent_path(), [&] {
    int received = 0;
    while (sigwait(&stop_signals, &received) != 0) {
    }
    return std::string(received == SIGINT ? "SIGINT" : "SIGTERM");
  });
}
