#include "app/file_sha256.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "common/win_status.h"
#include "os/digest.h"
#include "os/files.h"

namespace cw {

namespace {

std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

bool HaveBlock(std::unique_ptr<uint8_t[]>& block) {
  if (!block) block.reset(new (std::nothrow) uint8_t[kHashBlockSize]);
  return block != nullptr;
}

uint32_t HashInTurn(os::InputFile& file, uint8_t* block, os::Hasher& hasher) {
  for (;;) {
    size_t got = 0;
    uint32_t status = file.Read(block, kHashBlockSize, got);
    if (status != status::kSuccess) return status;
    if (got == 0) return status::kSuccess;
    hasher.Update(block, got);
  }
}

// A helper thread fills the two blocks in turn; this thread hashes each as soon as it is full and
// hands it back. A read error or the end of the file ends the helper after that block.
uint32_t HashOverlapped(os::InputFile& file, uint8_t* const (&blocks)[2], os::Hasher& hasher) {
  struct Slot {
    size_t size = 0;
    uint32_t status = status::kSuccess;
    bool full = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  Slot slots[2];

  auto read = [&] {
    for (int i = 0;; i ^= 1) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !slots[i].full; });
      }
      size_t got = 0;
      uint32_t status = file.Read(blocks[i], kHashBlockSize, got);
      {
        std::lock_guard lock(mutex);
        slots[i] = {got, status, true};
      }
      changed.notify_all();
      if (status != status::kSuccess || got == 0) return;
    }
  };
  std::thread reader;
  try {
    reader = std::thread(read);
  } catch (const std::exception&) {
    return HashInTurn(file, blocks[0], hasher);  // no thread to be had: read and hash in turn
  }

  uint32_t result = status::kSuccess;
  for (int i = 0;; i ^= 1) {
    Slot slot;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slots[i].full; });
      slot = slots[i];
    }
    if (slot.status != status::kSuccess || slot.size == 0) {
      result = slot.status;
      break;  // the reader has stopped after this block
    }
    hasher.Update(blocks[i], slot.size);
    {
      std::lock_guard lock(mutex);
      slots[i].full = false;
    }
    changed.notify_all();
  }
  reader.join();
  return result;
}

}  // namespace

std::string FileSha256::Hash(const std::string& path, uint32_t& status) {
  if (!HaveBlock(blocks_[0])) {
    status = status::kNotEnoughMemory;
    return {};
  }
  bool overlap = overlap_ && HaveBlock(blocks_[1]);  // short of memory: one block will do
  os::InputFile file;
  status = file.Open(path, true);
  if (status != status::kSuccess) return {};
  os::Hasher hasher(os::DigestKind::Sha256);
  if (!hasher.ok()) {
    status = status::kNotSupported;
    return {};
  }
  status = overlap ? HashOverlapped(file, {blocks_[0].get(), blocks_[1].get()}, hasher)
                   : HashInTurn(file, blocks_[0].get(), hasher);
  if (status != status::kSuccess) return {};
  uint8_t digest[os::kMaxDigestSize];
  size_t size = hasher.Final(digest);
  if (size == 0) {
    status = status::kInternalError;
    return {};
  }
  return Hex(digest, size);
}

std::string HashFileSha256(const std::string& path, uint32_t& status) {
  return FileSha256(true).Hash(path, status);
}

}  // namespace cw
