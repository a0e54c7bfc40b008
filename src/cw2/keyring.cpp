/*
 * Keeps the installed key map and its configuration behind one mutex, reads both from the
 * registry, and serves key look-ups and keyed digests. LoadKeyring reads the raw values, parses
 * them with ParseKeyring and swaps the map in before it reads the Conf ids, since checking a PTP
 * id looks in the installed map. LookupKey copies an entry out under the lock, so ComputeDigest
 * hashes without holding it.
 */
#include "cw2/keyring.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/installed_settings.h"
#include "common/number_text.h"
#include "common/win_status.h"
#include "cw2/machine_serial.h"
#include "os/digest.h"
#include "os/registry.h"

namespace cw {

namespace {

// Limits of the values the keyring reads (the buffers the enumeration uses).
constexpr size_t kMaxValueNameLength = 32;
constexpr size_t kMaxValueDataSize = 256;

// A single lock guards both the map and the configuration, and every reader and writer in this
// file takes it.
struct KeyringState {
  std::mutex lock;
  KeyMap keys;
  KeyringConfiguration conf;
};

KeyringState& State() {
  static KeyringState state;
  return state;
}

bool IsText(os::RegType t) { return t == os::RegType::Sz || t == os::RegType::ExpandSz; }

// String data up to its terminator (the registry keeps the NUL in the data).
std::string TextOf(const os::RegValue& v) {
  const auto* p = reinterpret_cast<const char*>(v.data.data());
  // Without a NUL the whole data is taken.
  auto n = static_cast<size_t>(std::find(v.data.begin(), v.data.end(), uint8_t{0}) - v.data.begin());
  return std::string(p, n);
}

std::string ReadText(const os::RegKey& key, const std::string& name) {
  os::RegValue v;
  // Missing values, non-string types and data over 256 bytes all read as an empty string; the raw
  // buffer is wiped once the text is taken.
  if (key.Read(name, v) != 0 || !IsText(v.type) || v.data.size() > kMaxValueDataSize) return {};
  std::string text = TextOf(v);
  os::SecureWipe(v.data.data(), v.data.size());
  return text;
}

uint32_t ReadId(const os::RegKey& key, const std::string& name) {
  uint32_t id = 0;
  // Yields 0 whenever ParseUnsigned fails.
  return ParseUnsigned(ReadText(key, name), true, id) ? id : 0;
}

void ReadKeys(const std::string& component, KeyringSource& source) {
  os::RegKey keys;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, component + "\\Keyring\\Keys", false, keys) != 0) return;
  // The key's default (unnamed) value holds the declared types.
  source.declaredTypes = ReadText(keys, "");
  for (uint32_t index = 0;; ++index) {
    os::RegValue v;
    if (keys.EnumValue(index, v) != 0) break;
    // Values that the reader's buffers could not take are left out, the rest still count.
    if (!v.name.empty() && v.name.size() <= kMaxValueNameLength && IsText(v.type) &&
        v.data.size() <= kMaxValueDataSize)
      source.keys.emplace_back(v.name, TextOf(v));
    os::SecureWipe(v.data.data(), v.data.size());
  }
}

// Gives the bytes of key that go into the digest. MD5 uses the whole text; the other types use the
// hex-decoded bytes, two digits per byte. Example: 40 SHA-1 digits give 20, while 128 SHA-512
// digits give 64, capped at 32.
uint32_t KeyLength(const KeyMaterial& key) {
  switch (key.type) {
    case kKeyTypeMd5: return static_cast<uint32_t>(key.textLength);
    case kKeyTypeSha1: return static_cast<uint32_t>(std::min<size_t>(key.textLength / 2, 20));
    case kKeyTypeSha256:
    case kKeyTypeSha512: return static_cast<uint32_t>(std::min<size_t>(key.textLength / 2, 32));
    default: return 0;
  }
}

void SetText(KeyMaterial& key, const std::string& text) {
  size_t n = std::min(text.size(), kMaxKeyTextLength);
  std::memcpy(key.text.data(), text.data(), n);
  key.text[n] = '\0';
  key.textLength = n;
}

void SerialKey(uint32_t serial, KeyMaterial& out) {
  out.Wipe();
  SetText(out, SerialKeyText(serial));
  out.type = kKeyTypeMd5;
  out.keyLength = static_cast<uint32_t>(out.textLength);
}

}  // namespace

