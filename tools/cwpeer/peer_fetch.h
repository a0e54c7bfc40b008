#pragma once
// cwpeer's file-serving requests: Get History Data (220, the drift logs as segments) and the
// node-item fetch (207, a scrambled settings archive), with knobs for the faults a client must
// survive. Pure: the caller supplies the request; files are read when a request comes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cwpeer/peer_log_echo.h"

namespace cwpeer {

struct Request;
struct Identity;

struct FetchBehaviour {
  // 220: segments from files DIR/1, DIR/4, DIR/8 (the segment type as the name; a missing file
  // sends no segment), or N generated 20-byte records of each type (--history-records).
  std::string historyDir;
  std::optional<uint32_t> historyRecords;
  // error=CODE, signature, type7, oversize, huge (size 0xFFFFFFF0), partial (a header cut short)
  std::string historyFault;
  uint32_t historyErrorCode = 0;
  // 207: the archive served, and its faults.
  std::string settingsZip;
  bool settingsCrcWrong = false;
  bool settingsShort = false;
  uint32_t settingsSelector = 6;
  std::optional<uint32_t> settingsSizeClaim;
  // 209: the log echo.
  LogEchoBehaviour log;
};

// One option of the set; `need` fetches its value. Returns false when `arg` is none of them;
// `error` is set when it is one but its value is wrong.
bool ParseFetchOption(const std::string& arg, const std::function<bool(std::string&)>& need, FetchBehaviour& out,
                      std::string& error);
extern const char* const kFetchUsage;

// The requested segment types of a 220 request (its first word after the authentication block).
uint32_t HistoryTypesAsked(const Request& request);
std::vector<uint8_t> HistoryReply(const Request& request, const FetchBehaviour& how);
std::vector<uint8_t> NodeItemReply(const Request& request, const Identity& who, const FetchBehaviour& how);

}  // namespace cwpeer
