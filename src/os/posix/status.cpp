// Resolver errors as the Winsock statuses the program reports, the thread's last error, and
// short texts for the Win32 codes the program itself returns (Linux has no system message table
// for them). errno has its own table, shared with Windows (errno_status.cpp).
#include "os/status.h"

#include <netdb.h>

#include <cerrno>
#include <iterator>

namespace os {

namespace {

// One resolver error code with the Winsock status reported in its place.
struct ResolverStatus {
  int err;
  uint32_t status;
};

// Searched in order, so the first match wins; EAI_NODATA and EAI_ADDRFAMILY both become
// WSANO_DATA.
constexpr ResolverStatus kResolverTable[] = {
    {EAI_NONAME, 11001},   // WSAHOST_NOT_FOUND
    {EAI_AGAIN, 11002},    // WSATRY_AGAIN
    {EAI_FAIL, 11003},     // WSANO_RECOVERY
    {EAI_NODATA, 11004},   // WSANO_DATA
    {EAI_ADDRFAMILY, 11004},
    {EAI_FAMILY, 10047},   // WSAEAFNOSUPPORT
    {EAI_SOCKTYPE, 10044}, // WSAESOCKTNOSUPPORT
    {EAI_SERVICE, 10109},  // WSATYPE_NOT_FOUND
    {EAI_MEMORY, 8},       // WSA_NOT_ENOUGH_MEMORY
    {EAI_BADFLAGS, 10022}, // WSAEINVAL
    {EAI_OVERFLOW, 10014}, // WSAEFAULT
};

// One code with the fixed text SystemMessage gives for it.
struct Message {
  uint32_t code;
  const char* text;
};

// Short texts of our own for the Win32 codes this program returns or passes on.
constexpr Message kMessages[] = {
    {1, "Invalid function"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid handle"},
    {8, "Not enough memory"},
    {13, "Invalid data"},
    {14, "Not enough memory"},
    {15, "Device not found"},
    {17, "Cannot move the file to a different device"},
    {19, "The medium is write-protected"},
    {29, "Write fault"},
    {30, "Read fault"},
    {32, "File in use by another process"},
    {33, "File region locked by another process"},
    {38, "Reached the end of the file"},
    {50, "Not supported on this platform"},
    {53, "Network path not found"},
    {58, "Bad network response"},
    {59, "Unexpected network error"},
    {66, "Wrong resource type or version"},
    {80, "File exists"},
    {87, "Invalid parameter"},
    {109, "The pipe has been ended"},
    {112, "Not enough space on the disk"},
    {122, "Data area too small"},
    {126, "Module not found"},
    {127, "Procedure not found"},
    {132, "Cannot seek on this device"},
    {145, "Directory not empty"},
    {170, "Resource busy"},
    {183, "Already exists"},
    {193, "Not a valid program"},
    {206, "File name too long"},
    {232, "No data"},
    {234, "More data is available"},
    {259, "No more items"},
    {487, "Invalid address"},
    {534, "Arithmetic result exceeded 32 bits"},
    {592, "Data not accepted"},
    {605, "Invalid file contents"},
    {607, "Not available"},
    {740, "Elevation required"},
    {1009, "Registry store malformed"},
    {1018, "Registry key deleted"},
    {1052, "The control is not valid for this service"},
    {1053, "Service did not respond in time"},
    {1056, "Service already running"},
    {1060, "Service does not exist"},
    {1061, "Service cannot accept control messages now"},
    {1062, "Service not started"},
    {1067, "Service process ended unexpectedly"},
    {1068, "Dependency service or group failed to start"},
    {1064, "Exception in service"},
    {1066, "Service-specific error"},
    {1113, "No mapping for the character"},
    {1114, "Library initialization failed"},
    {1117, "I/O device error"},
    {1142, "Too many links"},
    {1169, "Not found"},
    {1223, "Cancelled by the user"},
    {1295, "Quota exceeded"},
    {1300, "Not all privileges assigned"},
    {1314, "Required privilege not held"},
    {1359, "Internal error"},
    {1911, "Object not found"},
    {1460, "Timed out"},
    {1630, "Unsupported data type"},
    {1722, "Service manager not reachable"},
    {1743, "Data too large"},
    {1756, "Bad data received"},
    {1921, "Too many levels of symbolic links"},
    {13913, "Reply does not match the request"},
    {0x800B0004, "Subject not trusted"},
    // The leap-seconds list and its HTTPS fetch.
    {1931, "The list has expired"},
    {2013, "Unexpected file format"},
    // A fetched settings archive that arrived short or failed its checksum.
    {0x80090004, "Bad length"},
    {0x8009700D, "Checksum mismatch"},
    {0x80090326, "The TLS handshake failed"},
    {0x80090327, "The server sent no certificate"},
    {0x800B0101, "The certificate has expired or is not yet valid"},
    {0x800B0109, "The certificate chain ends in an untrusted root"},
    {0x800B010A, "The certificate chain could not be verified"},
    {0x800B010F, "The certificate was issued for another name"},
    {0x800B0110, "The certificate is not for server use"},
};

// Each thread has its own copy, starting at 0; the socket files' Done writes it through
// SetLastStatus.
thread_local uint32_t lastStatus = 0;

}  // namespace

// 0 means success and stays 0; every other code maps to a nonzero status.
uint32_t StatusFromResolver(int gaiError) {
  if (gaiError == 0) return 0;
  // EAI_SYSTEM means the cause is in errno, which is read at once; if it converts to 0,
  // WSANO_RECOVERY is reported so an error never reads as success.
  if (gaiError == EAI_SYSTEM) {
    uint32_t status = StatusFromErrno(errno, true);
    return status != 0 ? status : 11003;
  }
  for (const auto& e : kResolverTable)
    if (e.err == gaiError) return e.status;
  // Any code missing from the table is reported as WSANO_RECOVERY.
  return 11003;
}

// Returns the status last stored on the calling thread only, never one set on another thread.
uint32_t LastStatus() { return lastStatus; }

void SetLastStatus(uint32_t status) { lastStatus = status; }

// A linear search of kMessages that takes the first entry with the code; on a miss it returns
// false and leaves `text` as it was.
bool SystemMessage(uint32_t code, std::string& text) {
  for (const auto& m : kMessages) {
    if (m.code == code) {
      text = m.text;
      return true;
    }
  }
  return false;
}

// There is no provider error to report here: it clears both outputs and always returns false.
bool NetworkProviderError(uint32_t& providerCode, std::string& text) {
  providerCode = 0;
  text.clear();
  return false;
}

}  // namespace os
