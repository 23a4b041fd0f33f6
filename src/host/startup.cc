#include "host/startup.h"

#include "core/settings.h"

void prepare_base_dir(const std::filesystem::path& base_dir) {
  std::filesystem::current_path(base_dir);
  set_base_dir(base_dir);
  read_softether_settings();
  read_server_feature_settings();
  std::filesystem::create_directories(PUBLIC_DIR);
}
