#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>

#include "access/setup_code.h"
#include "bridge/places.h"
#include "host/http_server.h"
#include "host/startup.h"
#include "manage/quotas.h"

// Serves on LISTEN_ADDRESS:PORT (default 0.0.0.0:8080) from the executable's
// directory until SIGTERM or SIGINT, then stops the quota timer and the
// server; exits 1 with the system's report when it cannot start.
int main() {
  // A client that goes away mid-answer must not end the service.
  signal(SIGPIPE, SIG_IGN);
  // Blocked before any thread starts, so every thread inherits the mask and
  // only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    prepare_base_dir(executable_path().parent_path());
    issue_setup_code();
    HttpServer server(listen_options());
    server.start();
    QuotaChecker quotas(quota_check_interval());
    int received = 0;
    sigwait(&stop_signals, &received);
    quotas.stop();
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return 1;
  }
}
