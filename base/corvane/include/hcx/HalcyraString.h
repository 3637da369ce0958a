// The engine's 24-byte string: up to 22 bytes inline, longer texts in a heap buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace hcx {

class HalcyraString {
public:
    static constexpr std::size_t INLINE_CAPACITY = 22;

    HalcyraString() noexcept { setEmpty(); }
    HalcyraString(const char* text) { construct(text, text ? std::strlen(text) : 0); }
    HalcyraString(const char* data, std::size_t length) { construct(data, length); }
    HalcyraString(std::string_view s) { construct(s.data(), s.size()); }
    // Short texts are copied as their three words: columns of them copy without a call per element.
    HalcyraString(const HalcyraString& o) {
        if (o.isInline()) std::memcpy(bytes_, o.bytes_, sizeof bytes_);
        else init(o.data(), o.size());
    }
    HalcyraString(HalcyraString&& o) noexcept {
        std::memcpy(bytes_, o.bytes_, sizeof bytes_);
        o.setEmpty();
    }
    HalcyraString& operator=(const HalcyraString& o) {
        if (this != &o) assign(o.data(), o.size());
        return *this;
    }
    HalcyraString& operator=(HalcyraString&& o) noexcept {
        if (this != &o) {
            clear();
            std::memcpy(bytes_, o.bytes_, sizeof bytes_);
            o.setEmpty();
        }
        return *this;
    }
    ~HalcyraString() {
        if (!isInline()) freeLong();
    }

    bool isInline() const noexcept { return (static_cast<unsigned char>(bytes_[23]) & 0x80) != 0; }
    const char* data() const noexcept { return isInline() ? bytes_ : longPtr(); }
    char* data() noexcept { return isInline() ? bytes_ : longPtr(); }
    const char* c_str() const noexcept { return data(); }
    std::size_t size() const noexcept {
        return isInline() ? (static_cast<unsigned char>(bytes_[23]) & 0x7F) : longLen();
    }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return {data(), size()}; }
    std::string str() const { return std::string(data(), size()); }
    unsigned char lastByte() const noexcept { return static_cast<unsigned char>(bytes_[23]); }
    std::size_t capacity() const noexcept;

    // Frees a long form's buffer and leaves the empty string.
    void clear() noexcept {
        if (!isInline()) freeLong();
        setEmpty();
    }
    void assign(const char* data, std::size_t length);
    // Returns a buffer of at least `capacity` bytes and writes back the granted capacity; null on failure.
    static char* allocateBuffer(std::size_t& capacity);

    bool operator==(const HalcyraString& o) const noexcept { return view() == o.view(); }
    bool operator!=(const HalcyraString& o) const noexcept { return view() != o.view(); }
    bool operator<(const HalcyraString& o) const noexcept { return view() < o.view(); }

private:
    void setEmpty() noexcept {
        std::memset(bytes_, 0, sizeof bytes_);
        bytes_[23] = static_cast<char>(0x80);
    }
    // The inline form is written here, in every caller; the long form allocates out of line.
    void construct(const char* data, std::size_t length) {
        if (length > INLINE_CAPACITY) {
            init(data, length);
            return;
        }
        std::memset(bytes_, 0, sizeof bytes_);
        if (data && length) std::memcpy(bytes_, data, length);
        bytes_[23] = static_cast<char>(0x80 | length);
    }
    void init(const char* data, std::size_t length);
    void freeLong() noexcept;
    char* longPtr() const noexcept { char* p; std::memcpy(&p, bytes_, sizeof p); return p; }
    std::size_t longLen() const noexcept { std::uint64_t n; std::memcpy(&n, bytes_ + 8, 8); return n; }

    char bytes_[24];
};

static_assert(sizeof(HalcyraString) == 24, "HalcyraString is three words");

}  // namespace hcx
