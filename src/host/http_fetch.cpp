/*
 * Performs one HTTP GET under a single steady-clock deadline. SplitUrl parses the URL and
 * ConnectTcp finds an IPv4 address that connects. For https a TLS handshake follows. The request
 * is then sent, and ReceiveAll collects the reply until the peer closes. ParseHttpResponse checks
 * it before the body is handed back. Each socket wait is armed against the same deadline, so time
 * spent in one phase shortens what the next may use.
 */
#include "host/http_fetch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/print.h"
#include "common/win_status.h"
#include "host/host_status.h"
#include "host/http_response.h"
#include "host/http_url.h"
#include "host/tls_summary.h"
#include "os/resolver.h"
#include "os/socket.h"
#include "os/socket_address.h"
#include "os/tls.h"

namespace cw {

namespace {

constexpr uint32_t kSendTimeoutMs = 3000;
constexpr uint32_t kConnectCapMs = 20000;
constexpr size_t kReadPiece = 16384;

// What is left before the deadline, at most the connect cap (a connect has its own limit; the
// send time-out does not bound it).
uint32_t ConnectLimitMs(os::SteadyTime deadline) {
  // Example: with 5000 ms left this gives 5000; with the deadline passed it gives 1, never 0; with
  // a minute left it gives 20000.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 1, kConnectCapMs));
}

// The first IPv4 address of the host that accepts a connection; the last failure otherwise.
uint32_t ConnectTcp(const HttpUrl& url, os::SteadyTime deadline, os::Socket& out) {
  std::vector<os::SocketAddress> addresses;
  // SplitUrl has already checked the port text as digits from 1 to 65535, so stoul reads it.
  uint32_t st = os::LookupName(url.host, os::kFamilyIPv4, true,
                               static_cast<uint16_t>(std::stoul(url.port)), addresses);
  if (st != 0) return st;
  for (const os::SocketAddress& address : addresses) {
    os::Socket socket;
    st = os::Socket::Create(os::kFamilyIPv4, true, socket);
    // Each address gets a fresh socket; a failing step drops it and the next address is tried,
    // with st holding that attempt's failure.
    if (st == 0) st = os::ArmSendDeadline(socket, deadline, kConnectCapMs);
    if (st == 0) st = socket.Connect(address, ConnectLimitMs(deadline));
    if (st == 0) st = socket.SetSendTimeout(kSendTimeoutMs);
    if (st == 0) {
      out = std::move(socket);
      return 0;
    }
  }
  return st;
}

// Reads the whole response through `read` into `response`, keeping it below the size limit.
template <typename ReadFn>
uint32_t ReceiveAll(ReadFn read, std::string& response) {
  std::vector<char> piece(kReadPiece);
  for (;;) {
    size_t got = 0;
    if (uint32_t st = read(piece.data(), piece.size(), got)) {
      Print("Error %u: recv failed unexpectedly\n", st);
      return st;
    }
    // A read of zero bytes is the peer closing the connection, which ends the response.
    if (got == 0) return 0;
    // The check runs before the append: 65000 bytes held plus 1000 read makes 66000, above 65535,
    // so the fetch fails rather than keeping a cut response.
    if (response.size() + got > kMaxHttpResponse) {
      Print("Error %u: file contents larger than %u\n", status::kFileTooLarge,
            static_cast<unsigned>(kMaxHttpResponse));
      return status::kFileTooLarge;
    }
    response.append(piece.data(), got);
  }
}

}  // namespace

uint32_t HttpFetch(const std::string& urlText, std::chrono::milliseconds budget, std::string& body) {
  // Cleared first, so every failure returns an empty body.
  body.clear();
  HttpUrl url;
  if (uint32_t st = SplitUrl(urlText, url)) return st;
  Print("Fetching from http%s://%s\n\n", url.tls ? "s" : "", url.shown.c_str());
  os::SteadyTime deadline = std::chrono::steady_clock::now() + budget;

  os::Socket socket;
  if (uint32_t st = ConnectTcp(url, deadline, socket)) {
    Print("Error %u: could not connect to server %s\n", st, url.host.c_str());
    return st;
  }
  std::optional<os::TlsClient> tls;
  if (url.tls) {
    tls.emplace();
    if (uint32_t st = tls->Handshake(socket, url.host, deadline)) return st;
    Print("Cert Level: %s\n", TlsConnectionSummary(tls->Connection()).c_str());
    Print("Cert Subject: %s\n\n", tls->Subject().empty() ? "No cert subject found" : tls->Subject().c_str());
  }

  std::string request = HttpRequestText(url);
  uint32_t st = 0;
  if (tls) {
    st = tls->Send(request.data(), request.size());
  } else {
    size_t sent = 0;
    st = os::ArmSendDeadline(socket, deadline, kSendTimeoutMs);
    if (st == 0) st = socket.Send(request.data(), request.size(), sent);
    // A short send is reported as a reset connection.
    if (st == 0 && sent != request.size()) st = status::kWsaConnReset;
  }
  if (st != 0) {
    Print("Error %u: could not send request\n", st);
    return st;
  }

  std::string response;
  if (tls) {
    st = ReceiveAll([&](char* b, size_t n, size_t& got) { return tls->Receive(b, n, got); }, response);
    // The TLS close runs only after a whole read, and its result does not change the status.
    if (st == 0) tls->Shutdown();
  } else {
    st = ReceiveAll([&](char* b, size_t n, size_t& got) {
      // Rearmed before every read, so the one deadline bounds the whole transfer, not each read
      // alone.
      uint32_t armed = os::ArmReceiveDeadline(socket, deadline);
      return armed ? armed : socket.Receive(b, n, got);
    }, response);
  }
  if (st != 0) return st;

  HttpReply reply;
  st = ParseHttpResponse(response, reply);
  if (st == status::kUnexpectedHttpReply) {
    Print("Error %u: unexpected reply from server: HTTP response code %u\n", st, reply.status);
  } else if (st != 0) {
    Print("Error %u: recv failed unexpectedly\n", st);
  }
  if (st == 0) body = std::move(reply.body);
  return st;
}

}  // namespace cw
