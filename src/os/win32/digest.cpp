/*
 * Computes MD5, SHA-1, SHA-256 or SHA-512 digests through Windows CNG. Construction opens the
 * algorithm provider, asks how large the hash object must be, allocates that memory in Impl and
 * creates the hash inside it; any failure leaves ok false. Update feeds data, and Final finishes
 * once and clears ok, so any later Update or Final does nothing and Final returns 0. The
 * destructor destroys the hash before wiping and releasing the memory it lived in, then closes the
 * provider.
 */
#include "os/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace os {

struct Hasher::Impl {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> state;  // the hash object's memory, owned by us as CNG asks
  bool ok = false;
};

namespace {
LPCWSTR AlgorithmId(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return BCRYPT_MD5_ALGORITHM;
    case DigestKind::Sha1: return BCRYPT_SHA1_ALGORITHM;
    case DigestKind::Sha256: return BCRYPT_SHA256_ALGORITHM;
    case DigestKind::Sha512: return BCRYPT_SHA512_ALGORITHM;
  }
  return nullptr;
}

// An NTSTATUS value counts as success when it is not negative, which covers both success and
// informational codes.
bool Succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

Hasher::Hasher(DigestKind kind) : impl_(std::make_unique<Impl>()) {
  LPCWSTR id = AlgorithmId(kind);
  // An unknown kind or a failed open leaves alg null, so the destructor has no provider to close.
  if (!id || !Succeeded(BCryptOpenAlgorithmProvider(&impl_->alg, id, nullptr, 0))) {
    impl_->alg = nullptr;
    return;
  }
  DWORD objectSize = 0;
  ULONG got = 0;
  if (!Succeeded(BCryptGetProperty(impl_->alg, BCRYPT_OBJECT_LENGTH,
                                   reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize, &got,
                                   0)))
    return;
  impl_->state.assign(objectSize, 0);
  // The hash object lives in state, so state must outlive hash. The destructor keeps that order.
  impl_->ok = Succeeded(BCryptCreateHash(impl_->alg, &impl_->hash, impl_->state.data(),
                                         static_cast<ULONG>(impl_->state.size()), nullptr, 0, 0));
  if (!impl_->ok) impl_->hash = nullptr;
}

Hasher::~Hasher() {
  if (!impl_) return;
  if (impl_->hash) BCryptDestroyHash(impl_->hash);
  if (!impl_->state.empty()) SecureWipe(impl_->state.data(), impl_->state.size());
  if (impl_->alg) BCryptCloseAlgorithmProvider(impl_->alg, 0);
}

bool Hasher::ok() const { return impl_->ok; }

void Hasher::Update(const void* data, size_t size) {
  // BCryptHashData takes a ULONG length: feed larger buffers in pieces.
  auto* bytes = static_cast<const UCHAR*>(data);
  while (impl_->ok && size) {
    // Pieces are at most 0x40000000 bytes. For example, 2.5 GiB goes in as 1 GiB, 1 GiB and 0.5
    // GiB. The first failing piece stops the loop and leaves ok false.
    ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    impl_->ok = Succeeded(BCryptHashData(impl_->hash, const_cast<PUCHAR>(bytes), piece, 0));
    bytes += piece;
    size -= piece;
  }
}

size_t Hasher::Final(uint8_t* out) {
  if (!impl_->ok) return 0;
  // Cleared before finishing, so the hash cannot be finished twice even when this call fails.
  impl_->ok = false;
  DWORD size = 0;
  ULONG got = 0;
  // out must hold kMaxDigestSize bytes; a larger digest length returns 0 without writing. SHA-256,
  // for example, returns 32.
  if (!Succeeded(BCryptGetProperty(impl_->alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size),
                                   sizeof size, &got, 0)) ||
      size > kMaxDigestSize)
    return 0;
  if (!Succeeded(BCryptFinishHash(impl_->hash, out, size, 0))) return 0;
  return size;
}

void SecureWipe(void* data, size_t size) {
  if (data && size) SecureZeroMemory(data, size);
}

}  // namespace os
