#pragma once
// Message digests. Linux: OpenSSL's EVP (libcrypto). Windows: CNG (bcrypt).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace os {

// Numbering as the keyring's digest types.
enum class DigestKind : uint32_t { Md5 = 1, Sha1 = 2, Sha256 = 3, Sha512 = 4 };

inline constexpr size_t kMaxDigestSize = 64;
size_t DigestSize(DigestKind kind);

// Incremental hasher. The hash state is wiped when the object goes away.
class Hasher {
 public:
  explicit Hasher(DigestKind kind);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  bool ok() const;  // false when the system could not provide the algorithm
  void Update(const void* data, size_t size);
  // Writes DigestSize(kind) bytes into out (room for kMaxDigestSize) and returns that size,
  // 0 on failure. The hasher cannot be updated afterwards.
  size_t Final(uint8_t* out);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Overwrites memory in a way the compiler may not drop (key bytes, texts of secrets).
void SecureWipe(void* data, size_t size);

}  // namespace os
