/*
 * Reads and writes values under HKEY_LOCAL_MACHINE of the local or a remote machine.
 * ConnectRegistry runs first: it checks that the remote root answers and stores the
 * backslash-prefixed name in machine_. Every later call passes that name when it opens its own
 * key. KeyPath maps each path form onto a full key, and every read, write, delete and enumeration
 * goes through it. Reads give the fallback on any failure, while writes and deletes return the
 * status.
 */
#include "host/target_registry.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "common/text_compare.h"
#include "common/win_status.h"
#include "host/target_machine.h"
#include "os/registry.h"

namespace cw {

namespace {

constexpr size_t kLongestMachineName = 127;

}  // namespace

bool TargetRegistry::ConnectRegistry(const std::string& machine) {
  // Cleared first, so a success never leaves an earlier failure showing.
  lastStatus = 0;
  if (IsLocalMachineName(machine)) {
    machine_.clear();
    return true;
  }
  // A bare name such as host gets two leading backslashes; a name that already has them is kept as
  // it is.
  std::string name = machine.rfind("\\\\", 0) == 0 ? machine : "\\\\" + machine;
  // Checked after the prefix is added, so the 127-character limit counts the two backslashes.
  if (name.size() > kLongestMachineName) {
    lastStatus = status::kInvalidName;
    return false;
  }
  // Reaching the other machine's root is what connecting means; a key is opened per call.
  os::RegKey probe;
  uint32_t st = os::RegKey::Open(os::RegRoot::LocalMachine, "Software", false, probe, name);
  // A missing Software key still shows that the machine's registry answered, so only other
  // failures refuse the connection.
  if (st != 0 && st != status::kFileNotFound) {
    lastStatus = st;
    return false;
  }
  machine_ = name;
  return true;
}

std::string TargetRegistry::KeyPath(const std::string& path) const {
  // With component_ K, the path Net gives K\Parameters\Net and \Net gives K\Net.
  if (path.rfind("\\\\", 0) == 0) return path.substr(2);
  if (path == "\\") return component_;
  if (!path.empty() && path[0] == '\\') return component_ + path;
  return component_ + "\\Parameters\\" + path;
}

bool TargetRegistry::KeyExists(const std::string& path) const {
  os::RegKey key;
  return os::RegKey::Open(os::RegRoot::LocalMachine, KeyPath(path), false, key, machine_) == 0;
}

bool TargetRegistry::FindDword(const std::string& path, const std::string& name, uint32_t& out) const {
  os::RegKey key;
  return os::RegKey::Open(os::RegRoot::LocalMachine, KeyPath(path), false, key, machine_) == 0 &&
         key.ReadDword(name, out) == 0;
}

uint32_t TargetRegistry::ReadDword(const std::string& path, const std::string& name, uint32_t fallback) const {
  uint32_t value = 0;
  // The value is returned only when FindDword succeeds, so a missing value, or one not readable as
  // a DWORD, yields fallback.
  return FindDword(path, name, value) ? value : fallback;
}

double TargetRegistry::ReadReal(const std::string& path, const std::string& name, double fallback) const {
  os::RegKey key;
  os::RegValue value;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, KeyPath(path), false, key, machine_) != 0 ||
      key.Read(name, value) != 0) {
    return fallback;
  }
  if (value.type == os::RegType::Sz || value.type == os::RegType::ExpandSz) {
    std::string text(value.data.begin(), value.data.end());
    // Cut at the first NUL so the stored terminator is not parsed; with no NUL, find gives npos
    // and the whole text stays.
    text = text.substr(0, text.find('\0'));
    // Read as a stream in the C locale would (leading blanks and one '+' skipped, a number
    // prefix), with from_chars: the only stream in the program pulled the whole locale
    // machinery, 0.7 MB, into the statically linked Windows program.
    std::string_view rest(text);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    double number = 0;
    // from_chars stops at the first character that cannot continue a number, so "2.5 s" gives 2.5;
    // text with no leading number gives fallback.
    if (std::from_chars(rest.data(), rest.data() + rest.size(), number).ec == std::errc()) return number;
    return fallback;
  }
  // Other data is taken as a double only when it is exactly 8 bytes, copied bytewise in the
  // machine's byte order.
  if (value.data.size() == sizeof(double)) {
    double number = 0;
    std::memcpy(&number, value.data.data(), sizeof number);
    return number;
  }
  return fallback;
}

bool TargetRegistry::ReadTruth(const std::string& path, const std::string& name, bool fallback) const {
  os::RegKey key;
  os::RegValue value;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, KeyPath(path), false, key, machine_) != 0 ||
      key.Read(name, value) != 0) {
    return fallback;
  }
  if (value.type == os::RegType::Dword) {
    uint32_t number = 0;
    // Read again through the typed DWORD reader; a failure there gives false, not fallback.
    return key.ReadDword(name, number) == 0 && number != 0;
  }
  std::string text(value.data.begin(), value.data.end());
  text = text.substr(0, text.find('\0'));
  // Every other type is compared as text after the NUL cut, so "TRUE" counts, but " 1" and "yes"
  // do not.
  return EqualsNoCase(text, "true") || text == "1";
}

uint32_t TargetRegistry::WriteDword(const std::string& path, const std::string& name, uint32_t value) {
  os::RegKey key;
  uint32_t st = os::RegKey::Create(os::RegRoot::LocalMachine, KeyPath(path), key, machine_);
  return st != 0 ? st : key.WriteDword(name, value);
}

uint32_t TargetRegistry::WriteText(const std::string& path, const std::string& name, const std::string& value) {
  os::RegKey key;
  uint32_t st = os::RegKey::Create(os::RegRoot::LocalMachine, KeyPath(path), key, machine_);
  return st != 0 ? st : key.WriteString(name, value);
}

uint32_t TargetRegistry::DeleteValue(const std::string& path, const std::string& name) {
  os::RegKey key;
  uint32_t st = os::RegKey::Open(os::RegRoot::LocalMachine, KeyPath(path), true, key, machine_);
  return st != 0 ? st : key.DeleteValue(name);
}

uint32_t TargetRegistry::ValueNames(const std::string& path, std::vector<std::string>& names) const {
  names.clear();
  os::RegKey key;
  uint32_t st = os::RegKey::Open(os::RegRoot::LocalMachine, KeyPath(path), false, key, machine_);
  if (st != 0) return st;
  for (uint32_t i = 0;; ++i) {
    os::RegValue value;
    st = key.EnumValue(i, value);
    // Only the no-more-items status ends the loop as success; any other failure returns with the
    // names gathered so far left in names.
    if (st == status::kNoMoreItems) return 0;
    if (st != 0) return st;
    names.push_back(value.name);
  }
}

}  // namespace cw
