/*
 * Parses rtnetlink reply bytes into link, address and route records. WalkNetlinkMessages splits
 * one receive buffer into messages and passes each payload to a visitor. Each Decode function
 * reads the fixed header at the start of a payload, then hands the rest to WalkAttributes, which
 * splits the type-length-value attributes so a lambda can fill the record field by field.
 * Fixed-size reads go through ReadAt, which copies with memcpy instead of dereferencing the buffer
 * at an unaligned offset. Every length is checked against the bytes left before a subspan is
 * taken.
 */
#include "os/posix/netlink_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

namespace os::posix {

namespace {

template <typename T>
bool ReadAt(std::span<const uint8_t> bytes, size_t offset, T& out) {
  // Testing the offset first keeps the subtraction from wrapping: with a 10-byte span and offset
  // 12, the first test fails instead of computing 10 - 12.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// Rounds up to a multiple of 4, the padding netlink puts between messages and between attributes:
// 17 becomes 20, and 20 stays 20.
constexpr size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

std::string AttributeText(std::span<const uint8_t> value) {
  const char* text = reinterpret_cast<const char*>(value.data());
  // Stops at the first NUL or at the end of the value, so a name without its terminator is still
  // read and nothing past the span is touched.
  return std::string(text, strnlen(text, value.size()));
}

template <typename T>
T AttributeNumber(std::span<const uint8_t> value, T fallback) {
  T out = fallback;
  // A value shorter than T leaves the fallback in place; a longer one is read from its first
  // sizeof(T) bytes.
  ReadAt(value, 0, out);
  return out;
}

}  // namespace

NetlinkWalk WalkNetlinkMessages(std::span<const uint8_t> buffer,
                                const std::function<void(const NetlinkMessage&)>& visit, int& error) {
  error = 0;
  size_t at = 0;
  // At least one full header must remain; a shorter tail ends the loop and is judged by the final
  // test.
  while (buffer.size() - at >= sizeof(nlmsghdr)) {
    nlmsghdr header{};
    ReadAt(buffer, at, header);
    // A length below the header size would keep `at` from advancing, and one past the end would
    // make the subspan leave the buffer.
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > buffer.size() - at) {
      return NetlinkWalk::Malformed;
    }
    std::span<const uint8_t> payload = buffer.subspan(at + sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr));
    // DONE and ERROR end the walk before the visitor sees them, so any later messages in the same
    // buffer are not visited.
    if (header.nlmsg_type == NLMSG_DONE) return NetlinkWalk::Done;
    if (header.nlmsg_type == NLMSG_ERROR) {
      int32_t code = 0;
      // The error payload must start with a 32-bit code; without one the message counts as
      // malformed.
      if (!ReadAt(payload, 0, code)) return NetlinkWalk::Malformed;
      error = code;
      return NetlinkWalk::Error;
    }
    visit(NetlinkMessage{header.nlmsg_type, payload});
    at += Align4(header.nlmsg_len);
    // The last message may lack its padding: an 18-byte message filling an 18-byte buffer moves
    // `at` to 20, which breaks here and still gives More below.
    if (at > buffer.size()) break;
  }
  // Only a leftover tail shorter than a header gives Malformed; a buffer used up exactly, or
  // overshot only by padding, gives More.
  return at >= buffer.size() ? NetlinkWalk::More : NetlinkWalk::Malformed;
}

void WalkAttributes(std::span<const uint8_t> block,
                    const std::function<void(uint16_t type, std::span<const uint8_t> value)>& visit) {
  size_t at = 0;
  while (block.size() - at >= sizeof(rtattr)) {
    rtattr attribute{};
    ReadAt(block, at, attribute);
    // A bad length ends the walk without an error; attributes already visited keep their effect on
    // the record.
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > block.size() - at) return;
    // NLA_TYPE_MASK drops the nested and byte-order flag bits, so callers compare against plain
    // attribute types.
    visit(static_cast<uint16_t>(attribute.rta_type & NLA_TYPE_MASK),
          block.subspan(at + sizeof(rtattr), attribute.rta_len - sizeof(rtattr)));
    at += Align4(attribute.rta_len);
    if (at >= block.size()) return;
  }
}

