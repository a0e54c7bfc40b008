// TLS client over Schannel (SSPI). The transport is the program's own socket: Schannel only turns
// tokens and records into bytes and back, so every read and write keeps the session's deadline.
// The server certificate is checked by hand (chain and SSL policy with the host name) before any
// application data goes out.
#include "os/tls.h"

#define SECURITY_WIN32
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/win32/wide_text.h"

namespace os {

namespace {

constexpr uint32_t kConnReset = 10054;
constexpr uint32_t kConnAborted = 10053;
constexpr uint32_t kTimedOut = 10060;
constexpr uint32_t kSendCapMs = 3000;
// One socket read takes at most this many bytes, into a buffer on ReadMore's stack.
constexpr size_t kReadPiece = 16384;
// CertNameToStrA gets a buffer of kMaxSubject + 1 bytes, so the subject is cut at 1023 characters.
constexpr DWORD kMaxSubject = 1023;
// Host names longer than this in UTF-16 units are refused in CheckCertificate before the policy
// check runs.
constexpr size_t kMaxWideHost = 510;
// TLS 1.2 and 1.3 client only; systems whose SCHANNEL_CRED cannot carry 1.3 get 1.2.
constexpr DWORD kProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
constexpr DWORD kProtocolsFallback = SP_PROT_TLS1_2_CLIENT;
// No default client certificate is offered, and Schannel checks neither the server chain nor the
// name itself. CheckCertificate does both once the handshake has finished.
constexpr DWORD kCredentialFlags =
    SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_SERVERNAME_CHECK;
// ISC_REQ_ALLOCATE_MEMORY makes SSPI allocate every output token. SendToken, HandshakeLoop and
// Handshake return these with FreeContextBuffer.
constexpr DWORD kRequestFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_USE_SUPPLIED_CREDS | ISC_REQ_ALLOCATE_MEMORY |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM;
// Revocation is checked for every chain element except the root, and the revocation timeout is
// counted across the whole chain.
constexpr DWORD kChainFlags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                              CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;

// The SSPI function table, taken once: from an already loaded secur32.dll, else the import.
PSecurityFunctionTableA Sspi() {
  // The function-local static is built once, and C++ makes that first initialisation thread-safe.
  // A null table makes Handshake fail with SEC_E_INTERNAL_ERROR.
  static PSecurityFunctionTableA table = [] {
    if (HMODULE loaded = GetModuleHandleA("secur32.dll")) {
      auto init = reinterpret_cast<INIT_SECURITY_INTERFACE_A>(
          reinterpret_cast<void*>(GetProcAddress(loaded, "InitSecurityInterfaceA")));
      if (init) return init();
    }
    return InitSecurityInterfaceA();
  }();
  return table;
}

// SECURITY_STATUS failures are negative values and are passed on as their bit pattern in a
// uint32_t.
uint32_t Status(SECURITY_STATUS st) { return static_cast<uint32_t>(st); }

}  // namespace

// haveCredentials and haveContext record which SSPI handles exist, so the destructor frees only
// those. established is set once HandshakeLoop succeeds, and Send, Receive and Shutdown refuse to
// work before that.
struct TlsClient::Impl {
  PSecurityFunctionTableA sspi = nullptr;
  CredHandle credentials{};
  CtxtHandle context{};
  bool haveCredentials = false;
  bool haveContext = false;
  bool established = false;
  bool peerClosed = false;  // the server's close notification arrived
  bool shutDown = false;
  Socket* socket = nullptr;
  SteadyTime deadline{};
  std::string host;
  SecPkgContext_StreamSizes sizes{};
  std::string pending;  // ciphertext not yet used (handshake extra data included)
  std::string plain;    // decrypted, not yet delivered
  TlsConnectionInfo info;
  std::string subject;

  // The context is deleted before the credentials it was built from.
  ~Impl() {
    if (haveContext) sspi->DeleteSecurityContext(&context);
    if (haveCredentials) sspi->FreeCredentialsHandle(&credentials);
  }

  uint32_t ReadMore();
  uint32_t SendAll(const void* data, size_t size);
  uint32_t SendToken(SecBuffer& token);
  uint32_t HandshakeLoop();
  uint32_t CheckCertificate();
  void ReadConnectionFacts();
};

// Re-arms the receive deadline on every call and appends at most kReadPiece bytes to pending. A
// receive failure reported as kConnAborted is returned as kTimedOut.
uint32_t TlsClient::Impl::ReadMore() {
  if (uint32_t st = ArmReceiveDeadline(*socket, deadline)) return st;
  char buffer[kReadPiece];
  size_t got = 0;
  uint32_t st = socket->Receive(buffer, sizeof buffer, got);
  if (st == kConnAborted) return kTimedOut;
  if (st != 0) return st;
  if (got == 0) return kConnReset;  // the connection ended without the close notification
  pending.append(buffer, got);
  return 0;
}

// The deadline is re-armed before each partial send. A send that moves zero bytes ends the loop
// with kConnReset, so it cannot spin.
uint32_t TlsClient::Impl::SendAll(const void* data, size_t size) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (uint32_t st = ArmSendDeadline(*socket, deadline, kSendCapMs)) return st;
    size_t sent = 0;
    if (uint32_t st = socket->Send(bytes, size, sent)) return st;
    if (sent == 0) return kConnReset;
    bytes += sent;
    size -= sent;
  }
  return 0;
}

