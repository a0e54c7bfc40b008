// Digest sizes, the same on every platform.
#include "os/digest.h"

namespace os {

size_t DigestSize(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return 16;
    case DigestKind::Sha1: return 20;
    case DigestKind::Sha256: return 32;
    case DigestKind::Sha512: return 64;
  }
  return 0;
}

}  // namespace os
