/*
 * Fetches a time service's drift history into files in the current directory. FetchDriftFiles
 * first asks for a statistics record to learn the service's serial number, its version and the
 * address that answered. GetHistoryData then sends one authenticated history request to that
 * address over TCP. A HistoryStream hands each segment to DriftSegmentFiles, which writes it to a
 * temporary file kept per segment type. Afterwards, StoreDriftFile tags each temporary file with a
 * DriftEx stream and renames it to the target's stem plus the kind's extension, or deletes an
 * older file of that name when the kind came back with no records.
 */
#include "commands/drift_files_command.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "commands/statistics_record.h"
#include "common/byte_io.h"
#include "common/output_sink.h"
#include "common/peer_text.h"
#include "common/print.h"
#include "common/safe_file_name.h"
#include "common/version_number.h"
#include "common/win_status.h"
#include "cw2/auth_block.h"
#include "cw2/history_stream.h"
#include "cw2/machine_serial.h"
#include "cw2/refusal.h"
#include "cw2/targets.h"
#include "cw2/transaction.h"
#include "os/file_stream.h"
#include "os/files.h"

namespace cw {

namespace {

constexpr uint8_t kStatsMessageType = 128;
constexpr uint32_t kStatsRecordVersion = 20210427;
// The time-out for each receive; kHistoryDeadlineMs below bounds the whole stream.
constexpr uint32_t kHistoryReceiveTimeoutMs = 15000;
constexpr uint32_t kHistoryDeadlineMs = 10 * 60 * 1000;
// Size of the buffer given to the history transaction as its receive buffer.
constexpr size_t kCopyChunk = 64 * 1024;
// Returned when fewer than kHistoryHeaderSize bytes came with no refusal and no transport error:
// kStatusNoneCame when nothing came, kStatusSomeCame otherwise.
constexpr uint32_t kStatusNoneCame = 10013;
constexpr uint32_t kStatusSomeCame = 10054;

// The three kinds of file, in the order they are stored.
struct DriftKind {
  uint32_t type;
  const char* label;
  // Appended to the safe file stem; stem "srv1" gives "srv1_ptp.cw" for PTP.
  const char* extension;
};
// This order is the order the files are stored and reported, and it decides which status
// FetchDriftFiles returns when more than one kind fails: the first nonzero one.
constexpr DriftKind kKinds[] = {
    {kSegmentDrift, "Drift", ".cw"},
    {kSegmentDriftIndex, "Drift Index", ".cwex"},
    {kSegmentPtpDrift, "PTP", "_ptp.cw"},
};

// Each stored segment streams into a temporary file in the current directory; a later segment
// of the same type replaces the earlier one (whose file goes with it).
class DriftSegmentFiles : public HistorySegmentSink {
 public:
  explicit DriftSegmentFiles(std::string directory) : directory_(std::move(directory)) {}

  // The temporary file is created before the slot is touched, so a failed create leaves the
  // earlier file and `current_` as they were. The second argument is not used.
  uint32_t Begin(uint32_t type, uint64_t) override {
    auto file = std::make_unique<os::TempFile>();
    if (uint32_t st = file->CreateIn(directory_)) {
      Print("Could not create output file %s\n", directory_.c_str());
      return st;
    }
    current_ = &Slot(type);
    *current_ = std::move(file);
    return 0;
  }
  // Writes into the file of the latest successful Begin; HistoryStream must call Begin before any
  // Data.
  uint32_t Data(std::span<const uint8_t> data) override {
    if (uint32_t st = (*current_)->Write(data.data(), data.size())) {
      Print("Could not write data from %s to result file\n", (*current_)->path().c_str());
      return st ? st : status::kWriteFault;
    }
    return 0;
  }
  // Nothing is closed here: the file stays open in its slot until StoreDriftFile commits or drops
  // it.
  uint32_t End() override { return 0; }

  // Returns the owning pointer by reference, so callers can replace, commit or reset the file in
  // place.
  std::unique_ptr<os::TempFile>& Slot(uint32_t type) {
    return type == kSegmentDrift ? drift_ : type == kSegmentDriftIndex ? index_ : ptp_;
  }

