// TLS client over OpenSSL. The session's bytes go through the program's own socket (a BIO of our
// own), so time-outs, statuses and the deadline behave as on Windows, where Schannel leaves the
// transport to the caller.
#include "os/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdint>
#include <memory>
#include <string>

namespace os {

namespace {

// Status recorded by the BIO when the peer closes the socket, seen as a zero-byte read.
constexpr uint32_t kConnReset = 10054;
// Passed with the session deadline to ArmSendDeadline on every write.
constexpr uint32_t kSendCapMs = 3000;
// Longest subject text kept by ReadConnectionFacts; longer names are cut to this many bytes.
constexpr size_t kMaxSubject = 1023;
constexpr uint32_t kSecIllegalMessage = 0x80090326;
constexpr uint32_t kSecNoCredentials = 0x80090327;
constexpr uint32_t kSecInternalError = 0x80090304;
constexpr uint32_t kCertExpired = 0x800B0101;
constexpr uint32_t kCertUntrustedRoot = 0x800B0109;
constexpr uint32_t kCertChaining = 0x800B010A;
constexpr uint32_t kCertNameMismatch = 0x800B010F;
constexpr uint32_t kCertWrongUsage = 0x800B0110;

// Schannel protocol bits (client side) and ALG_ID numbers.
constexpr uint32_t kProtocolTls10 = 0x80, kProtocolTls11 = 0x200, kProtocolTls12 = 0x800,
                   kProtocolTls13 = 0x2000;
constexpr uint32_t kAlg3Des = 0x6603, kAlgAes128 = 0x660E, kAlgAes192 = 0x660F, kAlgAes256 = 0x6610,
                   kAlgRc4 = 0x6801, kAlgMd5 = 0x8003, kAlgSha1 = 0x8004, kAlgSha256 = 0x800C,
                   kAlgSha384 = 0x800D, kAlgSha512 = 0x800E, kAlgRsaKeyx = 0xA400,
                   kAlgDhEphem = 0xAA02, kAlgEcdhEphem = 0xAE06;

// Maps an OpenSSL verification result to a certificate status: both validity-period failures give
// kCertExpired, each missing-issuer or self-signed case gives kCertUntrustedRoot, and any result
// not listed gives kCertChaining.
uint32_t VerifyStatus(long result) {
  switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return kCertNameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return kCertExpired;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return kCertUntrustedRoot;
    case X509_V_ERR_INVALID_PURPOSE: return kCertWrongUsage;
    default: return kCertChaining;
  }
}

// An unlisted NID passes through as its raw number, as in HashAlg and ProtocolBit, so an unmapped
// algorithm or version can still be told apart in the connection facts.
uint32_t CipherAlg(int nid) {
  switch (nid) {
    case NID_aes_128_gcm: case NID_aes_128_cbc: case NID_aes_128_ccm: return kAlgAes128;
    case NID_aes_192_gcm: case NID_aes_192_cbc: return kAlgAes192;
    case NID_aes_256_gcm: case NID_aes_256_cbc: case NID_aes_256_ccm: return kAlgAes256;
    case NID_chacha20_poly1305: return kAlgChaCha20;
    case NID_des_ede3_cbc: return kAlg3Des;
    case NID_rc4: return kAlgRc4;
    default: return static_cast<uint32_t>(nid);
  }
}

uint32_t HashAlg(int nid) {
  switch (nid) {
    case NID_md5: return kAlgMd5;
    case NID_sha1: return kAlgSha1;
    case NID_sha256: return kAlgSha256;
    case NID_sha384: return kAlgSha384;
    case NID_sha512: return kAlgSha512;
    default: return static_cast<uint32_t>(nid);
  }
}

uint32_t ProtocolBit(int version) {
  switch (version) {
    case TLS1_VERSION: return kProtocolTls10;
    case TLS1_1_VERSION: return kProtocolTls11;
    case TLS1_2_VERSION: return kProtocolTls12;
    case TLS1_3_VERSION: return kProtocolTls13;
    default: return static_cast<uint32_t>(version);
  }
}

// True for dotted IPv4 or textual IPv6; Handshake then checks the certificate against the address
// and sends no server name.
bool IsIpLiteral(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Deleters so the unique_ptrs in Impl free the context and the connection with OpenSSL's own
// calls.
struct SslCtxFree { void operator()(SSL_CTX* p) const { SSL_CTX_free(p); } };
struct SslFree { void operator()(SSL* p) const { SSL_free(p); } };

}  // namespace

// Per-connection state shared with the BIO callbacks, which get a pointer to it as their data; it
// lives behind TlsClient's unique_ptr, so its address stays fixed for the session.
struct TlsClient::Impl {
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
  std::unique_ptr<SSL, SslFree> ssl;
  // Not owned; set by Handshake and used by every BIO call, so the socket must outlive the
  // session's sends and receives.
  Socket* socket = nullptr;
  SteadyTime deadline{};
  uint32_t ioStatus = 0;  // the last socket failure the BIO met, 0 when none
  // Set only after SSL_connect succeeds; Send and Receive refuse to run before that.
  bool established = false;
  bool shutDown = false;
  TlsConnectionInfo info;
  std::string subject;

