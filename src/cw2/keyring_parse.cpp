/*
 * Turns the raw Keyring\Keys and Conf strings into the key map. Each value name must be a key id
 * in 1..65535. Its data is cut to a key text and given its declared type or one guessed from the
 * text's shape. The text is then checked and, for SHA types, hex-decoded; entries that fail are
 * silently dropped. Trust is marked afterwards from the TrustedKey list.
 */
#include <algorithm>
#include <cstring>

#include "common/number_text.h"
#include "cw2/keyring.h"
#include "os/digest.h"

namespace cw {

namespace {

constexpr uint32_t kMaxKeyId = 65535;
constexpr size_t kMinMd5KeyLength = 4;
constexpr size_t kMinShaKeyDigits = 20;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

uint8_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(c - 'A' + 10);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Items of a list separated by spaces (and tabs).
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

bool ValidKeyId(uint32_t id) { return id >= 1 && id <= kMaxKeyId; }

// Example: "5,3 7,1 5,4 0,1 9,5" maps 5 to 4 and 7 to 1; id 0 and type 5 are out of range and
// dropped.
std::map<uint32_t, uint32_t> DeclaredTypes(const std::string& text) {
  std::map<uint32_t, uint32_t> types;
  for (const std::string& item : Words(text)) {
    size_t comma = item.find(',');
    if (comma == std::string::npos) continue;
    uint32_t id = 0, type = 0;
    if (!ParseUnsigned(item.substr(0, comma), true, id) || !ParseUnsigned(item.substr(comma + 1), true, type)) continue;
    if (ValidKeyId(id) && type >= kKeyTypeMd5 && type <= kKeyTypeSha512) types[id] = type;  // later wins
  }
  return types;
}

// The key text of a value: leading blanks skipped, cut at the first space, tab or '#', trailing
// blanks stripped, at most 128 characters. Written straight into the entry's fixed buffer.
void KeyText(const std::string& data, KeyMaterial& key) {
  size_t begin = 0;
  while (begin < data.size() && IsBlank(data[begin])) ++begin;
  size_t end = begin;
  while (end < data.size() && data[end] != ' ' && data[end] != '\t' && data[end] != '#' && data[end] != '\0') ++end;
  while (end > begin && IsBlank(data[end - 1])) --end;
  size_t n = std::min(end - begin, kMaxKeyTextLength);
  std::memcpy(key.text.data(), data.data() + begin, n);
  key.text[n] = '\0';
  key.textLength = n;
}

// Only all-hex texts of exactly 40, 64 or 128 characters get a SHA type; anything else, 32 hex
// digits included, is taken as MD5.
uint32_t DerivedType(const KeyMaterial& key) {
  const char* t = key.text.data();
  bool allHex = std::all_of(t, t + key.textLength, IsHexDigit);
  if (allHex && key.textLength == 40) return kKeyTypeSha1;
  if (allHex && key.textLength == 64) return kKeyTypeSha256;
  if (allHex && key.textLength == 128) return kKeyTypeSha512;
  return kKeyTypeMd5;
}

// Checks the rules for the entry's type and decodes hex keys; false drops the entry.
bool Complete(KeyMaterial& key) {
  if (key.type == kKeyTypeMd5) return key.textLength >= kMinMd5KeyLength;
  const char* t = key.text.data();
  if (key.textLength < kMinShaKeyDigits || !std::all_of(t, t + key.textLength, IsHexDigit)) return false;
  size_t out = 0;
  for (size_t i = 0; i + 1 < key.textLength && out < kKeyBytesSize; i += 2)
    key.bytes[out++] = static_cast<uint8_t>(HexValue(t[i]) << 4 | HexValue(t[i + 1]));
  return true;
}

}  // namespace

KeyMaterial::~KeyMaterial() { Wipe(); }

// Members are default-initialised first, so the move assignment has a valid target.
KeyMaterial::KeyMaterial(KeyMaterial&& other) noexcept { *this = std::move(other); }

// Copies the secret and then wipes the source, so only one copy of the key remains.
KeyMaterial& KeyMaterial::operator=(KeyMaterial&& other) noexcept {
  if (this != &other) {
    text = other.text;
    textLength = other.textLength;
    type = other.type;
    bytes = other.bytes;
    keyLength = other.keyLength;
    other.Wipe();
  }
  return *this;
}

void KeyMaterial::Wipe() {
  os::SecureWipe(text.data(), text.size());
  os::SecureWipe(bytes.data(), bytes.size());
  textLength = 0;
  type = 0;
  keyLength = 0;
}

KeyringSource::~KeyringSource() {
  for (auto& [name, data] : keys) os::SecureWipe(data.data(), data.size());
}

KeyMap ParseKeyring(const KeyringSource& source) {
  const std::map<uint32_t, uint32_t> declared = DeclaredTypes(source.declaredTypes);
  KeyMap keys;
  for (const auto& [name, data] : source.keys) {
    uint32_t id = 0;
    if (!ParseUnsigned(name, true, id) || !ValidKeyId(id)) continue;
    KeyringEntry entry;
    KeyText(data, entry.key);
    auto it = declared.find(id);
    // A declared type wins even when the text's shape suggests another, and Complete then holds
    // the text to that type's rules.
    entry.key.type = it != declared.end() ? it->second : DerivedType(entry.key);
    if (!Complete(entry.key)) continue;
    keys[id] = std::move(entry);  // a repeated id: the later value wins
  }
  // Trust is applied after every key is parsed, so ids in TrustedKey that name no surviving key
  // are ignored.
  for (const std::string& item : Words(source.trustedKeys)) {
    uint32_t id = 0;
    if (!ParseUnsigned(item, true, id)) continue;
    auto it = keys.find(id);
    if (it != keys.end()) it->second.trusted = true;
  }
  return keys;
}

}  // namespace cw
