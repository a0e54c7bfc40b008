// A tiny Windows service for the service-control tests under Wine: it takes stop and
// parameter-change controls and logs what happened to it, one line each, beside itself.
//   tiny_service install NAME   registers this program as the service NAME (demand start)
//   tiny_service start NAME     starts it and waits until it runs
//   tiny_service remove NAME    stops and deletes it
//   tiny_service run NAME       the service itself (started by the service control manager)
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status{};
HANDLE g_stop = nullptr;

std::wstring SelfPath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

void Log(const char* event) {
  std::wstring path = SelfPath();
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"tiny_service.log";
  FILE* f = _wfopen(path.c_str(), L"a");
  if (!f) return;
  std::fprintf(f, "%s %lu\n", event, GetCurrentProcessId());
  std::fclose(f);
}

void Report(DWORD state) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PARAMCHANGE : 0;
  SetServiceStatus(g_handle, &g_status);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP) {
    Log("stop");
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stop);
  } else if (control == SERVICE_CONTROL_PARAMCHANGE) {
    Log("paramchange");
  }
  return NO_ERROR;
}

std::wstring g_name;

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  // The manager passes the service's name first; the handler is registered under it.
  const wchar_t* name = argc > 0 && argv[0] ? argv[0] : g_name.c_str();
  g_handle = RegisterServiceCtrlHandlerExW(name, Handler, nullptr);
  if (!g_handle) {
    Log("no-handler");
    return;
  }
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Log("start");
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stop, INFINITE);
  Report(SERVICE_STOPPED);
}

int Manage(const std::string& what, const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return static_cast<int>(GetLastError());
  int rc = 0;
  if (what == "install") {
    std::wstring command = L"\"" + SelfPath() + L"\" run \"" + name + L"\"";
    SC_HANDLE s = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                 command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    rc = s ? 0 : static_cast<int>(GetLastError());
    if (s) CloseServiceHandle(s);
  } else {
    SC_HANDLE s = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS);
    if (!s) {
      rc = static_cast<int>(GetLastError());
    } else if (what == "start") {
      // The manager's database stays locked while it starts other services (after wineboot).
      for (int i = 0; i < 100; ++i) {
        rc = StartServiceW(s, 0, nullptr) ? 0 : static_cast<int>(GetLastError());
        if (rc != ERROR_SERVICE_DATABASE_LOCKED) break;
        Sleep(200);
      }
      SERVICE_STATUS status{};
      for (int i = 0; rc == 0 && i < 100 && QueryServiceStatus(s, &status) &&
                      status.dwCurrentState != SERVICE_RUNNING; ++i) {
        Sleep(100);
      }
    } else {
      SERVICE_STATUS status{};
      ControlService(s, SERVICE_CONTROL_STOP, &status);
      for (int i = 0; i < 100 && QueryServiceStatus(s, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i) {
        Sleep(100);
      }
      if (!DeleteService(s)) rc = static_cast<int>(GetLastError());
    }
    if (s) CloseServiceHandle(s);
  }
  CloseServiceHandle(manager);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "run") {
    std::string name(argv[2]);
    g_name.assign(name.begin(), name.end());
    SERVICE_TABLE_ENTRYW table[] = {{g_name.data(), ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
  }
  if (argc != 3) return 87;
  std::string name(argv[2]);
  return Manage(argv[1], std::wstring(name.begin(), name.end()));
}
