// Byte streams of the engine's binary form of constants.
//
// DataOutputStream gathers bytes in a buffer. In memory (DataOutputStream(size_t)) the buffer
// grows and holds everything written; over a sink (DataOutputStream(STREAM_TYPE)) a subclass lends
// the buffer (createBuffer) and receives its contents through internalFlush whenever it fills and
// on flush(), so each hand-over is at most the buffer's capacity, in order.
//
// DataInputStream reads from a block of memory, or from a source a subclass reads through
// internalStreamRead. A source is asked for exactly the bytes a read needs, never more, so
// consecutive values in one file can be read one after the other.
//
// Every reader and writer returns an IO_ERR: OK (0) on success. Values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hcx {

enum IO_ERR : int {
    OK = 0,
    DISCONNECTED,
    NODATA,
    NOSPACE,
    TOO_LARGE_DATA,
    INPROGRESS,
    INVALIDDATA,
    END_OF_STREAM,
    READONLY,
    WRITEONLY,
    NOTEXIST,
    CORRUPT,
    NOT_LEADER,
    OTHERERR
};

// Kinds of stream sources and sinks; subclasses may pass codes of their own.
enum STREAM_TYPE : int { SOCKET_STREAM = 0, BIG_ARRAY_STREAM, ARRAY_STREAM, FILE_STREAM };

class DataOutputStream {
public:
    // A stream over a sink; the subclass supplies the buffer and the write-out.
    explicit DataOutputStream(STREAM_TYPE source);
    // An in-memory stream with `capacity` initial bytes.
    explicit DataOutputStream(std::size_t capacity = 2048);
    // A plain int would silently pick the in-memory form where a sink was meant (a subclass passing
    // its stream code 999 would never write out): say which, a STREAM_TYPE or a std::size_t.
    DataOutputStream(int) = delete;
    DataOutputStream(const DataOutputStream&) = delete;
    DataOutputStream& operator=(const DataOutputStream&) = delete;
    virtual ~DataOutputStream();

    STREAM_TYPE getStreamType() const { return source_; }
    bool isInMemory() const { return inMemory_; }

    IO_ERR write(const char* data, std::size_t length);
    IO_ERR write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    IO_ERR writeBool(bool value) { return writeChar(value ? 1 : 0); }
    IO_ERR writeChar(char value) { return write(&value, 1); }
    IO_ERR writeShort(short value) { return write(reinterpret_cast<const char*>(&value), sizeof value); }
    IO_ERR writeInt(int value) { return write(reinterpret_cast<const char*>(&value), sizeof value); }
    IO_ERR writeUnsignedInt(std::uint32_t value) { return write(reinterpret_cast<const char*>(&value), sizeof value); }
    IO_ERR writeLong(long long value) { return write(reinterpret_cast<const char*>(&value), sizeof value); }
    IO_ERR writeFloat(float value) { return write(reinterpret_cast<const char*>(&value), sizeof value); }
    IO_ERR writeDouble(double value) { return write(reinterpret_cast<const char*>(&value), sizeof value); }
    // A uint32 length, then the bytes; TOO_LARGE_DATA past 4 GiB.
    IO_ERR writeString(const char* data, std::size_t length);
    IO_ERR writeString(const std::string& text) { return writeString(text.data(), text.size()); }

    // Hands buffered bytes to the sink; nothing to do in memory.
    IO_ERR flush();
    IO_ERR close();

    // In memory: everything written so far. Over a sink: what is still buffered.
    const char* getBuffer() const { return buffer_; }
    std::size_t size() const { return size_; }
    // Total bytes accepted since construction.
    std::size_t getPosition() const { return written_ + size_; }

protected:
    // Writes the first `length` bytes of the buffer to the sink.
    virtual IO_ERR internalFlush(std::size_t length);
    virtual IO_ERR internalClose();
    // Lends the buffer the stream fills, and sets its capacity.
    virtual char* createBuffer(std::size_t& capacity);

private:
    IO_ERR ensureBuffer();
    IO_ERR growTo(std::size_t needed);

    STREAM_TYPE source_;
    bool inMemory_;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t written_ = 0;
    IO_ERR failed_ = OK;
};

class DataInputStream {
public:
    // A stream over a source read through internalStreamRead; `bufferSize` bounds each request.
    DataInputStream(STREAM_TYPE source, int bufferSize);
    // A stream over `size` bytes of memory, copied when `copy` is true, else read in place (they
    // must outlive the stream). A negative size or a null pointer with bytes raises RuntimeException.
    DataInputStream(const char* data, int size, bool copy = true);
    DataInputStream(const DataInputStream&) = delete;
    DataInputStream& operator=(const DataInputStream&) = delete;
    virtual ~DataInputStream();

    STREAM_TYPE getStreamType() const { return source_; }

    // Exactly `length` bytes, or END_OF_STREAM (the bytes read so far are consumed).
    IO_ERR readBytes(char* dest, std::size_t length);
    // Up to `length` bytes; `actual` tells how many. END_OF_STREAM when none were left.
    IO_ERR readBytes(char* dest, std::size_t length, std::size_t& actual);
    IO_ERR readBool(bool& value);
    IO_ERR readChar(char& value) { return readBytes(&value, 1); }
    IO_ERR readShort(short& value) { return readBytes(reinterpret_cast<char*>(&value), sizeof value); }
    IO_ERR readInt(int& value) { return readBytes(reinterpret_cast<char*>(&value), sizeof value); }
    IO_ERR readUnsignedInt(std::uint32_t& value) { return readBytes(reinterpret_cast<char*>(&value), sizeof value); }
    IO_ERR readLong(long long& value) { return readBytes(reinterpret_cast<char*>(&value), sizeof value); }
    IO_ERR readFloat(float& value) { return readBytes(reinterpret_cast<char*>(&value), sizeof value); }
    IO_ERR readDouble(double& value) { return readBytes(reinterpret_cast<char*>(&value), sizeof value); }
    // A uint32 length, then that many bytes. The text grows as bytes arrive, so a corrupted
    // length costs no more memory than the stream can supply.
    IO_ERR readString(std::string& value);
    // Appends exactly `length` bytes to `out`, growing it as they arrive.
    IO_ERR readAppend(std::string& out, std::size_t length);

    // Bytes left in a memory stream; -1 over a source, where it is unknown.
    long long remaining() const { return inMemory_ ? static_cast<long long>(size_ - pos_) : -1; }
    // True when a memory stream has no byte left.
    bool isEndOfStream() const { return inMemory_ && pos_ >= size_; }
    std::size_t getPosition() const { return consumed_; }
    IO_ERR close();

protected:
    // Reads up to `length` bytes into `dest` and sets `actualLength`; 0 bytes means the end.
    virtual IO_ERR internalStreamRead(char* dest, std::size_t length, std::size_t& actualLength);
    virtual IO_ERR internalClose();
    virtual IO_ERR internalMoveToPosition(long long offset);

private:
    STREAM_TYPE source_;
    bool inMemory_;
    bool owned_ = false;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    std::size_t requestLimit_ = 0;
    std::size_t consumed_ = 0;
};

}  // namespace hcx
