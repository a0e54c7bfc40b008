/*
 * Reads the network adapter tables through the IP helper library, loaded at run time, and copies
 * them into the program's own adapter records. Each query resolves its entry point with IpHelper,
 * sizes an aligned heap buffer, queries again when the system reports the buffer too small, then
 * walks the linked list of entries. Fixed character arrays, socket addresses and wide strings are
 * turned into std::string along the way. The link-facts and timestamping queries answer
 * ERROR_NOT_SUPPORTED here.
 */
#include "os/adapters.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "os/win32/wide_text.h"
#include "os/win32/winsock_start.h"

namespace os {

namespace {

constexpr uint32_t kProcNotFound = 127;
constexpr uint32_t kBufferOverflow = 111;
constexpr uint32_t kNotEnoughMemory = 8;
// Starting sizes only. The legacy query gets one retry at the size the system asks for; the
// addresses query makes up to three calls in all.
constexpr ULONG kLegacyBufferSize = 2816;
constexpr ULONG kAddressesBufferSize = 16384;
constexpr int kAddressesAttempts = 3;

using GetAdaptersInfoFn = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
using GetAdaptersAddressesFn = ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);
using GetTimestampCapabilitiesFn = DWORD(WINAPI*)(const NET_LUID*, void*);

// The IP helper's entry points by name: older systems lack some, and a static import of a
// missing one would keep the program from starting at all.
template <typename F>
F IpHelper(const char* name) {
  // The static belongs to each instantiation, so the library is loaded once per entry-point type
  // and never freed. A missing library or name gives nullptr.
  static HMODULE module = LoadLibraryA("iphlpapi.dll");
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// A heap buffer aligned for the tables' structures.
struct HeapBuffer {
  std::unique_ptr<ULONGLONG[]> data;
  bool Allocate(ULONG bytes) {
    // Rounds up to whole ULONGLONGs so the structures' 8-byte fields are aligned; e.g. 2816 bytes
    // gives 352 elements. Reallocating discards the old contents.
    data.reset(new (std::nothrow) ULONGLONG[(bytes + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG)]);
    return data != nullptr;
  }
  template <typename T>
  T* As() { return reinterpret_cast<T*>(data.get()); }
};

// Stops at the first NUL or after max bytes, whichever comes first, so an array filled to its end
// without a terminator is read only up to its size.
std::string Narrow(const char* text, size_t max) { return std::string(text, strnlen(text, max)); }

std::vector<std::string> AddressStrings(const IP_ADDR_STRING* first) {
  std::vector<std::string> out;
  for (const IP_ADDR_STRING* s = first; s != nullptr; s = s->Next) {
    out.push_back(Narrow(s->IpAddress.String, sizeof s->IpAddress.String));
  }
  return out;
}

// Empty text for a null address or when the conversion fails.
std::string SocketAddressText(const SOCKET_ADDRESS& address) {
  if (address.lpSockaddr == nullptr) return {};
  char text[512] = {};
  DWORD length = sizeof text;
  if (WSAAddressToStringA(address.lpSockaddr, static_cast<DWORD>(address.iSockaddrLength), nullptr, text,
                          &length) != 0) {
    return {};
  }
  return Narrow(text, sizeof text);
}

std::string Wide(const wchar_t* text) { return text ? win32::ToUtf8(text) : std::string(); }

}  // namespace

// Returns 127 when GetAdaptersInfo is missing, 8 when memory runs out, otherwise the query's own
// status. On every failure out is left empty.
uint32_t QueryLegacyAdapters(std::vector<LegacyAdapter>& out) {
  out.clear();
  auto query = IpHelper<GetAdaptersInfoFn>("GetAdaptersInfo");
  if (query == nullptr) return kProcNotFound;
  HeapBuffer buffer;
  ULONG size = kLegacyBufferSize;
  if (!buffer.Allocate(size)) return kNotEnoughMemory;
  ULONG status = query(buffer.As<IP_ADAPTER_INFO>(), &size);
  // On overflow the query writes the size it needs into size; one retry is made with that size.
  if (status == kBufferOverflow) {
    if (!buffer.Allocate(size)) return kNotEnoughMemory;
    status = query(buffer.As<IP_ADAPTER_INFO>(), &size);
  }
  if (status != 0) return status;
  // The entries live inside buffer, so every field is copied out before buffer is freed at return.
  for (const IP_ADAPTER_INFO* a = buffer.As<IP_ADAPTER_INFO>(); a != nullptr; a = a->Next) {
    LegacyAdapter e;
    e.name = Narrow(a->AdapterName, sizeof a->AdapterName);
    e.description = Narrow(a->Description, sizeof a->Description);
    // AddressLength is clamped to the array so a larger count cannot read past it.
    e.hardwareAddress.assign(a->Address, a->Address + std::min<UINT>(a->AddressLength, sizeof a->Address));
    e.index = a->Index;
    e.type = a->Type;
    e.dhcpEnabled = a->DhcpEnabled != 0;
    e.dhcpServer = Narrow(a->DhcpServer.IpAddress.String, sizeof a->DhcpServer.IpAddress.String);
    e.leaseObtained = static_cast<int64_t>(a->LeaseObtained);
    e.leaseExpires = static_cast<int64_t>(a->LeaseExpires);
    e.haveWins = a->HaveWins != 0;
    e.primaryWins = Narrow(a->PrimaryWinsServer.IpAddress.String, sizeof a->PrimaryWinsServer.IpAddress.String);
    // The list head is embedded in the entry, so the result always holds at least one string,
    // possibly empty.
    e.secondaryWins = AddressStrings(&a->SecondaryWinsServer);
    // The same embedded head: every adapter gets at least one address/mask pair.
    for (const IP_ADDR_STRING* s = &a->IpAddressList; s != nullptr; s = s->Next) {
      e.addresses.push_back({Narrow(s->IpAddress.String, sizeof s->IpAddress.String),
                             Narrow(s->IpMask.String, sizeof s->IpMask.String)});
    }
    e.gateways = AddressStrings(&a->GatewayList);
    out.push_back(std::move(e));
  }
  return 0;
}

// Fills out in the system's order. On failure out stays empty and the status, or 127 or 8, is
// returned.
uint32_t QueryAdapterAddresses(std::vector<AdapterAddresses>& out) {
  out.clear();
  auto query = IpHelper<GetAdaptersAddressesFn>("GetAdaptersAddresses");
  if (query == nullptr) return kProcNotFound;
  // Winsock must be started before WSAAddressToStringA can format the socket addresses below.
  win32::WinsockStarted();
  HeapBuffer buffer;
  ULONG size = kAddressesBufferSize;
  ULONG status = kBufferOverflow;
  for (int attempt = 0; attempt < kAddressesAttempts && status == kBufferOverflow; ++attempt) {
    if (!buffer.Allocate(size)) return kNotEnoughMemory;
    // AF_UNSPEC asks for IPv4 and IPv6 entries together; flags 0 keep the default address lists.
    status = query(AF_UNSPEC, 0, nullptr, buffer.As<IP_ADAPTER_ADDRESSES>(), &size);
  }
  // Still overflowing after the third call, the overflow status itself is returned.
  if (status != 0) return status;
  for (const IP_ADAPTER_ADDRESSES* a = buffer.As<IP_ADAPTER_ADDRESSES>(); a != nullptr; a = a->Next) {
    AdapterAddresses e;
    e.length = a->Length;
    if (e.length < 184) {  // an entry too old for the fields below; the report ends there
      out.push_back(std::move(e));
      break;
    }
    e.adapterName = a->AdapterName ? std::string(a->AdapterName) : std::string();
    e.description = Wide(a->Description);
    e.friendlyName = Wide(a->FriendlyName);
    // Luid is read only from entries long enough to carry it; otherwise e.luid keeps its default.
    if (e.length >= 440) e.luid = a->Luid.Value;
    e.physicalAddress.assign(a->PhysicalAddress,
                             a->PhysicalAddress + std::min<ULONG>(a->PhysicalAddressLength, sizeof a->PhysicalAddress));
    e.ipv4Index = a->IfIndex;
    e.ipv6Index = a->Ipv6IfIndex;
    e.type = a->IfType;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      // The prefix origin is kept as its raw number.
      e.unicast.push_back({SocketAddressText(u->Address), static_cast<uint32_t>(u->PrefixOrigin)});
    }
    for (auto* x = a->FirstAnycastAddress; x != nullptr; x = x->Next) e.anycast.push_back(SocketAddressText(x->Address));
    for (auto* x = a->FirstMulticastAddress; x != nullptr; x = x->Next) e.multicast.push_back(SocketAddressText(x->Address));
    for (auto* x = a->FirstDnsServerAddress; x != nullptr; x = x->Next) e.dnsServers.push_back(SocketAddressText(x->Address));
    e.flags = a->Flags;
    e.mtu = a->Mtu;
    e.operStatus = static_cast<uint32_t>(a->OperStatus);
    out.push_back(std::move(e));
  }
  return 0;
}

