/*
 * Holds the two service descriptions, client first, and finds which one a managed machine has. It
 * finds it either by asking the service manager or by checking a connected registry for each
 * service's key. Both searches try the client before the server and stop at the first hit. On that
 * hit they set `found` to point at one of the two constants, so the caller never owns or frees it.
 */
#include "commands/managed_service.h"

#include "os/local_host.h"

namespace cw {

namespace {

constexpr uint32_t kServiceDoesNotExist = 1060;

}  // namespace

const ManagedService kClientService = {
    "Chronwell Client",
    "\\\\System\\CurrentControlSet\\Services\\Chronwell Client",
    "\\\\Software\\Ashgrove\\Chronwell Client\\Parameters",
    "\\\\Software\\Ashgrove\\Chronwell Client\\History\\Clock",
    "\\\\Software\\Ashgrove\\Chronwell Client\\Time Sources\\PTPv2 (IEEE 1588)",
};

const ManagedService kServerService = {
    "Chronwell Server",
    "\\\\System\\CurrentControlSet\\Services\\Chronwell Server",
    "\\\\Software\\Ashgrove\\Chronwell Server\\Parameters",
    "\\\\Software\\Ashgrove\\Chronwell Server\\History\\Clock",
    "\\\\Software\\Ashgrove\\Chronwell Server\\Time Sources\\PTPv2 (IEEE 1588)",
};

uint32_t FindServiceByManager(CServiceControl& control, const std::string& machine,
                              const ManagedService*& found, uint32_t& state) {
  found = nullptr;
  uint32_t st = 0;
  // Only a does-not-exist status moves on to the server; any other query failure is returned at
  // once. When neither exists, `st` still holds the server's does-not-exist status.
  for (const ManagedService* service : {&kClientService, &kServerService}) {
    st = control.QueryState(machine, service->name, state);
    if (st == 0) {
      found = service;
      return 0;
    }
    if (st != kServiceDoesNotExist) return st;
  }
  return st;
}

uint32_t FindServiceByRegistry(const TargetRegistry& registry, const ManagedService*& found) {
  found = nullptr;
  for (const ManagedService* service : {&kClientService, &kServerService}) {
    if (registry.KeyExists(service->serviceKey)) {
      found = service;
      return 0;
    }
  }
  return kServiceDoesNotExist;
}

std::string MachineNameForMessages(const std::string& target) {
  // An empty target means this machine, so messages never end with a blank name.
  return target.empty() ? os::ComputerName() : target;
}

}  // namespace cw
