// The Windows registry behind the RegKey interface, checked against the plain Win32 calls: what
// one side writes, the other reads. Everything lives under a key of its own in HKEY_CURRENT_USER
// that the fixture removes again.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/win_status.h"
#include "os/registry.h"
#include "os/local_host.h"

namespace {

using os::RegKey;
using os::RegRoot;
using os::RegType;
using os::RegValue;
namespace st = cw::status;

class Win32Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key name carries the process id, so test runs in different processes never share a key.
    path_ = "Software\\cwcheck-unit-" + std::to_string(GetCurrentProcessId());
    // Widening each char one by one is exact here only because the path holds nothing but ASCII
    // text and digits.
    wpath_ = std::wstring(path_.begin(), path_.end());
    // This clears whatever an earlier process with the same id left behind, so every test starts
    // with no key at all.
    RegDeleteTreeW(HKEY_CURRENT_USER, wpath_.c_str());
  }
  // This removes the whole tree, subkeys such as Sub, Child and Id included.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, wpath_.c_str()); }

  // Reads a value with the plain API: type and raw bytes.
  bool RawRead(const wchar_t* name, DWORD& type, std::vector<uint8_t>& data) {
    // The first call passes no buffer and only learns the size in bytes; the second fills a buffer
    // of that size. RRF_RT_ANY accepts every type, and RRF_NOEXPAND keeps a REG_EXPAND_SZ as
    // stored, so "%SystemRoot%" is compared unexpanded.
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, wpath_.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
        ERROR_SUCCESS)
      return false;
    data.resize(size);
    return RegGetValueW(HKEY_CURRENT_USER, wpath_.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(),
                        &size) == ERROR_SUCCESS;
  }

  std::string path_;
  std::wstring wpath_;
};

// Copies the UTF-16 units, terminators included, as raw bytes: L"%SystemRoot%\\x" is 14 characters
// plus one NUL, so 15 units and 30 bytes.
std::vector<uint8_t> Wide(const wchar_t* text, size_t charsWithNuls) {
  std::vector<uint8_t> out(charsWithNuls * sizeof(wchar_t));
  std::memcpy(out.data(), text, out.size());
  return out;
}

TEST_F(Win32Registry, WhatTheProgramWritesTheSystemReads) {
  RegKey key;
  // The path has a leading backslash and two levels that do not exist yet; Create must accept
  // both.
  ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "\\" + path_ + "\\Sub", key), st::kSuccess);  // parents too
  key.Close();
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, path_, true, key), st::kSuccess);
  EXPECT_EQ(key.WriteDword("Count", 0x01020304), st::kSuccess);
  // 5220240101 is 0x137268AE5, above 32 bits, so the expected fifth byte 0x01 proves that all
  // eight bytes were stored.
  EXPECT_EQ(key.WriteQword("Build", 5220240101ULL), st::kSuccess);
  // The three-byte UTF-8 sequence becomes a single UTF-16 unit, giving 15 characters plus a NUL,
  // the 16 units expected below.
  EXPECT_EQ(key.WriteString("Name", "Zürich \xE2\x86\x92 Genève"), st::kSuccess);  // UTF-8 in, UTF-16 stored
  EXPECT_EQ(key.WriteString("Path", "%SystemRoot%\\x", RegType::ExpandSz), st::kSuccess);
  // Expected as 9 + 8 units for the two NUL-ended items plus one closing NUL, which makes 18.
  EXPECT_EQ(key.WriteMultiString("Addresses", {"10.0.0.1", "fe80::1"}), st::kSuccess);
  EXPECT_EQ(key.WriteBinary("Blob", {0, 1, 0xFF}), st::kSuccess);

  struct Expect {
    const wchar_t* name;
    DWORD type;
    std::vector<uint8_t> data;
  } expected[] = {
      {L"Count", REG_DWORD, {4, 3, 2, 1}},
      {L"Build", REG_QWORD, {0xE5, 0x8A, 0x26, 0x37, 0x01, 0, 0, 0}},
      {L"Name", REG_SZ, Wide(L"Z\u00FCrich \u2192 Gen\u00E8ve", 16)},
      {L"Path", REG_EXPAND_SZ, Wide(L"%SystemRoot%\\x", 15)},
      {L"Addresses", REG_MULTI_SZ, Wide(L"10.0.0.1\0fe80::1\0", 18)},
      {L"Blob", REG_BINARY, {0, 1, 0xFF}},
  };
  // Comparing raw bytes checks the type, the encoding and the terminators together.
  for (const auto& e : expected) {
    DWORD type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(RawRead(e.name, type, data));
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(data, e.data);
  }
}