uint32_t QueryNicClockFrequency(uint64_t luid, uint64_t& hertz) {
  hertz = 0;
  auto query = IpHelper<GetTimestampCapabilitiesFn>("GetInterfaceSupportedTimestampCapabilities");
  if (query == nullptr) return kProcNotFound;
  // INTERFACE_TIMESTAMP_CAPABILITIES (not in every SDK's headers): a version word, then the
  // hardware clock frequency as a 64-bit number, then the capability flags.
  struct {
    ULONG version;
    ULONG64 hardwareClockFrequencyHz;
    BOOLEAN rest[64];
  } capabilities{};
  // The buffer is zeroed and stamped version 1 before the call. The rest array only reserves room
  // for the flags, which are not read.
  capabilities.version = 1;
  NET_LUID id;
  id.Value = luid;
  DWORD status = query(&id, &capabilities);
  // hertz stays 0 on any failure.
  if (status == 0) hertz = capabilities.hardwareClockFrequencyHz;
  return status;
}

// Always empty on this platform.
std::vector<std::string> ClassKeyStandInAdapters() { return {}; }

uint32_t QueryLinkFacts(std::vector<LinkFacts>& out) {
  out.clear();
  return 50;  // ERROR_NOT_SUPPORTED: the network-class keys describe the adapters
}

uint32_t QueryTimestampingInfo(const std::string&, TimestampingInfo& out) {
  out = TimestampingInfo{};
  return 50;  // ERROR_NOT_SUPPORTED
}

}  // namespace os
