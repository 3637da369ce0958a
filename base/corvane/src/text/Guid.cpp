// UUID bytes, text and random generation (byte order in Guid.h).
#include "hcx/Guid.h"

#include <cstring>
#include <random>

#include "HexDigits.h"

namespace hcx {

namespace {

constexpr int GUID_TEXT_LENGTH = 36;

bool isDashPosition(int i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// One generator per thread, seeded from the system's entropy source: table names are drawn from
// UUIDs on any thread.
std::mt19937_64& generator() {
    thread_local std::mt19937_64 gen([] {
        std::random_device device;
        std::seed_seq seeds{device(), device(), device(), device()};
        return std::mt19937_64(seeds);
    }());
    return gen;
}

}  // namespace

Guid::Guid() { std::memset(uuid_, 0, sizeof(uuid_)); }

Guid::Guid(bool newGuid) {
    if (!newGuid) {
        std::memset(uuid_, 0, sizeof(uuid_));
        return;
    }
    std::mt19937_64& gen = generator();
    unsigned long long low = gen(), high = gen();
    std::memcpy(uuid_, &low, 8);
    std::memcpy(uuid_ + 8, &high, 8);
    // Text byte 6 carries the version (4) and text byte 8 the variant (10xx); stored reversed.
    uuid_[15 - 6] = static_cast<unsigned char>((uuid_[15 - 6] & 0x0F) | 0x40);
    uuid_[15 - 8] = static_cast<unsigned char>((uuid_[15 - 8] & 0x3F) | 0x80);
}

Guid::Guid(const unsigned char* bytes) { std::memcpy(uuid_, bytes, sizeof(uuid_)); }

bool Guid::isZero() const {
    for (unsigned char b : uuid_)
        if (b != 0) return false;
    return true;
}

bool Guid::operator==(const Guid& other) const { return std::memcmp(uuid_, other.uuid_, sizeof(uuid_)) == 0; }

bool Guid::fromGuid(std::string_view text, unsigned char* out) {
    if (text.size() != GUID_TEXT_LENGTH) return false;
    int byteIndex = 15;
    for (int i = 0; i < GUID_TEXT_LENGTH;) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        if (!text::hexByte(text[i], text[i + 1], out[byteIndex--])) return false;
        i += 2;
    }
    return true;
}

std::string Guid::toGuid(const unsigned char* bytes) {
    std::string s(GUID_TEXT_LENGTH, '-');
    int byteIndex = 15;
    for (int i = 0; i < GUID_TEXT_LENGTH;) {
        if (isDashPosition(i)) {
            ++i;
            continue;
        }
        unsigned char b = bytes[byteIndex--];
        s[i] = text::HEX_DIGITS[b >> 4];
        s[i + 1] = text::HEX_DIGITS[b & 0x0F];
        i += 2;
    }
    return s;
}

}  // namespace hcx
