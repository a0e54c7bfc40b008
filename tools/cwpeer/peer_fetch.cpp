/*
 * Builds the reply bodies for the history fetch and the settings-archive fetch, and parses the
 * options that shape them into a FetchBehaviour that is read when a request arrives. HistoryReply
 * frames the data for types 1, 4 and 8. Each segment is a 20-byte header (signature, zero word,
 * size, type, code) followed by the data, and the chosen fault is applied afterwards.
 * NodeItemReply sends a 16-byte header carrying the size and a CRC-32 of the plain archive, then
 * the archive XORed with a keystream seeded from the request.
 */
#include "cwpeer/peer_fetch.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/byte_io.h"
#include "cwpeer/peer_protocol.h"

namespace cwpeer {

namespace {

using Bytes = std::vector<uint8_t>;

// The first word of every segment header; the signature fault flips its low bit.
constexpr uint32_t kSignature = 0xDAD0DAD0;
constexpr size_t kAuthEnd = 32;  // header and authentication block

// Base 0 accepts decimal, 0x hex or leading-zero octal. A leading minus is refused because
// strtoull would wrap it, and trailing characters, range errors and values above 32 bits fail:
// "0x10" gives 16, "12k" fails.
bool ParseNumber(const std::string& text, uint32_t& out) {
  if (text.empty() || text[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno || *end || v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Only a file that cannot be opened gives nullopt; an empty file gives an empty vector, which
// HistoryReply still frames as a segment of size 0.
std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends the 20-byte header and then the data. When sizeClaim is given it replaces the data's
// length in the size word, and the error segment passes its code here.
void Segment(Bytes& out, uint32_t type, const Bytes& data, uint32_t code = 0, uint32_t signature = kSignature,
             std::optional<uint32_t> sizeClaim = std::nullopt) {
  PutU32(out, signature);
  PutU32(out, 0);
  PutU32(out, sizeClaim ? *sizeClaim : static_cast<uint32_t>(data.size()));
  PutU32(out, type);
  PutU32(out, code);
  out.insert(out.end(), data.begin(), data.end());
}

// Records that differ by type and position, so a swapped or shifted file shows.
Bytes GeneratedRecords(uint32_t type, uint32_t count) {
  Bytes b;
  b.reserve(size_t{count} * 20);
  for (uint32_t i = 0; i < count; ++i) {
    PutU32(b, type);
    PutU32(b, i);
    // Wraps modulo 2^32, so neighbouring records differ widely: i = 1 gives 2654435761, and i = 2
    // gives 1013904226.
    PutU32(b, i * 2654435761u);
    PutU32(b, 0x5EC0000u + type);
    PutU32(b, ~i);
  }
  return b;
}

}  // namespace

const char* const kFetchUsage =
    "History and settings fetches:\n"
    "  --history-dir DIR   Get History Data sends DIR/1, DIR/4, DIR/8 as drift records, drift\n"
    "                      index and PTP drift records (PTP only when asked for; missing: none)\n"
    "  --history-records N instead, N generated 20-byte records of each type\n"
    "  --history-fault K   error=CODE (an error segment after the first), signature, type7,\n"
    "                      oversize (a size one beyond the data), huge (size 0xFFFFFFF0),\n"
    "                      partial (a header cut short at the end)\n"
    "  --settings-zip FILE the node-item fetch (207) serves FILE, scrambled\n"
    "  --settings-crc-wrong  a CRC one off   --settings-short  one byte less than claimed\n"
    "  --settings-selector N the selector echoed (default 6)\n"
    "  --settings-size-claim N  the data size claimed, whatever is sent\n"
    "  --log-text FILE     the log echo (209) streams FILE's lines, round and round; without\n"
    "                      it a start request gets a connection that stays quiet\n"
    "  --log-interval MS   between lines (default 200)\n"
    "  --log-silent-after N  N lines, then quiet   --log-close-after N  N lines, then a close\n";

// Returns true for every option of the set even when its value fails, so the caller must check
// error before trusting out. need supplies either the inline =value or the next argument.
bool ParseFetchOption(const std::string& arg, const std::function<bool(std::string&)>& need, FetchBehaviour& o,
                      std::string& error) {
  std::string v;
  uint32_t n = 0;
  if (arg == "--history-dir") {
    if (!need(v) || v.empty()) error = "--history-dir needs a directory";
    o.historyDir = v;
  } else if (arg == "--history-records") {
    if (!need(v) || !ParseNumber(v, n)) error = "--history-records needs a count";
    o.historyRecords = n;
  } else if (arg == "--history-fault") {
    if (!need(v)) error = "--history-fault needs a kind";
    // A prefix test: "error=12" stores 12 as the code and stores the kind as plain "error", the
    // name HistoryReply compares.
    if (v.rfind("error=", 0) == 0) {
      if (!ParseNumber(v.substr(6), o.historyErrorCode)) error = "--history-fault error=CODE needs a number";
      v = "error";
    } else if (v != "signature" && v != "type7" && v != "oversize" && v != "huge" && v != "partial") {
      error = "--history-fault: unknown kind " + v;
    }
    o.historyFault = v;
  } else if (arg == "--settings-zip") {
    if (!need(v) || v.empty()) error = "--settings-zip needs a file";
    o.settingsZip = v;
  } else if (arg == "--settings-crc-wrong") {
    o.settingsCrcWrong = true;
  } else if (arg == "--settings-short") {
    o.settingsShort = true;
  } else if (arg == "--settings-selector") {
    if (!need(v) || !ParseNumber(v, o.settingsSelector)) error = "--settings-selector needs a number";
  } else if (arg == "--settings-size-claim") {
    if (!need(v) || !ParseNumber(v, n)) error = "--settings-size-claim needs a number";
    o.settingsSizeClaim = n;
  } else if (arg == "--log-text") {
    if (!need(v) || v.empty()) error = "--log-text needs a file";
    o.log.textFile = v;
  } else if (arg == "--log-interval") {
    if (!need(v) || !ParseNumber(v, o.log.intervalMs)) error = "--log-interval needs milliseconds";
  } else if (arg == "--log-silent-after") {
    if (!need(v) || !ParseNumber(v, n)) error = "--log-silent-after needs a count";
    o.log.silentAfter = n;
  } else if (arg == "--log-close-after") {
    if (!need(v) || !ParseNumber(v, n)) error = "--log-close-after needs a count";
    o.log.closeAfter = n;
  } else {
    return false;
  }
  return true;
}

uint32_t HistoryTypesAsked(const Request& request) {
  cw::ByteReader r(request.packet);
  return r.u32(kAuthEnd);
}

std::vector<uint8_t> HistoryReply(const Request& request, const FetchBehaviour& how) {
  const uint32_t asked = HistoryTypesAsked(request);
  Bytes reply;
  bool first = true;
  size_t last = SIZE_MAX;  // where the last segment's header starts
  for (uint32_t type : {1u, 4u, 8u}) {
    // Types 1 and 4 go out whatever was asked; type 8 goes out only when bit 8 of the asked word
    // is set.
    if (type == 8 && !(asked & 8)) continue;
    std::optional<Bytes> data;
    // Generated records win over the directory. With neither, data stays empty and no segment is
    // sent, so the whole reply can be empty.
    if (how.historyRecords) {
      data = GeneratedRecords(type, *how.historyRecords);
    } else if (!how.historyDir.empty()) {
      data = ReadFile(how.historyDir + "/" + std::to_string(type));
    }
    if (!data) continue;
    if (how.historyFault == "signature") {
      Segment(reply, type, *data, 0, kSignature ^ 1);
    } else if (how.historyFault == "type7" && first) {
      Segment(reply, 7, *data);
    } else {
      last = reply.size();
      Segment(reply, type, *data);
    }
    // The error segment is type 0 with no data, and it follows only the first data segment because
    // first turns false below.
    if (how.historyFault == "error" && first) Segment(reply, 0, {}, how.historyErrorCode);
    first = false;
  }
  // The last segment claims more than the reply holds: one byte, or nearly 4 GiB.
  if (last != SIZE_MAX && (how.historyFault == "oversize" || how.historyFault == "huge")) {
    cw::ByteReader header(reply);
    // Oversize reads the size word at header offset 8 and adds one, so a 100-byte segment claims
    // 101.
    uint32_t size = how.historyFault == "huge" ? 0xFFFFFFF0u : header.u32(last + 8) + 1;
    for (int i = 0; i < 4; ++i) reply[last + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  }
  // An empty type-1 header is 20 bytes; cutting 9 leaves the signature, the zero word and three
  // size bytes. The comma keeps both steps under the if.
  if (how.historyFault == "partial") Segment(reply, 1, {}), reply.resize(reply.size() - 9);
  return reply;
}

std::vector<uint8_t> NodeItemReply(const Request& request, const Identity& who, const FetchBehaviour& how) {
  cw::ByteReader r(request.packet);
  const uint32_t requesterSerial = r.u32(8), keyId = r.u32(12), selector = r.u32(32);
  Bytes data;
  if (selector == 6 && !how.settingsZip.empty()) {
    if (auto file = ReadFile(how.settingsZip)) data = *file;
  }
  // Reflected CRC-32 (polynomial 0xEDB88320, all-ones start, final inversion) over the unscrambled
  // data; empty data gives 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  crc = ~crc;
  Bytes reply;
  PutU32(reply, 0);
  PutU32(reply, how.settingsSelector);
  PutU32(reply, how.settingsSizeClaim ? *how.settingsSizeClaim : static_cast<uint32_t>(data.size()));
  PutU32(reply, how.settingsCrcWrong ? crc + 1 : crc);
  // The seed mixes the request's serial, key id and request id with the service's serial. Each
  // step is a linear congruential update that keeps bits 16 to 30, and the low byte of the result
  // is XORed into one data byte.
  uint32_t k = requesterSerial ^ keyId ^ request.requestId ^ who.serial;
  for (uint8_t b : data) {
    k = ((k * 214013u + 2531011u) >> 16) & 0x7FFFu;
    reply.push_back(static_cast<uint8_t>(b ^ (k & 0xFF)));
  }
  // Drops the last scrambled byte, so the body is one byte short of the size word; empty data is
  // left as it is.
  if (how.settingsShort && !data.empty()) reply.pop_back();
  return reply;
}

}  // namespace cwpeer
