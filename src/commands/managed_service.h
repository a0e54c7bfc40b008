#pragma once
// The suite's two services on a managed machine, their registry keys, and how the one present is
// found: the client first, the server when the client does not exist.
#include <cstdint>
#include <string>

#include "host/service_control.h"
#include "host/target_registry.h"

namespace cw {

struct ManagedService {
  const char* name;             // the service's name ("Chronwell Client")
  const char* serviceKey;       // its key under System\CurrentControlSet\Services
  const char* parametersKey;    // TargetRegistry paths (two leading backslashes: from the root)
  const char* clockHistoryKey;
  const char* ptpSourceKey;
};

extern const ManagedService kClientService;
extern const ManagedService kServerService;

// Through the service manager: the service found and its state; else the query's status.
uint32_t FindServiceByManager(CServiceControl& control, const std::string& machine,
                              const ManagedService*& found, uint32_t& state);
// Through the registry's service keys (how the installed role is read where the service
// manager knows the services under other names); 1060 when neither exists.
uint32_t FindServiceByRegistry(const TargetRegistry& registry, const ManagedService*& found);

// The machine name the "Could not find either CWClient or CWServer on " line ends with: the
// target as given, or this computer's name when none was given.
std::string MachineNameForMessages(const std::string& target);

}  // namespace cw
