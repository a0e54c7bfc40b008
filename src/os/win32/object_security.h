#pragma once
// The security descriptor of the kernel objects this program creates (Windows side only): never
// a null DACL. SYSTEM and Administrators get full access; authenticated users only what a
// partner process needs (wait and set for events, map for reading and writing for sections);
// the owner gets nothing beyond its group entries, so nobody else can change the DACL.
#include <windows.h>

namespace os::win32 {

enum class ObjectKind { Event, Section };

class ObjectSecurity {
 public:
  explicit ObjectSecurity(ObjectKind kind);
  ~ObjectSecurity();
  ObjectSecurity(const ObjectSecurity&) = delete;
  ObjectSecurity& operator=(const ObjectSecurity&) = delete;

  // nullptr when the descriptor could not be built: the caller then fails rather than falling
  // back to a looser default.
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }
  DWORD status() const { return status_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
  DWORD status_ = 0;
};

}  // namespace os::win32
