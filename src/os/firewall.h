#pragma once
// Which firewall this system has and the program that changes it. Windows: the Windows firewall
// (rules with profiles), changed by netsh.exe in the system directory. Linux: nftables, changed
// by /usr/sbin/nft (an absolute path, so the search path cannot choose another program).
#include <cstdint>
#include <string>

namespace os {

enum class FirewallKind { Nftables, WindowsFirewall };
FirewallKind SystemFirewallKind();

// The absolute path of that program; 0 or the status of finding it.
uint32_t FirewallProgramPath(std::string& path);

}  // namespace os
