#pragma once
// What the state-changing commands learn of a target from its audit record first.
#include <cstdint>
#include <string>

namespace cw {

struct TargetFacts {
  uint32_t serial = 0;
  uint32_t platformFlags = 0;
  uint32_t serverKind = 0;  // read-only (bit 25) and password (bit 24) protection of CWLinux
  std::string version;
  uint64_t build = 0;

  bool isWindows() const;
  bool isCwLinux() const;
  bool readOnly() const;
  bool passwordProtected() const;
  // A serial and a build that take the authenticated CW2 resets and reloads.
  bool takesCw2Resets() const;
};

// Queries the audit record and prints "%s is %s\nCW Version %s\n"; the query's status.
uint32_t LearnTarget(const std::string& target, TargetFacts& facts);

// The CWLinux protection checks, with their lines: 0x80070005 read-only, 1347 password, else 0.
uint32_t CwLinuxProtection(const TargetFacts& facts);

}  // namespace cw