 private:
  std::string directory_;
  std::unique_ptr<os::TempFile> drift_, index_, ptp_;
  // Points at one of the three members rather than at a file, so it stays valid when Begin
  // replaces the file in that slot.
  std::unique_ptr<os::TempFile>* current_ = nullptr;
};

// The check order sets which status wins. Stream faults come first, then a refusal word in a short
// reply, then the transport status, then a too-short reply, and last the final segment check. A
// 4-byte refusal is therefore returned even when Execute also failed, and 0 bytes with a zero
// transport status gives kStatusNoneCame. A Truncated fault goes on like None, so a cut-off stream
// is judged by the transport status.
uint32_t GetHistoryData(const std::string& address, uint32_t serial, uint32_t types, DriftSegmentFiles& files) {
  std::vector<uint8_t> chunk(kCopyChunk);
  CW2Transaction t(address, true, kHistoryMessageType, chunk.data(), chunk.size());
  ByteWriter words;
  // The request words: the wanted segment types, then two zero words.
  words.u32(types).u32(0).u32(0);
  if (uint32_t st = BuildAuthenticatedRequest(t.packet(), words.buffer(), serial)) return st;
  HistoryStream stream(files);
  // The reply is streamed into `stream`, and through it into `files`, as it arrives.
  t.SetReplySink(&stream);
  t.socket.streamDeadlineMs = kHistoryDeadlineMs;
  uint32_t st = t.Execute(kHistoryReceiveTimeoutMs);
  const std::string where = "the reply from " + address;

  switch (stream.fault()) {
    case HistoryFault::Signature:
      Print("Invalid signature in %s\n", where.c_str());
      return stream.status();
    case HistoryFault::UnknownType:
      Print("Unknown data type found in %s\n", where.c_str());
      return stream.status();
    case HistoryFault::TooLarge:
      Print("%s connection aborted; error %u\n", address.c_str(), stream.status());
      return stream.status();
    case HistoryFault::ErrorSegment:
    case HistoryFault::Output:
      return stream.status();
    case HistoryFault::Truncated:
    case HistoryFault::None:
      break;
  }
  const uint64_t received = stream.received();
  if (received < kHistoryHeaderSize) {
    // A service refuses with nothing but its status word.
    if (uint32_t refusal = RefusalStatus(stream.head())) return refusal;
  }
  // Checked after the refusal test, so a service's refusal word takes precedence over the
  // transport error.
  if (st != 0) {
    Print("%s connection aborted; error %u\n", address.c_str(), st);
    return st;
  }
  if (received < kHistoryHeaderSize) {
    Print("%s returned only %u bytes; minimum %u required\n", address.c_str(), static_cast<unsigned>(received),
          static_cast<unsigned>(kHistoryHeaderSize));
    return received ? kStatusSomeCame : kStatusNoneCame;
  }
  // A nonzero result from Finish is reported as an invalid segment size.
  if (uint32_t finish = stream.Finish()) {
    Print("Invalid segment size found in %s\n", where.c_str());
    return finish;
  }
  return 0;
}

// A null `temp` means no segment of this kind came, and any existing file of the name is left
// untouched. Otherwise the record count is the file size over 20 bytes, rounded down: 100 bytes
// give 5 records, and 19 bytes give 0, so the older file is deleted.
uint32_t StoreDriftFile(std::unique_ptr<os::TempFile>& temp, const DriftKind& kind, const std::string& stem,
                        const std::string& directory, const os::SocketAddress& responder) {
  if (!temp) {
    Print("  %s returned 0 %s records\n", stem.c_str(), kind.label);
    return 0;
  }
  const std::string final = os::PathInDirectory(directory, stem + kind.extension);
  const uint64_t records = temp->size() / kDriftRecordSize;
  if (records == 0) {
    // The service has no such records now: an older file of the name would only mislead.
    temp.reset();
    os::RemoveFile(final);
    Print("  %s has 0 records (deleted)\n", final.c_str());
    return 0;
  }
  // The stream is set before the commit, so the file never shows under its name without it.
  const auto block = DriftExBlock(responder, stem);
  // Its status is held until after the rename. A stream failure still leaves the data file under
  // its final name, but the function returns that failure.
  const uint32_t streamStatus = os::WriteFileStream(*temp, "DriftEx", block);
  // The temporary path is copied first, for the failure message after CommitAs.
  const std::string tempName = temp->path();
  if (uint32_t st = temp->CommitAs(final)) {
    Print("  Could not rename %s to %s\n", tempName.c_str(), final.c_str());
    temp.reset();
    return st;
  }
  // Releases the committed file before its name is printed.
  temp.reset();
  Print("  %s has %u record%s\n", final.c_str(), static_cast<unsigned>(records), records == 1 ? "" : "s");
  if (streamStatus) {
    Print("  Could not write %s:DriftEx\n", final.c_str());
    return streamStatus;
  }
  return 0;
}

}  // namespace

// Compares only the build number from the version text; any build at or above kPtpHistoryBuild
// also asks for PTP records.
uint32_t HistoryTypesFor(std::string_view versionText) {
  return BuildNumberFromVersion(versionText) >= kPtpHistoryBuild ? 13u : 5u;
}

// The block starts zeroed and the stem is capped at 127 characters, so a NUL always follows it. A
// 200-character stem keeps its first 127 characters, and byte kSocketAddressSize + 127 stays 0.
std::array<uint8_t, kDriftExSize> DriftExBlock(const os::SocketAddress& responder, std::string_view stem) {
  std::array<uint8_t, kDriftExSize> block{};
  std::copy(responder.bytes.begin(), responder.bytes.end(), block.begin());
  const size_t n = std::min<size_t>(stem.size(), 127);
  std::copy_n(stem.begin(), n, block.begin() + os::kSocketAddressSize);
  return block;
}

uint32_t FetchDriftFiles(const DriftFilesSettings& settings) {
  const std::string target = settings.targetName.empty() ? DefaultLocalTarget() : settings.targetName;
  Output().Heading("Drift files from " + target);
  Output().Text("\n");
  FlushOutput();

  ByteWriter request;
  // The statistics request: this machine's serial, a zero word and the record version wanted.
  request.u32(MachineSerial()).u32(0).u32(kStatsRecordVersion);
  std::vector<uint8_t> reply(kStatsReplyCapacity);
  size_t length = reply.size();
  os::SocketAddress responder;
  uint32_t st = SendCW2Request(target, kStatsMessageType, request.buffer().data(), request.size(), reply.data(),
                               length, settings.timeoutMs, &responder, settings.tcp);
  const std::span<const uint8_t> got(reply.data(), length);
  // A reply under 4 bytes cannot even hold a refusal word.
  if (st == 0 && length < 4) st = status::kInvalidDataType;
  if (st == 0) st = RefusalStatus(got);
  if (st != 0) {
    Print("Could not retrieve stats from %s.\n", target.c_str());
    return st;
  }
  const StatsRecord stats = DecodeStatsRecord(got);
  if (stats.serialNumber == 0) {
    Print("Stats retrieval missing serial number for %s\n", target.c_str());
    return status::kInvalidDataType;
  }
  const std::string version = PeerText(stats.versionText);
  if (CompareVersionTexts(stats.versionText, "5.2") < 0) {
    Print("%s is version %s; cannot continue.\n", target.c_str(), version.c_str());
    return status::kBadDevType;
  }
  // The history request goes to the address that answered the statistics request, as text.
  const std::string address = AddressToText(responder, true, false);
  Print("  Target:  %s (%s)\n  Version: %s\n  Serial:  %04X-%04X\n\n", target.c_str(), address.c_str(),
        version.c_str(), stats.serialNumber >> 16, stats.serialNumber & 0xFFFF);
  FlushOutput();

  std::string directory;
  if (uint32_t dirStatus = os::CurrentDirectory(directory)) return dirStatus;
  DriftSegmentFiles files(directory);
  st = GetHistoryData(address, stats.serialNumber, HistoryTypesFor(stats.versionText), files);
  if (st != 0) {
    Print("Could not access %s drift records using GetHistoryData()\n", address.c_str());
    return st;
  }
  const std::string stem = SafeFileName(target);
  uint32_t result = 0;
  // Every kind is stored even after an earlier one fails; `result` keeps the first nonzero status.
  for (const DriftKind& kind : kKinds) {
    uint32_t stored = StoreDriftFile(files.Slot(kind.type), kind, stem, directory, responder);
    if (result == 0) result = stored;
  }
  return result;
}

}  // namespace cw
