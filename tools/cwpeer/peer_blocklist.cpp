#include "cwpeer/peer_blocklist.h"

#include <arpa/inet.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "common/byte_io.h"

namespace cwpeer {
namespace {

bool ParseAddress(const std::string& text, std::array<uint8_t, 28>& out) {
  out.fill(0);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out[0] = 2;
    std::memcpy(out.data() + 4, &v4, 4);
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    out[0] = 23;
    std::memcpy(out.data() + 8, &v6, 16);
    return true;
  }
  return false;
}

}  // namespace

bool IsBlockListRequest(std::span<const uint8_t> payload) {
  cw::ByteReader r(payload);
  return r.has(4, 4) && r.u32(4) == kBlockListRequest;
}

std::vector<uint8_t> BlockListReply(std::span<const uint8_t> payload, const BlockListBehaviour& how) {
  if (cw::ByteReader(payload).u32(8) == kBlockListClear) return how.clearReply;
  const auto rows = static_cast<uint32_t>(how.rows.size());
  cw::ByteWriter w;
  w.u32(0).u32(how.version);
  w.u32(20).u32(10).u32(3600);  // 20 requests within 10 seconds; absolved after an hour
  w.u32(how.flags).zeros(4);
  w.u32(how.total.value_or(rows)).u32(how.banned.value_or(rows)).u32(how.claim.value_or(rows));
  for (const BlockListRow& row : how.rows) {
    w.u64(row.hits).u32(row.banned).u32(row.extended).raw(row.address.data(), row.address.size());
  }
  return w.buffer();
}

std::string ReadBlockListFile(const std::string& path, std::vector<BlockListRow>& out) {
  std::ifstream file(path);
  if (!file) return "cannot read " + path;
  out.clear();
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string address;
    BlockListRow row;
    if (!(fields >> address >> row.hits >> row.banned >> row.extended) || !ParseAddress(address, row.address)) {
      return "not \"address hits banned extended\": " + line;
    }
    out.push_back(row);
  }
  return {};
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = text[i + k];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    out.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

}  // namespace cwpeer
