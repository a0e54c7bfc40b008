/*
 * Runs -ptpStats. It reads one PTP statistics record, from the service's shared section when no
 * target is named and the section opens, else by a CW2 Stats request. It prints the record's head,
 * then its counters when the port follows a master and more than the summary is wanted, then, on a
 * slave port, a live line re-read through the same RecordSource. The status of the first read that
 * fails is returned.
 */
#include "ptp/ptp_stats_command.h"

#include <chrono>
#include <thread>
#include <vector>

#include "clock/system_clock.h"
#include "common/byte_io.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/time_stamp.h"
#include "cw2/catalogue.h"
#include "cw2/machine_serial.h"
#include "cw2/targets.h"
#include "cw2/transaction.h"
#include "os/console.h"
#include "os/registry.h"
#include "os/shared_memory.h"
#include "ptp/ptp_stats_record.h"
#include "ptp/ptp_stats_report.h"
#include "ptp/stable_copy.h"

namespace cw {
namespace {

constexpr const char* kPtpSourceKey = "\\Time Sources\\PTPv2 (IEEE 1588)";
constexpr const char* kDomainValue = "Domain";

// Where the record comes from; every read, the first and each one of the live loop, is judged
// whole before anything of it is shown.
class RecordSource {
 public:
  // The section is tried only when no target is named. If it does not open, shared_ stays false
  // and the default local target is asked over the network. settings_ is held by reference, so the
  // source must not outlive the settings.
  explicit RecordSource(const PtpStatsSettings& settings) : settings_(settings) {
    target_ = settings.targetName;
    if (target_.empty()) {
      target_ = DefaultLocalTarget();
      // Read-only: this tool never writes into the service's record.
      shared_ = os::SharedSection::Open(kPtpStatsSectionName, kPtpStatsRecordSize,
                                        os::SectionAccess::ReadOnly, section_) == 0;
    }
  }

  const std::string& target() const { return target_; }
  bool shared() const { return shared_; }

  uint32_t Read(PtpStatsRecord& record) {
    std::vector<uint8_t> bytes(kPtpStatsRecordSize, 0);
    if (shared_) {
      // The section is copied into the zeroed buffer through CopyUntilStable, and that copy is
      // judged, never the live section.
      CopyUntilStable([this](uint8_t* out) { section_.CopyOut(0, out, kPtpStatsRecordSize); },
                      std::span<uint8_t>(bytes));
      return ReadPtpStatsRecord(bytes, PtpStatsSource::SharedMemory, record);
    }
    ByteWriter request;
    request.u32(MachineSerial()).u32(kPtpStatsSelector);
    // length goes in as the buffer size and comes back as the reply's length, so only the bytes
    // that arrived are judged.
    size_t length = bytes.size();
    const uint32_t status =
        SendCW2Request(target_, static_cast<uint8_t>(CW2MessageType::Stats), request.buffer().data(),
                       request.size(), bytes.data(), length, settings_.timeoutMs, nullptr, settings_.tcp);
    if (status != 0) return status;
    return ReadPtpStatsRecord(std::span<const uint8_t>(bytes.data(), length),
                              settings_.tcp ? PtpStatsSource::Tcp : PtpStatsSource::Udp, record);
  }

 private:
  const PtpStatsSettings& settings_;
  std::string target_;
  os::SharedSection section_;
  bool shared_ = false;
};

uint32_t NowUnixSeconds() {
  const int64_t now = UnixSecondsFromFileTime(SystemClock().Now());
  // Clamped to the uint32 range: a clock reading before 1970 gives 0.
  if (now < 0) return 0;
  return now > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(now);
}

// Delta and delay once a second while the port stays a slave, until a key or Ctrl-C (or one line
// with -nopause). A failed read ends it with that read's status.
uint32_t FollowMeasurements(RecordSource& source, PtpStatsRecord record, bool noPause) {
  Output().Text(noPause ? "\n" : "\nMeasurements (press any key or Ctrl-C to break)\n\n");
  uint32_t status = 0;
  for (;;) {
    Output().Text(PtpMeasurementText(record));
    Output().Flush();
    // The first line shows the record ShowFrom already read; each later one waits a second and
    // reads anew. With noPause, one read still follows the single line, and its status is
    // returned.
    if (!noPause) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    status = source.Read(record);
    if (status != 0 || record.portState != kPtpPortStateSlave || noPause || os::KeyPressed() ||
        ProcessStopEvent().IsSet()) {
      break;
    }
  }
  // A key that ended the loop is consumed here so that it does not reach later input.
  if (os::KeyPressed()) os::ReadKey();
  return status;
}

uint32_t ShowFrom(RecordSource& source, uint32_t defaultDomain, const PtpStatsSettings& settings,
                  bool summaryOnly, PtpStatsRecord& record) {
  if (uint32_t status = source.Read(record)) return status;
  const PtpStatsHead head = PtpStatsHeadText(record, defaultDomain);
  Output().Text(head.text);
  // Counters appear only when a master is followed and more than the summary is wanted. The live
  // line appears only on a slave port, so a calibrating port stops after the counters.
  if (!head.followsMaster || summaryOnly) return 0;
  Output().Text(PtpCounterTableText(record, NowUnixSeconds()));
  if (record.portState != kPtpPortStateSlave) return 0;
  return FollowMeasurements(source, record, settings.noPause);
}

}  // namespace

uint32_t PtpDefaultDomain(const std::string& componentKeyPath) {
  os::RegKey key;
  uint32_t domain = 0;
  // A failure to open the key or to read the value gives 0, the same as an unset domain.
  if (os::RegKey::Open(os::RegRoot::LocalMachine, componentKeyPath + kPtpSourceKey, false, key) != 0 ||
      key.ReadDword(kDomainValue, domain) != 0) {
    return 0;
  }
  return domain;
}

uint32_t ShowPtpStats(const PtpStatsSettings& settings, bool summaryOnly) {
  PtpStatsShown shown;
  return ShowPtpStats(settings, summaryOnly, shown);
}

uint32_t ShowPtpStats(const PtpStatsSettings& settings, bool summaryOnly, PtpStatsShown& shown) {
  RecordSource source(settings);
  shown.target = source.target();
  Output().Heading(Format("PTP stats on %s (%s)", source.target().c_str(),
                          source.shared() ? "shared memory" : "network"));
  Output().Text("\n");
  Output().Flush();
  // FollowMeasurements works on a copy, so shown.record keeps the first record read, not the last
  // live one.
  const uint32_t status =
      ShowFrom(source, PtpDefaultDomain(settings.componentKeyPath), settings, summaryOnly, shown.record);
  Output().Text("\n");
  return status;
}

uint32_t RunPtpStats(const PtpStatsSettings& settings) { return ShowPtpStats(settings, settings.once); }

}  // namespace cw
