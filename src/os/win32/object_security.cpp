#include "os/win32/object_security.h"

#include <sddl.h>

namespace os::win32 {

namespace {
// Protected DACL (P: nothing inherited). SY SYSTEM, BA Administrators, AU authenticated users,
// OW the owner's rights: listing the owner with the users' rights takes away the implicit
// READ_CONTROL | WRITE_DAC an owner otherwise keeps.
//   events:   0x00100002 = SYNCHRONIZE | EVENT_MODIFY_STATE
//   sections: 0x00000007 = SECTION_MAP_READ | SECTION_MAP_WRITE | SECTION_QUERY (its size, so
//             that a partner never maps past the end)
constexpr const char* kEventSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100002;;;AU)(A;;0x00100002;;;OW)";
constexpr const char* kSectionSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00000007;;;AU)(A;;0x00000007;;;OW)";
}  // namespace

ObjectSecurity::ObjectSecurity(ObjectKind kind) {
  const char* sddl = kind == ObjectKind::Event ? kEventSddl : kSectionSddl;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor_, nullptr)) {
    status_ = GetLastError();
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

ObjectSecurity::~ObjectSecurity() {
  if (descriptor_) LocalFree(descriptor_);
}

}  // namespace os::win32