  void ReadConnectionFacts();
  uint32_t FailureStatus(int result);
};

namespace {

// The BIO that carries the session over an os::Socket within the session's deadline.
int SocketBioWrite(BIO* bio, const char* data, int size) {
  // Each write arms the send deadline again from the session deadline, so handshake writes and
  // later writes are bounded by the same point in time.
  auto* impl = static_cast<TlsClient::Impl*>(BIO_get_data(bio));
  // Retry flags stay clear because the socket blocks: OpenSSL treats a -1 return as a final
  // failure, never as a request to try again.
  BIO_clear_retry_flags(bio);
  if (uint32_t st = ArmSendDeadline(*impl->socket, impl->deadline, kSendCapMs)) {
    impl->ioStatus = st;
    return -1;
  }
  size_t sent = 0;
  if (uint32_t st = impl->socket->Send(data, static_cast<size_t>(size), sent)) {
    impl->ioStatus = st;
    return -1;
  }
  // A partial send returns the count written, and OpenSSL calls again with the rest.
  return static_cast<int>(sent);
}

int SocketBioRead(BIO* bio, char* buffer, int size) {
  auto* impl = static_cast<TlsClient::Impl*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (uint32_t st = ArmReceiveDeadline(*impl->socket, impl->deadline)) {
    impl->ioStatus = st;
    return -1;
  }
  size_t got = 0;
  if (uint32_t st = impl->socket->Receive(buffer, static_cast<size_t>(size), got)) {
    impl->ioStatus = st;
    return -1;
  }
  if (got == 0) impl->ioStatus = kConnReset;  // closed; whether properly, the TLS layer knows
  return static_cast<int>(got);
}

// Only flush reports success, since each write already went to the socket; every other control
// command gets 0.
long SocketBioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* SocketBioMethod() {
  // The function-local static builds the method once, even if first calls run concurrently; a null
  // result from BIO_meth_new makes Handshake fail with kSecInternalError.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "cwcheck socket");
    if (m) {
      BIO_meth_set_write(m, SocketBioWrite);
      BIO_meth_set_read(m, SocketBioRead);
      BIO_meth_set_ctrl(m, SocketBioControl);
    }
    return m;
  }();
  return method;
}

}  // namespace

void TlsClient::Impl::ReadConnectionFacts() {
  SSL* s = ssl.get();
  info.protocol = ProtocolBit(SSL_version(s));
  if (const SSL_CIPHER* cipher = SSL_get_current_cipher(s)) {
    info.cipher = CipherAlg(SSL_CIPHER_get_cipher_nid(cipher));
    info.cipherStrength = static_cast<uint32_t>(SSL_CIPHER_get_bits(cipher, nullptr));
    if (const EVP_MD* md = SSL_CIPHER_get_handshake_digest(cipher)) {
      info.hash = HashAlg(EVP_MD_get_type(md));
      // Digest size in bytes times eight: SHA-384's 48 bytes give 384.
      info.hashStrength = static_cast<uint32_t>(EVP_MD_get_size(md)) * 8;
    }
    int kx = SSL_CIPHER_get_kx_nid(cipher);
    EVP_PKEY* peerKey = nullptr;
    // RSA key transport has no ephemeral key, so the strength comes from the server certificate's
    // public key, such as 2048 for a 2048-bit RSA key.
    if (kx == NID_kx_rsa) {
      info.exchange = kAlgRsaKeyx;
      peerKey = SSL_get0_peer_certificate(s) ? X509_get0_pubkey(SSL_get0_peer_certificate(s)) : nullptr;
      if (peerKey) info.exchangeStrength = static_cast<uint32_t>(EVP_PKEY_get_bits(peerKey));
    } else if (SSL_get_peer_tmp_key(s, &peerKey) == 1 && peerKey) {
      bool finiteField = EVP_PKEY_is_a(peerKey, "DH") || EVP_PKEY_is_a(peerKey, "DHX");
      info.exchange = finiteField ? kAlgDhEphem : kAlgEcdhEphem;
      info.exchangeStrength = static_cast<uint32_t>(EVP_PKEY_get_bits(peerKey));
      EVP_PKEY_free(peerKey);
    }
  }
  if (X509* cert = SSL_get0_peer_certificate(s)) {
    BIO* text = BIO_new(BIO_s_mem());
    // Prints the subject in RFC 2253 form into a memory BIO; a failed allocation or print leaves
    // subject unchanged.
    if (text && X509_NAME_print_ex(text, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253) >= 0) {
      char* data = nullptr;
      long size = BIO_get_mem_data(text, &data);
      if (data && size > 0) subject.assign(data, static_cast<size_t>(size));
      if (subject.size() > kMaxSubject) subject.resize(kMaxSubject);
    }
    BIO_free(text);
  }
}

