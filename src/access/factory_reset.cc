#include "access/factory_reset.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "access/panel_sessions.h"
#include "access/password_flows.h"
#include "access/setup.h"
#include "access/setup_code.h"
#include "bridge/places.h"
#include "bridge/service_control.h"
#include "bridge/session_pool.h"
#include "core/files.h"
#include "core/settings.h"

namespace {

constexpr std::chrono::seconds kServiceTimeout{8};
// Gives the service time to let go of its files, and later to come up.
constexpr std::chrono::seconds kSettleTime{1};

bool something_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace

ResetPlaces RESET_PLACES{{kVpnServerConfigPlaces.begin(), kVpnServerConfigPlaces.end()}};

Json reset_server_settings(const Request& request) {
  // Held to the end, so that no setup or sign-in stores a password that the
  // reset then deletes, or sets one on the server while it restarts; and
  // every request queued behind it finds its session ended.
  const std::unique_lock flows = wait_for_password_flows(request);
  Json steps = Json::array();
  Json errors = Json::array();
  // The server is about to go; its sessions would only fail.
  TOOL_SESSIONS.close_all();

  if (const std::string failure = stop_vpn_service(kServiceTimeout); failure.empty()) {
    steps.push_back("Служба SoftEther остановлена");
  } else {
    errors.push_back("Остановка службы: " + failure);
  }
  std::this_thread::sleep_for(kSettleTime);

  for (const std::filesystem::path& place : RESET_PLACES.config_files) {
    // An absolute place stays as it is when joined.
    const std::filesystem::path path = BASE_DIR / place;
    if (!something_at(path)) continue;
    if (const std::string failure = remove_file(path); failure.empty()) {
      steps.push_back("Удален файл: " + path.string());
    } else {
      errors.push_back("Ошибка удаления " + path.string() + ": " + failure);
    }
  }

  if (something_at(ENV_FILE)) {
    if (const std::string failure = remove_file(ENV_FILE); failure.empty()) {
      steps.push_back("Файл .env очищен");
    } else {
      errors.push_back("Ошибка удаления .env: " + failure);
    }
  }

  if (const std::string failure = start_vpn_service(kServiceTimeout); failure.empty()) {
    steps.push_back("Служба SoftEther перезапущена с чистой конфигурацией");
  } else {
    errors.push_back("Запуск службы: " + failure);
  }

  PANEL_SESSIONS.clear();
  forget_setup_status();
  // The window of the first setup opens again, with a code of its own.
  try {
    issue_setup_code();
  } catch (const std::exception&) {
    // Without a code, setup stays open to loopback alone.
    retire_setup_code();
  }
  std::this_thread::sleep_for(kSettleTime);
  // Any session opened while the server restarted is of the old state.
  TOOL_SESSIONS.close_all();

  Json answer;
  answer["success"] = true;
  answer["message"] = "Сервер полностью сброшен к заводским настройкам";
  answer["steps"] = std::move(steps);
  answer["errors"] = std::move(errors);
  return answer;
}
