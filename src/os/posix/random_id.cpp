/*
 * Produces random identifiers. CreateRandomUuid fills a UUID from getrandom, falls back to
 * /dev/urandom, then stamps the version and variant bits. WeakRandom32 mixes clocks and ids into a
 * seed for a small linear congruential generator, without using the system's random source.
 */
#include "os/random_id.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <random>

#include "os/posix/unique_fd.h"

namespace os {

namespace {

bool FromGetrandom(uint8_t* p, size_t n) {
  while (n) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      // Interrupted calls are retried; short reads advance the pointer until all n bytes are
      // filled.
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool FromUrandom(uint8_t* p, size_t n) {
  posix::UniqueFd fd(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  bool ok = true;
  while (n && ok) {
    ssize_t got = read(fd.get(), p, n);
    if (got < 0 && errno == EINTR) continue;
    // A read returning 0 bytes, or any error other than EINTR, ends the loop with failure.
    ok = got > 0;
    if (ok) {
      p += got;
      n -= static_cast<size_t>(got);
    }
  }
  return ok;
}

uint64_t Nanoseconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

bool CreateRandomUuid(Uuid& out) {
  if (!FromGetrandom(out.data(), out.size()) && !FromUrandom(out.data(), out.size())) return false;
  // Version 4 (random) and the RFC 4122 variant, placed as in a GUID's memory layout: the
  // version nibble is the high nibble of Data3, stored little-endian at byte 7.
  out[7] = static_cast<uint8_t>((out[7] & 0x0F) | 0x40);
  // The top two bits of byte 8 become 10: 0xFF turns into 0xBF and 0x00 into 0x80.
  out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);
  return true;
}

uint32_t WeakRandom32() {
  uint64_t seed = Nanoseconds(CLOCK_REALTIME) + Nanoseconds(CLOCK_MONOTONIC) / 1000000u +
                  static_cast<uint64_t>(syscall(SYS_gettid)) + static_cast<uint64_t>(getpid());
  // Folding the high 32 bits into the low ones keeps the changing bits of the real-time clock in
  // the seed.
  std::minstd_rand gen(static_cast<std::minstd_rand::result_type>(seed ^ (seed >> 32)));
  return static_cast<uint32_t>(gen()) + static_cast<uint32_t>(Nanoseconds(CLOCK_MONOTONIC) / 1000000u);
}

}  // namespace os
