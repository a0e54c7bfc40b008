#pragma once
// The local installation's 32-bit identity ("Serial Number" under
// HKEY_LOCAL_MACHINE\Software\Classes\Asg\CW2\Info), sent as RequesterSerial in requests.
#include <cstdint>
#include <string>

namespace cw {

inline constexpr const char* kSerialNumberKeyPath = "Software\\Classes\\Asg\\CW2\\Info";
inline constexpr const char* kSerialNumberValueName = "Serial Number";

// Start-up: reads the stored serial; when it is missing or 0 makes a new one from the first 32
// bits of a fresh random UUID (a weak pseudo-random value only if the system's random source
// fails) and writes it back, creating the key (a failed write is ignored). Returns the serial,
// which the process then uses throughout.
uint32_t LoadMachineSerial();

// The process-wide serial (0 before LoadMachineSerial).
uint32_t MachineSerial();
void SetMachineSerial(uint32_t serial);

// "%04X-%04X", high 16 bits first; "Unknown" for 0.
std::string SerialText(uint32_t serial);
// "%04X-%04X" without the special case: the key text of the serial-number key.
std::string SerialKeyText(uint32_t serial);

// The new-serial rule alone (used by LoadMachineSerial): never 0.
uint32_t NewMachineSerial();

}  // namespace cw
