#include "host/startup.h"

#include <string>

#include "access/credential_file.h"
#include "core/log.h"
#include "core/settings.h"

void prepare_base_dir(const std::filesystem::path& base_dir) {
  std::filesystem::current_path(base_dir);
  set_base_dir(base_dir);
  read_softether_settings();
  if (!read_session_settings())
    log_error("SESSION_IDLE_MINUTES is not a number of minutes from 1 to 1440; using 30");
  if (const int removed = remove_stale_temp_files(); removed > 0)
    log_info("removed " + std::to_string(removed) +
             " temporary file(s) left by an interrupted save of " + ENV_FILE.string());
  read_server_feature_settings();
  std::filesystem::create_directories(PUBLIC_DIR);
}
