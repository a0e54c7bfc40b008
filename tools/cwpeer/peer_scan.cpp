/*
 * Streams the reply to a Remote Scan request: a 28-byte header carrying a record count, then one
 * 672-byte record per machine, made from that machine's audit record and its address. The
 * connection's poll loop pulls ScanStream through Next(), which goes in a fixed order: header,
 * then the optional second half of the header, then records. The ScanBehaviour knobs bend that
 * order to refuse, split the header, claim another count, stop early or pause.
 */
#include "cwpeer/peer_scan.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/byte_io.h"

namespace cwpeer {
namespace {

constexpr size_t kHeaderBytes = 28;

// Packs numeric address text into 28 bytes: a family tag in byte 0, then an IPv4 address at offset
// 4 or an IPv6 address at offset 8; text that parses as neither stays all zeros.
std::vector<uint8_t> AddressBytes(const std::string& text) {
  std::vector<uint8_t> out(28, 0);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out[0] = 2;
    std::memcpy(out.data() + 4, &v4, 4);
  } else if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    out[0] = 23;
    std::memcpy(out.data() + 8, &v6, 16);
  }
  return out;
}

class ScanStream : public ReplyStream {
 public:
  ScanStream(const Request& request, const Behaviour& how, const ScanBehaviour& scan, const Identity& base,
             std::vector<ScanMachine> machines, uint64_t now)
      : how_(how), scan_(scan), base_(base), machines_(std::move(machines)), now_(now) {
    header_.assign(request.packet.begin(), request.packet.begin() + kHeaderSize);
    // With synthetic machines the count is their number and the given machines are ignored.
    total_ = scan.records ? *scan.records : static_cast<uint32_t>(machines_.size());
  }

  std::optional<StreamPiece> Next() override {
    if (scan_.reset) return std::nullopt;
    if (step_ == 0) {
      ++step_;
      cw::ByteWriter w;
      // Two zero words, then the count (countClaim when set, even if the records disagree), then
      // zeros up to 28 bytes.
      w.u32(0).u32(0).u32(scan_.countClaim.value_or(total_)).zeros(kHeaderBytes - 12);
      if (!scan_.headerSplit) return StreamPiece{w.buffer(), 0};
      // Split at byte 10: these 10 bytes go now and the other 18 follow on the next call after 100
      // ms.
      split_.assign(w.buffer().begin() + 10, w.buffer().end());
      return StreamPiece{std::vector<uint8_t>(w.buffer().begin(), w.buffer().begin() + 10), 0};
    }
    if (!split_.empty()) {
      StreamPiece rest{std::move(split_), 100};
      split_.clear();
      return rest;
    }
    if (sent_ >= total_ || (scan_.closeAfter && sent_ >= *scan_.closeAfter)) return std::nullopt;
    return StreamPiece{Record(sent_++), scan_.dripMs};
  }

  bool EndsWithReset() const override { return scan_.reset; }

 private:
  std::vector<uint8_t> Record(uint32_t i) {
    ScanMachine m;
    if (scan_.records) {
      const uint32_t n = i + 1;
      m.who = base_;
      m.who.name = "SCAN-" + std::to_string(n);
      m.who.serial = 0x50000000u + n;
      m.address = "127." + std::to_string(n >> 16 & 255) + "." + std::to_string(n >> 8 & 255) + "." +
                  std::to_string(n & 255);
    } else {
      m = machines_[i];
    }
    // The request's own header with the type switched to audit data, so that AuditRecordFor
    // answers as this machine would.
    std::vector<uint8_t> packet = header_;
    packet[4] = type::kAuditData;
    Request r;
    ParseRequest(packet, r);
    const AnswerContext c{r, m.who, how_, now_};
    std::vector<uint8_t> record(16, 0);
    const std::vector<uint8_t> audit = AuditRecordFor(c);
    record.insert(record.end(), audit.begin(), audit.end());
    // The record is 16 zero bytes, then the audit record, then zeros to byte 640 (a longer record
    // is cut), then the address bytes at 640, then zeros to 672.
    record.resize(640, 0);
    const std::vector<uint8_t> address = AddressBytes(m.address);
    record.insert(record.end(), address.begin(), address.end());
    record.resize(672, 0);
    return record;
  }

  const Behaviour& how_;
  ScanBehaviour scan_;
  Identity base_;
  std::vector<ScanMachine> machines_;
  uint64_t now_;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> split_;
  uint32_t total_ = 0;
  uint32_t sent_ = 0;
  int step_ = 0;
};

}  // namespace

std::unique_ptr<ReplyStream> RemoteScanStream(const Request& request, const Behaviour& how, const ScanBehaviour& scan,
                                              const Identity& base, std::vector<ScanMachine> machines, uint64_t now) {
  return std::make_unique<ScanStream>(request, how, scan, base, std::move(machines), now);
}

}  // namespace cwpeer
