/*
 * Reads a target's audit record once into TargetFacts and answers from its fields whether the
 * target is Windows or CWLinux, whether it is locked read-only or by password, and whether it
 * takes the CW2 resets. LearnTarget must succeed before the accessors mean anything.
 * CwLinuxProtection prints and returns the refusal for a locked machine.
 */
#include "commands/target_facts.h"

#include "common/byte_io.h"
#include "common/print.h"
#include "common/version_number.h"
#include "cw2/catalogue.h"
#include "cw2/command.h"

namespace cw {

namespace {

// Audit record offsets.
constexpr size_t kSerialOffset = 0;
constexpr size_t kPlatformOffset = 4;
constexpr size_t kVersionOffset = 84;
constexpr size_t kVersionWidth = 32;
constexpr size_t kServerKindOffset = 616;
constexpr uint64_t kFirstBuildWithCw2Resets = 5220200728ull;
constexpr uint32_t kReadOnlyBit = 1u << 25;
constexpr uint32_t kPasswordBit = 1u << 24;
constexpr uint32_t kReadOnlyStatus = 0x80070005;
constexpr uint32_t kPasswordStatus = 1347;

}  // namespace

bool TargetFacts::isWindows() const { return (platformFlags & platform::kWindowsNt) != 0; }
bool TargetFacts::isCwLinux() const { return (platformFlags & platform::kCwLinux) != 0; }
bool TargetFacts::readOnly() const { return (serverKind & kReadOnlyBit) != 0; }
bool TargetFacts::passwordProtected() const { return (serverKind & kPasswordBit) != 0; }
// A zero serial rules the resets out whatever the build number.
bool TargetFacts::takesCw2Resets() const { return serial != 0 && build >= kFirstBuildWithCw2Resets; }

uint32_t LearnTarget(const std::string& target, TargetFacts& facts) {
  // The facts are reset first, so a failed query leaves every accessor false and the build 0.
  facts = TargetFacts{};
  uint8_t record[kAuditRecordSize] = {};
  uint32_t st = QueryAuditRecord(target, record, nullptr);
  if (st != 0) return st;
  ByteReader r(record);
  facts.serial = r.u32(kSerialOffset);
  facts.platformFlags = r.u32(kPlatformOffset);
  facts.version = r.text(kVersionOffset, kVersionWidth);
  facts.serverKind = r.u32(kServerKindOffset);
  facts.build = BuildNumberFromVersion(facts.version);
  Print("%s is %s\nCW Version %s\n", target.c_str(),
        PlatformDescription(PlatformFactsFromAuditRecord(record)).c_str(), facts.version.c_str());
  return 0;
}

uint32_t CwLinuxProtection(const TargetFacts& facts) {
  // Read-only is checked first, so a machine both read-only and password-protected gets the
  // read-only status.
  if (facts.readOnly()) {
    Print("The remote CWLinux machine is in read-only mode. Command refused.\n");
    return kReadOnlyStatus;
  }
  if (facts.passwordProtected()) {
    Print("The remote CWLinux machine is password-protected. You must either use\n"
          "the GUI tools, or perform this operation from the Linux command line.\n");
    return kPasswordStatus;
  }
  return 0;
}

}  // namespace cw
