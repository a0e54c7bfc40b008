#pragma once
// The file behind the Linux registry: where it is, reading it (parsed once and kept while the file
// is unchanged) and replacing it under its lock. Only a regular file is ever read or replaced:
// a symbolic link is followed to a regular file; a link to nothing, a link loop, a directory, a
// FIFO, a device or a socket is refused with 1009, and nothing is created or written beside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/reg_text.h"

namespace os::registry_store {

// The store as it stands: its parsed text (shared, never changed in place), or a status with a
// short reason ("line 7", "a FIFO, not a regular file"). A missing file is an empty registry.
uint32_t Current(std::shared_ptr<const RegDocument>& doc, std::string* reason = nullptr);

// Whether this caller may change the store: the file itself must be writable (not only its
// directory); a store not made yet needs a writable directory. 0 or 5.
uint32_t CheckWritable();

// One locked read-change-replace cycle. `change` edits a copy of the store and says whether it
// changed anything; an unchanged store is not rewritten and an unreadable one never touched.
// The rewrite keeps the file's owner, group and mode, or does not happen (5).
uint32_t Change(const std::function<uint32_t(RegDocument&, bool&)>& change);

}  // namespace os::registry_store
