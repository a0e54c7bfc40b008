#pragma once
// The one-line description of a TLS connection that the fetch shows as "Cert Level".
#include <string>

#include "os/tls.h"

namespace cw {

// "Security %s, cipher %s%u, hash %s%u, keyxchg %s%u", at most 255 characters. Unknown protocol
// bits print as "0x%x" (TLS 1.3 among them), unknown algorithms as "0x%x-".
std::string TlsConnectionSummary(const os::TlsConnectionInfo& info);

}  // namespace cw
