/*
 * Stands in for the time service's sync-status objects: a 32-byte shared section and a set of
 * named events, which change only when a command line arrives on standard input. RunSyncStatus
 * starts a SyncStatusPeer, which must create the section and the notify event before any command
 * is read. Each non-empty line then gets "ok" or "error ..." followed by a flush, so a test can
 * wait on each answer. The section is closed and removed when the peer is destroyed.
 */
#include "cwpeer/peer_sync_status.h"

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "common/object_names.h"
#include "os/named_event.h"
#include "os/shared_memory.h"

namespace cwpeer {

namespace {

constexpr const char* kSectionName = "Global\\chronwell-sync-status-shared-memory";
constexpr size_t kSectionSize = 32;

// The short names the commands use, and the events they stand for.
const std::map<std::string, std::string> kEvents = {
    {"notify", "chronwell-sync-status-notify-event"},
    {"enabled", "chronwell-sync-status-ptpv2-enabled"},
    {"slave", "chronwell-sync-status-ptpv2-slave"},
    {"master", "chronwell-sync-status-ptpv2-master"},
    {"status-change", "chronwell-sync-status-ptpv2-status-change"},
    {"offset-change", "chronwell-sync-status-ptpv2-offset-change"},
};
// The service's own kinds, used when a command does not say.
bool DefaultManual(const std::string& shortName) {
  // These three are manual-reset by default; any other event, notify included, is auto-reset
  // unless the command says manual.
  return shortName == "enabled" || shortName == "slave" || shortName == "master";
}

class SyncStatusPeer {
 public:
  std::string Start() {
    bool existed = false;
    if (uint32_t status = os::SharedSection::Create(kSectionName, kSectionSize, os::SectionAccess::ReadWrite,
                                                    section_, &existed)) {
      return "cannot create the section: " + std::to_string(status);
    }
    return Create("notify", false);
  }

  ~SyncStatusPeer() {
    section_.Close();
    os::SharedSection::Remove(kSectionName);
  }

  std::string Obey(const std::string& line) {
    std::istringstream in(line);
    std::string verb, a, b;
    in >> verb >> a >> b;
    // "word OFFSET VALUE" stores 32 bits. stoul with base 0 takes decimal, 0x hex or leading-0
    // octal, so "word 0x10 5" writes 5 at offset 16; offsets that are not a multiple of 4, or that
    // StoreU32 refuses, fail.
    if (verb == "word") {
      unsigned long offset = 0, value = 0;
      try {
        offset = std::stoul(a, nullptr, 0);
        value = std::stoul(b, nullptr, 0);
      } catch (...) {
        return "word needs OFFSET VALUE";
      }
      if (offset % 4 != 0 || !section_.StoreU32(offset, static_cast<uint32_t>(value))) return "bad offset";
      return "";
    }
    if (verb == "notify") return Signal("notify", true);
    // Every remaining verb needs a known event name, and the name is checked before the verb, so
    // an unknown verb with an unknown name reports the name.
    if (kEvents.count(a) == 0) return "unknown event: " + a;
    if (verb == "set") return Signal(a, true);
    if (verb == "reset") return Signal(a, false);
    // "manual" gives manual reset, any other third word gives auto reset, and no third word gives
    // the default.
    if (verb == "create") return Create(a, b.empty() ? DefaultManual(a) : b == "manual");
    if (verb == "remove") {
      // Erasing drops the held handle; removing an event that was never created still answers ok.
      events_.erase(a);
      return "";
    }
    return "unknown command: " + verb;
  }

 private:
  std::string Create(const std::string& shortName, bool manual) {
    os::NamedEvent event;
    bool existed = false;
    if (uint32_t status = os::NamedEvent::Create(cw::KernelObjectName(kEvents.at(shortName)), manual, event, existed)) {
      return "cannot create " + shortName + ": " + std::to_string(status);
    }
    // Creating an event again replaces the handle already held.
    events_[shortName] = std::move(event);
    return "";
  }

  std::string Signal(const std::string& shortName, bool set) {
    auto it = events_.find(shortName);
    if (it == events_.end()) return shortName + " is not created";
    uint32_t status = set ? it->second.Set() : it->second.Reset();
    return status == 0 ? "" : "failed: " + std::to_string(status);
  }

  os::SharedSection section_;
  std::map<std::string, os::NamedEvent> events_;
};

}  // namespace

int RunSyncStatus() {
  // Ignored so that writing to a closed output pipe fails instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  SyncStatusPeer peer;
  if (std::string error = peer.Start(); !error.empty()) {
    std::fprintf(stderr, "cwpeer: %s\n", error.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    std::string error = peer.Obey(line);
    std::printf("%s\n", error.empty() ? "ok" : ("error " + error).c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace cwpeer
