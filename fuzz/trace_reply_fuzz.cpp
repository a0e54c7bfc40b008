// NTP and audit replies as the source trace reads them: the first byte picks the decoder. No
// crash, and every name the trace would print is bounded and free of control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "commands/source_trace.h"
#include "common/byte_io.h"

namespace {

void CheckPrintable(const std::string& text) {
  if (text.size() > 1024) std::abort();
  for (unsigned char ch : text) {
    if (ch < 0x20 || ch == 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> reply(data + 1, size - 1);
  const cw::ExchangeTimes times{133500000000000000ull, 133500000000020000ull, 133500000000020000ull};
  cw::HopRecord hop;
  hop.name = "fuzz";
  // The echo fields taken from the reply itself, so the decoders get past them.
  const cw::ByteReader r(reply);
  const uint32_t st = (data[0] & 1) ? cw::DecodeNtpHop(reply, r.be64(24), times, hop)
                                    : cw::DecodeAuditHop(reply, r.u32(212), times, hop);
  if (st) return 0;
  for (const cw::TraceSource& s : hop.sources) CheckPrintable(s.name);
  const std::string text = cw::HopText(hop, data[0] >> 1);
  if (text.size() > 64 * 1024) std::abort();
  return 0;
}
