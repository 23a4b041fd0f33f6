// The Windows program: a console program (Ctrl-C ends it); "install" and
// "uninstall" register and remove the service, which the service control
// manager starts as "tarnwick-admin.exe service".

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "bridge/places.h"
#include "core/win32.h"
#include "host/service_run.h"

namespace {

constexpr const wchar_t* kServiceName = L"TarnwickAdmin";
constexpr const wchar_t* kDisplayName = L"Tarnwick Server Admin";
constexpr const wchar_t* kDescription =
    L"Веб-панель управления SoftEther VPN Server (http://127.0.0.1:8080/)";

HANDLE STOP_REQUESTED = nullptr;
SERVICE_STATUS_HANDLE SERVICE_STATUS_TO = nullptr;

std::string system_message(DWORD error) { return windows_message(error); }

void report(DWORD state, DWORD exit_code = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exit_code;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 10000;
  SetServiceStatus(SERVICE_STATUS_TO, &status);
}

// Why STOP_REQUESTED was set, for the log.
std::atomic<const char*> STOP_REASON{"Ctrl-C"};

// Serves from the executable's directory until STOP_REQUESTED is set.
// Gives 0, or 1 after writing the reason to the log.
int serve() {
  return serve_until_stopped(
      executable_path().parent_path(),
      [] {
        WaitForSingleObject(STOP_REQUESTED, INFINITE);
        return std::string(STOP_REASON.load());
      },
      [] {
        if (SERVICE_STATUS_TO) report(SERVICE_RUNNING);
      });
}

DWORD WINAPI on_control(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    STOP_REASON =
        control == SERVICE_CONTROL_STOP ? "the service's stop request" : "the system's shutdown";
    report(SERVICE_STOP_PENDING);
    SetEvent(STOP_REQUESTED);
    return NO_ERROR;
  }
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// A service has no console: its log lines (the setup code among them) go to
// tarnwick-admin.log beside the executable, appended to, which an
// administrator may read, move or delete while the service runs.
void log_to_file() {
  const std::filesystem::path path = executable_path().parent_path() / "tarnwick-admin.log";
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return;
  }
  _dup2(fd, 2);
  _close(fd);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
}

void WINAPI service_main(DWORD, LPWSTR*) {
  SERVICE_STATUS_TO = RegisterServiceCtrlHandlerExW(kServiceName, on_control, nullptr);
  if (!SERVICE_STATUS_TO) return;
  report(SERVICE_START_PENDING);
  try {
    log_to_file();
  } catch (const std::exception&) {
    // Without a place for the log the service still serves.
  }
  const int code = serve();
  report(SERVICE_STOPPED, code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR);
}

BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    STOP_REASON = event == CTRL_CLOSE_EVENT ? "the console's closing" : "Ctrl-C";
    SetEvent(STOP_REQUESTED);
    return TRUE;
  }
  return FALSE;
}

int fail(const std::string& what, DWORD error) {
  std::cerr << what << ": " << system_message(error) << '\n';
  return 1;
}

// Registers the service: started with the system, as LocalSystem.
int install() {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager.get()) return fail("Нет доступа к диспетчеру служб", GetLastError());
  const std::wstring command = L"\"" + executable_path().wstring() + L"\" service";
  const ServiceHandle service(
      CreateServiceW(manager.get(), kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                     command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service.get()) return fail("Служба не установлена", GetLastError());
  SERVICE_DESCRIPTIONW description{const_cast<LPWSTR>(kDescription)};
  ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description);
  std::cout << "Служба TarnwickAdmin установлена; запуск: sc start TarnwickAdmin\n";
  return 0;
}

// Stops the service if it runs and removes it.
int uninstall() {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.get()) return fail("Нет доступа к диспетчеру служб", GetLastError());
  const ServiceHandle service(
      OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service.get()) return fail("Служба не найдена", GetLastError());
  SERVICE_STATUS status{};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  if (!DeleteService(service.get())) return fail("Служба не удалена", GetLastError());
  std::cout << "Служба TarnwickAdmin удалена\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  if (argc == 2 && std::strcmp(argv[1], "install") == 0) return install();
  if (argc == 2 && std::strcmp(argv[1], "uninstall") == 0) return uninstall();
  const bool as_service = argc == 2 && std::strcmp(argv[1], "service") == 0;
  if (argc != 1 && !as_service) {
    std::cerr << "Использование: tarnwick-admin.exe [install | uninstall]\n";
    return 2;
  }
  STOP_REQUESTED = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!STOP_REQUESTED) return fail("CreateEvent", GetLastError());
  if (as_service) {
    SERVICE_TABLE_ENTRYW services[] = {{const_cast<LPWSTR>(kServiceName), service_main},
                                       {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(services)) return 0;
    return fail("StartServiceCtrlDispatcher", GetLastError());
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
  return serve();
}
