/*
 * Decides which captured records are shared over the loopback channel, builds their bytes, and
 * keeps this process's count in a named shared section. Count and Unregister only act after a
 * successful Register; Close runs Unregister first, so the count drops before the view is
 * released.
 */
#include "ptp/ptp_forwarding.h"

#include "common/object_names.h"

namespace cw {

bool ShouldForwardPtp(const PtpCaptureRecord& record, bool loopbackOpen, uint32_t registeredListeners) {
  // registeredListeners includes this listener's own count, so more than 1 means another listener
  // is there to receive.
  return record.arrival() == kPtpArrivalUnicast && !record.forwarded() && loopbackOpen && registeredListeners > 1;
}

std::vector<uint8_t> ForwardedRecordBytes(const PtpCaptureRecord& record) {
  std::vector<uint8_t> bytes(record.bytes.begin(),
                             record.bytes.begin() + static_cast<std::ptrdiff_t>(record.wireSize()));
  bytes[76] = static_cast<uint8_t>((record.flags() & kPtpFlagEventPort) | kPtpFlagForwarded | kPtpArrivalUnicast);
  bytes[77] = 0;
  return bytes;
}

PtpForwardingRegistration::~PtpForwardingRegistration() { Close(); }

uint32_t PtpForwardingRegistration::Register() {
  // A second Register adds nothing, so each object adds at most 1 to the counter.
  if (registered_.load()) return 0;
  if (uint32_t status = os::SharedSection::Create(KernelObjectName(name_), 4, os::SectionAccess::ReadWrite, section_)) {
    return status;
  }
  if (!section_.AtomicAddClampedU32(0, 1)) {
    section_.Close();
    return 5;  // access denied: the view cannot be changed
  }
  registered_.store(true);
  return 0;
}

uint32_t PtpForwardingRegistration::Count() const { return registered_.load() ? section_.LoadU32(0) : 0; }

void PtpForwardingRegistration::Unregister() {
  if (!registered_.exchange(false)) return;
  uint32_t after = 1;
  if (section_.AtomicAddClampedU32(0, -1, &after) && after == 0) section_.RemoveOwnName();
}

void PtpForwardingRegistration::Close() {
  Unregister();
  section_.Close();
}

}  // namespace cw