// The token is freed whether or not the send worked. Its buffer is then cleared, so a second call
// sends nothing and returns 0.
uint32_t TlsClient::Impl::SendToken(SecBuffer& token) {
  uint32_t st = 0;
  if (token.pvBuffer && token.cbBuffer > 0) st = SendAll(token.pvBuffer, token.cbBuffer);
  if (token.pvBuffer) sspi->FreeContextBuffer(token.pvBuffer);
  token.pvBuffer = nullptr;
  token.cbBuffer = 0;
  return st;
}

// Reads only when nothing is pending or the last call needed more bytes. The whole of pending is
// offered as the token, next to an empty buffer that Schannel may turn into SECBUFFER_EXTRA.
// Receive also calls this after SEC_I_RENEGOTIATE, and because last starts as
// SEC_I_CONTINUE_NEEDED, the bytes already pending are used first.
uint32_t TlsClient::Impl::HandshakeLoop() {
  SECURITY_STATUS last = SEC_I_CONTINUE_NEEDED;
  for (;;) {
    if (pending.empty() || last == SEC_E_INCOMPLETE_MESSAGE) {
      if (uint32_t st = ReadMore()) return st;
    }
    SecBuffer in[2] = {{static_cast<unsigned long>(pending.size()), SECBUFFER_TOKEN, pending.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    unsigned long attributes = 0;
    last = sspi->InitializeSecurityContextA(&credentials, &context, host.data(), kRequestFlags, 0, 0,
                                            &inDesc, 0, nullptr, &outDesc, &attributes, nullptr);
    // A token is also sent on failure when extended error is set, so the server receives the alert
    // Schannel produced.
    bool reply = last == SEC_E_OK || last == SEC_I_CONTINUE_NEEDED ||
                 (FAILED(last) && (attributes & ISC_RET_EXTENDED_ERROR));
    uint32_t sent = 0;
    if (reply) {
      sent = SendToken(out[0]);
    } else if (out[0].pvBuffer) {
      sspi->FreeContextBuffer(out[0].pvBuffer);
    }
    // Nothing was consumed, so the loop reads more and offers the whole of pending again.
    if (last == SEC_E_INCOMPLETE_MESSAGE) continue;
    if (FAILED(last)) return Status(last);
    // A send error is reported only after a failing Schannel status has had its chance to be
    // returned.
    if (sent != 0) return sent;
    // Bytes beyond the last handshake record stay for the next call (or for decryption).
    if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer <= pending.size()) {
      // For example, with 700 bytes pending and 200 extra, the first 500 are erased and the last
      // 200 remain.
      pending.erase(0, pending.size() - in[1].cbBuffer);
    } else {
      pending.clear();
    }
    if (last == SEC_E_OK) return 0;
    // SEC_I_CONTINUE_NEEDED, SEC_I_INCOMPLETE_CREDENTIALS: go on with what is left.
  }
}

// Returns 0 only when the SSL policy accepts the chain for this host. Otherwise it returns a
// Schannel status, the last system error, or the policy's error code.
uint32_t TlsClient::Impl::CheckCertificate() {
  PCCERT_CONTEXT cert = nullptr;
  if (sspi->QueryContextAttributesA(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK || !cert) {
    return Status(SEC_E_NO_CREDENTIALS);
  }
  std::unique_ptr<const CERT_CONTEXT, decltype(&CertFreeCertificateContext)> owned(cert, CertFreeCertificateContext);
  char name[kMaxSubject + 1] = {};
  // CertNameToStrA counts the terminator, so n of 1 means an empty name, and subject is only set
  // for a non-empty one.
  DWORD n = CertNameToStrA(X509_ASN_ENCODING, &cert->pCertInfo->Subject,
                           CERT_X500_NAME_STR | CERT_NAME_STR_NO_PLUS_FLAG, name, sizeof name);
  if (n > 1) subject.assign(name, strnlen(name, kMaxSubject));

  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH), const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                    const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  // USAGE_MATCH_TYPE_OR accepts a chain valid for any one of the three usages listed.
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 3;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The certificate's own store is passed as an extra store, so intermediates the server sent can
  // complete the chain.
  if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &chainPara, kChainFlags, nullptr, &chain)) {
    return static_cast<uint32_t>(GetLastError());
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, decltype(&CertFreeCertificateChain)> ownedChain(chain, CertFreeCertificateChain);

  std::wstring wideHost;
  // Host text that is not valid UTF-8, or that is too long, ends the check with
  // SEC_E_INTERNAL_ERROR.
  if (!win32::ToWide(host, wideHost) || wideHost.size() > kMaxWideHost) return Status(SEC_E_INTERNAL_ERROR);
  HTTPSPolicyCallbackData https{};
  https.cbStruct = sizeof https;
  https.dwAuthType = AUTHTYPE_SERVER;
  // No ignore flags are set, so every chain and name error counts.
  https.fdwChecks = 0;
  https.pwszServerName = wideHost.data();
  CERT_CHAIN_POLICY_PARA policyPara{};
  policyPara.cbSize = sizeof policyPara;
  policyPara.pvExtraPolicyPara = &https;
  CERT_CHAIN_POLICY_STATUS policyStatus{};
  policyStatus.cbSize = sizeof policyStatus;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &policyStatus)) {
    return static_cast<uint32_t>(GetLastError());
  }
  // Success of CertVerifyCertificateChainPolicy only means the check ran; its verdict is in
  // dwError, where 0 means accepted.
  return policyStatus.dwError;
}

