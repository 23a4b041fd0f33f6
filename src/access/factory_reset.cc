#include "access/factory_reset.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "access/password_flows.h"
#include "access/sessions.h"
#include "access/setup.h"
#include "access/setup_code.h"
#include "bridge/process.h"
#include "core/settings.h"

namespace {

const ResetPlaces kLinuxPlaces{
    {"systemctl", "stop", "softether-vpnserver"},
    {"systemctl", "start", "softether-vpnserver"},
    {"vpn_server.config", "vpn_server.config.bak", "/usr/local/vpnserver/vpn_server.config",
     "/var/lib/softether/vpn_server.config"},
};

const ResetPlaces kWindowsPlaces{
    {"net", "stop", "SoftEther VPN Server", "/y"},
    {"net", "start", "SoftEther VPN Server"},
    {"vpn_server.config", "vpn_server.config.bak", R"(C:\Program Files\Tarnwick\vpn_server.config)",
     R"(C:\Program Files\SoftEther VPN Server\vpn_server.config)"},
};

constexpr std::chrono::seconds kServiceTimeout{8};
// Gives the service time to let go of its files, and later to come up.
constexpr std::chrono::seconds kSettleTime{1};

// Why the service command did not run to its end; empty when it did, whatever
// its exit status.
std::string run_service_command(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.timeout = kServiceTimeout;
  options.search_path = true;
  options.capture = false;
  const ProcessResult run = run_process(argv, options);
  return run.finished ? "" : run.error;
}

// Why `path` could not be deleted; empty when it was. A directory is not
// deleted, not even an empty one: only files belong at these places.
std::string delete_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return "";
  return std::error_code(errno, std::generic_category()).message();
}

bool something_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace

// This build's table; a Windows build takes kWindowsPlaces.
ResetPlaces RESET_PLACES = kLinuxPlaces;

Json reset_server_settings(const Request&) {
  // Held to the end, so that no setup or sign-in stores a password that the
  // reset then deletes, or sets one on the server while it restarts.
  std::lock_guard flows(PASSWORD_FLOWS);
  Json steps = Json::array();
  Json errors = Json::array();

  if (const std::string failure = run_service_command(RESET_PLACES.stop_service); failure.empty()) {
    steps.push_back("Служба SoftEther остановлена");
  } else {
    errors.push_back("Остановка службы: " + failure);
  }
  std::this_thread::sleep_for(kSettleTime);

  for (const std::filesystem::path& place : RESET_PLACES.config_files) {
    // An absolute place stays as it is when joined.
    const std::filesystem::path path = BASE_DIR / place;
    if (!something_at(path)) continue;
    if (const std::string failure = delete_file(path); failure.empty()) {
      steps.push_back("Удален файл: " + path.string());
    } else {
      errors.push_back("Ошибка удаления " + path.string() + ": " + failure);
    }
  }

  if (something_at(ENV_FILE)) {
    if (const std::string failure = delete_file(ENV_FILE); failure.empty()) {
      steps.push_back("Файл .env очищен");
    } else {
      errors.push_back("Ошибка удаления .env: " + failure);
    }
  }

  if (const std::string failure = run_service_command(RESET_PLACES.start_service);
      failure.empty()) {
    steps.push_back("Служба SoftEther перезапущена с чистой конфигурацией");
  } else {
    errors.push_back("Запуск службы: " + failure);
  }

  SESSIONS.clear();
  forget_setup_status();
  // The window of the first setup opens again, with a code of its own.
  try {
    issue_setup_code();
  } catch (const std::exception&) {
    // Without a code, setup stays open to loopback alone.
    retire_setup_code();
  }
  std::this_thread::sleep_for(kSettleTime);

  Json answer;
  answer["success"] = true;
  answer["message"] = "Сервер полностью сброшен к заводским настройкам";
  answer["steps"] = std::move(steps);
  answer["errors"] = std::move(errors);
  return answer;
}
