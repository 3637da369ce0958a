// hcx::ByteArrayCodeBuffer: the growable byte buffer that values write their compact code form into.
#pragma once

#include <cstddef>
#include <string>

namespace hcx {

class ByteArrayCodeBuffer {
public:
    explicit ByteArrayCodeBuffer(std::size_t initialCapacity = 64) { bytes_.reserve(initialCapacity); }

    // Appends `length` bytes; returns the count written (0 for a null or non-positive request).
    int write(const char* data, int length) {
        if (data == nullptr || length <= 0) return 0;
        bytes_.append(data, static_cast<std::size_t>(length));
        return length;
    }
    int write(char byte) { return write(&byte, 1); }

    const char* getBuffer() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    void clear() { bytes_.clear(); }

private:
    std::string bytes_;
};

}  // namespace hcx