// If the query fails, info keeps whatever it held before.
void TlsClient::Impl::ReadConnectionFacts() {
  SecPkgContext_ConnectionInfo c{};
  if (sspi->QueryContextAttributesA(&context, SECPKG_ATTR_CONNECTION_INFO, &c) == SEC_E_OK) {
    info = {c.dwProtocol, c.aiCipher, c.dwCipherStrength, c.aiHash, c.dwHashStrength, c.aiExch, c.dwExchStrength};
  }
}

TlsClient::TlsClient() : impl_(std::make_unique<Impl>()) {}
TlsClient::~TlsClient() = default;

// The steps run in order: credentials, then a first InitializeSecurityContextA with no context
// that yields the opening token, then the loop, stream sizes, connection facts and finally the
// certificate check. Any failure returns at once, and Impl's destructor frees whatever handles
// were taken.
uint32_t TlsClient::Handshake(Socket& socket, const std::string& host, SteadyTime deadline) {
  Impl& m = *impl_;
  m.socket = &socket;
  m.deadline = deadline;
  m.host = host;
  m.sspi = Sspi();
  if (!m.sspi) return Status(SEC_E_INTERNAL_ERROR);
  SECURITY_STATUS st = SEC_E_INTERNAL_ERROR;
  // If the system rejects the first protocol set, the TLS 1.2-only set is tried. When both fail,
  // the status of the second attempt is returned.
  for (DWORD protocols : {kProtocols, kProtocolsFallback}) {
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.grbitEnabledProtocols = protocols;
    cred.dwFlags = kCredentialFlags;
    TimeStamp expiry;
    st = m.sspi->AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                           nullptr, &cred, nullptr, nullptr, &m.credentials, &expiry);
    if (st == SEC_E_OK) break;
  }
  if (st != SEC_E_OK) return Status(st);
  m.haveCredentials = true;

  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
  unsigned long attributes = 0;
  st = m.sspi->InitializeSecurityContextA(&m.credentials, nullptr, m.host.data(), kRequestFlags, 0,
                                          SECURITY_NATIVE_DREP, nullptr, 0, &m.context, &outDesc,
                                          &attributes, nullptr);
  // Only SEC_I_CONTINUE_NEEDED lets the handshake go on; even SEC_E_OK counts as a failure here.
  // Any token produced is still sent and freed, and haveContext stays false.
  if (st != SEC_I_CONTINUE_NEEDED) {
    m.SendToken(out[0]);
    return Status(FAILED(st) ? st : SEC_E_INTERNAL_ERROR);
  }
  m.haveContext = true;
  if (uint32_t sent = m.SendToken(out[0])) return sent;
  if (uint32_t done = m.HandshakeLoop()) return done;
  m.established = true;
  // Send needs these sizes to build its records.
  if (m.sspi->QueryContextAttributesA(&m.context, SECPKG_ATTR_STREAM_SIZES, &m.sizes) != SEC_E_OK) {
    return Status(SEC_E_INTERNAL_ERROR);
  }
  m.ReadConnectionFacts();
  return m.CheckCertificate();
}

const TlsConnectionInfo& TlsClient::Connection() const { return impl_->info; }
const std::string& TlsClient::Subject() const { return impl_->subject; }