// Clears the thread's OpenSSL error queue so a stale entry cannot change a later call's outcome; a
// transport failure recorded by the BIO takes precedence over the generic kSecIllegalMessage.
uint32_t TlsClient::Impl::FailureStatus(int result) {
  ERR_clear_error();
  if (ioStatus != 0) return ioStatus;
  (void)result;
  return kSecIllegalMessage;
}

TlsClient::TlsClient() : impl_(std::make_unique<Impl>()) {}
TlsClient::~TlsClient() = default;

uint32_t TlsClient::Handshake(Socket& socket, const std::string& host, SteadyTime deadline) {
  Impl& m = *impl_;
  m.socket = &socket;
  m.deadline = deadline;
  // A repeated Handshake replaces the previous context and connection.
  m.ctx.reset(SSL_CTX_new(TLS_client_method()));
  if (!m.ctx || SSL_CTX_set_min_proto_version(m.ctx.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(m.ctx.get()) != 1 || !SocketBioMethod()) {
    ERR_clear_error();
    return kSecInternalError;
  }
  // With SSL_VERIFY_PEER and no callback, a failed chain check aborts SSL_connect; the reason is
  // read back afterwards with SSL_get_verify_result.
  SSL_CTX_set_verify(m.ctx.get(), SSL_VERIFY_PEER, nullptr);
  m.ssl.reset(SSL_new(m.ctx.get()));
  BIO* bio = m.ssl ? BIO_new(SocketBioMethod()) : nullptr;
  if (!bio) {
    ERR_clear_error();
    return kSecInternalError;
  }
  BIO_set_data(bio, &m);
  BIO_set_init(bio, 1);
  // One BIO serves both directions; the connection takes it over, so it is freed together with the
  // SSL object.
  SSL_set_bio(m.ssl.get(), bio, bio);
  X509_VERIFY_PARAM* param = SSL_get0_param(m.ssl.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  // A host name is sent as SNI and matched against the certificate's names; an IP literal is
  // matched against the certificate's addresses and sends no SNI.
  bool named = !IsIpLiteral(host);
  bool checks = named ? (SSL_set_tlsext_host_name(m.ssl.get(), host.c_str()) == 1 &&
                         SSL_set1_host(m.ssl.get(), host.c_str()) == 1)
                      : X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  if (!checks) {
    ERR_clear_error();
    return kSecInternalError;
  }
  int result = SSL_connect(m.ssl.get());
  if (result != 1) {
    long verify = SSL_get_verify_result(m.ssl.get());
    // A certificate failure takes precedence over whatever the BIO recorded; otherwise the
    // transport status or kSecIllegalMessage is returned.
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return VerifyStatus(verify);
    }
    return m.FailureStatus(result);
  }
  m.established = true;
  // Connection facts are read only when the server presented a certificate.
  if (!SSL_get0_peer_certificate(m.ssl.get())) return kSecNoCredentials;
  m.ReadConnectionFacts();
  return 0;
}

const TlsConnectionInfo& TlsClient::Connection() const { return impl_->info; }
const std::string& TlsClient::Subject() const { return impl_->subject; }

uint32_t TlsClient::Send(const void* data, size_t size) {
  Impl& m = *impl_;
  if (!m.established) return kSecIllegalMessage;
  auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    size_t written = 0;
    // Reset on every round so FailureStatus reports only a failure from this write, never one left
    // by an earlier call.
    m.ioStatus = 0;
    // On failure, bytes written in earlier rounds stay sent; the caller gets only the status.
    if (SSL_write_ex(m.ssl.get(), bytes, size, &written) != 1) return m.FailureStatus(0);
    bytes += written;
    size -= written;
  }
  return 0;
}

uint32_t TlsClient::Receive(void* buffer, size_t capacity, size_t& got) {
  Impl& m = *impl_;
  got = 0;
  if (!m.established) return kSecIllegalMessage;
  m.ioStatus = 0;
  // On success got holds between 1 and capacity decrypted bytes.
  if (SSL_read_ex(m.ssl.get(), buffer, capacity, &got) == 1) return 0;
  int error = SSL_get_error(m.ssl.get(), 0);
  if (error == SSL_ERROR_ZERO_RETURN) {  // close_notify: the end of the document
    ERR_clear_error();
    // The end of the stream is reported as status 0 with got 0.
    return 0;
  }
  return m.FailureStatus(error);
}

void TlsClient::Shutdown() {
  Impl& m = *impl_;
  // Runs once per established session; later calls, and calls before a handshake, do nothing.
  if (!m.established || m.shutDown) return;
  m.shutDown = true;
  SSL_shutdown(m.ssl.get());  // our close_notify; the server's was read or is not waited for
  ERR_clear_error();
}

}  // namespace os
