/*
 * Maps CW2 message-type numbers to display and compact names and back. Number to name uses a
 * binary search over a table kept in ascending order. Name to number scans the table, ignoring
 * case, and accepts either form of the name.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "cw2/catalogue.h"

namespace cw {

namespace {

// Keep entries in ascending order of value: Find searches with lower_bound and could miss an entry
// placed out of order.
constexpr MessageTypeEntry kMessageTypes[] = {
    {0, "Noop", "Noop"},
    {1, "Filetime", "Filetime"},
    {2, "Systemtime", "Systemtime"},
    {3, "Sync", "Sync"},
    {4, "Version", "Version"},
    {5, "Set Timezone", "SetTimezone"},
    {6, "Query Timezone", "QueryTimezone"},
    {7, "Localtime", "Localtime"},
    {10, "Discover Master", "DiscoverMaster"},
    {11, "Discover Slave", "DiscoverSlave"},
    {12, "Discover Indie", "DiscoverIndie"},
    {13, "Discover Any", "DiscoverAny"},
    {14, "Discover Pulse", "DiscoverPulse"},
    {80, "Master Changed", "MasterChanged"},
    {81, "Slave Changed", "SlaveChanged"},
    {82, "Master Broadcast", "MasterBroadcast"},
    {83, "Indie Changed", "IndieChanged"},
    {100, "Pulse", "Pulse"},
    {101, "Advisory", "Advisory"},
    {102, "Message", "Message"},
    {128, "Stats", "Stats"},
    {129, "Reset", "Reset"},
    {130, "Parms", "Parms"},
    {131, "Security", "Security"},
    {132, "Foreign Slave Query", "ForeignSlaveQuery"},
    {140, "Slave Settings", "SlaveSettings"},
    {150, "Set Slew", "SetSlew"},
    {151, "Get Slew", "GetSlew"},
    {160, "Get Drift Record", "GetDriftRecord"},
    {180, "Check for Upgrade", "CheckForUpgrade"},
    {199, "Remote Scan", "RemScan"},
    {200, "Audit Data", "AuditData"},
    {201, "Audit Locate", "AuditLocate"},
    {202, "Audit Trigger", "AuditTrigger"},
    {203, "Audit Ephemera Control", "AuditEphemeraControl"},
    {204, "Audit Sync", "AuditSync"},
    {205, "Change Serial Number", "ChangeSerial"},
    {206, "Reload Parameters", "ReloadParms"},
    {210, "Multiplex", "Multiplex"},
    {219, "Real-Time Alert", "Real-TimeAlert"},
    {220, "Get History Data", "GetHistoryData"},
    {222, "Get Secrets", "GetSecrets"},
};

const MessageTypeEntry* Find(uint8_t type) {
  auto it = std::lower_bound(std::begin(kMessageTypes), std::end(kMessageTypes), type,
                             [](const MessageTypeEntry& e, uint8_t v) { return e.value < v; });
  // lower_bound returns the first entry not below the type. For example, 8 lands on 10, which does
  // not match, so the result is nullptr.
  return it != std::end(kMessageTypes) && it->value == type ? it : nullptr;
}

bool EqualNoCase(const char* a, const std::string& b) {
  size_t i = 0;
  // Case is folded per byte through unsigned char, and lengths must match too, so "noop" equals
  // "Noop" but "Noo" does not.
  for (; a[i] && i < b.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return a[i] == 0 && i == b.size();
}

}  // namespace

std::span<const MessageTypeEntry> MessageTypeCatalogue() { return kMessageTypes; }

const char* MessageTypeName(uint8_t type, bool compact) {
  if (const MessageTypeEntry* e = Find(type)) return compact ? e->compactName : e->displayName;
  // Unknown numbers are formatted into a per-thread buffer, so 255 gives "Unknown 255". The
  // pointer stays valid until the same thread formats another unknown number.
  thread_local char unknown[32];
  std::snprintf(unknown, sizeof unknown, "Unknown %d", static_cast<int>(type));
  return unknown;
}

bool FindMessageType(const std::string& name, uint8_t& type) {
  for (const auto& e : kMessageTypes) {
    // The first entry in table order that matches wins, so "get slew" and "GETSLEW" both give 151.
    if (EqualNoCase(e.compactName, name) || EqualNoCase(e.displayName, name)) {
      type = e.value;
      return true;
    }
  }
  return false;
}

}  // namespace cw
