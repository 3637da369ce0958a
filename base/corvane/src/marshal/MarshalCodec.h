// The codec behind the marshal factories: ConstantWriter puts a constant's binary form (see
// hcx/Marshal.h) on a DataOutputStream, ConstantReader takes one off a DataInputStream. Both
// report every failure as MarshalError, carrying the stream's error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/DataStream.h"
#include "hcx/Exceptions.h"

namespace hcx {

class Vector;
typedef ObjectPtr<Vector> VectorSP;

namespace marshal {

class MarshalError : public RuntimeException {
public:
    MarshalError(IO_ERR code, const std::string& message) : RuntimeException(message), code_(code) {}
    IO_ERR code() const { return code_; }

private:
    IO_ERR code_;
};

// Nesting deeper than this (ANY vectors in ANY vectors, dictionaries of tables, ...) is refused,
// which also stops a constant that contains itself.
constexpr int kMaxDepth = 64;
// Elements per block of the fixed-width, text and code loops.
constexpr INDEX kElementBlock = 8192;
constexpr INDEX kTextBlock = 1024;
// The most elements a count may claim when no byte of the stream backs them (a VOID vector, the
// empty side of a matrix with no values): beyond it a few bytes would stand for gigabytes of use.
constexpr INDEX kMaxUnbackedCount = 1 << 24;

// Flavours of the one-byte VOID and FUNCTIONDEF scalar forms.
enum VoidFlavour : unsigned char { VOID_NOTHING = 0, VOID_NULL = 1, VOID_DEFAULT = 2 };
enum FunctionFlavour : unsigned char { FUNCTION_BY_NAME = 0, FUNCTION_BY_DEFINITION = 1 };
// Bits of the matrix label byte.
constexpr unsigned char ROW_LABEL = 1;
constexpr unsigned char COLUMN_LABEL = 2;

inline short makeFlag(int form, int type) { return static_cast<short>(((form & 0xFF) << 8) | (type & 0xFF)); }
inline int formOf(short flag) { return (static_cast<unsigned short>(flag) >> 8) & 0xFF; }
inline int typeOf(short flag) { return static_cast<unsigned short>(flag) & 0xFF; }

class ConstantWriter {
public:
    explicit ConstantWriter(DataOutputStream& out) : out_(out) {}
    // The flag, then the body.
    void write(const ConstantSP& value);

private:
    void writeBody(const Constant& value, int form);
    void writeScalar(const Constant& value);
    void writeFunctionDef(const Constant& value);
    void writeVectorBody(const Vector& vector);
    void writeFixedElements(const Vector& vector, int type, INDEX n);
    void writeTextElements(const Vector& vector, INDEX n);
    void writeTexts(const std::vector<std::string>& texts);
    void writeTextBlock(const std::string_view* texts, INDEX count);
    void writeSymbolElements(const Vector& vector, INDEX n);
    void writeAnyElements(const Vector& vector, INDEX n);
    void writeArrayVectorBody(const Vector& vector, INDEX n);
    void writeMatrix(const Constant& value);
    void writeSet(const Constant& value);
    void writeDictionary(const Constant& value);
    void writeTable(const Constant& value);

    void put(const void* data, std::size_t length);
    void putU8(unsigned char v) { put(&v, 1); }
    void putI32(int v) { put(&v, 4); }
    void putU32(std::uint32_t v) { put(&v, 4); }
    void putCount(long long n, const char* what);
    void putText(const std::string& text);

    DataOutputStream& out_;
    int depth_ = 0;
};

class ConstantReader {
public:
    ConstantReader(DataInputStream& in, Session* session) : in_(in), session_(session) {}
    // A whole constant: its flag, then its body.
    ConstantSP read();
    // The body of a constant whose flag the caller has read.
    ConstantSP readBody(short flag);

private:
    ConstantSP readScalar(int type);
    ConstantSP readCode();
    ConstantSP readFunctionDef();
    ConstantSP readVector(int type, int form);
    void readFixedElements(Vector& vector, int type, int scale, INDEX n);
    void readTexts(INDEX n, std::vector<std::string>& texts);
    void readTextElements(Vector& vector, INDEX n);
    VectorSP readSymbolVector(INDEX n);
    VectorSP readAnyVector(INDEX n);
    VectorSP readArrayVector(int type, INDEX n);
    ConstantSP readMatrix(int type);
    ConstantSP readSet(int type);
    ConstantSP readDictionary(int type);
    ConstantSP readTable();
    // A nested constant that must be a vector (VECTOR form) of `what`.
    ConstantSP readNestedVector(const char* what);
    typedef ConstantSP (*ScriptCall)(Heap* heap, std::vector<ConstantSP>& arguments);
    ConstantSP callScript(ScriptCall call, const ConstantSP& argument);

    void get(void* dest, std::size_t length);
    unsigned char getU8();
    int getI32();
    std::uint32_t getU32();
    // A uint32 count, refused past INT_MAX or when the stream can't hold `minBytesEach` per item.
    INDEX getCount(const char* what, std::size_t minBytesEach);
    std::string getText();
    [[noreturn]] void corrupt(const std::string& detail) const;

    DataInputStream& in_;
    Session* session_;
    int depth_ = 0;
};

}  // namespace marshal
}  // namespace hcx
