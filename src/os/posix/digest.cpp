/*
 * Computes MD5, SHA-1, SHA-256 or SHA-512 digests through OpenSSL's EVP interface, and wipes
 * buffers with OPENSSL_cleanse. A Hasher is built for one kind, fed with Update and finished once
 * with Final. Its ok flag turns false on the first failure and stays false, so every later Update
 * or Final does nothing.
 */
#include "os/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace os {

struct Hasher::Impl {
  EVP_MD_CTX* ctx = nullptr;
  DigestKind kind;
  bool ok = false;
};

namespace {
const EVP_MD* Algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return EVP_md5();
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Sha256: return EVP_sha256();
    case DigestKind::Sha512: return EVP_sha512();
  }
  // Reached only for a value outside the four kinds; the null result leaves the Hasher not ok.
  return nullptr;
}
}  // namespace

Hasher::Hasher(DigestKind kind) : impl_(std::make_unique<Impl>()) {
  impl_->kind = kind;
  const EVP_MD* md = Algorithm(kind);
  impl_->ctx = EVP_MD_CTX_new();
  impl_->ok = md && impl_->ctx && EVP_DigestInit_ex(impl_->ctx, md, nullptr) == 1;
}

Hasher::~Hasher() {
  // EVP_MD_CTX_free cleans (zeroes) the digest state before freeing it.
  if (impl_ && impl_->ctx) EVP_MD_CTX_free(impl_->ctx);
}

bool Hasher::ok() const { return impl_->ok; }

void Hasher::Update(const void* data, size_t size) {
  if (impl_->ok && size) impl_->ok = EVP_DigestUpdate(impl_->ctx, data, size) == 1;
}

size_t Hasher::Final(uint8_t* out) {
  if (!impl_->ok) return 0;
  unsigned int len = 0;
  // Cleared before finishing, so Final works once: a second Final returns 0 and any Update after
  // it does nothing.
  impl_->ok = false;
  if (EVP_DigestFinal_ex(impl_->ctx, out, &len) != 1) return 0;
  return len;
}

void SecureWipe(void* data, size_t size) {
  if (data && size) OPENSSL_cleanse(data, size);
}

}  // namespace os
