#pragma once

namespace cw {

// One warning line when the registry cannot be read (a malformed store, a FIFO or a device in its
// place, ...): every setting then takes its default and a new serial number is not kept, which a
// user must hear about before the command's output rather than guess from it.
void WarnIfRegistryUnreadable();

}  // namespace cw
