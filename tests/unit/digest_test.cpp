/*
 * Checks each digest kind against the published answer for "abc". The input goes in as "a" then
 * "bc", so a split input must hash the same as a whole one.
 */
#include "os/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Renders bytes as lowercase hex, high nibble first, so 0x9a becomes "9a".
std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Known answers for "abc" (FIPS 180 / RFC 1321 test vectors).
TEST(Digest, KnownAnswersForEveryKind) {
  struct Case {
    os::DigestKind kind;
    const char* hex;
  } cases[] = {
      {os::DigestKind::Md5, "900150983cd24fb0d6963f7d28e17f72"},
      {os::DigestKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {os::DigestKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {os::DigestKind::Sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    os::Hasher h(c.kind);
    ASSERT_TRUE(h.ok());
    h.Update("a", 1);
    h.Update("bc", 2);
    uint8_t out[os::kMaxDigestSize];
    // Final returns the digest length, which must equal DigestSize for the kind.
    size_t n = h.Final(out);
    ASSERT_EQ(n, os::DigestSize(c.kind));
    EXPECT_EQ(Hex(out, n), c.hex);
  }
}

}  // namespace