void InstallKeyring(KeyMap keys) {
  KeyringState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.keys.swap(keys);
  // The old map is destroyed (and its keys wiped) when `keys` goes out of scope.
}

void LoadKeyring() {
  const std::string component = Installed().componentKeyPath;
  {
    KeyringSource source;
    ReadKeys(component, source);
    os::RegKey conf;
    if (os::RegKey::Open(os::RegRoot::LocalMachine, component + "\\Keyring\\Conf", false, conf) == 0)
      source.trustedKeys = ReadText(conf, "TrustedKey");
    InstallKeyring(ParseKeyring(source));
  }

  KeyringConfiguration c;
  os::RegKey conf;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, component + "\\Keyring\\Conf", false, conf) == 0) {
    c.broadcastKey = ReadId(conf, "BroadcastKey");
    c.ptpSpp = ReadId(conf, "ptpSPP");
    c.ptpAnnounce = KeyTypeIfSha2(ReadId(conf, "ptpAnnounce"));
    c.ptpSync = KeyTypeIfSha2(ReadId(conf, "ptpSync"));
    c.ptpDelayResp = KeyTypeIfSha2(ReadId(conf, "ptpDelayResp"));
    c.ptpPDelayResp = KeyTypeIfSha2(ReadId(conf, "ptpPDelayResp"));
    c.ptpDelayReq = KeyTypeIfSha2(ReadId(conf, "ptpDelayReq"));
    c.ptpPDelayReq = KeyTypeIfSha2(ReadId(conf, "ptpPDelayReq"));
  }
  // The ids above are resolved before this lock is taken. KeyTypeIfSha2 takes the same
  // non-recursive mutex, so calling it while holding the lock would deadlock.
  KeyringState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.conf = c;
}

KeyringConfiguration CurrentKeyringConfiguration() {
  KeyringState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.conf;
}

uint32_t LookupKey(uint32_t keyId, KeyMaterial& out) {
  // The serial key is built from MachineSerial without touching the lock or the map.
  if (keyId == kSerialKeyId) {
    SerialKey(MachineSerial(), out);
    return status::kSuccess;
  }
  KeyringState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.keys.find(keyId);
  if (it == s.keys.end()) return status::kNoMatch;
  if (!it->second.trusted) return status::kSubjectNotTrusted;
  const KeyMaterial& key = it->second.key;
  uint32_t length = KeyLength(key);
  // An entry whose type gives no key length, or whose type is 0, is reported as absent rather than
  // handed out.
  if (length == 0 || key.type == 0) return status::kNoMatch;
  // KeyMaterial is not copyable, so its fields are copied one by one after whatever `out` held is
  // wiped.
  out.Wipe();
  out.text = key.text;
  out.textLength = key.textLength;
  out.type = key.type;
  out.bytes = key.bytes;
  out.keyLength = length;
  return status::kSuccess;
}

uint32_t KeyTypeIfSha2(uint32_t keyId) {
  KeyringState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.keys.find(keyId);
  if (it == s.keys.end()) return 0;
  uint32_t type = it->second.key.type;
  return type == kKeyTypeSha256 || type == kKeyTypeSha512 ? keyId : 0;
}

uint32_t ComputeDigest(uint32_t keyId, const void* data, size_t size, uint8_t (&out)[kDigestSize],
                       uint32_t serial) {
  KeyMaterial key;
  // A non-zero serial overrides keyId entirely.
  if (serial) {
    SerialKey(serial, key);
  } else if (uint32_t st = LookupKey(keyId, key); st != 0) {
    return st;
  }
  // The cast relies on the key-type numbers matching os::DigestKind. MD5 keys hash their text and
  // the other types their decoded bytes, each for keyLength bytes.
  os::Hasher hasher(static_cast<os::DigestKind>(key.type));
  if (key.type == kKeyTypeMd5)
    hasher.Update(key.text.data(), key.keyLength);
  else
    hasher.Update(key.bytes.data(), key.keyLength);
  hasher.Update(data, size);
  uint8_t full[os::kMaxDigestSize];
  size_t n = hasher.Final(full);
  uint32_t st = status::kSuccess;
  // A shorter digest leaves `out` untouched.
  if (n >= kDigestSize)
    std::memcpy(out, full, kDigestSize);
  else
    st = status::kInternalError;  // the system could not provide the algorithm
  // The full digest is wiped whatever the outcome, since only its first 16 bytes leave.
  os::SecureWipe(full, sizeof full);
  return st;
}

}  // namespace cw
