#include "bridge/service_control.h"

#include <windows.h>

#include <system_error>
#include <thread>

#include "core/win32.h"

namespace {

// The key names under which the VPN server's installers register its service:
// the stable editions ("SoftEther VPN Server"), then the Developer Edition of
// 5.x ("SoftEther VPN Server Developer Edition").
constexpr const wchar_t* kServiceNames[] = {L"SEVPNSERVER", L"SEVPNSERVERDEV"};

std::string system_message(DWORD error) { return windows_message(error); }

// The first of the VPN server's services that is installed; not open when
// none is (GetLastError() tells why).
SC_HANDLE open_vpn_service(SC_HANDLE manager) {
  for (const wchar_t* name : kServiceNames) {
    const SC_HANDLE service =
        OpenServiceW(manager, name, SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (service || GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) return service;
  }
  return nullptr;
}

// Asks for `control` (stop) or a start, then waits until the service reports
// `wanted` or `timeout` passes.
std::string change_state(bool start, DWORD wanted, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.get()) return system_message(GetLastError());
  const ServiceHandle service(open_vpn_service(manager.get()));
  if (!service.get()) return system_message(GetLastError());

  if (start) {
    // Already running is as good as started.
    if (!StartServiceW(service.get(), 0, nullptr) &&
        GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
      return system_message(GetLastError());
  } else {
    SERVICE_STATUS status{};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
      return system_message(GetLastError());
  }
  for (;;) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<LPBYTE>(&status), sizeof status, &needed))
      return system_message(GetLastError());
    if (status.dwCurrentState == wanted) return "";
    if (std::chrono::steady_clock::now() >= deadline) return "Timeout";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

std::string stop_vpn_service(std::chrono::seconds timeout) {
  return change_state(false, SERVICE_STOPPED, timeout);
}

std::string start_vpn_service(std::chrono::seconds timeout) {
  return change_state(true, SERVICE_RUNNING, timeout);
}
