/*
 * Finds out whether the process runs with administrator rights, reads the UAC policy from the
 * registry, and starts an elevated copy of the program. CheckAdministrator combines three tests:
 * membership of the full token in the Administrators group, membership of the process's own token,
 * and opening the service control manager with full access. When they disagree, it names the
 * reason. RelaunchElevated starts the copy through ShellExecuteEx and keeps this process alive
 * while the copy may still need the marker event.
 */
#include "os/elevation.h"

#include <windows.h>
#include <shellapi.h>

#include "os/system_facts.h"

namespace os {

namespace {

DWORD MajorVersion() { return GatherOsFacts().majorVersion; }

bool IsMember(HANDLE token, PSID sid) {
  BOOL member = FALSE;
  return CheckTokenMembership(token, sid, &member) && member;
}

}  // namespace

AdminSituation CheckAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  // Builds the SID of the built-in Administrators group. If that fails, the answer is
  // InsufficientRights, since no membership can be checked.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins)) {
    return AdminSituation::InsufficientRights;
  }
  bool member = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) {
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    // If this query fails, type stays TokenElevationTypeDefault and the duplicate branch is taken.
    GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
    HANDLE check = nullptr;
    if (type == TokenElevationTypeLimited) {
      // A filtered token: membership is decided by the full token linked to it.
      TOKEN_LINKED_TOKEN linked{};
      if (GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size)) check = linked.LinkedToken;
    } else {
      // CheckTokenMembership needs an impersonation token, so the primary token is duplicated at
      // identification level.
      DuplicateToken(token, SecurityIdentification, &check);
    }
    if (check) {
      member = IsMember(check, admins);
      CloseHandle(check);
    }
    CloseHandle(token);
  }
  // A null token makes CheckTokenMembership test the caller's own token. In a filtered token the
  // Administrators group is deny-only, so this comes out false even when member is true.
  bool ownTokenAdmin = IsMember(nullptr, admins);
  FreeSid(admins);
  // Asking for full access is a third test, which the filtered token of a non-elevated
  // administrator normally fails.
  SC_HANDLE manager = OpenSCManagerA(nullptr, "ServicesActive", SC_MANAGER_ALL_ACCESS);
  bool managerOpens = manager != nullptr;
  if (manager) CloseServiceHandle(manager);

  if (member && ownTokenAdmin && managerOpens) return AdminSituation::Administrator;
  // Before Windows 6, any failed test is reported as OldPlatform, whichever test failed.
  if (MajorVersion() < 6) return AdminSituation::OldPlatform;
  if (!member) return AdminSituation::NotMember;
  // The full token is a member, but the running token lacks the rights: the case that elevation
  // can change.
  if (!ownTokenAdmin || !managerOpens) return AdminSituation::RestrictedToken;
  return AdminSituation::InsufficientRights;
}

UacState ReadUacState() {
  UacState uac;
  bool vistaOrLater = MajorVersion() >= 6;
  uac.uacCapable = vistaOrLater;
  uac.elevationPossible = vistaOrLater;
  // Defaults follow the version. They stay in place when the policy key cannot be opened, and
  // readStatus then holds that error.
  uac.enableLua = vistaOrLater ? 1 : 0;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0,
                          KEY_READ, &key);
  uac.readStatus = static_cast<uint32_t>(rc);
  if (rc != ERROR_SUCCESS) return uac;
  auto read = [key](const char* name, uint32_t& out) -> LONG {
    DWORD value = 0, size = sizeof value, type = 0;
    LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (r == ERROR_SUCCESS) out = value;
    return r;
  };
  rc = read("EnableLUA", uac.enableLua);
  uac.readStatus = static_cast<uint32_t>(rc);
  // A readable EnableLUA marks UAC as present even when its value is 0. The value itself is left
  // in enableLua for the caller.
  if (rc == ERROR_SUCCESS) {
    uac.uacCapable = true;
    uac.elevationPossible = true;
  } else if (rc == ERROR_ACCESS_DENIED) {
    uac.elevationPossible = true;
  } else {
    uac.uacCapable = false;
    uac.elevationPossible = false;
  }
  // When a value is missing or unreadable, the prompt behaviours fall back to 0 for administrators
  // and 3 for users.
  if (read("ConsentPromptBehaviorAdmin", uac.consentPromptBehaviorAdmin) != ERROR_SUCCESS) {
    uac.consentPromptBehaviorAdmin = 0;
  }
  if (read("ConsentPromptBehaviorUser", uac.consentPromptBehaviorUser) != ERROR_SUCCESS) {
    uac.consentPromptBehaviorUser = 3;
  }
  RegCloseKey(key);
  return uac;
}

bool RelaunchAvailable() { return true; }

std::string ProcessCommandLine() {
  const char* line = GetCommandLineA();
  return line ? line : "";
}

uint32_t RelaunchElevated(const UacState& uac, const std::string& programPath, const std::string& parameters,
                          NamedEvent& marker) {
  HWND owner = GetForegroundWindow();
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = IsWindow(owner) ? owner : GetDesktopWindow();
  // "runas" asks the shell for an elevated start; without UAC the program is opened normally.
  info.lpVerb = uac.uacCapable && uac.elevationPossible ? "runas" : "open";
  info.lpFile = programPath.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOW;
  if (!ShellExecuteExA(&info)) return GetLastError();
  // This process holds the only handle to the signalled marker: ending now would destroy it
  // before the copy looks, and the copy would take itself for a first start. Wait until the copy
  // has reset it or has ended, at most half a minute.
  constexpr DWORD kStepMs = 50;
  constexpr DWORD kLimitMs = 30000;
  // Polls every 50 ms for at most 600 steps. It stops once the marker is closed, once Wait(0)
  // stops returning 0, or once the started process ends. Running out of time still returns 0.
  for (DWORD waited = 0; waited < kLimitMs && marker.IsOpen() && marker.Wait(0) == 0; waited += kStepMs) {
    if (info.hProcess) {
      if (WaitForSingleObject(info.hProcess, kStepMs) == WAIT_OBJECT_0) break;
    } else {
      Sleep(kStepMs);
    }
  }
  if (info.hProcess) CloseHandle(info.hProcess);
  return 0;
}

}  // namespace os
