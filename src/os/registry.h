#pragma once
// The registry facility. Windows: the Reg* API (RegConnectRegistry for a named machine).
// Linux: a file-backed store in the Windows ".reg" export text format (REGEDIT5), path from
// CHRONWELL_REGISTRY (default /etc/chronwell/registry.reg). Key and value names compare
// case-insensitively. Every write rewrites the file atomically (temporary file + rename) under an
// exclusive lock and keeps everything else in it, and its owner and mode. A missing file is an
// empty registry; a malformed one, or anything but a regular file (a link is followed to one),
// gives kBadDb (1009) and is never overwritten.
//
// Statuses: 0 success; 2 key or value not found; 1630 value of another type than asked for;
// 234 data larger than the caller allows; 259 no more items (enumeration); 1009 malformed store;
// 5 no access; 33 the store's lock held too long by another process; 50 a remote registry
// (machine name given) where the platform has none.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {

enum class RegType : uint32_t {
  None = 0,
  Sz = 1,         // REG_SZ
  ExpandSz = 2,   // REG_EXPAND_SZ
  Binary = 3,     // REG_BINARY
  Dword = 4,      // REG_DWORD
  MultiSz = 7,    // REG_MULTI_SZ
  Qword = 11,     // REG_QWORD
};

enum class RegRoot { LocalMachine, CurrentUser };

// One value as Windows stores it: the raw bytes. Strings are stored as narrow text with a
// terminating NUL (REG_SZ/REG_EXPAND_SZ), multi-strings as NUL-separated texts ending in two
// NULs, DWORD/QWORD as little-endian bytes.
struct RegValue {
  std::string name;  // "" is the default (unnamed) value
  RegType type = RegType::None;
  std::vector<uint8_t> data;
};

class RegKey {
 public:
  RegKey();
  ~RegKey();
  RegKey(RegKey&&) noexcept;
  RegKey& operator=(RegKey&&) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens an existing key. `path` is relative to the root, backslash-separated, without leading
  // backslash ("Software\\Ashgrove\\Chronwell Server\\Parameters"); a leading backslash is
  // tolerated. `machine` empty (or the local machine) means local.
  static uint32_t Open(RegRoot root, const std::string& path, bool writable, RegKey& out,
                       const std::string& machine = "");
  // Opens the key, creating it and any missing parents.
  static uint32_t Create(RegRoot root, const std::string& path, RegKey& out,
                         const std::string& machine = "");
  // Deletes a key that has no subkeys, with its values (RegDeleteKey).
  static uint32_t DeleteKey(RegRoot root, const std::string& path, const std::string& machine = "");
  // Reads a REG_DWORD of the local registry; when it is missing or 0, stores make() (never 0)
  // there, creating the key, in one step that no other process doing the same can come between:
  // runs that start together all use the value stored first. `out` is the value read or stored;
  // when it could not be stored it is make()'s value all the same and the status says why.
  static uint32_t ReadOrCreateDword(RegRoot root, const std::string& path, const std::string& name,
                                    uint32_t (*make)(), uint32_t& out);

  bool IsOpen() const;
  void Close();

  uint32_t Read(const std::string& name, RegValue& out) const;
  uint32_t ReadDword(const std::string& name, uint32_t& out) const;
  uint32_t ReadQword(const std::string& name, uint64_t& out) const;
  // REG_SZ or REG_EXPAND_SZ (not expanded), without the terminator; at most maxChars characters,
  // else 234.
  uint32_t ReadString(const std::string& name, std::string& out, size_t maxChars = 65535) const;
  uint32_t ReadMultiString(const std::string& name, std::vector<std::string>& out) const;
  uint32_t ReadBinary(const std::string& name, std::vector<uint8_t>& out) const;

  // Values by index from 0 (RegEnumValue order: the order they stand in the store); 259 past the end.
  uint32_t EnumValue(uint32_t index, RegValue& out) const;
  // Direct subkey names by index from 0; 259 past the end.
  uint32_t EnumSubkey(uint32_t index, std::string& name) const;

  uint32_t Write(const RegValue& value);
  uint32_t WriteDword(const std::string& name, uint32_t value);
  uint32_t WriteQword(const std::string& name, uint64_t value);
  uint32_t WriteString(const std::string& name, const std::string& value, RegType type = RegType::Sz);
  uint32_t WriteMultiString(const std::string& name, const std::vector<std::string>& values);
  uint32_t WriteBinary(const std::string& name, const std::vector<uint8_t>& value);
  uint32_t DeleteValue(const std::string& name);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Where the Linux store lives (CHRONWELL_REGISTRY or the default); empty on Windows.
std::string RegistryStorePath();

// Whether the registry can be read, for one warning at start: 0 when it can (a missing Linux
// store is an empty registry), else the status every read and write will meet and a short reason
// ("at line 7", "a FIFO, not a regular file"). Always 0 on Windows.
uint32_t RegistryStoreProblem(std::string& reason);

}  // namespace os
