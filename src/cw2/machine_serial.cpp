#include "cw2/machine_serial.h"

#include <atomic>
#include <cstdio>

#include "os/random_id.h"
#include "os/registry.h"

namespace cw {

namespace {
std::atomic<uint32_t> gMachineSerial{0};
}

uint32_t NewMachineSerial() {
  for (;;) {
    uint32_t serial = 0;
    os::Uuid uuid;
    if (os::CreateRandomUuid(uuid)) {
      // The first 32 bits of the UUID (its Data1 field, little-endian in memory).
      serial = static_cast<uint32_t>(uuid[0]) | static_cast<uint32_t>(uuid[1]) << 8 |
               static_cast<uint32_t>(uuid[2]) << 16 | static_cast<uint32_t>(uuid[3]) << 24;
    } else {
      serial = os::WeakRandom32();
    }
    if (serial) return serial;  // 0 means "unknown" everywhere; never hand it out
  }
}

uint32_t LoadMachineSerial() {
  // Read or made and stored in one step, so runs that start together share the one stored serial;
  // a store that cannot be written still leaves this run a serial of its own.
  uint32_t serial = 0;
  (void)os::RegKey::ReadOrCreateDword(os::RegRoot::LocalMachine, kSerialNumberKeyPath,
                                      kSerialNumberValueName, NewMachineSerial, serial);
  SetMachineSerial(serial);
  return serial;
}

uint32_t MachineSerial() { return gMachineSerial.load(std::memory_order_acquire); }

void SetMachineSerial(uint32_t serial) { gMachineSerial.store(serial, std::memory_order_release); }

std::string SerialKeyText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

std::string SerialText(uint32_t serial) { return serial ? SerialKeyText(serial) : std::string("Unknown"); }

}  // namespace cw
