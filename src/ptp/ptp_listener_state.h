#pragma once
// What the PTP listener knows during one run and the lines it prints: duplicate detection over
// the last 128 distinct headers, the masters and multicast slaves heard, the last Sync and
// Announce sequence numbers per sender, the counts, and the date of the last printed packet.
// Pure: time and packets come in, coloured text goes out.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "common/coloured_text.h"
#include "common/time_stamp.h"
#include "ptp/ptp_capture.h"

namespace cw {

enum class PtpListenerMode {
  kDefault,       // duplicates suppressed
  kShowDupes,     // every packet, no colours
  kShowSequence,  // Sync, Follow_Up and Announce only: first packets and sequence errors
};

inline constexpr size_t kPtpKeptHeaders = 128;
// No map keeps more senders than this: a flood of spoofed senders is counted, not kept.
inline constexpr size_t kPtpMostSendersKept = 4096;

// The first line: "PTP Test (duplicate packets %s)".
const char* PtpDuplicatesWord(PtpListenerMode mode);

class PtpListenerState {
 public:
  explicit PtpListenerState(PtpListenerMode mode) : mode_(mode) {}

  // One accepted packet read at local time `now`: the date line when the day changed, then the
  // packet's line when the mode prints one.
  ColouredText Step(const PtpCaptureRecord& record, const SystemTime& now);
  // A datagram longer than a PTP message can be: skipped, counted for the summary.
  void CountOverLong() { ++overLong_; }

  // The summary block printed at the stop.
  ColouredText Summary() const;

  uint32_t packets() const { return packets_; }
  uint32_t sequenceErrors() const { return sequenceErrors_; }
  size_t masters() const { return masters_.size(); }
  size_t slaves() const { return slaves_.size(); }
  uint32_t sendersNotKept() const { return sendersNotKept_; }

 private:
  bool IsDuplicate(const PtpCaptureRecord& record);
  void Remember(std::map<std::string, std::string>& map, const std::string& key, const std::string& value);
  void DisplayLine(const PtpCaptureRecord& record, const SystemTime& now, ColouredText& out);
  void SequenceLine(const PtpCaptureRecord& record, const SystemTime& now, ColouredText& out);

  PtpListenerMode mode_;
  std::deque<std::array<uint8_t, kPtpHeaderSize>> headers_;
  std::map<std::string, std::string> masters_;
  std::map<std::string, std::string> slaves_;
  std::map<std::string, uint16_t> lastSync_;
  std::map<std::string, uint16_t> lastAnnounce_;
  uint32_t packets_ = 0;
  uint32_t sequenceErrors_ = 0;
  uint32_t overLong_ = 0;
  uint32_t sendersNotKept_ = 0;
  uint32_t lastDay_ = 0;  // year, month and day of the last packet; 0 before the first
};

}  // namespace cw
