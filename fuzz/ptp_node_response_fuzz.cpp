// Any bytes as an answer to the PTP node list's GET: captured as the listener captures it, judged
// against the target identity it carries (so most inputs count as answers), and printed by the
// three reports. The data view never reaches past the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ptp/ptp_node_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // the reports' text
  (void)quiet;
  const std::vector<uint8_t> bytes(data, data + size);

  cw::PtpArrival arrival;
  const uint8_t from[4] = {10, 0, 0, 2};
  arrival.datagram.from = os::SocketAddress::IPv4(from, 320);
  arrival.localPort = 40000;
  cw::PtpCaptureRecord record;
  cw::FillPtpCapture(arrival, bytes, record);

  const cw::ByteReader message(record.message());
  cw::PtpPortIdentity ours;
  for (size_t i = 0; i < ours.clockIdentity.size(); ++i) ours.clockIdentity[i] = message.u8(34 + i);
  ours.portNumber = message.u16(42);

  const cw::ByteReader view = cw::PtpManagementData(record);
  if (view.size() + 54 > record.packetLength() && view.size() != 0) __builtin_trap();

  const cw::PtpNodeReplyKind kind = cw::ClassifyPtpNodeReply(record, ours);
  if (kind != cw::PtpNodeReplyKind::kIgnored) cw::PrintPtpNodeReply(record, kind, "10.0.0.2");
  const std::string identity = cw::PtpPortIdentityText(cw::PtpResponderIdentity(record));
  cw::PrintChronwellProperties(view, record, identity);
  cw::PrintAllowedMasterList(view, record, identity);
  cw::PrintKeysetProperties(view, record, identity);
  return 0;
}
