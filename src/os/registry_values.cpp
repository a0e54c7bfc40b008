// The typed reads and writes of a registry key, the same on every platform: each one is a Read
// or Write of the raw value with the type and the byte form checked or made here.
#include <algorithm>

#include "os/registry.h"

namespace os {

namespace {
constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kMoreData = 234;
constexpr uint32_t kUnsupportedType = 1630;
}  // namespace

uint32_t RegKey::ReadDword(const std::string& name, uint32_t& out) const {
  RegValue v;
  uint32_t status = Read(name, v);
  if (status != kOk) return status;
  // A DWORD of any other length is reported as the wrong type (1630) rather than padded or cut.
  if (v.type != RegType::Dword || v.data.size() != 4) return kUnsupportedType;
  out = 0;
  // Bytes are little-endian, so the loop folds them in from the last byte down: 0a 00 00 00 gives
  // 10.
  for (int i = 3; i >= 0; --i) out = (out << 8) | v.data[static_cast<size_t>(i)];
  return kOk;
}

uint32_t RegKey::ReadQword(const std::string& name, uint64_t& out) const {
  RegValue v;
  uint32_t status = Read(name, v);
  if (status != kOk) return status;
  if (v.type != RegType::Qword || v.data.size() != 8) return kUnsupportedType;
  out = 0;
  for (int i = 7; i >= 0; --i) out = (out << 8) | v.data[static_cast<size_t>(i)];
  return kOk;
}

uint32_t RegKey::ReadString(const std::string& name, std::string& out, size_t maxChars) const {
  RegValue v;
  uint32_t status = Read(name, v);
  if (status != kOk) return status;
  if (v.type != RegType::Sz && v.type != RegType::ExpandSz) return kUnsupportedType;
  std::string text(v.data.begin(), v.data.end());
  // Cuts at the first NUL. When there is none, find gives npos and min keeps the whole text, so
  // unterminated data is still read.
  text.resize(std::min(text.size(), text.find('\0')));
  // The limit is checked after the terminator is dropped, and it counts bytes of the narrow text.
  if (text.size() > maxChars) return kMoreData;
  out = std::move(text);
  return kOk;
}

uint32_t RegKey::ReadMultiString(const std::string& name, std::vector<std::string>& out) const {
  RegValue v;
  uint32_t status = Read(name, v);
  if (status != kOk) return status;
  if (v.type != RegType::MultiSz) return kUnsupportedType;
  // `out` is cleared only after the type check, so a failed read leaves it unchanged.
  out.clear();
  size_t pos = 0;
  // "a\0b\0\0" yields {"a","b"}. A last text without a NUL is still taken whole, because the inner
  // scan stops at the data's end.
  while (pos < v.data.size()) {
    size_t end = pos;
    while (end < v.data.size() && v.data[end] != 0) ++end;
    if (end == pos) break;  // the empty string closes the list
    out.emplace_back(v.data.begin() + static_cast<std::ptrdiff_t>(pos),
                     v.data.begin() + static_cast<std::ptrdiff_t>(end));
    // pos may pass the end here; the loop condition then ends the scan.
    pos = end + 1;
  }
  return kOk;
}

uint32_t RegKey::ReadBinary(const std::string& name, std::vector<uint8_t>& out) const {
  RegValue v;
  uint32_t status = Read(name, v);
  if (status != kOk) return status;
  if (v.type != RegType::Binary) return kUnsupportedType;
  out = std::move(v.data);
  return kOk;
}

uint32_t RegKey::WriteDword(const std::string& name, uint32_t value) {
  RegValue v{name, RegType::Dword, {}};
  // Low byte first, matching the little-endian form ReadDword expects: 10 becomes 0a 00 00 00.
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return Write(v);
}

uint32_t RegKey::WriteQword(const std::string& name, uint64_t value) {
  RegValue v{name, RegType::Qword, {}};
  for (int i = 0; i < 8; ++i) v.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return Write(v);
}

uint32_t RegKey::WriteString(const std::string& name, const std::string& value, RegType type) {
  if (type != RegType::Sz && type != RegType::ExpandSz) return kInvalidParameter;
  // An embedded NUL would make ReadString stop early, so such text is refused.
  if (value.find('\0') != std::string::npos) return kInvalidParameter;
  RegValue v{name, type, std::vector<uint8_t>(value.begin(), value.end())};
  v.data.push_back(0);
  return Write(v);
}

uint32_t RegKey::WriteMultiString(const std::string& name, const std::vector<std::string>& values) {
  RegValue v{name, RegType::MultiSz, {}};
  for (const auto& s : values) {
    // An empty or NUL-holding string would end the list early: refused rather than cut.
    if (s.empty() || s.find('\0') != std::string::npos) return kInvalidParameter;
    v.data.insert(v.data.end(), s.begin(), s.end());
    v.data.push_back(0);
  }
  // Closes the list with the second NUL. An empty vector gives the single byte {0}.
  v.data.push_back(0);
  return Write(v);
}

uint32_t RegKey::WriteBinary(const std::string& name, const std::vector<uint8_t>& value) {
  // Any bytes are taken as they are, with no length or content check.
  return Write(RegValue{name, RegType::Binary, value});
}

}  // namespace os
