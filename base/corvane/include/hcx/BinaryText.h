// Text of the 16-byte types UUID, INT128 and IPADDR. Each parser fills 16 bytes and returns false
// when it refuses the text; the empty text parses as the null (all-zero bytes) of every three.
//
// Byte order: all three store the 16 bytes as a little-endian 128-bit number, i.e. in reverse of
// their text (see Guid.h), so byte 15 holds the first digits.
//
// IPADDR: an IPv6 address is its 128-bit number. An IPv4 address a.b.c.d is stored as the
// IPv4-mapped IPv6 address ::ffff:a.b.c.d (bytes 0..3 = d, c, b, a; bytes 4, 5 = 0xff) and shown
// in dotted form again. All-zero bytes are the null address: "", "0.0.0.0", "::" and
// "::ffff:0.0.0.0" parse as it, and it shows as "0.0.0.0". Other IPv6 addresses show in the
// compressed lower-case form ("::1", "2001:db8::ff00:42:8329").
#pragma once

#include <string>
#include <string_view>

namespace hcx {
namespace text {

bool parseUuid(std::string_view text, unsigned char* out);
std::string formatUuid(const unsigned char* bytes);

// Exactly 32 hexadecimal digits, either case, most significant first.
bool parseInt128(std::string_view text, unsigned char* out);
std::string formatInt128(const unsigned char* bytes);

// Dotted IPv4 (four decimal parts 0-255, no leading zeros) or IPv6 text, no zone or prefix.
bool parseIPAddr(std::string_view text, unsigned char* out);
std::string formatIPAddr(const unsigned char* bytes);

}  // namespace text
}  // namespace hcx
