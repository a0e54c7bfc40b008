// cw2drive: drives the CW2 transactions from the command line, for the end-to-end tests and for
// looking at a peer by hand. It is a test tool, not part of cwcheck.
//
//   cw2drive request TARGET TYPE [--tcp] [--timeout MS] [--payload HEX] [--count N]
//   cw2drive audit TARGET
//   cw2drive xcast GROUP TYPE [--multicast] [--bind ADDR] [--max N] [--timeout MS] [--repeat N]
//
// Output: "status N" first, then what the exchange brought back, one item a line.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "cw2/command.h"
#include "cw2/packet.h"
#include "cw2/request_id.h"
#include "cw2/targets.h"
#include "cw2/transaction.h"
#include "cw2/xcast.h"
#include "os/socket.h"

namespace {

// The defaults are a 2000 ms timeout, one xcast round and a count of 0, which selects the single
// SendCW2Request path. A maximum of 0 is passed to CXCast unchanged.
struct Args {
  std::vector<std::string> positional;
  bool tcp = false;
  bool multicast = false;
  uint32_t timeout = 2000;
  uint32_t maximum = 0;
  unsigned repeat = 1;
  unsigned count = 0;
  std::string bind;
  std::vector<uint8_t> payload;
};

// The text is read two characters at a time with strtoul in base 16. A pair that does not parse
// completely fails the whole call. Odd-length text is refused before anything is parsed. Bytes are
// appended to out, and empty text succeeds with nothing added.
bool ParseHex(const std::string& hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    std::string pair = hex.substr(i, 2);
    unsigned long v = std::strtoul(pair.c_str(), &end, 16);
    if (*end) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Writes two lowercase digits per byte, high nibble first, so 0xA5 becomes "a5".
std::string Hex(const uint8_t* data, size_t size) {
  std::string s;
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

int Usage() {
  std::printf("usage: cw2drive request TARGET TYPE [--tcp] [--timeout MS] [--payload HEX] [--count N]\n"
            "       cw2drive audit TARGET\n"
            "       cw2drive xcast GROUP TYPE [--multicast] [--bind ADDR] [--max N] [--timeout MS]"
            " [--repeat N]\n");
  return 87;
}

// Uses the steady clock, so a change to the wall clock during the exchange does not affect the
// elapsed figure.
uint64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start).count());
}

// One exchange through SendCW2Request; with --count, that many through CW2Transaction, each
// printed with its precise send and receive times (for the round-trip bench).
int Request(const Args& a) {
  // The type is parsed with base 0, so decimal, 0x hex and leading-zero octal are all accepted.
  // The result is cut to 8 bits.
  const std::string& target = a.positional[1];
  uint8_t type = static_cast<uint8_t>(std::strtoul(a.positional[2].c_str(), nullptr, 0));
  // On input, length is the capacity of the 1536-byte buffer. SendCW2Request sets it to the number
  // of bytes received and fills in from.
  std::vector<uint8_t> reply(1536);
  if (a.count == 0) {
    size_t length = reply.size();
    os::SocketAddress from;
    auto start = std::chrono::steady_clock::now();
    uint32_t st = cw::SendCW2Request(target, type, a.payload.data(), a.payload.size(), reply.data(), length,
                                     a.timeout, &from, a.tcp);
    std::printf("status %u\nelapsed_ms %llu\n", st, static_cast<unsigned long long>(ElapsedMs(start)));
    // The size, sender and reply bytes are printed only on status 0, because on failure length and
    // from are not used.
    if (st == 0) {
      std::printf("bytes %zu\nfrom %s\nreply %s\n", length, cw::AddressToText(from, false, false).c_str(),
                  Hex(reply.data(), length).c_str());
    }
    return static_cast<int>(st);
  }
  uint32_t st = 0;
  // Each sample builds a new transaction over the same reply buffer. The status returned is the
  // last sample's.
  for (unsigned i = 0; i < a.count; ++i) {
    cw::CW2Transaction t(target, a.tcp, type, reply.data(), reply.size());
    t.packet().Append(a.payload.data(), a.payload.size());
    st = t.Execute(a.timeout);
    std::printf("sample status=%u send=%llu receive=%llu reply=%s\n", st,
                static_cast<unsigned long long>(t.sendTime), static_cast<unsigned long long>(t.receiveTime),
                Hex(reply.data(), st ? 0 : t.replyLength).c_str());
  }
  return static_cast<int>(st);
}