// Splits the data into pieces of at most cbMaximumMessage bytes, each encrypted in place as one
// record. For example, with a maximum of 16384, 40000 bytes become records carrying 16384, 16384
// and 7232 bytes.
uint32_t TlsClient::Send(const void* data, size_t size) {
  Impl& m = *impl_;
  if (!m.established) return Status(SEC_E_INVALID_HANDLE);
  auto* bytes = static_cast<const char*>(data);
  std::vector<char> record(m.sizes.cbHeader + m.sizes.cbMaximumMessage + m.sizes.cbTrailer);
  while (size > 0) {
    size_t piece = size < m.sizes.cbMaximumMessage ? size : m.sizes.cbMaximumMessage;
    std::memcpy(record.data() + m.sizes.cbHeader, bytes, piece);
    SecBuffer buffers[4] = {
        {m.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
        {static_cast<unsigned long>(piece), SECBUFFER_DATA, record.data() + m.sizes.cbHeader},
        {m.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + m.sizes.cbHeader + piece},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS st = m.sspi->EncryptMessage(&m.context, 0, &desc, 0);
    if (FAILED(st)) return Status(st);
    // The lengths EncryptMessage wrote back are used, so a trailer shorter than cbTrailer is not
    // padded out.
    if (uint32_t sent = m.SendAll(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer)) {
      return sent;
    }
    bytes += piece;
    size -= piece;
  }
  return 0;
}

// Buffered plaintext goes out first, up to capacity, and the rest stays for the next call. got 0
// with status 0 means the server closed the session.
uint32_t TlsClient::Receive(void* buffer, size_t capacity, size_t& got) {
  Impl& m = *impl_;
  got = 0;
  if (!m.established) return Status(SEC_E_INVALID_HANDLE);
  for (;;) {
    if (!m.plain.empty()) {
      got = m.plain.size() < capacity ? m.plain.size() : capacity;
      std::memcpy(buffer, m.plain.data(), got);
      m.plain.erase(0, got);
      return 0;
    }
    if (m.peerClosed) return 0;
    if (m.pending.empty()) {
      if (uint32_t st = m.ReadMore()) return st;
    }
    SecBuffer buffers[4] = {{static_cast<unsigned long>(m.pending.size()), SECBUFFER_DATA, m.pending.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    // DecryptMessage works in place, so the data and extra buffers it returns point into pending
    // itself.
    SECURITY_STATUS st = m.sspi->DecryptMessage(&m.context, &desc, 0, nullptr);
    if (st == SEC_E_INCOMPLETE_MESSAGE) {
      if (uint32_t read = m.ReadMore()) return read;
      continue;
    }
    // SEC_I_CONTEXT_EXPIRED and SEC_I_RENEGOTIATE carry on like SEC_E_OK; any other status ends
    // the call.
    if (st != SEC_E_OK && st != SEC_I_CONTEXT_EXPIRED && st != SEC_I_RENEGOTIATE) return Status(st);
    std::string extra;
    size_t plainBefore = m.plain.size();
    for (const SecBuffer& b : buffers) {
      if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) m.plain.append(static_cast<char*>(b.pvBuffer), b.cbBuffer);
      if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) extra.assign(static_cast<char*>(b.pvBuffer), b.cbBuffer);
    }
    // The extra bytes are copied out and data appended to plain before pending is replaced,
    // because both pointed into the old pending.
    m.pending = std::move(extra);
    // The server's close notification. Some Schannel implementations (Wine's) report it as an
    // authenticated record without data rather than SEC_I_CONTEXT_EXPIRED; either way it came
    // from the server itself, so nobody on the path could have cut the document here.
    if (st == SEC_I_CONTEXT_EXPIRED || (st == SEC_E_OK && m.plain.size() == plainBefore)) m.peerClosed = true;
    if (st == SEC_I_RENEGOTIATE) {
      // Post-handshake messages (TLS 1.3 session tickets, key updates) go back through the
      // handshake; the data that followed them stays pending.
      if (uint32_t again = m.HandshakeLoop()) return again;
    }
  }
}

// Runs at most once per session. It applies SCHANNEL_SHUTDOWN and then asks Schannel for the
// closing token, which is sent best effort. Every failure is ignored.
void TlsClient::Shutdown() {
  Impl& m = *impl_;
  if (!m.established || m.shutDown) return;
  m.shutDown = true;
  DWORD type = SCHANNEL_SHUTDOWN;
  SecBuffer control[1] = {{sizeof type, SECBUFFER_TOKEN, &type}};
  SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, control};
  if (m.sspi->ApplyControlToken(&m.context, &controlDesc) != SEC_E_OK) return;
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
  unsigned long attributes = 0;
  m.sspi->InitializeSecurityContextA(&m.credentials, &m.context, m.host.data(), kRequestFlags, 0, 0, nullptr,
                                     0, nullptr, &outDesc, &attributes, nullptr);
  m.SendToken(out[0]);
}

}  // namespace os
