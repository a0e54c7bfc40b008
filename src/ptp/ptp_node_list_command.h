#pragma once
// -ptpList: one Management GET multicast to every suite PTP node (IPv6 and/or IPv4), then every
// node's answer, printed as it arrives. Nodes answer by unicast to the requester's address and
// port; a node that answers by multicast (linuxptp does) is never heard.
#include <cstdint>
#include <string>

namespace cw {

struct PtpNodeListSettings {
  std::string target;  // a machine whose answer is looked for; empty for none
  bool allowedMasters = false;
  bool keyset = false;  // wins over allowedMasters
  bool ipv4 = true;
  bool ipv6 = true;
};

// 0 when a node answered (the named target among them), 1232 when the named target did not,
// 11001 when it does not resolve, else the last socket status (10060 when nothing answered).
uint32_t ListPtpNodes(const PtpNodeListSettings& settings);

}  // namespace cw