int Audit(const Args& a) {
  uint8_t record[cw::kAuditRecordSize];
  os::SocketAddress address;
  uint32_t st = cw::QueryAuditRecord(a.positional[1], record, &address);
  std::printf("status %u\naddress %s\n", st, cw::AddressToText(address, true, false).c_str());
  if (st == 0) {
    cw::ByteReader r(record, sizeof record);
    // The serial is read as a 32-bit value at offset 0, and the name as 32 bytes of text at offset
    // 180.
    std::printf("serial %08X\nname %s\n", r.u32(0), r.text(180, 32).c_str());
  }
  return static_cast<int>(st);
}

int XCast(const Args& a) {
  uint8_t type = static_cast<uint8_t>(std::strtoul(a.positional[2].c_str(), nullptr, 0));
  cw::CXCast x;
  x.group = a.positional[1];
  x.port = cw::kCw2Port;
  x.multicast = a.multicast;
  x.bindAddress = a.bind;
  x.receiveTimeout = a.timeout;
  x.maximumReplies = a.maximum;
  uint32_t st = 0;
  // Each round sends a bare header with a new request id. The replies are printed once, after
  // every round, from whatever x.replies holds at that point.
  for (unsigned i = 0; i < a.repeat; ++i) {
    cw::CW2Packet packet = cw::CW2Packet::BareHeader(cw::NewRequestId(), type);
    st = x.Exchange(packet.data(), packet.size());
    std::printf("status %u\n", st);
  }
  for (const cw::CW2ReplyRecord& r : x.replies) {
    // rtt_hns is the receive time minus the send time. terminated is 1 when the byte just past the
    // reply data is zero.
    std::printf("reply %s bytes=%u rtt_hns=%llu terminated=%d\n",
              cw::AddressToText(r.sender, true, true).c_str(), r.byteCount,
              static_cast<unsigned long long>(r.receiveTime - r.sendTime), r.data[r.byteCount] == 0);
  }
  return static_cast<int>(st);
}

}  // namespace

// Options may appear anywhere. Any word not recognised as an option becomes positional. An option
// whose value is missing reads an empty string, which strtoul turns into 0.
int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (s == "--tcp") {
      a.tcp = true;
    } else if (s == "--multicast") {
      a.multicast = true;
    } else if (s == "--timeout") {
      a.timeout = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 10));
    } else if (s == "--max") {
      a.maximum = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 10));
    } else if (s == "--repeat") {
      a.repeat = static_cast<unsigned>(std::strtoul(next().c_str(), nullptr, 10));
    } else if (s == "--count") {
      a.count = static_cast<unsigned>(std::strtoul(next().c_str(), nullptr, 10));
    } else if (s == "--bind") {
      a.bind = next();
    } else if (s == "--payload") {
      if (!ParseHex(next(), a.payload)) return Usage();
    } else {
      a.positional.push_back(s);
    }
  }
  // Networking is started before any socket is opened by the commands below.
  os::StartNetworking();
  const auto& p = a.positional;
  // The first positional word chooses the command, and the count must match exactly. Options that
  // do not apply to the chosen command are accepted and ignored.
  if (p.size() == 3 && p[0] == "request") return Request(a);
  if (p.size() == 2 && p[0] == "audit") return Audit(a);
  if (p.size() == 3 && p[0] == "xcast") return XCast(a);
  return Usage();
}
