#pragma once
// The registry of the machine a command manages: ConnectRegistry picks the machine, then values
// are read, written and deleted by path. Reads and deletes never create a key; only writes do.
//
// Paths: "\\\\Software\\..." (two backslashes) is taken from the root of HKEY_LOCAL_MACHINE;
// "\\X" (one) is X under the local installation's component key; a lone "\\" is that key; any
// other text is a subkey of its Parameters key.
#include <cstdint>
#include <string>
#include <vector>

namespace cw {

class TargetRegistry {
 public:
  // `componentKeyPath`: "Software\\Ashgrove\\<component>" of the local installation.
  explicit TargetRegistry(std::string componentKeyPath) : component_(std::move(componentKeyPath)) {}

  // Makes `machine` the registry the calls below use; "" (and the local names) is this
  // machine's. false with `lastStatus` set when it cannot be reached (123 for a name longer than
  // 127 characters, which must never be cut to reach another machine).
  bool ConnectRegistry(const std::string& machine);
  uint32_t lastStatus = 0;

  // The HKEY_LOCAL_MACHINE-relative key a path stands for.
  std::string KeyPath(const std::string& path) const;

  // The value, or `fallback` when it is missing or not of that form.
  uint32_t ReadDword(const std::string& path, const std::string& name, uint32_t fallback) const;
  // REG_SZ decimal text (read in the C locale), or 8 bytes holding a double; else `fallback`.
  double ReadReal(const std::string& path, const std::string& name, double fallback) const;
  // "true" (any case) or "1" as text, or a non-zero DWORD; `fallback` when missing.
  bool ReadTruth(const std::string& path, const std::string& name, bool fallback) const;
  bool KeyExists(const std::string& path) const;
  // Whether the value exists as a DWORD (`out` then holds it).
  bool FindDword(const std::string& path, const std::string& name, uint32_t& out) const;

  // These create the key when it is missing.
  uint32_t WriteDword(const std::string& path, const std::string& name, uint32_t value);
  uint32_t WriteText(const std::string& path, const std::string& name, const std::string& value);

  // 2 when the key or the value is missing.
  uint32_t DeleteValue(const std::string& path, const std::string& name);
  // Every value's full name under the key; a missing key has none (status 2).
  uint32_t ValueNames(const std::string& path, std::vector<std::string>& names) const;

 private:
  std::string component_;
  std::string machine_;
};

}  // namespace cw
