#include "bridge/service_control.h"

#include <exception>
#include <vector>

#include "bridge/process.h"

namespace {

constexpr const char* kServiceUnit = "softether-vpnserver";

std::string run_systemctl(const char* verb, std::chrono::seconds timeout) {
  try {
    ProcessOptions options;
    options.timeout = timeout;
    options.search_path = true;
    options.capture = false;
    const ProcessResult run = run_process({"systemctl", verb, kServiceUnit}, options);
    return run.finished ? "" : run.error;
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

std::string stop_vpn_service(std::chrono::seconds timeout) {
  return run_systemctl("stop", timeout);
}

std::string start_vpn_service(std::chrono::seconds timeout) {
  return run_systemctl("start", timeout);
}
