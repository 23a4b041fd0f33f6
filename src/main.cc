#include <pthread.h>
#include <signal.h>

#include <exception>
#include <filesystem>
#include <string>

#include "access/setup_code.h"
#include "bridge/places.h"
#include "core/log.h"
#include "core/settings.h"
#include "host/host_settings.h"
#include "host/http_server.h"
#include "host/openapi.h"
#include "host/startup.h"
#include "manage/quotas.h"

// Serves on LISTEN_ADDRESS:PORT (default 0.0.0.0:8080) from the executable's
// directory until SIGTERM or SIGINT, then stops the quota timer and the
// server and exits 0; exits 1 with the system's report in the log when it
// cannot start.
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
    const bool known_level = read_log_level();
    if (!known_level) log_error("setting LOG_LEVEL: unknown value, logging at info");
    prepare_base_dir(executable_path().parent_path());
    issue_setup_code();
    for (const std::string& problem : read_host_settings()) log_error("setting " + problem);

    HttpServerOptions options = listen_options();
    options.max_connections_per_address = MAX_CONNECTIONS_PER_ADDRESS;
    HttpServer server(options);
    server.start();
    QuotaChecker quotas(quota_check_interval());
    log_info(std::string("started: version ") + kApiVersion + ", listening on " + options.address +
             ":" + std::to_string(server.port()) + ", base dir " + BASE_DIR.string() + ", " +
             std::to_string(server.event_loops()) + " event loops, " +
             std::to_string(server.workers()) + " workers");

    int received = 0;
    sigwait(&stop_signals, &received);
    log_info(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    quotas.stop();
    server.stop();
    log_info("stopped");
    return 0;
  } catch (const std::exception& failure) {
    log_error(std::string("cannot start: ") + failure.what());
    return 1;
  }
}
