// The part of SharedSection that is the same on every system: atomic access to the view.
#include "os/shared_memory.h"

#include <bit>
#include <cstring>
#include <utility>

namespace os {

namespace {

// Byte swaps for the big-endian case; FromLittle is their only user, so they go unused on
// little-endian hosts.
[[maybe_unused]] uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
[[maybe_unused]] uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }

// Swaps only on big-endian hosts, so the view holds little-endian values on every host; a byte
// swap is its own inverse, so Store uses the same function to convert before writing.
template <typename T>
T FromLittle(T v) {
  if constexpr (std::endian::native == std::endian::big) return Swap(v);
  return v;
}

template <typename T>
T Load(const void* view, size_t offset) {
  const auto* p = static_cast<const unsigned char*>(view) + offset;
  T v;
  // Only naturally aligned offsets get an acquire atomic load; an unaligned one, such as offset 6
  // for a u32 (6 % 4 = 2), is a plain byte copy with no atomicity.
  if (offset % sizeof(T) == 0) {
    v = __atomic_load_n(reinterpret_cast<const T*>(p), __ATOMIC_ACQUIRE);
  } else {
    std::memcpy(&v, p, sizeof v);
  }
  return FromLittle(v);
}

template <typename T>
void Store(void* view, size_t offset, T value) {
  auto* p = static_cast<unsigned char*>(view) + offset;
  T v = FromLittle(value);
  // Mirrors Load: a release store when aligned, otherwise a plain byte copy.
  if (offset % sizeof(T) == 0) {
    __atomic_store_n(reinterpret_cast<T*>(p), v, __ATOMIC_RELEASE);
  } else {
    std::memcpy(p, &v, sizeof v);
  }
}

}  // namespace

SharedSection::~SharedSection() { Close(); }

// The members start at their defaults, so the Close inside the assignment finds nothing open.
SharedSection::SharedSection(SharedSection&& other) noexcept { *this = std::move(other); }

SharedSection& SharedSection::operator=(SharedSection&& other) noexcept {
  if (this != &other) {
    Close();
    view_ = other.view_;
    size_ = other.size_;
    writable_ = other.writable_;
    native_ = other.native_;
    std::memcpy(systemPath_, other.systemPath_, sizeof systemPath_);
    // Leaves `other` as a default-constructed section, so its own Close later has no view or
    // handle of this mapping to release.
    other.systemPath_[0] = 0;
    other.view_ = nullptr;
    other.size_ = 0;
    other.writable_ = false;
    other.native_ = -1;
  }
  return *this;
}

uint32_t SharedSection::LoadU32(size_t offset) const {
  // Out of range reads as 0, which a caller cannot tell from a stored 0.
  return Inside(offset, 4) ? Load<uint32_t>(view_, offset) : 0;
}

uint64_t SharedSection::LoadU64(size_t offset) const {
  return Inside(offset, 8) ? Load<uint64_t>(view_, offset) : 0;
}

bool SharedSection::StoreU32(size_t offset, uint32_t value) {
  if (!writable_ || !Inside(offset, 4)) return false;
  Store(view_, offset, value);
  return true;
}

bool SharedSection::StoreU64(size_t offset, uint64_t value) {
  if (!writable_ || !Inside(offset, 8)) return false;
  Store(view_, offset, value);
  return true;
}

bool SharedSection::CopyOut(size_t offset, void* out, size_t width) const {
  if (!Inside(offset, width)) return false;
  std::memcpy(out, static_cast<const unsigned char*>(view_) + offset, width);
  return true;
}

bool SharedSection::CopyIn(size_t offset, const void* data, size_t width) {
  if (!writable_ || !Inside(offset, width)) return false;
  std::memcpy(static_cast<unsigned char*>(view_) + offset, data, width);
  return true;
}

bool SharedSection::AtomicAddClampedU32(size_t offset, int32_t delta, uint32_t* after) {
  // Unlike Load and Store, there is no byte-copy fallback: the compare-and-swap needs an aligned
  // word.
  if (!writable_ || !Inside(offset, 4) || offset % 4 != 0) return false;
  auto* word = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(view_) + offset);
  uint32_t seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  uint32_t wanted;
  do {
    // The sum is taken in int64 so it cannot overflow before clamping: 3 + (-5) gives -2 and so 0;
    // 0xFFFFFFFE + 5 gives 0xFFFFFFFF.
    const int64_t sum = static_cast<int64_t>(FromLittle(seen)) + delta;
    wanted = FromLittle(static_cast<uint32_t>(sum < 0 ? 0 : sum > 0xFFFFFFFF ? 0xFFFFFFFF : sum));
  } while (!__atomic_compare_exchange_n(word, &seen, wanted, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
  if (after) *after = FromLittle(wanted);
  return true;
}

}  // namespace os