bool DecodeLink(std::span<const uint8_t> payload, LinkRecord& out) {
  ifinfomsg info{};
  if (!ReadAt(payload, 0, info)) return false;
  // The record is reset only after the header read succeeds, so a too-short payload leaves `out`
  // untouched.
  out = LinkRecord{};
  out.index = info.ifi_index;
  out.hardwareType = info.ifi_type;
  out.flags = info.ifi_flags;
  // Attributes start after the header rounded up to 4; min keeps the subspan in range when the
  // payload is no longer than that.
  WalkAttributes(payload.subspan(std::min(Align4(sizeof(ifinfomsg)), payload.size())),
                 [&](uint16_t type, std::span<const uint8_t> value) {
                   switch (type) {
                     case IFLA_IFNAME: out.name = AttributeText(value); break;
                     case IFLA_IFALIAS: out.alias = AttributeText(value); break;
                     case IFLA_MTU: out.mtu = AttributeNumber<uint32_t>(value, 0); break;
                     case IFLA_OPERSTATE: out.operState = AttributeNumber<uint8_t>(value, 0); break;
                     case IFLA_LINKINFO:
                       // The link-info attribute holds its own nested attribute block, walked the
                       // same way; only the kind is kept from it.
                       WalkAttributes(value, [&](uint16_t infoType, std::span<const uint8_t> infoValue) {
                         if (infoType == IFLA_INFO_KIND) out.kind = AttributeText(infoValue);
                       });
                       break;
                     case IFLA_ADDRESS:
                       // At most 32 bytes of the hardware address are kept.
                       out.address.assign(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(value.size(), 32)));
                       break;
                     default: break;
                   }
                 });
  return true;
}

bool DecodeAddress(std::span<const uint8_t> payload, AddressRecord& out) {
  ifaddrmsg info{};
  if (!ReadAt(payload, 0, info)) return false;
  out = AddressRecord{};
  out.index = static_cast<int32_t>(info.ifa_index);
  out.family = info.ifa_family;
  out.prefixLength = info.ifa_prefixlen;
  out.scope = info.ifa_scope;
  out.flags = info.ifa_flags;
  bool haveLocal = false;
  auto take = [&](std::span<const uint8_t> value) {
    // Only 4- or 16-byte values are taken, so the copy never exceeds the 16-byte address array;
    // other sizes are ignored.
    if (value.size() != 4 && value.size() != 16) return;
    out.length = static_cast<uint8_t>(value.size());
    std::memcpy(out.address.data(), value.data(), value.size());
  };
  WalkAttributes(payload.subspan(std::min(Align4(sizeof(ifaddrmsg)), payload.size())),
                 [&](uint16_t type, std::span<const uint8_t> value) {
                   switch (type) {
                     // A point-to-point IPv4 address has its own end in IFA_LOCAL and the peer in IFA_ADDRESS.
                     case IFA_LOCAL: take(value); haveLocal = true; break;
                     // IFA_ADDRESS fills the address only until IFA_LOCAL has been seen; if
                     // IFA_ADDRESS comes first, a later IFA_LOCAL overwrites it.
                     case IFA_ADDRESS: if (!haveLocal) take(value); break;
                     // The 32-bit flags replace the header's 8-bit flags; a value too short to
                     // read keeps the header's flags.
                     case IFA_FLAGS: out.flags = AttributeNumber<uint32_t>(value, out.flags); break;
                     case IFA_CACHEINFO: {
                       ifa_cacheinfo cache{};
                       if (ReadAt(value, 0, cache)) {
                         out.hasCacheInfo = true;
                         out.preferredLifetime = cache.ifa_prefered;
                         out.validLifetime = cache.ifa_valid;
                         out.created = cache.cstamp;
                       }
                       break;
                     }
                     case 11 /* IFA_PROTO */: out.protocol = AttributeNumber<uint8_t>(value, 0); break;
                     default: break;
                   }
                 });
  // Success needs an address of usable length, so a payload carrying only the header gives false.
  return out.length != 0;
}

bool DecodeRoute(std::span<const uint8_t> payload, RouteRecord& out) {
  rtmsg info{};
  if (!ReadAt(payload, 0, info)) return false;
  out = RouteRecord{};
  out.family = info.rtm_family;
  out.destinationLength = info.rtm_dst_len;
  out.table = info.rtm_table;
  WalkAttributes(payload.subspan(std::min(Align4(sizeof(rtmsg)), payload.size())),
                 [&](uint16_t type, std::span<const uint8_t> value) {
                   switch (type) {
                     // The 32-bit table attribute overrides the header's 8-bit table field when
                     // present; a short value keeps the header's.
                     case RTA_TABLE: out.table = AttributeNumber<uint32_t>(value, out.table); break;
                     case RTA_OIF: out.outputIndex = AttributeNumber<int32_t>(value, 0); break;
                     case RTA_GATEWAY:
                       // Gateways of other sizes are ignored, leaving gatewayLength at 0.
                       if (value.size() == 4 || value.size() == 16) {
                         out.gatewayLength = static_cast<uint8_t>(value.size());
                         std::memcpy(out.gateway.data(), value.data(), value.size());
                       }
                       break;
                     default: break;
                   }
                 });
  return true;
}

}  // namespace os::posix
