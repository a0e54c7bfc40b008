#pragma once
// A minimal HTTP/1.0 client: one GET, in clear or over verified TLS, the body returned in memory.
// No cache, no redirects. One deadline covers the whole fetch (connect, handshake, request and
// every read), so a server that trickles bytes cannot hold it longer.
#include <chrono>
#include <cstdint>
#include <string>

namespace cw {

// Fetches `url` (see http_url.h; empty: the default leap-seconds list) and prints what the fetch
// shows ("Fetching from", "Cert Level", "Cert Subject") and the message of any failure.
// Returns 0 with the body, or the status: 12005 (bad URL, nothing printed), a connect or socket
// status, a certificate or TLS status (nothing printed), 1743 (response of 65536 bytes or more),
// 12153 (not a 200 reply), 10054 (the response was cut short), 10060 (out of time).
uint32_t HttpFetch(const std::string& url, std::chrono::milliseconds budget, std::string& body);

}  // namespace cw
