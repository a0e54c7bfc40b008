// The registry through the wide Reg* API: names and text values travel as UTF-8 in the program
// and as UTF-16 in the registry, the same narrow form the Linux store keeps.
#include "os/registry.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "os/win32/wide_text.h"

namespace os {

namespace {

// These equal the Win32 error codes of the same names, so they mix freely with the LSTATUS values
// returned below.
constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kMoreData = 234;

// Every root other than LocalMachine maps to the current user's hive.
HKEY RootKey(RegRoot root) { return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

bool IsTextType(RegType type) {
  return type == RegType::Sz || type == RegType::ExpandSz || type == RegType::MultiSz;
}

// "\\Software\\X\\" -> L"Software\\X"; the empty path is the root itself.
uint32_t KeyPath(const std::string& path, std::wstring& out) {
  // Leading and trailing backslashes are trimmed, but inner ones stay, so "\\A\\\\B\\" becomes
  // L"A\\\\B".
  size_t begin = path.find_first_not_of('\\');
  if (begin == std::string::npos) {
    out.clear();
    return kOk;
  }
  size_t end = path.find_last_not_of('\\');
  if (!win32::ToWide(std::string_view(path).substr(begin, end - begin + 1), out)) return kInvalidParameter;
  // An embedded NUL is refused because c_str() would silently cut the path there.
  return out.find(L'\0') == std::wstring::npos ? kOk : kInvalidParameter;
}

bool IsLocalMachineName(const std::string& machine) {
  // An empty name, one made only of backslashes, "." and this computer's own name compared
  // case-insensitively all count as local. If GetComputerNameA fails, the name counts as remote.
  size_t begin = machine.find_first_not_of('\\');
  if (begin == std::string::npos) return true;
  std::string name = machine.substr(begin);
  if (name == ".") return true;
  char self[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof self;
  return GetComputerNameA(self, &size) && lstrcmpiA(name.c_str(), self) == 0;
}

// The root of this or of a named machine (RegConnectRegistry); `connected` is closed by the
// caller when it was opened.
uint32_t RootOf(RegRoot root, const std::string& machine, HKEY& key, HKEY& connected) {
  connected = nullptr;
  key = RootKey(root);
  if (IsLocalMachineName(machine)) return kOk;
  std::wstring name;
  // begin is valid here because IsLocalMachineName already returned true for a name made only of
  // backslashes.
  size_t begin = machine.find_first_not_of('\\');
  if (!win32::ToWide("\\\\" + machine.substr(begin), name)) return kInvalidParameter;
  // RegConnectRegistryW accepts only the predefined roots, which is why key still holds
  // RootKey(root) at this point.
  LSTATUS status = RegConnectRegistryW(name.c_str(), key, &connected);
  if (status != ERROR_SUCCESS) return static_cast<uint32_t>(status);
  key = connected;
  return kOk;
}

// Closes only a root it connected itself; a local predefined root handle is never closed.
class ConnectedRoot {
 public:
  uint32_t Open(RegRoot root, const std::string& machine) { return RootOf(root, machine, key_, connected_); }
  ~ConnectedRoot() {
    if (connected_) RegCloseKey(connected_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  HKEY connected_ = nullptr;
};

// Registry bytes -> the program's form: text types as UTF-8 with terminators.
std::vector<uint8_t> FromRegistryBytes(RegType type, const std::vector<uint8_t>& raw) {
  if (!IsTextType(type)) return raw;
  // An odd final byte is dropped by the halving.
  std::wstring wide(raw.size() / 2, L'\0');
  std::memcpy(wide.data(), raw.data(), wide.size() * sizeof(wchar_t));
  std::string text = win32::ToUtf8(wide);
  // Only the data vector of this temporary is used.
  RegValue v{"", type, std::vector<uint8_t>(text.begin(), text.end())};
  if (type == RegType::MultiSz) {
    // A well-formed list ends in two NULs; keep exactly one closing empty string.
    while (!v.data.empty() && v.data.back() == 0) v.data.pop_back();
    if (!v.data.empty()) v.data.push_back(0);
    v.data.push_back(0);
  } else {
    // A single string keeps only what comes before its first NUL and then gets exactly one
    // terminator, so "abc\0junk" becomes "abc\0".
    size_t nul = std::find(v.data.begin(), v.data.end(), uint8_t{0}) - v.data.begin();
    v.data.resize(nul);
    v.data.push_back(0);
  }
  return v.data;
}

// The program's form -> registry bytes (UTF-16 for text types).
uint32_t ToRegistryBytes(const RegValue& value, std::vector<uint8_t>& out) {
  if (!IsTextType(value.type)) {
    out = value.data;
    return kOk;
  }
  std::string text(value.data.begin(), value.data.end());
  // find returns npos when there is no NUL, and min then keeps the whole text.
  if (value.type != RegType::MultiSz) text.resize(std::min(text.size(), text.find('\0')));
  while (value.type == RegType::MultiSz && !text.empty() && text.back() == '\0') text.pop_back();
  std::wstring wide;
  if (!win32::ToWide(text, wide)) return kInvalidParameter;
  wide.push_back(L'\0');
  // For example, "a\0b\0\0" becomes L"a\0b\0\0". An empty list gets one L'\0' only, 2 bytes in
  // all.
  if (value.type == RegType::MultiSz && wide.size() > 1) wide.push_back(L'\0');
  out.resize(wide.size() * sizeof(wchar_t));
  std::memcpy(out.data(), wide.data(), out.size());
  return kOk;
}

}  // namespace

struct RegKey::Impl {
  HKEY key = nullptr;
  ~Impl() {
    if (key) RegCloseKey(key);
  }
};

// This side reports no store path and no store problem: an empty path, and status 0 with an empty
// reason.
std::string RegistryStorePath() { return {}; }

uint32_t RegistryStoreProblem(std::string& reason) {
  reason.clear();
  return kOk;
}

RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;

bool RegKey::IsOpen() const { return impl_ != nullptr; }
void RegKey::Close() { impl_.reset(); }

uint32_t RegKey::Open(RegRoot root, const std::string& path, bool writable, RegKey& out,
                      const std::string& machine) {
  // Closing out first leaves it closed on every failure below.
  out.Close();
  std::wstring wpath;
  uint32_t status = KeyPath(path, wpath);
  if (status != kOk) return status;
  ConnectedRoot base;
  if ((status = base.Open(root, machine)) != kOk) return status;
  HKEY key = nullptr;
  REGSAM access = KEY_READ | (writable ? KEY_WRITE : 0);
  // An empty path opens a new handle to the root itself. The key handle stays valid after base
  // closes a connected root.
  LSTATUS rc = RegOpenKeyExW(base.get(), wpath.c_str(), 0, access, &key);
  if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
  out.impl_ = std::make_unique<Impl>();
  out.impl_->key = key;
  return kOk;
}

uint32_t RegKey::Create(RegRoot root, const std::string& path, RegKey& out, const std::string& machine) {
  out.Close();
  std::wstring wpath;
  uint32_t status = KeyPath(path, wpath);
  if (status != kOk) return status;
  ConnectedRoot base;
  if ((status = base.Open(root, machine)) != kOk) return status;
  HKEY key = nullptr;
  // Missing intermediate keys are created too, and an existing key is opened as it is.
  LSTATUS rc = RegCreateKeyExW(base.get(), wpath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
  out.impl_ = std::make_unique<Impl>();
  out.impl_->key = key;
  return kOk;
}

uint32_t RegKey::DeleteKey(RegRoot root, const std::string& path, const std::string& machine) {
  std::wstring wpath;
  uint32_t status = KeyPath(path, wpath);
  if (status != kOk) return status;
  // The trimmed path is empty when it names the root itself, which is refused before any
  // connection is made.
  if (wpath.empty()) return 5;  // a root cannot go
  ConnectedRoot base;
  if ((status = base.Open(root, machine)) != kOk) return status;
  // RegDeleteKeyW removes only a key without subkeys.
  return static_cast<uint32_t>(RegDeleteKeyW(base.get(), wpath.c_str()));
}

namespace {

// Held by the one run that may create a missing value; other runs wait (bounded) and then find it.
// A mutex this caller may not open (another user's) is gone without: the value is still read
// and written, only without the guard.
class CreationGuard {
 public:
  CreationGuard() {
    // Global is tried first so runs in different sessions share one guard, with Local as the
    // fallback. Null attributes give the mutex the default security.
    mutex_ = CreateMutexW(nullptr, FALSE, L"Global\\chronwell-check-registry-create");
    if (!mutex_) mutex_ = CreateMutexW(nullptr, FALSE, L"Local\\chronwell-check-registry-create");
    if (mutex_) {
      DWORD rc = WaitForSingleObject(mutex_, 10000);
      // An abandoned mutex still passes ownership to this run, so it counts as held. After 10 s
      // the run goes on without the guard.
      held_ = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
    }
  }
  ~CreationGuard() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  CreationGuard(const CreationGuard&) = delete;
  CreationGuard& operator=(const CreationGuard&) = delete;

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

}  // namespace

uint32_t RegKey::ReadOrCreateDword(RegRoot root, const std::string& path, const std::string& name,
                                   uint32_t (*make)(), uint32_t& out) {
  out = 0;
  {
    RegKey key;
    // A first read without the guard and with read access only; a missing key, a missing value or
    // a stored 0 all count as absent.
    if (Open(root, path, false, key) == kOk && key.ReadDword(name, out) != kOk) out = 0;
    if (out != 0) return kOk;
  }
  CreationGuard guard;
  RegKey key;
  uint32_t status = Create(root, path, key);
  // The value is read again under the guard because another run may have written it between the
  // two reads.
  if (status == kOk && key.ReadDword(name, out) == kOk && out != 0) return kOk;
  // A make() that returns 0 makes the next call generate again, since 0 counts as absent. If
  // Create failed, out holds a value that was not stored and the error is returned.
  out = make();
  if (status == kOk) status = key.WriteDword(name, out);
  return status;
}

uint32_t RegKey::Read(const std::string& name, RegValue& out) const {
  if (!impl_) return kInvalidHandle;
  std::wstring wname;
  if (!win32::ToWide(name, wname)) return kInvalidParameter;
  // The first try uses 256 bytes. On ERROR_MORE_DATA, size holds the length needed, and the buffer
  // grows to that plus 2 before the next try.
  std::vector<uint8_t> raw(256);
  DWORD type = 0;
  for (;;) {
    DWORD size = static_cast<DWORD>(raw.size());
    LSTATUS rc = RegQueryValueExW(impl_->key, wname.c_str(), nullptr, &type, raw.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      raw.resize(size + 2u);  // the value may grow between two calls
      continue;
    }
    if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
    raw.resize(size);
    break;
  }
  out.name = name;
  // The RegType values are the REG_* numbers themselves: the cast is unchanged here and again in
  // Write.
  out.type = static_cast<RegType>(type);
  out.data = FromRegistryBytes(out.type, raw);
  return kOk;
}

uint32_t RegKey::EnumValue(uint32_t index, RegValue& out) const {
  if (!impl_) return kInvalidHandle;
  DWORD maxName = 0, maxData = 0;
  LSTATUS rc = RegQueryInfoKeyW(impl_->key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &maxName, &maxData, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
  // maxName counts characters without the terminator, hence the +1.
  std::wstring name(maxName + 1u, L'\0');
  std::vector<uint8_t> raw(maxData + 2u);
  // After eight tries that all report ERROR_MORE_DATA, the call gives up with kMoreData. An index
  // past the last value returns the API's ERROR_NO_MORE_ITEMS.
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD nameLen = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>(raw.size());
    DWORD type = 0;
    rc = RegEnumValueW(impl_->key, index, name.data(), &nameLen, nullptr, &type, raw.data(), &size);
    if (rc == ERROR_MORE_DATA) {  // the value grew since the size query
      name.resize(name.size() * 2);
      raw.resize(std::max<size_t>(raw.size() * 2, size + 2u));
      continue;
    }
    if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
    raw.resize(size);
    // nameLen comes back as the name length without its terminator.
    out.name = win32::ToUtf8(std::wstring_view(name.data(), nameLen));
    out.type = static_cast<RegType>(type);
    out.data = FromRegistryBytes(out.type, raw);
    return kOk;
  }
  return kMoreData;
}

uint32_t RegKey::EnumSubkey(uint32_t index, std::string& name) const {
  if (!impl_) return kInvalidHandle;
  wchar_t buffer[256];  // key names are at most 255 characters
  // The length is given in characters and includes room for the terminator.
  DWORD len = 256;
  LSTATUS rc = RegEnumKeyExW(impl_->key, index, buffer, &len, nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
  name = win32::ToUtf8(std::wstring_view(buffer, len));
  return kOk;
}

uint32_t RegKey::Write(const RegValue& value) {
  if (!impl_) return kInvalidHandle;
  std::wstring wname;
  // A value name with an embedded NUL is refused, for the same reason as in KeyPath.
  if (!win32::ToWide(value.name, wname) || wname.find(L'\0') != std::wstring::npos) return kInvalidParameter;
  std::vector<uint8_t> raw;
  if (uint32_t status = ToRegistryBytes(value, raw)) return status;
  return static_cast<uint32_t>(RegSetValueExW(impl_->key, wname.c_str(), 0,
                                              static_cast<DWORD>(value.type), raw.data(),
                                              static_cast<DWORD>(raw.size())));
}

uint32_t RegKey::DeleteValue(const std::string& name) {
  if (!impl_) return kInvalidHandle;
  std::wstring wname;
  if (!win32::ToWide(name, wname)) return kInvalidParameter;
  return static_cast<uint32_t>(RegDeleteValueW(impl_->key, wname.c_str()));
}

}  // namespace os
