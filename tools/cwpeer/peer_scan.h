#pragma once
// cwpeer's answer to Remote Scan (199): the 28-byte header, then a 672-byte record per machine
// found (the virtual nodes, or synthetic machines), streamed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cwpeer/peer_protocol.h"
#include "cwpeer/peer_stream.h"

namespace cwpeer {

struct ScanBehaviour {
  std::optional<uint32_t> records;     // synthetic machines at 127.0.x.y instead of the nodes
  std::optional<uint32_t> countClaim;  // the header's count, whatever follows
  bool reset = false;                  // refuse by resetting the connection
  bool headerSplit = false;            // the header in two pieces
  std::optional<uint32_t> closeAfter;  // close after this many records
  uint32_t dripMs = 0;                 // pause before each record
  // Machines only the scan finds (they do not listen): a virtual node answers unicast requests to
  // the listen address too, so a scanned master's own audit query needs nodes that stay quiet.
  std::vector<std::string> machines;
};

struct ScanMachine {
  Identity who;
  std::string address;  // numeric
};

// `base`: the identity synthetic machines are made from.
std::unique_ptr<ReplyStream> RemoteScanStream(const Request& request, const Behaviour& how, const ScanBehaviour& scan,
                                              const Identity& base, std::vector<ScanMachine> machines, uint64_t now);

}  // namespace cwpeer
