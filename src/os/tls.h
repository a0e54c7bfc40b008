#pragma once
// TLS client over a connected TCP socket, with the server's certificate chain and host name
// verified before any application data goes out. Windows: Schannel through SSPI, the chain
// checked with CertGetCertificateChain and the SSL chain policy. Linux: OpenSSL (libssl) with the
// default trust store (SSL_CERT_FILE and SSL_CERT_DIR move it), SNI and host-name checking.
// Both sides speak TLS 1.2 and 1.3 only.
//
// Statuses: 0; Winsock codes of the socket (10060 when the deadline passes, 10054 when the peer
// goes away); certificate-policy codes 0x800B0101 (expired or not yet valid), 0x800B0109 (no
// trusted root: self-signed, unknown issuer), 0x800B010F (issued for another name), 0x800B0110
// (not for server use), 0x800B010A (other chain faults); SSPI codes, 0x80090326 for a handshake
// that fails for any other reason (e.g. no common protocol version).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/socket.h"

namespace os {

using SteadyTime = std::chrono::steady_clock::time_point;

// The negotiated connection in Schannel's terms: the protocol as its protocol bit (0x800 TLS 1.2
// client, 0x2000 TLS 1.3 client), the algorithms as Windows ALG_ID numbers, strengths in bits.
struct TlsConnectionInfo {
  uint32_t protocol = 0;
  uint32_t cipher = 0;
  uint32_t cipherStrength = 0;
  uint32_t hash = 0;
  uint32_t hashStrength = 0;
  uint32_t exchange = 0;
  uint32_t exchangeStrength = 0;
};

// ChaCha20 has no ALG_ID of its own; this number (outside the ALG_ID cipher range in use)
// stands for it.
inline constexpr uint32_t kAlgChaCha20 = 0x66F0;

// Sets the socket's receive time-out to what is left before `deadline`; 10060 when nothing is.
uint32_t ArmReceiveDeadline(Socket& socket, SteadyTime deadline);
// The same for sending, never longer than `capMs`.
uint32_t ArmSendDeadline(Socket& socket, SteadyTime deadline, uint32_t capMs);

class TlsClient {
 public:
  TlsClient();
  ~TlsClient();  // closes the session without a close notification when Shutdown was not called
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Runs the handshake over `socket` (kept by reference until the client goes away) for `host`
  // (SNI and the name the certificate must carry) and verifies the certificate. Every socket
  // read and write of this session ends by `deadline`.
  uint32_t Handshake(Socket& socket, const std::string& host, SteadyTime deadline);

  const TlsConnectionInfo& Connection() const;
  // The server certificate's subject as RFC 2253 / X.500 text (at most 1023 characters), or "".
  const std::string& Subject() const;

  uint32_t Send(const void* data, size_t size);
  // Application data. `got` 0 with status 0: the server closed the session properly
  // (close_notify). A connection that ends without it gives 10054.
  uint32_t Receive(void* buffer, size_t capacity, size_t& got);
  // Sends the close notification when the handshake completed.
  void Shutdown();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace os
