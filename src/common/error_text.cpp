/*
 * Turns numeric statuses into short messages. The lookup tries the program's own table first, then
 * a generic text for the Winsock range, the network provider's detail for extended errors, the
 * system message, and last a numeric form. The suite variants check their own table before falling
 * back to the same path. The buffer forms treat status 0 as the current last status, copy the text
 * with "..." marking a cut, and set the described status as the last status before returning.
 */
#include "common/error_text.h"

#include <cstring>

#include "common/print.h"
#include "os/status.h"

namespace cw {

namespace {

struct StatusText {
  uint32_t code;
  const char* text;
};

// The program's own texts, checked before anything the system says.
constexpr StatusText kTexts[] = {
    {123, "Invalid name"},
    {223, "The file size exceeds the limit allowed"},
    {995, "IO op aborted"},
    {1231, "Network unreachable"},
    {1232, "Host unreachable"},
    {1233, "Protocol unreachable"},
    {1234, "Port unreachable"},
    {1398, "Time skew"},
    {1901, "Clock not set on server"},
    {8411, "An expected parameter was missing or malformed"},
    {10004, "Operation cancelled"},
    {10013, "Access denied"},
    {10014, "Buffer error"},
    {10022, "Invalid option"},
    {10024, "No sockets available"},
    {10035, "Operation would block"},
    {10036, "Blocking error"},
    {10037, "Operation in progress"},
    {10038, "Invalid socket"},
    {10039, "Address omitted"},
    {10040, "Packet too big"},
    {10042, "Unsupported protocol"},
    {10043, "Protocol not supported"},
    {10045, "Not supported"},
    {10048, "Address/port in use"},
    {10049, "Address unavailable"},
    {10050, "Network down (NETDOWN)"},
    {10051, "Destination host unreachable"},
    {10052, "Keep-alive reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset"},
    {10055, "Insufficient buffer"},
    {10056, "Already connected"},
    {10057, "Not connected"},
    {10058, "Socket shutdown"},
    {10060, "Timed out"},
    {10061, "Connection refused"},
    {10064, "Destination down"},
    {10065, "No route to destination"},
    {10091, "Winsock down (SYSNOTREADY)"},
    {10093, "Winsock down (NOTINITIALIZED)"},
    {10101, "Shutting down"},
    {11001, "Host not found"},
    {11002, "Need retry"},
    {11003, "Lookup failed (NO_RECOVERY)"},
    {11004, "Lookup failed (NO_RECORD)"},
    // Internet (HTTP client) codes.
    {12002, "Timed out"},
    {12005, "Invalid URL"},
    {12007, "Name not resolved"},
    {12008, "Protocol unknown"},
    {12013, "Bad username"},
    {12014, "Bad password"},
    {12015, "Login failure"},
    {12028, "404 Not found"},
    {12029, "Cannot connect"},
    {12030, "Cannot connect"},
    {12031, "Cannot connect"},
    {12037, "Security failure"},
    {12038, "Security failure"},
    {12039, "Redirect failure"},
    {12040, "Redirect failure"},
    {12041, "Security failure"},
    {12042, "Security failure"},
    {12043, "Security failure"},
    {12044, "Security failure"},
    {12045, "Security failure"},
    {12046, "Security failure"},
    {12048, "Redirect failure"},
    {12052, "Redirect failure"},
    {12055, "Security failure"},
    {12056, "Security failure"},
    {12057, "Security failure"},
    {12110, "Transfer in progress"},
    {12111, "Connection dropped"},
    {12112, "No passive mode"},
    {12150, "Header not found"},
    {12152, "Invalid response"},
    {12153, "Invalid header"},
    {12154, "Invalid query"},
    {12156, "Redirect failed"},
    {12157, "Security failure"},
    {12159, "No TCP/IP"},
    {12160, "Redirect needed"},
    {12161, "Cookie failure"},
    {12162, "Cookie failure"},
    {12163, "Internet disconnected"},
    {12164, "Server unreachable"},
    {12165, "Proxy server unreachable"},
    {12166, "Proxy script error"},
    {12168, "Cookie failure"},
    {12169, "Security failure"},
    {12170, "Security failure"},
    {12172, "Internet not initialized"},
    {15021, "Unexpected token encountered"},
    {0xFFFFFFF9, "Unrecognized machine type"},
    {0xFFFFFFFA, "wsnmp32.dll missing"},
    {0xFFFFFFFB, "Not all operations completed"},
    {0xFFFFFFFC, "Not all folders were accessible"},
    {0xFFFFFFFD, "Not all files could be replicated"},
    {0xFFFFFFFE, "Protocol error"},
    {0xFFFFFFFF, "Invalid data"},
};

// Codes of the suite's own services, which mean something else elsewhere.
constexpr StatusText kSuiteTexts[] = {
    {13837, "Forbidden by target's authorized.managers file"},
    {0x80070005, "Error: Target is set to read-only"},
    {0x80090019, "Short SHA keys were skipped"},
    {0x8009001F, "Short SHA keys not supported on target"},
    {8312, "File size exceeds limit supported by CWLinux"},
    {994, "Forbidden by cwlinux.conf setting"},
    {1347, "Password required"},
    {1364, "Error: CWLinux files not available"},
    {1613, "Error: Unknown remote packager"},
    {4306, "No records returned"},
    // Statuses of the training, table and platform checks; the system texts of these numbers
    // say something else on either target.
    {400, "Machine is already training"},
    {401, "Machine is not training"},
    {777, "Table version not supported"},
    {0x800F023B, "Not supported on the target's platform"},
};

// System messages are cut to this length before tidying; the string forms allow 256 more
// characters for their buffers.
constexpr size_t kMaxSystemMessage = 2047;

template <size_t N>
const char* Find(const StatusText (&table)[N], uint32_t code) {
  // Linear search; the first entry whose code matches supplies the text.
  for (const auto& entry : table)
    if (entry.code == code) return entry.text;
  return nullptr;
}

std::string TextFor(uint32_t status) {
  // Through ErrorText this is reached only when the last status is 0 as well.
  if (status == 0) return "No error";
  if (const char* text = Find(kTexts, status)) return text;
  // A Winsock-range code missing from the table gets a generic text without asking the system.
  if (status >= 10000 && status <= 11031) return Format("Winsock error %u (no description available)", status);
  if (status == 1208) {  // ERROR_EXTENDED_ERROR: the network provider has the details
    uint32_t providerCode = 0;
    std::string providerText;
    // The provider's own code and text replace the generic meaning of the extended-error status.
    if (os::NetworkProviderError(providerCode, providerText))
      return Format("WNet error %u (%s)", providerCode, providerText.c_str());
    return "Extended error (no description available)";
  }
  std::string message;
  if (os::SystemMessage(status, message)) {
    // The cut happens before tidying, and tidying only shortens the text.
    if (message.size() > kMaxSystemMessage) message.resize(kMaxSystemMessage);
    message = TidySystemMessage(message);
    // A message that tidies down to nothing falls through to the numeric form.
    if (!message.empty()) return message;
  }
  // Codes without the top bit set print in decimal, and the rest in hex. 5000 gives "Win32 error
  // 5000 ...", and 0x80000001 gives "Win32 error 0x80000001 ...".
  if (status >= 1 && status <= 0x7FFFFFFF)
    return Format("Win32 error %d (no description available)", static_cast<int>(status));
  return Format("Win32 error 0x%08x (no description available)", status);
}

// Copies the text; when it does not fit, the last characters that do become "...".
char* CopyCut(const std::string& text, char* buf, size_t size) {
  // A null or zero-size buffer is returned untouched.
  if (buf == nullptr || size == 0) return buf;
  // The text fits when its length plus the NUL is no more than size.
  if (text.size() < size) {
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return buf;
  }
  size_t keep = size - 1;
  std::memcpy(buf, text.data(), keep);
  buf[keep] = '\0';
  // With size 8, "Timed out" keeps 7 characters, "Timed o", and its last three become dots, giving
  // "Time...". When fewer than 3 characters are kept, every kept character becomes a dot.
  for (size_t i = keep >= 3 ? keep - 3 : 0; i < keep; ++i) buf[i] = '.';
  return buf;
}

}  // namespace

std::string TidySystemMessage(const std::string& message) {
  std::string text = message;
  // Trailing periods, spaces and line breaks go first; then inner line breaks become spaces and
  // runs of spaces shrink to one. "Access is denied.\r\n" becomes "Access is denied".
  auto trailing = [](char c) { return c == '.' || c == ' ' || c == '\r' || c == '\n'; };
  while (!text.empty() && trailing(text.back())) text.pop_back();
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

char* ErrorText(uint32_t status, char* buf, size_t size) {
  // Status 0 stands for the current last status.
  if (status == 0) status = os::LastStatus();
  CopyCut(TextFor(status), buf, size);
  // The described status is stored as the last status once the text lookups are done, so a caller
  // can read it back.
  os::SetLastStatus(status);
  return buf;
}

char* SuiteErrorText(uint32_t status, char* buf, size_t size) {
  if (status == 0) status = os::LastStatus();
  // The suite table comes first because the general table or the system gives these codes other
  // meanings.
  if (const char* text = Find(kSuiteTexts, status)) {
    CopyCut(text, buf, size);
    os::SetLastStatus(status);
    return buf;
  }
  return ErrorText(status, buf, size);
}

std::string ErrorText(uint32_t status) {
  // The buffer is large enough for the longest kept system message plus room for the formatted
  // fallbacks.
  char buf[kMaxSystemMessage + 256];
  return ErrorText(status, buf, sizeof buf);
}

std::string SuiteErrorText(uint32_t status) {
  char buf[kMaxSystemMessage + 256];
  return SuiteErrorText(status, buf, sizeof buf);
}

}  // namespace cw
