/*
 * Turns socket addresses into report text. ForDisplay first normalises a copy: it drops the scope
 * and port on request and unwraps IPv4-mapped IPv6. The numeric formatter then renders it. The
 * variants differ in what a failure yields: an error sentence, an empty string, a reverse name
 * look-up that falls back to numbers, or a fixed 64-byte buffer.
 */
#include <cstdio>

#include "cw2/targets.h"
#include "os/resolver.h"

namespace cw {

namespace {

// The form an address is shown in: flags applied, IPv4-mapped addresses as plain IPv4.
os::SocketAddress ForDisplay(const os::SocketAddress& address, bool dropPort, bool dropScope) {
  os::SocketAddress a = address;
  if (dropScope) a.setScopeId(0);
  if (dropPort) a.setPort(0);
  if (a.isIPv4Mapped()) {
    auto v6 = a.ipv6();
    const uint8_t v4[4] = {v6[12], v6[13], v6[14], v6[15]};
    a = os::SocketAddress::IPv4(v4, a.port());
  }
  return a;
}

std::string FailureText(uint32_t status) {
  char text[64];
  // The sentence plus a ten-digit value and NUL needs 45 bytes, within 64.
  std::snprintf(text, sizeof text, "Unable to resolve address (error %u)", status);
  return text;
}

}  // namespace

std::string AddressToText(const os::SocketAddress& address, bool dropPort, bool dropScope) {
  std::string text;
  uint32_t st = os::NumericAddressText(ForDisplay(address, dropPort, dropScope), text);
  return st == 0 ? text : FailureText(st);
}

std::string AddressToTextOrEmpty(const os::SocketAddress& address, bool dropPort, bool dropScope) {
  std::string text;
  return os::NumericAddressText(ForDisplay(address, dropPort, dropScope), text) == 0 ? text : std::string();
}

std::string AddressToName(const os::SocketAddress& address) {
  os::SocketAddress a = address;
  a.setScopeId(0);
  a.setPort(0);  // a name, or the address on its own: never "address:port" when the look-up fails
  std::string text;
  if (os::LookupAddressName(a, text) == 0 && !text.empty()) return text;
  uint32_t st = os::NumericAddressText(a, text);
  return st == 0 ? text : FailureText(st);
}

void AddressToText64(const os::SocketAddress& address, char (&out)[kAddressText64Size]) {
  std::string text = AddressToTextOrEmpty(address, true, false);
  // A text too long for the buffer is dropped, not cut, so out holds either a whole address or an
  // empty string. The port is dropped and the scope is kept.
  if (text.size() >= kAddressText64Size) text.clear();
  std::snprintf(out, sizeof out, "%s", text.c_str());
}

}  // namespace cw
