// A UUID as 16 raw bytes, with its 36-character text (8-4-4-4-12 hexadecimal digits, lower case).
//
// Byte order: the bytes are stored in reverse of the text, like a little-endian 128-bit number
// (the first two text digits are byte 15, the last two are byte 0). UUID and INT128 share this
// order, so the same 16 bytes read as either. All-zero bytes are the null UUID.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace hcx {

class Guid {
public:
    // The null UUID.
    Guid();
    // A new random (version 4) UUID when newGuid is true, else the null UUID.
    explicit Guid(bool newGuid);
    explicit Guid(const unsigned char* bytes);

    const unsigned char* bytes() const { return uuid_; }
    bool isZero() const;
    std::string getString() const { return toGuid(uuid_); }
    bool operator==(const Guid& other) const;

    // Reads exactly 36 characters 8-4-4-4-12 (hexadecimal digits of either case) into 16 bytes;
    // false, with `out` unspecified, for any other text.
    static bool fromGuid(std::string_view text, unsigned char* out);
    static std::string toGuid(const unsigned char* bytes);

private:
    unsigned char uuid_[16];
};

// Vectors of the 16-byte types store Guid elements as raw bytes and copy them with memcpy.
static_assert(sizeof(Guid) == 16 && std::is_trivially_copyable_v<Guid>);

}  // namespace hcx
