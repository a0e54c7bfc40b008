/*
 * Turns the protocol and algorithm identifiers of a TLS connection into one readable line, looking
 * each up in a table of ranges. Lookup scans a table in order and takes the first range that holds
 * the id, so an id listed twice gets its earlier name. Ids not found fall back to hexadecimal, and
 * the finished line is cut at 255 characters.
 */
#include "host/tls_summary.h"

#include <cstdint>
#include <string>

#include "common/print.h"

namespace cw {

namespace {

struct AlgName {
  uint32_t first;
  uint32_t last;  // a range of ALG_IDs that share one name
  const char* name;
};

// Entry {0, 0} makes a protocol of 0 print "None". Each other range holds both bounds and
// everything between, so 0x40 to 0x80 also holds 0x41.
constexpr AlgName kProtocols[] = {
    {0, 0, "None"},       {0x1, 0x2, "PCT1"},     {0x4, 0x8, "SSL2"},     {0x10, 0x20, "SSL3"},
    {0x40, 0x80, "TLS1.0"}, {0x100, 0x200, "TLS1.1"}, {0x400, 0x800, "TLS1.2"},
};

constexpr AlgName kCiphers[] = {
    {0x6601, 0x6601, "DES"},    {0x6602, 0x6602, "RC2"},     {0x6603, 0x6603, "3DES"},
    {0x6609, 0x6609, "3DES"},   {0x6604, 0x6604, "DESX"},    {0x660A, 0x660A, "Skipjack"},
    {0x660B, 0x660B, "TEK"},    {0x660C, 0x660C, "DES40"},   {0x660D, 0x660D, "RC5"},
    {0x660E, 0x6611, "AES"},    {0x6801, 0x6801, "RC4"},     {0x6802, 0x6802, "SEAL"},
    {0x2000, 0x2000, "N/A"},    {0x2200, 0x2200, "DSA"},     {0x2400, 0x2400, "RSAs"},
    {0x4C04, 0x4C04, "PCT1"},   {0x8001, 0x8001, "MD2"},     {0x8002, 0x8002, "MD4"},
    {0x8003, 0x8003, "MD5"},    {0x8004, 0x8004, "SHA"},     {0x800C, 0x800E, "SHA"},
    {0x8005, 0x8005, "MAC"},    {0x8009, 0x8009, "HMAC"},    {0x800B, 0x800B, "HROWF"},
    {0xA001, 0xA001, "ECMQV"},  {0xA003, 0xA003, "HUGHESMD5"}, {0xA400, 0xA400, "RSAx"},
    {0xAA01, 0xAA01, "DH-ST"},  {0xAA02, 0xAA02, "DH-EPHEM"}, {0xAA03, 0xAA03, "DH-ANY"},
    {0xAA04, 0xAA04, "KEA"},    {0xAA05, 0xAA05, "ECDH"},
    {os::kAlgChaCha20, os::kAlgChaCha20, "CHACHA20"},
};

constexpr AlgName kHashes[] = {
    {0x8001, 0x8001, "MD2"}, {0x8002, 0x8002, "MD4"}, {0x8003, 0x8003, "MD5"},
    {0x8004, 0x8004, "SHA"}, {0x800C, 0x800E, "SHA"},
};

constexpr AlgName kExchanges[] = {
    {0xA400, 0xA400, "RSA"},  {0xAA02, 0xAA02, "DHE"}, {0xAA04, 0xAA04, "KEA"},
    {0xAA05, 0xAA05, "ECDH"}, {0xAE06, 0xAE06, "ECDH"}, {0x2200, 0x2200, "DSS"},
    {0x2203, 0x2203, "ECDSA"}, {0x2400, 0x2400, "RSA"}, {0xA001, 0xA001, "ECDQV"},
};

template <size_t N>
const char* Lookup(const AlgName (&table)[N], uint32_t id) {
  for (const AlgName& entry : table) {
    if (id >= entry.first && id <= entry.last) return entry.name;
  }
  return nullptr;
}

std::string ProtocolName(uint32_t protocol) {
  const char* name = Lookup(kProtocols, protocol);
  // A protocol with no entry, such as 0x1000, prints as "0x1000".
  return name ? name : Format("0x%x", protocol);
}

template <size_t N>
std::string AlgorithmName(const AlgName (&table)[N], uint32_t id) {
  const char* name = Lookup(table, id);
  // The strength follows the '-' in the summary, so an unknown cipher 0x1234 of strength 128
  // prints as "0x1234-128".
  return name ? name : Format("0x%x-", id);
}

}  // namespace

std::string TlsConnectionSummary(const os::TlsConnectionInfo& info) {
  std::string text = Format("Security %s, cipher %s%u, hash %s%u, keyxchg %s%u",
                            ProtocolName(info.protocol).c_str(),
                            AlgorithmName(kCiphers, info.cipher).c_str(), info.cipherStrength,
                            AlgorithmName(kHashes, info.hash).c_str(), info.hashStrength,
                            AlgorithmName(kExchanges, info.exchange).c_str(), info.exchangeStrength);
  // A plain cut at 255 characters, which can end in the middle of a name.
  if (text.size() > 255) text.resize(255);
  return text;
}

}  // namespace cw
