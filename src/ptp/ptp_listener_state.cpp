/*
 * Turns each PTP packet the listener accepts into printed lines and keeps the run's tallies for
 * the closing summary. Step is the only entry point: it prints a date line when the local day
 * changes, then passes the packet to SequenceLine in sequence mode, or to DisplayLine once the
 * default mode's duplicate check passes it. Both line writers record Announce senders as masters
 * through Remember, and DisplayLine also records multicast Delay_Req and Pdelay_Req senders as
 * slaves. Summary only reads these maps and counters.
 */
#include "ptp/ptp_listener_state.h"

#include <algorithm>
#include <optional>

#include "cw2/targets.h"
#include "os/console.h"
#include "ptp/vocabulary.h"

namespace cw {

namespace {

const char* Plural(size_t n) { return n == 1 ? "" : "s"; }

std::string IdentityText(const PtpCaptureRecord& record) {
  return PtpPortIdentityText(PtpPortIdentity{record.sourceClockIdentity(), record.sourcePort()});
}

void AddMap(ColouredText& out, const char* title, const std::map<std::string, std::string>& map) {
  out.Add(title);
  for (const auto& [identity, address] : map) out.AddF("  %s (%s)\n", identity.c_str(), address.c_str());
}

}  // namespace

const char* PtpDuplicatesWord(PtpListenerMode mode) {
  switch (mode) {
    case PtpListenerMode::kShowSequence: return "are errors";
    case PtpListenerMode::kShowDupes: return "allowed";
    default: return "suppressed";
  }
}

ColouredText PtpListenerState::Step(const PtpCaptureRecord& record, const SystemTime& now) {
  ColouredText out;
  // Packs the date so month and day cannot overlap: month 12, day 31 adds 1231 to year × 10000.
  // Any real date is non-zero, so the first packet always prints a date line.
  const uint32_t day = static_cast<uint32_t>(now.year) * 10000 + now.month * 100u + now.day;
  if (day != lastDay_) {
    out.AddF("\n%04u-%02u-%02u\n\n", now.year, now.month, now.day);
    lastDay_ = day;
  }
  // Sequence mode counts every packet, including types it prints nothing for, and never checks for
  // duplicates.
  if (mode_ == PtpListenerMode::kShowSequence) {
    ++packets_;
    SequenceLine(record, now, out);
    return out;
  }
  // The packet is counted even when it is suppressed, so the summary's total includes duplicates.
  const bool duplicate = mode_ == PtpListenerMode::kDefault && IsDuplicate(record);
  ++packets_;
  if (!duplicate) DisplayLine(record, now, out);
  return out;
}

// A repeat is caught only while its first copy is still among the last kPtpKeptHeaders distinct
// headers. Once the deque grows past that, the oldest header is dropped.
bool PtpListenerState::IsDuplicate(const PtpCaptureRecord& record) {
  const auto header = record.header();
  for (const auto& kept : headers_) {
    if (std::equal(kept.begin(), kept.end(), header.begin())) return true;
  }
  std::array<uint8_t, kPtpHeaderSize> copy;
  std::copy(header.begin(), header.end(), copy.begin());
  headers_.push_back(copy);
  if (headers_.size() > kPtpKeptHeaders) headers_.pop_front();
  return false;
}

// A known key gets the latest value. A new key is added only below the cap. Each call refused by
// the cap adds one, so the summary counts packets, not senders.
void PtpListenerState::Remember(std::map<std::string, std::string>& map, const std::string& key,
                                const std::string& value) {
  auto at = map.find(key);
  if (at != map.end()) {
    at->second = value;
  } else if (map.size() < kPtpMostSendersKept) {
    map.emplace(key, value);
  } else {
    ++sendersNotKept_;
  }
}

void PtpListenerState::DisplayLine(const PtpCaptureRecord& record, const SystemTime& now, ColouredText& out) {
  const os::SocketAddress sender = record.sender();
  const uint8_t type = record.messageType();
  uint16_t colour = 0;
  if (type == kPtpSync) {
    colour = os::kColourHeading;
  } else if (type == kPtpAnnounce) {
    Remember(masters_, IdentityText(record), AddressToText(sender, true, true));
    colour = os::kColourGood;
  } else if ((type == kPtpDelayReq || type == kPtpPdelayReq) && record.arrival() == kPtpArrivalMulticast) {
    Remember(slaves_, IdentityText(record), AddressToText(sender, true, true));
  }
  if (mode_ == PtpListenerMode::kShowDupes) colour = 0;
  // A forwarded packet shows "Fwd" whichever port it came in on.
  const char* tag = record.forwarded() ? "Fwd" : record.eventPort() ? "Evt" : "Gen";
  out.Add(colour, Format("%02d:%02d:%02d PTP-%s dom %d from %s %s (seq %lu)\n", now.hour, now.minute, now.second,
                         tag, record.domain(), AddressToText(sender, false, true).c_str(),
                         PtpMessageTypeName(type), static_cast<unsigned long>(record.sequenceId())));
}

void PtpListenerState::SequenceLine(const PtpCaptureRecord& record, const SystemTime& now, ColouredText& out) {
  const uint8_t type = record.messageType();
  const uint16_t sequence = record.sequenceId();
  // The interface index is part of the key, so the same address heard on two interfaces is tracked
  // as two senders.
  const std::string sender = AddressToText(record.sender(), true, true) + Format(" #%u", record.interfaceIndex());
  const char* tag = record.eventPort() ? "Evt" : "Gen";
  auto prefix = [&] {
    return Format("%02u:%02u:%02u.%03u PTP-%s dom %u from %s %s, seq %hu", now.hour, now.minute, now.second,
                  now.milliseconds, tag, record.domain(), sender.c_str(), PtpMessageTypeName(type), sequence);
  };
  std::optional<uint16_t> expected;
  // Sync and Announce: the next number after the sender's last one, or its first line.
  auto follow = [&](std::map<std::string, uint16_t>& last) {
    auto at = last.find(sender);
    if (at != last.end()) {
      expected = static_cast<uint16_t>(at->second + 1);
      at->second = sequence;
      return;
    }
    // A new sender over the cap is neither kept nor printed, and it is counted again each time it
    // is heard.
    if (last.size() >= kPtpMostSendersKept) {
      ++sendersNotKept_;
      return;
    }
    last.emplace(sender, sequence);
    // Masters are recorded only on a sender's first Announce here, with the sender text including
    // "#index".
    if (type == kPtpAnnounce) Remember(masters_, IdentityText(record), sender);
    out.Add(os::kColourHeading, prefix() + " (first)\n");
  };
  switch (type) {
    case kPtpSync:
      follow(lastSync_);
      break;
    case kPtpAnnounce:
      follow(lastAnnounce_);
      break;
    case kPtpFollowUp: {
      auto at = lastSync_.find(sender);
      // With no Sync yet from this sender, `expected` stays empty and nothing is checked.
      if (at != lastSync_.end()) expected = at->second;  // a Follow_Up carries its Sync's number
      break;
    }
    default:
      return;
  }
  // A last Sync of 41 followed by a Sync of 43 prints "not 42" and adds one sequence error.
  if (expected && *expected != sequence) {
    ++sequenceErrors_;
    out.Add(os::kColourWarning, prefix() + Format(" not %hu\n", *expected));
  }
}

ColouredText PtpListenerState::Summary() const {
  ColouredText out;
  out.AddF("\nSummary\n%zu master%s, %zu slave%s observed in %u packet%s\n", masters_.size(), Plural(masters_.size()),
           slaves_.size(), Plural(slaves_.size()), packets_, Plural(packets_));
  if (overLong_) out.AddF("Over-long datagrams skipped: %u\n", overLong_);
  if (sendersNotKept_) out.AddF("Packets from senders beyond the %zu kept per list: %u\n", kPtpMostSendersKept, sendersNotKept_);
  if (!masters_.empty()) {
    AddMap(out, "\nMaster PTP servers announcing availability:\n", masters_);
    // Sequence errors appear only in sequence mode and only when at least one master was heard.
    if (mode_ == PtpListenerMode::kShowSequence) out.AddF("\nSequence errors: %u\n", sequenceErrors_);
  }
  if (!slaves_.empty()) AddMap(out, "\nSlaves using multicast for delay measurement:\n", slaves_);
  out.Add("\n");
  return out;
}

}  // namespace cw
