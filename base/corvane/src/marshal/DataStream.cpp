/*
 * Buffered output and input of bytes, each over either a block of memory or a source reached
 * through the internal* hooks. On output, writes gather in one buffer: an in-memory stream
 * enlarges it as needed, any other hands it to internalFlush when it is full or when flush or
 * close is called. On input, bytes are copied out of the memory block or requested from
 * internalStreamRead in limited pieces, and the string readers are built on that. The hooks
 * defined here are do-nothing defaults, so a stream over a real source has to supply its own.
 * Errors travel as IO_ERR codes; the constructors are what throws.
 */
#include "hcx/DataStream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "hcx/Exceptions.h"

namespace hcx {

// Values go out as they lie in memory, so a build for a big-endian machine has to stop here
// instead of producing bytes in the other order.
static_assert(std::endian::native == std::endian::little, "the binary form writes values in host order");

namespace {
// Largest piece a string grows by while its bytes arrive from a source.
constexpr std::size_t kGrowStep = std::size_t(1) << 20;
}  // namespace

// ---------------------------------------------------------------- DataOutputStream

DataOutputStream::DataOutputStream(STREAM_TYPE source) : source_(source), inMemory_(false) {}

DataOutputStream::DataOutputStream(std::size_t capacity) : source_(ARRAY_STREAM), inMemory_(true) {
    // The floor of 16 matters to growTo, which doubles the capacity: starting from zero, doubling
    // would never reach the size needed.
    capacity_ = std::max<std::size_t>(capacity, 16);
    buffer_ = static_cast<char*>(std::malloc(capacity_));
    if (buffer_ == nullptr) throw MemoryException();
}

DataOutputStream::~DataOutputStream() {
    // Only a buffer this class allocated with malloc is freed; one that came from createBuffer
    // stays the responsibility of whoever supplied it.
    if (inMemory_) std::free(buffer_);
}

IO_ERR DataOutputStream::internalFlush(std::size_t) { return OK; }
IO_ERR DataOutputStream::internalClose() { return OK; }
// With this default, the first non-empty write to a stream not in memory ends in NOSPACE, by way
// of ensureBuffer.
char* DataOutputStream::createBuffer(std::size_t& capacity) {
    capacity = 0;
    return nullptr;
}

IO_ERR DataOutputStream::ensureBuffer() {
    if (buffer_ != nullptr) return OK;
    std::size_t capacity = 0;
    char* buffer = createBuffer(capacity);
    if (buffer == nullptr || capacity == 0) return NOSPACE;
    buffer_ = buffer;
    capacity_ = capacity;
    return OK;
}

// Doubles until the request fits: from 256 with 1000 needed it goes to 512, then 1024. The members
// change only after realloc succeeds, and a failed realloc leaves the old block intact, so the
// bytes written so far survive an error.
IO_ERR DataOutputStream::growTo(std::size_t needed) {
    std::size_t capacity = capacity_;
    while (capacity < needed) {
        // Tested before doubling, since an overflowing product would wrap round and the loop might
        // never end.
        if (capacity > std::numeric_limits<std::size_t>::max() / 2) return TOO_LARGE_DATA;
        capacity *= 2;
    }
    char* grown = static_cast<char*>(std::realloc(buffer_, capacity));
    if (grown == nullptr) return NOSPACE;
    buffer_ = grown;
    capacity_ = capacity;
    return OK;
}

// For a stream over a source the first failure sticks: it is kept in failed_ and every later write
// or flush returns it, because part of the data may already have gone out. An in-memory failure is
// not kept; it happens before any byte is copied, so the contents stay whole.
IO_ERR DataOutputStream::write(const char* data, std::size_t length) {
    if (failed_ != OK) return failed_;
    if (length == 0) return OK;
    if (inMemory_) {
        if (length > std::numeric_limits<std::size_t>::max() - size_) return TOO_LARGE_DATA;
        if (size_ + length > capacity_) {
            IO_ERR err = growTo(size_ + length);
            if (err != OK) return err;
        }
        std::memcpy(buffer_ + size_, data, length);
        size_ += length;
        return OK;
    }
    IO_ERR err = ensureBuffer();
    if (err != OK) return failed_ = err;
    while (length > 0) {
        // The flush waits until more bytes need room, so an exactly full buffer stays put until
        // the next write or flush. With capacity 8, 6 bytes held and 5 arriving, 2 are copied, 8
        // are flushed and the last 3 start the buffer again.
        if (size_ == capacity_) {
            err = internalFlush(size_);
            if (err != OK) return failed_ = err;
            written_ += size_;
            size_ = 0;
        }
        std::size_t piece = std::min(length, capacity_ - size_);
        std::memcpy(buffer_ + size_, data, piece);
        size_ += piece;
        data += piece;
        length -= piece;
    }
    return OK;
}

IO_ERR DataOutputStream::writeString(const char* data, std::size_t length) {
    // The prefix is a 32-bit count, so a longer string is refused before anything is written.
    if (length > std::numeric_limits<std::uint32_t>::max()) return TOO_LARGE_DATA;
    IO_ERR err = writeUnsignedInt(static_cast<std::uint32_t>(length));
    return err != OK ? err : write(data, length);
}

IO_ERR DataOutputStream::flush() {
    if (failed_ != OK) return failed_;
    if (inMemory_ || size_ == 0) return OK;
    IO_ERR err = internalFlush(size_);
    if (err != OK) return failed_ = err;
    written_ += size_;
    size_ = 0;
    return OK;
}

IO_ERR DataOutputStream::close() {
    IO_ERR err = flush();
    // The source is closed even when the flush failed, yet the flush error is the one reported, as
    // it tells of lost bytes.
    IO_ERR closed = inMemory_ ? OK : internalClose();
    return err != OK ? err : closed;
}

// ---------------------------------------------------------------- DataInputStream

DataInputStream::DataInputStream(STREAM_TYPE source, int bufferSize)
    : source_(source), inMemory_(false), requestLimit_(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 2048) {}

// Without copy the stream reads the caller's memory in place, so that memory must outlive the
// stream.
DataInputStream::DataInputStream(const char* data, int size, bool copy) : source_(ARRAY_STREAM), inMemory_(true) {
    if (size < 0) throw RuntimeException("An input stream can't have a negative size: " + std::to_string(size) + ".");
    if (data == nullptr && size > 0) throw RuntimeException("An input stream over no memory can't have bytes.");
    size_ = static_cast<std::size_t>(size);
    if (copy && size_ > 0) {
        char* own = static_cast<char*>(std::malloc(size_));
        if (own == nullptr) throw MemoryException();
        std::memcpy(own, data, size_);
        data_ = own;
        owned_ = true;
    } else {
        data_ = data;
    }
}

DataInputStream::~DataInputStream() {
    if (owned_) std::free(const_cast<char*>(data_));
}

IO_ERR DataInputStream::internalStreamRead(char*, std::size_t, std::size_t& actualLength) {
    actualLength = 0;
    return END_OF_STREAM;
}
IO_ERR DataInputStream::internalClose() { return OK; }
IO_ERR DataInputStream::internalMoveToPosition(long long) { return OK; }

// Makes one attempt and may deliver fewer bytes than asked, with the number in actual; the
// overload without actual loops until the full length is there.
IO_ERR DataInputStream::readBytes(char* dest, std::size_t length, std::size_t& actual) {
    actual = 0;
    if (length == 0) return OK;
    if (inMemory_) {
        if (pos_ >= size_) return END_OF_STREAM;
        actual = std::min(length, size_ - pos_);
        std::memcpy(dest, data_ + pos_, actual);
        pos_ += actual;
        consumed_ += actual;
        return OK;
    }
    std::size_t request = std::min(length, requestLimit_);
    std::size_t got = 0;
    IO_ERR err = internalStreamRead(dest, request, got);
    if (err != OK) return err;
    // A source that claims more than it was asked for has written past the request.
    if (got > request) return CORRUPT;
    // A successful read of nothing counts as the end; otherwise the looping overload would spin
    // forever.
    if (got == 0) return END_OF_STREAM;
    actual = got;
    consumed_ += got;
    return OK;
}

IO_ERR DataInputStream::readBytes(char* dest, std::size_t length) {
    while (length > 0) {
        std::size_t actual = 0;
        IO_ERR err = readBytes(dest, length, actual);
        if (err != OK) return err;
        dest += actual;
        length -= actual;
    }
    return OK;
}

IO_ERR DataInputStream::readBool(bool& value) {
    char c = 0;
    IO_ERR err = readChar(c);
    value = c != 0;
    return err;
}

// The length usually comes from the stream itself, so it is not trusted with one big allocation.
// From a source the string grows by at most 1 MiB at a time: a claimed 3 GB backed by ten bytes
// costs one step before the read fails. In memory the length is first compared with what remains,
// so a single resize is enough.
IO_ERR DataInputStream::readAppend(std::string& out, std::size_t length) {
    if (inMemory_ && length > size_ - pos_) {
        // Consume what is there, as a source would, then report the end.
        consumed_ += size_ - pos_;
        pos_ = size_;
        return END_OF_STREAM;
    }
    while (length > 0) {
        std::size_t piece = inMemory_ ? length : std::min(length, kGrowStep);
        std::size_t old = out.size();
        out.resize(old + piece);
        IO_ERR err = readBytes(out.data() + old, piece);
        if (err != OK) {
            // Drops the piece that did not arrive in full; pieces completed before it stay in out.
            out.resize(old);
            return err;
        }
        length -= piece;
    }
    return OK;
}

IO_ERR DataInputStream::readString(std::string& value) {
    std::uint32_t length = 0;
    IO_ERR err = readUnsignedInt(length);
    if (err != OK) return err;
    // A failed length read leaves value as it was, but a later failure leaves it empty or partly
    // filled.
    value.clear();
    return readAppend(value, length);
}

IO_ERR DataInputStream::close() { return inMemory_ ? OK : internalClose(); }

}  // namespace hcx
