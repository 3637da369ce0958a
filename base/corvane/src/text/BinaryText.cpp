// Text of UUID, INT128 and IPADDR values (layouts in BinaryText.h). IP text goes through the
// system's inet_pton/inet_ntop, which work in network order; our bytes are that order reversed.
#include "hcx/BinaryText.h"

#include <arpa/inet.h>

#include <cstring>

#include "HexDigits.h"
#include "hcx/Guid.h"
#include "hcx/TextUtil.h"

namespace hcx {
namespace text {

namespace {

constexpr std::size_t INT128_TEXT_LENGTH = 32;
// Longest IPv6 text with an embedded IPv4 part, e.g. "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255".
constexpr std::size_t MAX_IP_TEXT_LENGTH = 45;

void reverseCopy(const unsigned char* from, unsigned char* to, int n) {
    for (int i = 0; i < n; ++i) to[i] = from[n - 1 - i];
}

bool isZero(const unsigned char* bytes) {
    for (int i = 0; i < 16; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// ::ffff:a.b.c.d, stored reversed: bytes 4 and 5 are 0xff, bytes 6..15 zero.
bool isMappedIPv4(const unsigned char* bytes) {
    if (bytes[4] != 0xff || bytes[5] != 0xff) return false;
    for (int i = 6; i < 16; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

bool parseUuid(std::string_view text, unsigned char* out) {
    if (text.empty()) {
        std::memset(out, 0, 16);
        return true;
    }
    return Guid::fromGuid(text, out);
}

std::string formatUuid(const unsigned char* bytes) { return Guid::toGuid(bytes); }

bool parseInt128(std::string_view text, unsigned char* out) {
    if (text.empty()) {
        std::memset(out, 0, 16);
        return true;
    }
    if (text.size() != INT128_TEXT_LENGTH) return false;
    for (std::size_t i = 0; i < INT128_TEXT_LENGTH; i += 2)
        if (!hexByte(text[i], text[i + 1], out[15 - i / 2])) return false;
    return true;
}

std::string formatInt128(const unsigned char* bytes) { return Util::toHex(bytes, 16); }

bool parseIPAddr(std::string_view text, unsigned char* out) {
    std::memset(out, 0, 16);
    if (text.empty()) return true;
    if (text.size() > MAX_IP_TEXT_LENGTH) return false;
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return false;
    char terminated[MAX_IP_TEXT_LENGTH + 1];
    std::memcpy(terminated, text.data(), text.size());
    terminated[text.size()] = '\0';

    unsigned char network[16];
    if (inet_pton(AF_INET, terminated, network) == 1) {
        reverseCopy(network, out, 4);
        out[4] = out[5] = 0xff;
    } else if (inet_pton(AF_INET6, terminated, network) == 1) {
        reverseCopy(network, out, 16);
    } else {
        return false;
    }
    // 0.0.0.0 written in either family is the null address.
    if (isMappedIPv4(out) && out[0] == 0 && out[1] == 0 && out[2] == 0 && out[3] == 0) std::memset(out, 0, 16);
    return true;
}

std::string formatIPAddr(const unsigned char* bytes) {
    if (isZero(bytes)) return "0.0.0.0";
    unsigned char network[16];
    char buf[INET6_ADDRSTRLEN];
    if (isMappedIPv4(bytes)) {
        reverseCopy(bytes, network, 4);
        return inet_ntop(AF_INET, network, buf, sizeof(buf));
    }
    reverseCopy(bytes, network, 16);
    return inet_ntop(AF_INET6, network, buf, sizeof(buf));
}

}  // namespace text
}  // namespace hcx
