#pragma once
// Writes every byte of a text to a file descriptor, going on after interrupted writes.
#include <cstdint>
#include <string>

namespace os {

// 0, or the status of the first failed write.
uint32_t WriteAll(int fd, const std::string& data);

}  // namespace os