TEST_F(Win32Registry, WhatTheSystemWritesTheProgramReads) {
  HKEY raw = nullptr;
  // The key and its values are made with the plain API, so RegKey reads only what it did not write
  // itself.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wpath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
            ERROR_SUCCESS);
  const wchar_t name[] = L"Caf\u00E9";
  // sizeof includes the terminating NUL: 5 units, 10 bytes.
  RegSetValueExW(raw, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
  // The literal's own terminator adds the second NUL that closes the list.
  const wchar_t list[] = L"a\0b\u00E9\0";
  RegSetValueExW(raw, L"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof list);
  DWORD dword = 7;
  RegSetValueExW(raw, L"Seven", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword);
  HKEY child = nullptr;
  RegCreateKeyExW(raw, L"Beta", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr);
  RegCloseKey(child);
  RegCreateKeyExW(raw, L"alpha", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr);
  RegCloseKey(child);
  RegCloseKey(raw);

  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, path_, false, key), st::kSuccess);
  std::string text;
  EXPECT_EQ(key.ReadString("text", text), st::kSuccess);  // names compare case-insensitively
  EXPECT_EQ(text, "Caf\xC3\xA9");
  // "Café" has 4 characters and 5 UTF-8 bytes, both over the limit of 3.
  EXPECT_EQ(key.ReadString("Text", text, 3), st::kMoreData);  // longer than the caller allows
  std::vector<std::string> items;
  EXPECT_EQ(key.ReadMultiString("List", items), st::kSuccess);
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b\xC3\xA9"}));
  uint32_t value = 0;
  EXPECT_EQ(key.ReadDword("Seven", value), st::kSuccess);
  EXPECT_EQ(value, 7u);
  // A REG_SZ is not converted to a number; the type mismatch itself is the result.
  EXPECT_EQ(key.ReadDword("Text", value), st::kUnsupportedType);
  EXPECT_EQ(key.ReadDword("Missing", value), st::kFileNotFound);
  EXPECT_EQ(key.WriteDword("Seven", 8), st::kAccessDenied);  // opened for reading only

  std::vector<std::string> names;
  std::string sub;
  // Indexes count up from 0 until the first result other than success.
  for (uint32_t i = 0; key.EnumSubkey(i, sub) == st::kSuccess; ++i) names.push_back(sub);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta"}));
  RegValue v;
  uint32_t count = 0;
  while (key.EnumValue(count, v) == st::kSuccess) ++count;
  EXPECT_EQ(count, 3u);
  // Past the last value the result is specifically kNoMoreItems, not just any failure.
  EXPECT_EQ(key.EnumValue(count, v), st::kNoMoreItems);
}

TEST_F(Win32Registry, KeysGoOnlyWithoutSubkeysAndMachinesAreLocalOrRemote) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, path_ + "\\Child", key), st::kSuccess);
  key.Close();
  // DeleteKey does not recurse, so a key that still has the subkey Child stays.
  EXPECT_NE(RegKey::DeleteKey(RegRoot::CurrentUser, path_), st::kSuccess);
  EXPECT_EQ(RegKey::DeleteKey(RegRoot::CurrentUser, path_ + "\\Child"), st::kSuccess);
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, path_ + "\\Child", false, key), st::kFileNotFound);

  // This machine by name is the local registry; a machine that does not exist is an error.
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, path_, false, key, os::ComputerName()), st::kSuccess);
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, path_, false, key, "."), st::kSuccess);
  // The .invalid domain never resolves. The failed Open also leaves the key closed, even though
  // the Open before it had succeeded.
  EXPECT_NE(RegKey::Open(RegRoot::LocalMachine, "Software", false, key, "\\\\no-such-host.invalid"), st::kSuccess);
  EXPECT_FALSE(key.IsOpen());
  // No store path is reported on Windows, where the system registry itself is used.
  EXPECT_EQ(os::RegistryStorePath(), "");
}

// Read or made and stored once: a second call finds the stored value, 0 counts as none.
TEST_F(Win32Registry, ReadOrCreateStoresOneValueAndThenOnlyReadsIt) {
  // The lambda has no captures, so the count lives in a static.
  static int made = 0;
  auto make = [] {
    ++made;
    return 0xA1B2C3D4u;
  };
  uint32_t value = 0;
  ASSERT_EQ(RegKey::ReadOrCreateDword(RegRoot::CurrentUser, path_ + "\\Id", "Serial", make, value), st::kSuccess);
  EXPECT_EQ(value, 0xA1B2C3D4u);
  // The name differs only in case, yet it finds the stored value, and make is not called again.
  ASSERT_EQ(RegKey::ReadOrCreateDword(RegRoot::CurrentUser, path_ + "\\Id", "serial", make, value), st::kSuccess);
  EXPECT_EQ(made, 1);
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, path_ + "\\Id", true, key), st::kSuccess);
  // A stored 0 counts as no value, so the next call makes and stores a new one.
  ASSERT_EQ(key.WriteDword("Serial", 0), st::kSuccess);
  ASSERT_EQ(RegKey::ReadOrCreateDword(RegRoot::CurrentUser, path_ + "\\Id", "Serial", make, value), st::kSuccess);
  EXPECT_EQ(made, 2);
  uint32_t stored = 0;
  EXPECT_EQ(key.ReadDword("Serial", stored), st::kSuccess);
  EXPECT_EQ(stored, 0xA1B2C3D4u);
}

}  // namespace
#endif
