#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>

#include "bridge/session_pool.h"
#include "host/http_server.h"
#include "host/startup.h"

// Serves on 0.0.0.0:8080 from the executable's directory until SIGTERM or
// SIGINT, then stops serving, ends every held tool session and exits 0;
// exits 1 with the system's report when it cannot start.
int main() {
  // A client that goes away mid-answer must not end the service.
  signal(SIGPIPE, SIG_IGN);
  // Blocked before any thread starts, so that every thread inherits the mask
  // and the signals wait for sigwait below (the tool's children get an empty
  // mask of their own).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    prepare_base_dir(std::filesystem::canonical("/proc/self/exe").parent_path());
    HttpServer server(HttpServerOptions{});
    server.start();
    int received = 0;
    while (sigwait(&stop, &received) != 0) {
    }
    server.stop();
    TOOL_SESSIONS.close_all();
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return 1;
  }
}
