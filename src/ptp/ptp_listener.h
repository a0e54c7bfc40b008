#pragma once
// -ptpTest: a bare IEEE 1588 listener on this machine's PTP ports (319 and 320, IPv4 and IPv6,
// the PTP multicast groups joined on every suitable interface), printing a line per message until
// a key, Ctrl-C or the process's stop event, then a summary of the masters and multicast slaves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "os/socket.h"
#include "ptp/ptp_capture.h"

namespace cw {

struct PtpListenerSettings {
  std::string targetName;  // refused: the listener hears this machine only
  bool showDupes = false;
  bool showSequence = false;
  bool noPause = false;  // start up, print the summary, stop
};

uint32_t RunPtpListener(const PtpListenerSettings& settings);

// One datagram from a PTP socket (local port 319 or 320) into `record`, stamped with the
// system's receive time when there is one. 0; 10040 for a datagram longer than a PTP message
// (the record is then not filled and the datagram is gone); else the socket's error.
uint32_t ReceivePtpDatagram(os::Socket& socket, uint16_t localPort, PtpCaptureRecord& record);

}  // namespace cw
