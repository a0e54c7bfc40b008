// Keyring, serial number and the authentication block. The expected digests were computed
// independently with `openssl dgst` over the same key and data bytes when the tests were written.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "common/win_status.h"
#include "cw2/auth_block.h"
#include "cw2/keyring.h"
#include "cw2/machine_serial.h"
#include "os/random_id.h"
#include "os/registry.h"

namespace {

namespace fs = std::filesystem;
namespace st = cw::status;

// Lowercase hex, high nibble first, two digits per byte: {0x5A, 0x0F} gives "5a0f".
std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// A private registry store for each test.
class TempRegistry : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so the pattern then holds the real directory name.
  // CHRONWELL_REGISTRY points the registry store at a file inside that directory, so each test
  // reads and writes only its own file. The machine serial is saved because several tests replace
  // it.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cwkeys-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    store_ = dir_ / "registry.reg";
    setenv("CHRONWELL_REGISTRY", store_.c_str(), 1);
    savedSerial_ = cw::MachineSerial();
  }
  // The keyring is reset to empty so keys one test loaded cannot answer lookups in the next, and
  // the saved serial goes back before the store directory is removed.
  void TearDown() override {
    cw::SetMachineSerial(savedSerial_);
    cw::InstallKeyring({});
    unsetenv("CHRONWELL_REGISTRY");
    fs::remove_all(dir_);
  }
  void UseFixture(const char* name) {
    // The fixture overwrites any store an earlier step of the same test left behind.
    fs::copy_file(fs::path(CWCHECK_TEST_DATA_DIR) / name, store_, fs::copy_options::overwrite_existing);
  }
  // Binary mode writes the text byte for byte, with no newline translation.
  void WriteStore(const std::string& text) { std::ofstream(store_, std::ios::binary) << text; }
  std::string ReadStore() const {
    std::ifstream in(store_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_, store_;
  uint32_t savedSerial_ = 0;
};

using Keyring = TempRegistry;
using MachineSerial = TempRegistry;
using AuthBlock = TempRegistry;

// Ids must lie in 1 to 65535. The type follows the hex length unless one is declared, and a
// declared type whose length does not fit drops the key. Lengths seen here: 40 hex digits give
// SHA-1 (type 2, 20 bytes), 64 give SHA-256 (type 3, 32 bytes), and SHA-512 (type 4) is capped at
// 32 key bytes. A present key missing from the trusted list reports kSubjectNotTrusted, not
// kNoMatch.
TEST_F(Keyring, ParsingRulesFromARegFixture) {
  UseFixture("keyring.reg");
  cw::LoadKeyring();
  struct Case {
    uint32_t id;
    uint32_t status;
    uint32_t type;
    const char* text;
    uint32_t keyLength;
  } cases[] = {
      {0, st::kNoMatch, 0, nullptr, 0},              // id 0 ignored
      {70000, st::kNoMatch, 0, nullptr, 0},          // past 65535 ignored
      {1, 0, 1, "Lamb", 4},                          // comment cut
      {2, 0, 2, "000102030405060708090a0b0c0d0e0f10111213", 20},  // 40 hex digits: SHA-1
      {3, 0, 3, "00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9", 32},
      {5, st::kNoMatch, 0, nullptr, 0},              // 3-character MD5 key dropped
      {6, 0, 1, "Goat", 4},                          // cut at the tab
      {7, 0, 1, "000102030405060708090a0b0c0d0e0f10111213", 40},  // declared MD5
      {8, st::kNoMatch, 0, nullptr, 0},              // 19 digits declared SHA-256: dropped
      {9, st::kNoMatch, 0, nullptr, 0},              // not hex, declared SHA-256: dropped
      {11, 0, 4, nullptr, 32},                       // later declaration wins; SHA-512 key capped
      {12, 0, 1, "Wolf", 4},                         // surrounding blanks stripped
      {13, 0, 1, "0123456789abcdef0123", 20},        // hex, but no SHA length: MD5 text
      {14, st::kSubjectNotTrusted, 0, nullptr, 0},   // not in TrustedKey
      {15, st::kNoMatch, 0, nullptr, 0},             // not a string value
      {16, st::kNoMatch, 0, nullptr, 0},             // the name "x16" is no key id
      {17, st::kSubjectNotTrusted, 0, nullptr, 0},   // "00017" is key 17
      {99, st::kNoMatch, 0, nullptr, 0},             // trusted but absent
  };
  for (const auto& c : cases) {
    cw::KeyMaterial key;
    EXPECT_EQ(cw::LookupKey(c.id, key), c.status) << c.id;
    if (c.status != 0) {
      // A failed lookup leaves the type at 0, so a caller cannot use a half-filled key.
      EXPECT_EQ(key.type, 0u) << c.id;  // nothing handed out on failure
      continue;
    }
    EXPECT_EQ(key.type, c.type) << c.id;
    EXPECT_EQ(key.keyLength, c.keyLength) << c.id;
    if (c.text) {
      // Only the first textLength characters count, since the text buffer can be longer than the
      // key.
      EXPECT_EQ(std::string(key.text.data(), key.textLength), c.text) << c.id;
    }
  }
  cw::KeyMaterial sha1;
  ASSERT_EQ(cw::LookupKey(2, sha1), 0u);
  // Reading 21 bytes shows the 20 decoded key bytes followed by a zero byte.
  EXPECT_EQ(Hex(sha1.bytes.data(), 21), "000102030405060708090a0b0c0d0e0f1011121300");

  // For the ids checked, the result is the key id itself when the key is SHA-256 or SHA-512, and 0
  // for SHA-1, untrusted or absent keys.
  EXPECT_EQ(cw::KeyTypeIfSha2(3), 3u);
  EXPECT_EQ(cw::KeyTypeIfSha2(11), 11u);
  EXPECT_EQ(cw::KeyTypeIfSha2(2), 0u);
  EXPECT_EQ(cw::KeyTypeIfSha2(14), 0u);
  EXPECT_EQ(cw::KeyTypeIfSha2(99), 0u);

  // Each field is a key id from the store. PTP entries naming an MD5 key, an absent key or a
  // non-number read 0, while ptpSpp keeps 17 even though key 17 is untrusted.
  cw::KeyringConfiguration conf = cw::CurrentKeyringConfiguration();
  EXPECT_EQ(conf.broadcastKey, 3u);
  EXPECT_EQ(conf.ptpSpp, 17u);
  EXPECT_EQ(conf.ptpAnnounce, 3u);
  EXPECT_EQ(conf.ptpSync, 0u);        // MD5 key
  EXPECT_EQ(conf.ptpDelayResp, 11u);
  EXPECT_EQ(conf.ptpPDelayResp, 0u);  // absent key
  EXPECT_EQ(conf.ptpDelayReq, 0u);
  EXPECT_EQ(conf.ptpPDelayReq, 0u);   // not a number
}

// MD5 keys hash their text followed by the data. SHA keys hash their key bytes followed by the
// data, a plain hash rather than HMAC, and SHA-512 uses only the first 32 of its 64 key bytes.
TEST_F(Keyring, DigestsOfEveryTypeMatchAnIndependentComputation) {
  UseFixture("keyring.reg");
  cw::LoadKeyring();
  struct Case {
    uint32_t id;
    const char* hex;  // first 16 bytes of Hash(key, "abc")
  } cases[] = {
      {1, "3c80635edae8cbc4756072fb298c2741"},   // MD5("Lamb" "abc")
      {7, "d4a4fa2016f1d49bd53627fe4ad0044a"},   // MD5 of the 40-character text, then "abc"
      {13, "77687de85a48552b78ac4dabf8a7e295"},
      {2, "e6625c041795299b47d4893ec36103c2"},   // SHA-1(20 key bytes, "abc")
      {3, "fd181b59b1c6a8ead51b02670b05c5f1"},   // SHA-256(32 key bytes, "abc")
      {11, "70c446e8b1ff3045eaf178cd12be45f0"},  // SHA-512(first 32 of 64 key bytes, "abc")
  };
  for (const auto& c : cases) {
    // The expected strings have 32 digits, so these pass only when kDigestSize is 16.
    uint8_t out[cw::kDigestSize];
    ASSERT_EQ(cw::ComputeDigest(c.id, "abc", 3, out), 0u) << c.id;
    EXPECT_EQ(Hex(out, sizeof out), c.hex) << c.id;
  }
  uint8_t untouched[cw::kDigestSize];
  // Filled with 0x5A so the check below can see that failed digests leave the output untouched.
  std::fill(std::begin(untouched), std::end(untouched), uint8_t{0x5A});
  EXPECT_EQ(cw::ComputeDigest(14, "abc", 3, untouched), st::kSubjectNotTrusted);
  EXPECT_EQ(cw::ComputeDigest(5, "abc", 3, untouched), st::kNoMatch);
  EXPECT_EQ(Hex(untouched, 2), "5a5a");
}

TEST_F(Keyring, MissingKeysAndUnreadableStoreLeaveAnEmptyKeyring) {
  // SetUp creates only the directory, so the store file does not exist yet.
  cw::LoadKeyring();  // no store at all
  cw::KeyMaterial key;
  EXPECT_EQ(cw::LookupKey(1, key), st::kNoMatch);
  WriteStore("this is no registry file\n");
  cw::LoadKeyring();
  EXPECT_EQ(cw::LookupKey(1, key), st::kNoMatch);
  EXPECT_EQ(cw::CurrentKeyringConfiguration().broadcastKey, 0u);
}

// The full 32-bit range is accepted and leading zeros are fine. Overflow by one, the empty string,
// signs, a trailing space and trailing letters are all rejected.
TEST(KeyringParse, DecimalIdsAreStrict) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {{"0", true, 0},          {"65535", true, 65535}, {"4294967295", true, 0xFFFFFFFF},
               {"4294967296", false, 0}, {"4294967297", false, 0}, {"", false, 0},
               {"-1", false, 0},         {"+1", false, 0},       {"1 ", false, 0},
               {"12abc", false, 0},      {"00000000001", true, 1}};
  for (const auto& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(cw::ParseUnsigned(c.text, true, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Key 1 has 21 hex digits and is declared SHA-1: ten full bytes decode and the odd last digit is
// dropped. Key 2 has 200 digits, which are capped to 128, the SHA-512 length.
TEST(KeyringParse, HexDecodingAndLengthCap) {
  cw::KeyringSource src;
  // 21 hex digits declared SHA-1: the odd last digit is not decoded.
  src.declaredTypes = "1,2";
  src.keys = {{"1", "0102030405060708090a0"}, {"2", std::string(200, 'a')}};
  src.trustedKeys = "1 2";
  cw::KeyMap keys = cw::ParseKeyring(src);
  ASSERT_EQ(keys.count(1), 1u);
  // Eleven bytes show the ten decoded bytes and a zero where the odd digit would have gone.
  EXPECT_EQ(Hex(keys.at(1).key.bytes.data(), 11), "0102030405060708090a00");
  ASSERT_EQ(keys.count(2), 1u);
  EXPECT_EQ(keys.at(2).key.textLength, 128u);  // capped: 128 hex digits make it SHA-512
  EXPECT_EQ(keys.at(2).key.type, 4u);
  EXPECT_TRUE(keys.at(2).trusted);
}

// With no store the serial is made nonzero and written under the serial key and value. A later
// call reads it back rather than making a new one. A stored nonzero dword is taken as is, and a
// stored zero is replaced by a fresh value that is written to the store.
TEST_F(MachineSerial, CreatedWhenMissingOrZeroAndKept) {
  uint32_t first = cw::LoadMachineSerial();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(cw::MachineSerial(), first);
  uint32_t stored = 0;
  {
    os::RegKey key;
    ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, cw::kSerialNumberKeyPath, false, key), 0u);
    ASSERT_EQ(key.ReadDword(cw::kSerialNumberValueName, stored), 0u);
  }
  EXPECT_EQ(stored, first);
  EXPECT_EQ(cw::LoadMachineSerial(), first);  // read back, not made again

  WriteStore("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\Asg\\CW2\\Info]\n"
             "\"Serial Number\"=dword:0a1b2c3d\n");
  EXPECT_EQ(cw::LoadMachineSerial(), 0x0A1B2C3Du);
  WriteStore("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\Asg\\CW2\\Info]\n"
             "\"Serial Number\"=dword:00000000\n");
  uint32_t replaced = cw::LoadMachineSerial();
  EXPECT_NE(replaced, 0u);
  char dword[32];
  // Lowercase %08x matches the .reg text form, as "dword:0a1b2c3d" in the store written above
  // shows.
  std::snprintf(dword, sizeof dword, "dword:%08x", replaced);
  EXPECT_NE(ReadStore().find(dword), std::string::npos);
}

// The serial is still made when the store cannot be parsed, and the unparseable file is not
// rewritten.
TEST_F(MachineSerial, UnwritableStoreStillGivesASerialAndIsNotTouched) {
  WriteStore("not a registry\n");
  EXPECT_NE(cw::LoadMachineSerial(), 0u);
  EXPECT_EQ(ReadStore(), "not a registry\n");
}

TEST(MachineSerialText, Forms) {
  // Zero reads "Unknown" as display text, but the key form still gives digits: "0000-0000".
  EXPECT_EQ(cw::SerialText(0), "Unknown");
  EXPECT_EQ(cw::SerialKeyText(0), "0000-0000");
  EXPECT_EQ(cw::SerialText(0x0A1B2C3D), "0A1B-2C3D");
  EXPECT_EQ(cw::SerialText(0xFFFFFFFF), "FFFF-FFFF");
  EXPECT_EQ(cw::SerialText(0x00000001), "0000-0001");
}

TEST(RandomUuid, IsVersion4AndFresh) {
  os::Uuid a, b;
  ASSERT_TRUE(os::CreateRandomUuid(a));
  ASSERT_TRUE(os::CreateRandomUuid(b));
  EXPECT_NE(a, b);
  // This checks version 4 in the high nibble of byte 7 and the variant bits 10 in byte 8. The
  // inequality of a and b is a freshness check, not a proof.
  EXPECT_EQ(a[7] >> 4, 4);
  EXPECT_EQ(a[8] & 0xC0, 0x80);
}

// Golden bytes from the layout: header (id, type 206, flags 2, length 36), local serial,
// key id 0xE53DEBAC little-endian, MD5("0A1B-2C3D" + header bytes 0..7), then the payload u32 0.
TEST_F(AuthBlock, ReloadRequestGoldenBytes) {
  // The local serial 0x12345678 appears little-endian at offset 8 as 78563412.
  cw::SetMachineSerial(0x12345678);
  auto p = cw::CW2Packet::ForTransaction(0x11223344, 206);
  const uint8_t payload[4] = {0, 0, 0, 0};
  // The target serial's text, "0A1B-2C3D", is what keys the MD5. The size works out as 36 = 8
  // header + 4 serial + 4 key id + 16 digest + 4 payload.
  ASSERT_EQ(cw::BuildAuthenticatedRequest(p, payload, 0x0A1B2C3D), 0u);
  ASSERT_EQ(p.size(), 36u);
  // Id 44332211 little-endian, type 0xce (206), flags 02, length 0x0024 (36).
  EXPECT_EQ(Hex(p.data(), 8), "44332211ce022400");
  EXPECT_EQ(Hex(p.data() + 8, 4), "78563412");
  EXPECT_EQ(Hex(p.data() + 12, 4), "aceb3de5");
  EXPECT_EQ(Hex(p.data() + 16, 16), "aa64e0dbc70f9ba1c66844565416ebe7");
  EXPECT_EQ(Hex(p.data() + 32, 4), "00000000");
}

// With target 0 the local serial's text, "1234-5678", keys the digest instead.
TEST_F(AuthBlock, TargetSerialZeroKeysWithTheLocalSerial) {
  cw::SetMachineSerial(0x12345678);
  auto p = cw::CW2Packet::ForTransaction(0x11223344, 206);
  const uint8_t payload[4] = {0, 0, 0, 0};
  ASSERT_EQ(cw::BuildAuthenticatedRequest(p, payload, 0), 0u);
  EXPECT_EQ(Hex(p.data() + 16, 16), "0a2453956cbd25f0bf50ec1e0d8a1f42");  // MD5("1234-5678" + header)
}

TEST_F(AuthBlock, RemoteScanGoldenBytes) {
  cw::SetMachineSerial(0x12345678);
  auto p = cw::CW2Packet::ForTransaction(0x01020304, 199);
  ASSERT_EQ(cw::BuildRemoteScanRequest(p, 5000, 0x0A1B2C3D), 0u);
  ASSERT_EQ(p.size(), 48u);
  // Header type 0xc7 (199) and length 0x30 (48). The 5000 argument appears little-endian at offset
  // 24 as 88130000. The digest covers all 32 bytes before it.
  EXPECT_EQ(Hex(p.data(), 32), "04030201c7023000785634120105000002000000200422208813000000000000");
  EXPECT_EQ(Hex(p.data() + 32, 16), "908557fab30ea51ae6af09170be53a65");  // MD5("0A1B-2C3D" + bytes 0..31)
}

// Only a bare 8-byte header is accepted, so after AppendU32 it is refused. The payload may be up
// to 1536 minus 32 (header plus authentication block), which is 1504 bytes. One byte more is
// refused and leaves the packet at 8 bytes, while exactly 1504 seals a length of 1536.
TEST_F(AuthBlock, RefusesPacketsThatAreNotBareOrTooLong) {
  auto p = cw::CW2Packet::ForTransaction(1, 206);
  ASSERT_EQ(p.AppendU32(0), 0u);
  EXPECT_EQ(cw::BuildAuthenticatedRequest(p, {}, 1), st::kInvalidParameter);
  auto q = cw::CW2Packet::ForTransaction(1, 206);
  std::vector<uint8_t> big(1536 - 32 + 1);
  EXPECT_EQ(cw::BuildAuthenticatedRequest(q, big, 1), st::kInsufficientBuffer);
  EXPECT_EQ(q.size(), 8u);
  big.pop_back();
  EXPECT_EQ(cw::BuildAuthenticatedRequest(q, big, 1), 0u);
  EXPECT_EQ(q.lengthField(), 1536);
}

}  // namespace
#endif
