/*
 * Turns one reply to a single CW2 command into display text and a status. FormatCommandReply first
 * checks whether the reply to a record type is only a 4-byte status word, and shows that as a
 * refusal. Otherwise it writes the padded responder header and lets Body pick the formatter for
 * the message type. Formatters stop at a failing Need call when the reply is too short. A nonzero
 * needed() afterwards adds a line with the received and expected sizes and replaces the status
 * with the unexpected-network-error status.
 */
#include "commands/command_reply.h"

#include <cinttypes>

#include "commands/audit_report.h"
#include "commands/reply_fields.h"
#include "commands/timezone_reply.h"
#include "common/time_stamp.h"
#include "common/duration_text.h"
#include "common/output_sink.h"
#include "common/peer_text.h"
#include "common/text_compare.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/refusal.h"

namespace cw {
namespace {

constexpr size_t kHeaderWidth = 30;

using Type = CW2MessageType;

bool Is(uint8_t type, Type t) { return type == static_cast<uint8_t>(t); }

// Fields are shown in layers: each later group appears only when the reply is long enough, so a
// shorter reply stops cleanly after the time.
void Filetime(ReplyFields& f, ColouredText& out) {
  const ByteReader& r = f.r();
  if (!f.Need(16)) return;
  const uint64_t ft = r.u64(8);
  // A zero time value at offset 8 is shown as an unset clock.
  if (ft == 0) {
    out.Add("Clock not set on server\n");
  } else {
    SystemTime st;
    FileTimeToSystemTime(ft, st);
    out.Add(FormatSystemTime(st, " UTC") + "\n");
  }
  // A reply under 20 bytes, or a zero serial, ends the display here.
  if (!f.Need(20) || r.u32(16) == 0) return;
  const uint32_t serial = r.u32(16);
  // The serial is shown as two 16-bit halves: 0x12345678 prints 1234-5678.
  out.AddF("    Serial number:  %04X-%04X\n", serial >> 16, serial & 0xFFFF);
  if (!f.Need(24)) return;
  const bool timings = r.u32(20) != 0;
  out.AddF("    Client timings: %sabled\n", timings ? "En" : "Dis");
  // With timings off nothing more is shown; the word at 24 is read below only after Need(36),
  // which covers it.
  if (!timings || !f.Need(36)) return;
  const int32_t disparity = r.i32(28);
  const int32_t minCorrection = r.i32(32);
  out.AddF("    Max disparity:  %d second%s\n", disparity, PluralS(int64_t{disparity}));
  out.AddF("    Min correction: %d millisecond%s\n", minCorrection,
           PluralS(int64_t{minCorrection}));
  // The word at 24 chooses the rest: when nonzero, the targeting window at 36 needs 40 bytes; when
  // zero, the two retry intervals at 40 and 44 need 48.
  if (r.u32(24) != 0) {
    if (!f.Need(40)) return;
    const int32_t window = r.i32(36);
    out.AddF("    Targeting:      Enabled, %d millisecond%s\n", window, PluralS(int64_t{window}));
    return;
  }
  if (!f.Need(48)) return;
  const int32_t success = r.i32(40);
  const int32_t failure = r.i32(44);
  out.Add("    Targeting:      Disabled\n");
  out.AddF("    Success retry:  %d second%s\n", success, PluralS(int64_t{success}));
  out.AddF("    Failure retry:  %d second%s\n", failure, PluralS(int64_t{failure}));
}

void SystemTimeReply(ReplyFields& f, bool local, ColouredText& out) {
  if (!f.Need(16)) return;
  const ByteReader& r = f.r();
  // The day of week (offset 4) is not shown.
  out.AddF("%04d-%02d-%02d %02d:%02d:%02d.%03d %s\n", r.u16(0), r.u16(2), r.u16(6), r.u16(8),
           r.u16(10), r.u16(12), r.u16(14), local ? "(local time)" : "UTC");
}

void Version(const ReplyContext& c, ReplyFields& f, ColouredText& out) {
  const ByteReader& r = f.r();
  // First-generation services send no version text: the byte at 24 is 0 or not there at all.
  if (!f.Has(25) || r.u8(24) == 0) {
    out.Add("CW Version:   2.1\n");
    return;
  }
  // Offset 0 holds the install time as seconds since 1970, 4 the role, 24 a version text of up to
  // 24 bytes and 48 a name of up to 64.
  const uint32_t installed = r.u32(0);
  out.Add("\n");
  out.AddF("    CW Role:      %s\n", MachineRoleName(r.u32(4)));
  out.AddF("    CW Version:   %s\n", PeerText(r.text(24, 24)).c_str());
  out.AddF("    NetBIOS Name: %s\n", PeerText(r.text(48, 64)).c_str());
  out.AddF("    Install Date: %s\n", c.formatUnixUtc(installed).c_str());
}

void NameList(ReplyFields& f, ColouredText& out) {
  const ByteReader& r = f.r();
  out.Add("\n");
  // Names are consecutive NUL-terminated strings; the walk stops at the end or at the first empty
  // name, so "a\0bc\0\0" prints a and bc.
  size_t at = 0;
  while (at < f.size()) {
    const std::string name = r.text(at, f.size() - at);
    if (name.empty()) break;
    out.AddF("    %s\n", PeerText(name).c_str());
    at += name.size() + 1;
  }
}

void GetSlew(ReplyFields& f, ColouredText& out) {
  if (!f.Need(16)) return;
  const ByteReader& r = f.r();
  // Stepping is shown inverted: a nonzero word at 8 prints Disabled. The limit at 12 is signed.
  out.AddF(
      "\n    Slew Limit:    %d (milliseconds)\n    Slew Backward: %s\n    Slew Forward:  %s\n"
      "    Stepping:      %s\n",
      r.i32(12), r.u32(0) ? "Enabled" : "Disabled", r.u32(4) ? "Enabled" : "Disabled",
      r.u32(8) ? "Disabled" : "Enabled");
}

void SetSlew(ReplyFields& f, ColouredText& out) {
  if (!f.Need(4)) return;
  out.AddF("%s\n", f.r().u32(0) ? "Okay" : "Error");
}

// Returns a status of the body's own (the audit record's form); shortness is in `f`.
uint32_t Body(const ReplyContext& c, ReplyFields& f, ColouredText& out) {
  const uint8_t type = c.messageType;
  switch (static_cast<Type>(type)) {
    case Type::Noop:
      // The whole reply is compared with "ACK", ignoring case.
      out.AddF("%s\n", EqualsNoCase(f.r().text(0, f.size()), "ACK") ? "Okay" : "Error");
      return 0;
    case Type::Filetime:
      Filetime(f, out);
      return 0;
    case Type::Systemtime:
    case Type::Localtime:
      SystemTimeReply(f, Is(type, Type::Localtime), out);
      return 0;
    case Type::Version:
      Version(c, f, out);
      return 0;
    case Type::DiscoverMaster:
    case Type::DiscoverSlave:
    case Type::DiscoverIndie:
    case Type::DiscoverAny:
    case Type::DiscoverPulse:
    case Type::AuditTrigger:
      NameList(f, out);
      return 0;
    case Type::QueryTimezone:
      FormatTimeZoneReply(c, f, out);
      return 0;
    case Type::Message: {
      // The handler passes the exchange's status as the reply.
      const uint32_t status = f.r().u32(0);
      out.AddF("%s\n", status == 0 ? "Message sent" : c.statusText(status).c_str());
      return 0;
    }
    case Type::SetSlew:
      SetSlew(f, out);
      return 0;
    case Type::GetSlew:
      GetSlew(f, out);
      return 0;
    case Type::AuditData:
      // Only the audit record gives a status of its own; every other type returns 0.
      return FormatAuditReply(c, f.r().bytes(0, f.size()), out);
    // Other types show nothing after the header.
    default:
      return 0;
  }
}

}  // namespace

bool ExpectsRecordReply(uint8_t type) {
  switch (static_cast<Type>(type)) {
    case Type::Filetime:
    case Type::Systemtime:
    case Type::Localtime:
    case Type::Version:
    case Type::QueryTimezone:
    case Type::GetSlew:
    case Type::AuditData:
      return true;
    default:
      return false;
  }
}

bool ReplyStatusWord(uint8_t type, std::span<const uint8_t> reply, uint32_t* status) {
  // For a record type, *status is always written (0 when the reply is no refusal), so `status`
  // must not be null there.
  if (!ExpectsRecordReply(type)) return false;
  *status = RefusalStatus(reply);
  return *status != 0;
}

namespace {

ReplyDisplay WithHeader(const std::string& responder) {
  ReplyDisplay d;
  std::string header = "\n" + PeerText(responder) + ": ";
  // "\nhost: " is 7 characters and gets 23 spaces to reach 30; a header already 30 or longer stays
  // as it is.
  if (header.size() < kHeaderWidth) header.append(kHeaderWidth - header.size(), ' ');
  d.text.Add(header);
  return d;
}

}  // namespace

ReplyDisplay FormatRefusal(const ReplyContext& c, const std::string& responder, uint32_t refusal) {
  ReplyDisplay d = WithHeader(responder);
  d.text.AddF("Error %u: %s\n", refusal, c.statusText(refusal).c_str());
  d.status = refusal;
  return d;
}

ReplyDisplay FormatCommandReply(const ReplyContext& c, const std::string& responder,
                                std::span<const uint8_t> reply) {
  uint32_t word = 0;
  // A refusal short-circuits, so Body never runs.
  if (ReplyStatusWord(c.messageType, reply, &word)) return FormatRefusal(c, responder, word);
  ReplyDisplay d = WithHeader(responder);
  ReplyFields fields(reply);
  d.status = Body(c, fields, d.text);
  // Shortness overrides any status the body returned.
  if (fields.needed() != 0) {
    d.text.AddF("Received back only %u bytes; was expecting at least %u\n",
                static_cast<unsigned>(fields.size()), static_cast<unsigned>(fields.needed()));
    d.status = status::kUnexpectedNetError;
  }
  return d;
}

uint32_t ShowCommandReply(const ReplyContext& context, const std::string& responder,
                          std::span<const uint8_t> reply) {
  const ReplyDisplay d = FormatCommandReply(context, responder, reply);
  Output().Emit(d.text);
  return d.status;
}

}  // namespace cw
