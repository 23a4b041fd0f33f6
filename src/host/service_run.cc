#include "host/service_run.h"

#include <exception>

#include "access/setup_code.h"
#include "bridge/session_pool.h"
#include "core/log.h"
#include "core/settings.h"
#include "host/host_settings.h"
#include "host/http_server.h"
#include "host/openapi.h"
#include "host/startup.h"
#include "manage/quotas.h"

int serve_until_stopped(const std::filesystem::path& base_dir,
                        const std::function<std::string()>& wait_for_stop,
                        const std::function<void()>& started) {
  try {
    const bool known_level = read_log_level();
    if (!known_level) log_error("setting LOG_LEVEL: unknown value, logging at info");
    prepare_base_dir(base_dir);
    issue_setup_code();
    for (const std::string& problem : read_host_settings()) log_error("setting " + problem);

    HttpServerOptions options = listen_options();
    options.max_connections = MAX_CONNECTIONS;
    options.max_connections_per_address = MAX_CONNECTIONS_PER_ADDRESS;
    HttpServer server(options);
    server.start();
    QuotaChecker quotas(quota_check_interval());
    log_info(std::string("started: version ") + kApiVersion + ", listening on " + options.address +
             ":" + std::to_string(server.port()) + ", base dir " + BASE_DIR.string() + ", " +
             std::to_string(server.event_loops()) + " event loops, " +
             std::to_string(server.workers()) + " workers");
    if (started) started();

    log_info("stopping on " + wait_for_stop());
    quotas.stop();
    server.stop();
    TOOL_SESSIONS.close_all();
    log_info("stopped");
    return 0;
  } catch (const std::exception& failure) {
    log_error(std::string("cannot start: ") + failure.what());
    return 1;
  }
}
