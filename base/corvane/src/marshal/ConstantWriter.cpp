// Writing the binary form of constants (layout in hcx/Marshal.h).
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "MarshalCodec.h"
#include "hcx/ArrayVector.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionDef.h"
#include "hcx/Matrix.h"
#include "hcx/TableSnapshot.h"
#include "hcx/SpecialScalars.h"
#include "hcx/SymbolBase.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {
namespace marshal {

namespace {

// Being noreturn, it may end a function that has to return a value, as in decimalRaw, and needs no
// break after it in a switch.
[[noreturn]] void refuse(const std::string& message) { throw MarshalError(INVALIDDATA, message); }

std::string typeName(int type) { return Util::getDataTypeString(type); }

// Gives the unscaled integer of a decimal, where U must be the storage type that belongs to the
// value's type. A value that reports a decimal type but is of another class is refused, not
// converted.
template <class U>
U decimalRaw(const Constant& value) {
    if (auto* decimal = dynamic_cast<const Decimal<U>*>(&value)) return decimal->getRawData();
    refuse("A " + typeName(value.getType()) + " scalar must be a decimal value.");
}

// Scratch memory aligned for every element width.
struct AlignedScratch {
    // Whole 16-byte words, rounded up: three 8-byte elements ask for 24 bytes and get 32.
    explicit AlignedScratch(std::size_t bytes) : words((bytes + 15) / 16) {}
    char* data() { return reinterpret_cast<char*>(words.data()); }
    std::vector<__int128> words;
};

}  // namespace

// Throws on any stream error, so callers don't check results. What was written before the failure
// isn't taken back, and the output then ends in the middle of a constant.
void ConstantWriter::put(const void* data, std::size_t length) {
    IO_ERR err = out_.write(static_cast<const char*>(data), length);
    if (err != OK) throw MarshalError(err, "Failed to write the marshalled data (stream error " + std::to_string(err) + ").");
}

// The count arrives as long long so that it is tested before being narrowed. The upper limit is
// the one the reader's getCount enforces.
void ConstantWriter::putCount(long long n, const char* what) {
    if (n < 0 || n > INT_MAX) refuse(std::string("Can't marshal ") + what + " of " + std::to_string(n) + ".");
    putU32(static_cast<std::uint32_t>(n));
}

// A single text is a four-byte length and then its bytes, with no terminator. An empty text is
// just the length 0.
void ConstantWriter::putText(const std::string& text) {
    if (text.size() > UINT32_MAX) refuse("Can't marshal a text of " + std::to_string(text.size()) + " bytes.");
    putU32(static_cast<std::uint32_t>(text.size()));
    put(text.data(), text.size());
}

// Writes the flag and then the body, and containers call it again for each part, so every nested
// part is a complete constant the reader can take with read().
void ConstantWriter::write(const ConstantSP& value) {
    if (!value) refuse("Can't marshal an empty constant.");
    // The limit and the way of counting are those of the reader, so a value accepted here isn't
    // too deep to be read back.
    if (depth_ >= kMaxDepth) refuse("Can't marshal a constant nested deeper than " + std::to_string(kMaxDepth) + " levels.");
    const int form = value->getForm();
    const int type = value->getType();
    // Tested before the flag goes out, so a form without a binary layout leaves no bytes of its
    // own in the stream.
    if (form > DF_TABLE) refuse("Can't marshal a constant of form " + Util::getDataFormString(form) + ".");
    short flag = makeFlag(form, type);
    put(&flag, sizeof flag);
    ++depth_;
    writeBody(*value, form);
    --depth_;
}

void ConstantWriter::writeBody(const Constant& value, int form) {
    switch (form) {
        case DF_SCALAR: return writeScalar(value);
        case DF_VECTOR:
        case DF_PAIR: {
            // The form is only what the object reports, so its class is checked too before it is
            // used as a vector.
            auto* vector = dynamic_cast<const Vector*>(&value);
            if (vector == nullptr) refuse("A " + Util::getDataFormString(form) + " must be a vector.");
            return writeVectorBody(*vector);
        }
        case DF_MATRIX: return writeMatrix(value);
        case DF_SET: return writeSet(value);
        case DF_DICTIONARY: return writeDictionary(value);
        case DF_TABLE: return writeTable(value);
        default: refuse("Can't marshal a constant of form " + Util::getDataFormString(form) + ".");
    }
}

// ---------------------------------------------------------------- scalars

void ConstantWriter::writeScalar(const Constant& value) {
    const int type = value.getType();
    switch (type) {
        case DT_VOID: {
            auto* v = dynamic_cast<const Void*>(&value);
            // Default is tested first, then explicit null. Everything else, including a value that
            // isn't a Void object, is written as VOID_NOTHING.
            putU8(v != nullptr && v->isDefault() ? VOID_DEFAULT : v != nullptr && v->isExplicitNull() ? VOID_NULL
                                                                                                       : VOID_NOTHING);
            return;
        }
        case DT_BOOL: return putU8(static_cast<unsigned char>(value.getBool()));
        case DT_CHAR: return putU8(static_cast<unsigned char>(value.getChar()));
        case DT_SHORT: { short v = value.getShort(); return put(&v, 2); }
        // These types all keep their value in an int, so 4 bytes are written, which the reader
        // takes back by width. The 8-byte types below work the same way through getLong.
        case DT_INT: case DT_DATE: case DT_MONTH: case DT_TIME: case DT_MINUTE: case DT_SECOND:
        case DT_DATETIME: case DT_DATEHOUR:
            return putI32(value.getInt());
        case DT_LONG: case DT_TIMESTAMP: case DT_NANOTIME: case DT_NANOTIMESTAMP: {
            long long v = value.getLong();
            return put(&v, 8);
        }
        case DT_FLOAT: { float v = value.getFloat(); return put(&v, 4); }
        case DT_DOUBLE: { double v = value.getDouble(); return put(&v, 8); }
        case DT_SYMBOL: case DT_STRING: case DT_BLOB: return putText(value.getString());
        case DT_UUID: case DT_IPADDR: case DT_INT128: case DT_POINT: case DT_COMPLEX:
            return put(value.getBinary(), 16);
        case DT_DURATION: {
            auto* d = dynamic_cast<const Duration*>(&value);
            if (d == nullptr) refuse("A DURATION scalar must be a duration value.");
            // Count first and unit second, the order in which readScalar takes them.
            putI32(d->getCount());
            return putI32(static_cast<int>(d->getUnit()));
        }
        // The scale goes ahead of the raw integer, because the reader has to create the decimal
        // before it can fill it: 123.45 with scale 2 is written as 2 and then 12345.
        case DT_DECIMAL32: { putI32(value.getExtraParamForType()); int v = decimalRaw<int>(value); return put(&v, 4); }
        case DT_DECIMAL64: {
            putI32(value.getExtraParamForType());
            long long v = decimalRaw<long long>(value);
            return put(&v, 8);
        }
        case DT_DECIMAL128: {
            putI32(value.getExtraParamForType());
            __int128 v = decimalRaw<__int128>(value);
            return put(&v, 16);
        }
        // Code travels as its source text, which the reader parses again.
        case DT_CODE: return putText(value.getScript());
        case DT_FUNCTIONDEF: return writeFunctionDef(value);
        case DT_HANDLE: refuse("A HANDLE can't be marshalled.");
        case DT_RESOURCE: refuse("A RESOURCE can't be marshalled.");
        default: refuse("Can't marshal a scalar of type " + typeName(type) + ".");
    }
}

void ConstantWriter::writeFunctionDef(const Constant& value) {
    auto* def = dynamic_cast<const FunctionDef*>(&value);
    if (def == nullptr) refuse("A FUNCTIONDEF scalar must be a function definition.");
    if (def->getFunctionDefType() == PYTHONFUNC) refuse("A Python function can't be marshalled.");
    if (def->getFunctionDefType() == PARTIALFUNC) refuse("A partial application can't be marshalled.");
    std::string text = def->getScript();
    if (text.empty()) refuse("A function without a name or definition text can't be marshalled.");
    // Script functions without a name give their `def` text; the others are found again by name.
    bool isDefinition = text.compare(0, 3, "def") == 0 && text.size() > 3 && (text[3] == ' ' || text[3] == '(');
    // A name that merely begins with those letters, such as "default", has another character in
    // fourth place and goes by name. The flavour must match the text, as the reader either looks
    // the text up or parses it.
    putU8(isDefinition ? FUNCTION_BY_DEFINITION : FUNCTION_BY_NAME);
    putText(text);
}

// ---------------------------------------------------------------- vectors

void ConstantWriter::writeVectorBody(const Vector& vector) {
    const int type = vector.getType();
    const INDEX n = vector.size();
    putCount(n, "a vector of size");
    putU8(vector.containsNull() ? 1 : 0);
    if (isDecimalType(type)) putI32(vector.getExtraParamForType());
    // Array types are handled before the switch, whose cases name plain element types only.
    if (type >= ARRAY_TYPE_BASE) return writeArrayVectorBody(vector, n);
    switch (type) {
        case DT_SYMBOL: return writeSymbolElements(vector, n);
        case DT_STRING: case DT_BLOB: return writeTextElements(vector, n);
        case DT_ANY: return writeAnyElements(vector, n);
        case DT_VOID: return;  // every element null: the count says it all
        default:
            // A width of 0 means the type has no fixed layout to copy, so it is refused here.
            if (Util::getDataTypeWidth(type) == 0) refuse("Can't marshal a vector of type " + typeName(type) + ".");
            return writeFixedElements(vector, type, n);
    }
}

// Fetches the elements block by block. The getters are given `buf` to fill but return the address
// to use, so the bytes must be written from `block`, not from `buf`.
void ConstantWriter::writeFixedElements(const Vector& vector, int type, INDEX n) {
    const int width = Util::getDataTypeWidth(type);
    const int scale = vector.getExtraParamForType();
    AlignedScratch scratch(static_cast<std::size_t>(std::min(n, kElementBlock)) * width);
    for (INDEX start = 0; start < n;) {
        const int len = static_cast<int>(std::min<INDEX>(kElementBlock, n - start));
        char* buf = scratch.data();
        const void* block = nullptr;
        switch (type) {
            case DT_BOOL: block = vector.getBoolConst(start, len, buf); break;
            case DT_CHAR: block = vector.getCharConst(start, len, buf); break;
            case DT_SHORT: block = vector.getShortConst(start, len, reinterpret_cast<short*>(buf)); break;
            case DT_FLOAT: block = vector.getFloatConst(start, len, reinterpret_cast<float*>(buf)); break;
            case DT_DOUBLE: block = vector.getDoubleConst(start, len, reinterpret_cast<double*>(buf)); break;
            // The vector's own scale is asked for, so the raw integers match the scale
            // writeVectorBody has already put in the stream.
            case DT_DECIMAL32: block = vector.getDecimal32Const(start, len, scale, reinterpret_cast<int*>(buf)); break;
            case DT_DECIMAL64: block = vector.getDecimal64Const(start, len, scale, reinterpret_cast<long long*>(buf)); break;
            case DT_DECIMAL128: block = vector.getDecimal128Const(start, len, scale, reinterpret_cast<__int128*>(buf)); break;
            default:
                if (width == 4) block = vector.getIntConst(start, len, reinterpret_cast<int*>(buf));
                else if (width == 8) block = vector.getLongConst(start, len, reinterpret_cast<long long*>(buf));
                else block = vector.getBinaryConst(start, len, 16, reinterpret_cast<unsigned char*>(buf));
        }
        if (block == nullptr) refuse("Can't read the elements of a " + typeName(type) + " vector.");
        put(block, static_cast<std::size_t>(len) * width);
        start += len;
    }
}

// `count` must not exceed kTextBlock, the size of the lengths array. All lengths go out before the
// first text, so the reader can fetch the bytes of a block in one read.
void ConstantWriter::writeTextBlock(const std::string_view* texts, INDEX count) {
    std::uint32_t lengths[kTextBlock];
    for (INDEX i = 0; i < count; ++i) {
        if (texts[i].size() > UINT32_MAX) refuse("Can't marshal a text of " + std::to_string(texts[i].size()) + " bytes.");
        lengths[i] = static_cast<std::uint32_t>(texts[i].size());
    }
    put(lengths, sizeof(std::uint32_t) * count);
    for (INDEX i = 0; i < count; ++i) put(texts[i].data(), texts[i].size());
}

// Cuts the vector into blocks of kTextBlock texts, the same cut readTexts makes. The block size is
// thus part of the format: changing it on one side only would make lengths and text bytes run into
// each other.
void ConstantWriter::writeTextElements(const Vector& vector, INDEX n) {
    HalcyraString* pointers[kTextBlock];
    std::string_view views[kTextBlock];
    for (INDEX start = 0; start < n;) {
        const int len = static_cast<int>(std::min<INDEX>(kTextBlock, n - start));
        HalcyraString** texts = vector.getStringConst(start, len, pointers);
        if (texts == nullptr) refuse("Can't read the texts of a " + typeName(vector.getType()) + " vector.");
        // A missing string is written as an empty text of length 0. The views only point at the
        // strings, so they are written out before the next block is fetched.
        for (int i = 0; i < len; ++i) views[i] = texts[i] ? texts[i]->view() : std::string_view();
        writeTextBlock(views, len);
        start += len;
    }
}

// Gives the text list of a SYMBOL vector the same block layout as writeTextElements, from strings
// already gathered.
void ConstantWriter::writeTexts(const std::vector<std::string>& texts) {
    std::string_view views[kTextBlock];
    const INDEX n = static_cast<INDEX>(texts.size());
    for (INDEX start = 0; start < n;) {
        const INDEX len = std::min<INDEX>(kTextBlock, n - start);
        for (INDEX i = 0; i < len; ++i) views[i] = texts[start + i];
        writeTextBlock(views, len);
        start += len;
    }
}

// Only the texts the vector uses are written, numbered in order of first use, so a small vector
// over a large shared pool stays small.
void ConstantWriter::writeSymbolElements(const Vector& vector, INDEX n) {
    // The new codes of the whole vector are held back here, because the text list precedes them in
    // the stream and is complete only after the last element has been seen.
    std::vector<int> local(static_cast<std::size_t>(n));
    std::vector<std::string> texts;
    SymbolBaseSP base = vector.getSymbolBase();
    if (base) {
        // Maps a code of the pool to its number in the stream. The pool codes 7, 3, 7 become 0, 1,
        // 0, and the texts are those of 7 and 3 in that order.
        std::unordered_map<int, int> seen;
        const int poolSize = base->size();
        std::vector<int> scratch(static_cast<std::size_t>(std::min(n, kElementBlock)));
        for (INDEX start = 0; start < n;) {
            const int len = static_cast<int>(std::min<INDEX>(kElementBlock, n - start));
            const int* codes = vector.getIntConst(start, len, scratch.data());
            for (int i = 0; i < len; ++i) {
                int code = codes[i];
                // A code that is no position in the pool has no text to write, so the element
                // becomes null.
                if (code == NULL_INT || code < 0 || code >= poolSize) {
                    local[start + i] = NULL_INT;
                    continue;
                }
                // The next free number is offered and used only if the code is new; otherwise `it`
                // points to the number given earlier. The text must be added right then, so that
                // its position equals that number.
                auto [it, added] = seen.try_emplace(code, static_cast<int>(texts.size()));
                if (added) texts.push_back(base->getString(code).str());
                local[start + i] = it->second;
            }
            start += len;
        }
    } else {
        // A view without its own pool: number the texts themselves.
        std::unordered_map<std::string, int> seen;
        HalcyraString* pointers[kTextBlock];
        for (INDEX start = 0; start < n;) {
            const int len = static_cast<int>(std::min<INDEX>(kTextBlock, n - start));
            HalcyraString** strs = vector.getStringConst(start, len, pointers);
            if (strs == nullptr) refuse("Can't read the texts of a SYMBOL vector.");
            for (int i = 0; i < len; ++i) {
                // Missing and empty texts both become null codes and take no place in the text
                // list.
                if (strs[i] == nullptr || strs[i]->empty()) {
                    local[start + i] = NULL_INT;
                    continue;
                }
                // The same numbering as above, with the text itself as the key: "x", "y", "x"
                // gives 0, 1, 0.
                auto [it, added] = seen.try_emplace(strs[i]->str(), static_cast<int>(texts.size()));
                if (added) texts.push_back(it->first);
                local[start + i] = it->second;
            }
            start += len;
        }
    }
    // Each text was added for some element, so the count can't exceed the vector's size, which the
    // reader checks.
    putU32(static_cast<std::uint32_t>(texts.size()));
    writeTexts(texts);
    put(local.data(), sizeof(int) * local.size());
}

void ConstantWriter::writeAnyElements(const Vector& vector, INDEX n) {
    for (INDEX i = 0; i < n; ++i) write(vector.get(i));
}

// Writes n running row ends and then all values as one nested vector. Both branches must leave the
// last end equal to the number of values, or the reader refuses the data.
void ConstantWriter::writeArrayVectorBody(const Vector& vector, INDEX n) {
    const int elementType = vector.getType() - ARRAY_TYPE_BASE;
    std::vector<int> ends(static_cast<std::size_t>(n));
    VectorSP values;
    if (auto* array = dynamic_cast<const FastArrayVector*>(&vector)) {
        for (INDEX i = 0; i < n; ++i) ends[i] = array->rowEnd(i);
        values = array->getValueVector();
        // The last end tells how many values the rows really cover, and without rows there is no
        // last end to read. With ends 2, 5 and 8 values held, only the first 5 are written.
        INDEX used = n == 0 ? 0 : ends[n - 1];
        if (values->size() != used) values = values->getSubVector(0, used);
    } else {
        // Any other array-typed vector: gather its rows.
        values = Util::createVector(static_cast<DATA_TYPE>(elementType), 0, 0, true, vector.getExtraParamForType());
        if (!values) refuse("Can't marshal a vector of type " + typeName(vector.getType()) + ".");
        for (INDEX i = 0; i < n; ++i) {
            // Each row is appended whole, so the size afterwards is that row's end. Rows of 2, 0
            // and 1 values give 2, 2, 3.
            if (!values->append(vector.get(i))) refuse("Can't read the rows of a " + typeName(vector.getType()) + " vector.");
            ends[i] = values->size();
        }
    }
    put(ends.data(), sizeof(int) * ends.size());
    write(values);
}

// ---------------------------------------------------------------- containers

void ConstantWriter::writeMatrix(const Constant& value) {
    auto* matrix = dynamic_cast<const Matrix*>(&value);
    if (matrix == nullptr) refuse("A MATRIX must be a matrix.");
    const INDEX rows = matrix->rows();
    const INDEX columns = matrix->columns();
    putCount(rows, "a matrix of rows");
    putCount(columns, "a matrix of columns");
    ConstantSP rowLabel = matrix->getRowLabel();
    ConstantSP columnLabel = matrix->getColumnLabel();
    // A label of type VOID counts as none. The flags tell the reader which labels follow, so the
    // writes below must test the same two conditions.
    bool hasRows = rowLabel && rowLabel->getType() != DT_VOID;
    bool hasColumns = columnLabel && columnLabel->getType() != DT_VOID;
    putU8(static_cast<unsigned char>((hasRows ? ROW_LABEL : 0) | (hasColumns ? COLUMN_LABEL : 0)));
    if (hasRows) write(rowLabel);
    if (hasColumns) write(columnLabel);
    VectorSP data = matrix->getDataVector();
    // Computed in 64 bits so that an oversized product is seen by the check below instead of
    // wrapping.
    const long long cells = static_cast<long long>(rows) * columns;
    if (cells > INT_MAX || data->size() < cells) refuse("A matrix must hold rows x columns values.");
    // Values beyond rows x columns are cut off, because the reader demands an exact match: a 3 x 2
    // matrix over 8 values writes the first 6.
    if (data->size() != cells) data = data->getSubVector(0, static_cast<INDEX>(cells));
    write(data);
}

// A set is nothing but its keys as a vector; their type repeats the one in the set's flag, and the
// reader compares the two.
void ConstantWriter::writeSet(const Constant& value) { write(value.keys()); }

void ConstantWriter::writeDictionary(const Constant& value) {
    auto* dictionary = dynamic_cast<const Dictionary*>(&value);
    if (dictionary == nullptr) refuse("A DICTIONARY must be a dictionary.");
    putU8(dictionary->isOrdered() ? 1 : 0);
    // Keys and values go out as two separate vectors, and the reader pairs them by position, so
    // both calls must list the entries in the same order.
    write(dictionary->keys());
    write(dictionary->values());
}

void ConstantWriter::writeTable(const Constant& value) {
    auto* table = dynamic_cast<const Table*>(&value);
    if (table == nullptr) refuse("A TABLE must be a table.");
    // A table that others append to is written from a copy of the rows it has now (committed ones).
    const ConstantSP copy = readCopy(*table, NO_READER);
    // `copy` stays in scope to the end of the function, which keeps this raw pointer valid. When
    // no copy is returned, the table itself is written.
    if (copy) table = static_cast<const Table*>(copy.get());
    putText(table->getName());
    const INDEX columns = table->columns();
    putCount(columns, "a table of columns");
    // All names come before the first column, so these two loops can't be merged without changing
    // the format.
    for (INDEX i = 0; i < columns; ++i) putText(table->getColumnName(i));
    for (INDEX i = 0; i < columns; ++i) write(table->getColumn(i));
}

}  // namespace marshal
}  // namespace hcx
