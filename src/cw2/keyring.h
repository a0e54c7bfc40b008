#pragma once
// The symmetric keyring (Keyring\Keys and Keyring\Conf under the installed component's key), the
// serial-number key, and the keyed digests that authenticated CW2 requests carry.
//
// The digest is a plain hash of the key followed by the data, cut to 16 bytes; it is not an HMAC.
// It is what the time services check, so it is kept exactly; it tells a service that the sender
// knows the key (for the serial-number key: merely the target's serial number, which the target
// itself announces), and nothing stronger should be read into it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cw {

inline constexpr uint32_t kSerialKeyId = 0xE53DEBAC;
inline constexpr size_t kKeyBytesSize = 64;
inline constexpr size_t kMaxKeyTextLength = 128;
inline constexpr size_t kDigestSize = 16;

// Digest types (os::DigestKind numbering).
inline constexpr uint32_t kKeyTypeMd5 = 1;
inline constexpr uint32_t kKeyTypeSha1 = 2;
inline constexpr uint32_t kKeyTypeSha256 = 3;
inline constexpr uint32_t kKeyTypeSha512 = 4;

// One key's secret material. Fixed buffers, wiped when the object goes away; not copyable so
// that no stray copy is left behind.
struct KeyMaterial {
  std::array<char, kMaxKeyTextLength + 1> text{};  // NUL-terminated
  size_t textLength = 0;
  uint32_t type = 0;
  std::array<uint8_t, kKeyBytesSize> bytes{};  // types 2..4: the text decoded from hex
  uint32_t keyLength = 0;                      // bytes of key that go into the digest

  KeyMaterial() = default;
  ~KeyMaterial();
  KeyMaterial(const KeyMaterial&) = delete;
  KeyMaterial& operator=(const KeyMaterial&) = delete;
  KeyMaterial(KeyMaterial&& other) noexcept;
  KeyMaterial& operator=(KeyMaterial&& other) noexcept;
  void Wipe();
};

struct KeyringEntry {
  KeyMaterial key;  // keyLength is filled in by LookupKey
  bool trusted = false;
};
using KeyMap = std::map<uint32_t, KeyringEntry>;

// The registry values the keyring is made of, as read (value name -> string data).
struct KeyringSource {
  std::string declaredTypes;  // default value of Keyring\Keys: "id,type id,type ..."
  std::vector<std::pair<std::string, std::string>> keys;  // Keyring\Keys values
  std::string trustedKeys;    // Keyring\Conf "TrustedKey"
  ~KeyringSource();           // wipes the key texts
};

// Builds the map from the values by the keyring's parsing rules; entries that break a rule are
// dropped, never an error.
KeyMap ParseKeyring(const KeyringSource& source);

// Keyring\Conf values kept next to the map (PTP ids only when the key exists with type 3 or 4).
struct KeyringConfiguration {
  uint32_t broadcastKey = 0;
  uint32_t ptpSpp = 0;
  uint32_t ptpAnnounce = 0;
  uint32_t ptpSync = 0;
  uint32_t ptpDelayResp = 0;
  uint32_t ptpPDelayResp = 0;
  uint32_t ptpDelayReq = 0;
  uint32_t ptpPDelayReq = 0;
};

// Start-up (and reload): reads Software\Ashgrove\<component>\Keyring\{Keys,Conf} of the
// installed component, swaps the new map in under the keyring lock, then reads the Conf ids.
// Always succeeds; unreadable values are left out.
void LoadKeyring();
// Swaps a ready map in (what LoadKeyring does after reading); for tests and the fuzz target.
void InstallKeyring(KeyMap keys);
KeyringConfiguration CurrentKeyringConfiguration();

// The key for an id. kSerialKeyId yields the local serial's "%04X-%04X" text as an MD5 key.
// Status: 0 found; 1169 absent (or unusable); 0x800B0004 present but not trusted. `out` is only
// filled on status 0.
uint32_t LookupKey(uint32_t keyId, KeyMaterial& out);
// The id when that key exists with type 3 or 4 (SHA-256/SHA-512), else 0.
uint32_t KeyTypeIfSha2(uint32_t keyId);

// Hash(key, then data), first 16 bytes, into `out`. With `serial` non-zero the key is that
// serial's "%04X-%04X" text as an MD5 key, without any look-up. Returns the look-up status; on a
// non-zero status `out` is left untouched.
uint32_t ComputeDigest(uint32_t keyId, const void* data, size_t size, uint8_t (&out)[kDigestSize],
                       uint32_t serial = 0);

}  // namespace cw
