/*
 * Stores a short string inside the object's own bytes and a longer one in a heap buffer, whose
 * pointer, length and capacity then occupy bytes 0, 8 and 16 of that same storage. init() builds
 * either form, and assign() reuses the heap buffer when the new text is long and fits.
 */
#include "hcx/HalcyraString.h"

#include <cstdlib>
#include <new>

#include "hcx/Alloc.h"

namespace hcx {

namespace {
constexpr std::uint64_t CAPACITY_MASK = 0x7FFFFFFFFFFFFFFFULL;
}

char* HalcyraString::allocateBuffer(std::size_t& capacity) {
    // Round up to 16 bytes so small growth does not reallocate every time.
    std::size_t granted = (capacity + 15) & ~static_cast<std::size_t>(15);
    // The rounding wrapped around; init() turns the null into bad_alloc.
    if (granted < capacity) return nullptr;
    char* p = static_cast<char*>(myAlloc(granted));
    if (p) capacity = granted;
    return p;
}

std::size_t HalcyraString::capacity() const noexcept {
    if (isInline()) return INLINE_CAPACITY;
    std::uint64_t cap;
    std::memcpy(&cap, bytes_ + 16, 8);
    // The stored figure includes the closing zero byte. A length of 30 asks for 31 bytes, is
    // granted 32 and gives a capacity of 31.
    return (cap & CAPACITY_MASK) - 1;
}

void HalcyraString::init(const char* data, std::size_t length) {
    if (length <= INLINE_CAPACITY) {
        std::memset(bytes_, 0, sizeof bytes_);
        bytes_[23] = static_cast<char>(0x80 | length);
        if (data && length) std::memcpy(bytes_, data, length);
        bytes_[length] = 0;
        return;
    }
    std::size_t cap = length + 1;
    char* buf = allocateBuffer(cap);
    if (!buf) throw std::bad_alloc();
    if (data) std::memcpy(buf, data, length);
    else std::memset(buf, 0, length);  // no data: zero bytes, as the inline form gives
    buf[length] = 0;
    std::uint64_t len64 = length, cap64 = cap & CAPACITY_MASK;
    std::memcpy(bytes_, &buf, 8);
    std::memcpy(bytes_ + 8, &len64, 8);
    std::memcpy(bytes_ + 16, &cap64, 8);
}

void HalcyraString::freeLong() noexcept { myFree(longPtr()); }

void HalcyraString::assign(const char* data, std::size_t length) {
    if (!isInline() && length <= capacity() && length > INLINE_CAPACITY) {
        char* buf = longPtr();
        // The source may overlap this buffer, hence memmove.
        std::memmove(buf, data, length);
        buf[length] = 0;
        std::uint64_t len64 = length;
        std::memcpy(bytes_ + 8, &len64, 8);
        return;
    }
    HalcyraString tmp(data, length);   // data may alias our own buffer: copy before freeing
    clear();
    std::memcpy(bytes_, tmp.bytes_, sizeof bytes_);
    // The heap pointer now belongs to this object, so tmp must let go of it before its destructor
    // runs.
    tmp.setEmpty();
}

}  // namespace hcx
