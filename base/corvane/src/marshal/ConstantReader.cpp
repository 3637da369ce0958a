// Reading the binary form of constants (layout in hcx/Marshal.h). The bytes may be hostile: every
// count is checked against what the stream can still supply, storage grows block by block as the
// bytes arrive, and nesting is bounded.
#include <algorithm>
#include <climits>
#include <cstring>

#include "MarshalCodec.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionDef.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Heap.h"
#include "hcx/Matrix.h"
#include "hcx/MetaCode.h"
#include "hcx/ScalarFactory.h"
#include "hcx/Session.h"
#include "hcx/Set.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/SymbolBase.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcx/script/Parser.h"

namespace hcx {
namespace marshal {

namespace {

std::string typeName(int type) { return Util::getDataTypeString(type); }

// Scratch memory aligned for every element width.
struct AlignedScratch {
    // The byte count is rounded up to whole 16-byte words: 17 bytes give (17 + 15) / 16 = 2 words,
    // and 0 bytes give none.
    explicit AlignedScratch(std::size_t bytes) : words((bytes + 15) / 16) {}
    char* data() { return reinterpret_cast<char*>(words.data()); }
    std::vector<__int128> words;
};

// Accepts a text only if it parses to a single Lambda node whose parameter defaults are literals
// or absent. A syntax error counts as a plain no, so readFunctionDef can reject the text with its
// own message.
bool isPlainDefinition(const std::string& text) {
    script::NodePtr node;
    try {
        node = script::parseExpression(text);
    } catch (const std::exception&) {
        return false;
    }
    if (!node || node->kind != script::NodeKind::Lambda) return false;
    for (const script::Param& param : node->params) {
        const script::Node* value = param.defaultValue.get();
        // One unary operator is looked through, so a default of -1 counts as a literal. Only one
        // level is unwrapped: a unary over another unary still fails the kind check below.
        if (value != nullptr && value->kind == script::NodeKind::Unary && value->children.size() == 1)
            value = value->children[0].get();
        if (value != nullptr && value->kind != script::NodeKind::Literal) return false;
    }
    return true;
}

// SYMBOL is ruled out whatever width it reports, because its elements are codes that mean nothing
// without the text list readSymbolVector reads first.
bool isFixedWidthType(int type) { return type != DT_SYMBOL && Util::getDataTypeWidth(type) > 0; }

// Vectors of these hold texts, values of a fixed width, or other constants.
bool isVectorElementType(int type) {
    return isFixedWidthType(type) || type == DT_SYMBOL || type == DT_STRING || type == DT_BLOB || type == DT_ANY ||
           type == DT_VOID;
}

// The vector starts with size 0 and only has room for `capacity` elements. The readers then
// append, so its size never runs ahead of what has really arrived.
VectorSP newVector(int type, INDEX capacity, int scale) {
    VectorSP vector = Util::createVector(static_cast<DATA_TYPE>(type), 0, capacity, true, scale);
    if (!vector) throw MarshalError(INVALIDDATA, "Corrupted marshalled data: no vector of type " + typeName(type) + ".");
    return vector;
}

}  // namespace

// ---------------------------------------------------------------- primitives

void ConstantReader::corrupt(const std::string& detail) const {
    // Always throws, so the code after a failed check never runs and later lines may rely on the
    // checked condition. Input that is merely too short is reported as END_OF_STREAM by the
    // callers instead.
    throw MarshalError(INVALIDDATA, "Corrupted marshalled data: " + detail + ".");
}

// Either fills all `length` bytes or throws, so callers never see a partly read value. The bytes
// land in memory as they come; no byte order is converted here.
void ConstantReader::get(void* dest, std::size_t length) {
    IO_ERR err = in_.readBytes(static_cast<char*>(dest), length);
    if (err == END_OF_STREAM) throw MarshalError(err, "The marshalled data ends early.");
    if (err != OK) throw MarshalError(err, "Failed to read the marshalled data (stream error " + std::to_string(err) + ").");
}

unsigned char ConstantReader::getU8() {
    unsigned char v = 0;
    get(&v, 1);
    return v;
}

int ConstantReader::getI32() {
    int v = 0;
    get(&v, 4);
    return v;
}

std::uint32_t ConstantReader::getU32() {
    std::uint32_t v = 0;
    get(&v, 4);
    return v;
}

// `minBytesEach` is the least the stream must still hold for each counted item. With 11 bytes
// each, a count of 1000 needs 11000 bytes and is refused when 500 remain. Callers that pass 0 get
// only the range check and must bound the count themselves before allocating for it.
INDEX ConstantReader::getCount(const char* what, std::size_t minBytesEach) {
    std::uint32_t n = getU32();
    // The count is unsigned in the stream but signed in memory, so a value such as 4294967295 has
    // to be stopped before the cast could turn it negative.
    if (n > static_cast<std::uint32_t>(INT_MAX)) corrupt(std::string("the ") + what + " " + std::to_string(n) + " is too large");
    long long left = in_.remaining();
    // A negative remaining() means the length of the source is unknown, and then this check is
    // skipped. The product is taken in 64 bits so that a large count can't wrap to a small one.
    if (left >= 0 && static_cast<unsigned long long>(n) * minBytesEach > static_cast<unsigned long long>(left))
        throw MarshalError(END_OF_STREAM, "The marshalled data ends early: " + std::string(what) + " " + std::to_string(n) +
                                              " needs more bytes than remain.");
    return static_cast<INDEX>(n);
}

// Reads one text written by the writer's putText. The texts of vectors don't come this way:
// readTexts takes a block of lengths first and the bytes after it.
std::string ConstantReader::getText() {
    std::string text;
    IO_ERR err = in_.readString(text);
    if (err == END_OF_STREAM) throw MarshalError(err, "The marshalled data ends early.");
    if (err != OK) throw MarshalError(err, "Failed to read the marshalled data (stream error " + std::to_string(err) + ").");
    return text;
}

// ---------------------------------------------------------------- dispatch

ConstantSP ConstantReader::read() {
    // Every constant, nested or not, starts with this two-byte flag, which packs the form and the
    // type. Containers come back here for their parts, so one call may read a whole tree.
    short flag = 0;
    get(&flag, sizeof flag);
    return readBody(flag);
}

ConstantSP ConstantReader::readBody(short flag) {
    // depth_ counts the constants now being read around this one. Without the bound, ANY vectors
    // that each hold one more ANY vector would recurse as deep as the input is long and exhaust
    // the stack.
    if (depth_ >= kMaxDepth) corrupt("constants nested deeper than " + std::to_string(kMaxDepth) + " levels");
    const int form = formOf(flag);
    const int type = typeOf(flag);
    ++depth_;
    ConstantSP result;
    switch (form) {
        case DF_SCALAR: result = readScalar(type); break;
        case DF_VECTOR:
        // A pair has the same body as a vector; the form is passed along so that readVector can
        // insist on two elements and mark the result.
        case DF_PAIR: result = readVector(type, form); break;
        case DF_MATRIX: result = readMatrix(type); break;
        case DF_SET: result = readSet(type); break;
        case DF_DICTIONARY: result = readDictionary(type); break;
        // The type in the flag isn't used for a table, since each column carries a flag of its
        // own.
        case DF_TABLE: result = readTable(); break;
        default: corrupt("no constant has the form " + std::to_string(form));
    }
    --depth_;
    return result;
}

// The part is read in full and its form checked afterwards. Callers depend on the check: they cast
// the result to Vector without testing it again. A pair is refused too, because its form is
// DF_PAIR.
ConstantSP ConstantReader::readNestedVector(const char* what) {
    ConstantSP value = read();
    if (value->getForm() != DF_VECTOR) corrupt(std::string(what) + " must be a vector");
    return value;
}

// ---------------------------------------------------------------- scalars

ConstantSP ConstantReader::readScalar(int type) {
    // The types listed here have a body of their own, such as a text or a scale followed by a
    // value. All others leave the switch and are read as one value of fixed width.
    switch (type) {
        case DT_VOID: {
            unsigned char flavour = getU8();
            if (flavour > VOID_DEFAULT) corrupt("unknown VOID flavour " + std::to_string(flavour));
            // The two arguments tell the flavours apart: an explicit null sets the first, a
            // default sets the second, and VOID_NOTHING sets neither.
            return new Void(flavour == VOID_NULL, flavour == VOID_DEFAULT);
        }
        case DT_SYMBOL: return String::symbol(getText());
        case DT_STRING: return new String(getText());
        case DT_BLOB: return new String(getText(), true);
        case DT_DURATION: {
            int count = getI32();
            int unit = getI32();
            // The unit is checked while it is still an int, because the cast below would accept a
            // number that names no unit. The count may be any int.
            if (unit < static_cast<int>(DurationUnit::NANOSECOND) || unit > static_cast<int>(DurationUnit::YEAR))
                corrupt("unknown DURATION unit " + std::to_string(unit));
            return new Duration(static_cast<DurationUnit>(unit), count);
        }
        case DT_DECIMAL32: case DT_DECIMAL64: case DT_DECIMAL128: {
            int scale = getI32();
            // The scale comes before the value, and creating the constant doubles as its range
            // check: a null result means the scale doesn't suit the type. The raw integer is then
            // stored unscaled, so 12345 with scale 2 stands for 123.45.
            ConstantSP value = Util::createConstant(type, scale);
            if (!value) corrupt("the scale " + std::to_string(scale) + " is out of range for " + typeName(type));
            if (type == DT_DECIMAL32) static_cast<Decimal<int>*>(value.get())->setRawData(getI32());
            else if (type == DT_DECIMAL64) {
                long long raw = 0;
                get(&raw, 8);
                static_cast<Decimal<long long>*>(value.get())->setRawData(raw);
            } else {
                __int128 raw = 0;
                get(&raw, 16);
                static_cast<Decimal<__int128>*>(value.get())->setRawData(raw);
            }
            return value;
        }
        case DT_CODE: return readCode();
        case DT_FUNCTIONDEF: return readFunctionDef();
        default: break;
    }
    // Stops types that have no scalar body, such as ANY, before a width of 0 could be taken for an
    // empty value.
    if (!isFixedWidthType(type)) corrupt("no scalar of type " + typeName(type) + " can be unmarshalled");
    ConstantSP value = Util::createConstant(type);
    if (!value) corrupt("no scalar of type " + typeName(type));
    // Sixteen bytes hold the widest value read here. `width` comes from the type table, so a wider
    // fixed-width type would need a larger buffer.
    alignas(16) unsigned char bytes[16] = {};
    const int width = Util::getDataTypeWidth(type);
    get(bytes, static_cast<std::size_t>(width));
    switch (type) {
        case DT_BOOL: {
            char v = static_cast<char>(bytes[0]);
            // Any byte other than 0 and the null marker becomes 1, so a stored 7 reads as true and
            // a BOOL holds just three possible values.
            value->setBool(v == NULL_BOOL || v == 0 ? v : 1);
            break;
        }
        case DT_CHAR: value->setChar(static_cast<char>(bytes[0])); break;
        case DT_SHORT: { short v; std::memcpy(&v, bytes, 2); value->setShort(v); break; }
        case DT_FLOAT: { float v; std::memcpy(&v, bytes, 4); value->setFloat(v); break; }
        case DT_DOUBLE: { double v; std::memcpy(&v, bytes, 8); value->setDouble(v); break; }
        // The remaining types are told apart by width alone: DATE is set as a 4-byte int,
        // TIMESTAMP as an 8-byte long, and types such as UUID as 16 raw bytes. A new type of
        // another width would need its own case.
        default:
            if (width == 4) { int v; std::memcpy(&v, bytes, 4); value->setInt(v); }
            else if (width == 8) { long long v; std::memcpy(&v, bytes, 8); value->setLong(v); }
            else value->setBinary(bytes, 16);
    }
    return value;
}

// Code and script functions come back through the script language, on the session's heap (a
// scratch heap without one). Its failures (syntax errors among them) become the reader's.
ConstantSP ConstantReader::callScript(ScriptCall call, const ConstantSP& argument) {
    // Declared outside the choice below so that it outlives the call whenever `heap` points to it.
    Heap scratch(nullptr);
    Heap* heap = session_ != nullptr ? session_->getHeap() : &scratch;
    std::vector<ConstantSP> arguments{argument};
    ConstantSP result;
    try {
        result = call(heap, arguments);
    } catch (const std::exception& e) {
        corrupt(std::string("the script of a code value was refused: ") + e.what());
    }
    // With this check callers may dereference the result at once, as readCode does when it asks
    // for the type.
    if (!result) corrupt("the script of a code value gave nothing");
    return result;
}

// The text is parsed but not evaluated here, unlike in readFunctionDef. The type check refuses a
// text that parses to something other than code.
ConstantSP ConstantReader::readCode() {
    ConstantSP code = callScript(&OperatorImp::parseExpression, new String(getText()));
    if (code->getType() != DT_CODE) corrupt("the script of a CODE value does not parse to code");
    return code;
}

ConstantSP ConstantReader::readFunctionDef() {
    unsigned char flavour = getU8();
    if (flavour > FUNCTION_BY_DEFINITION) corrupt("unknown FUNCTIONDEF flavour " + std::to_string(flavour));
    std::string text = getText();
    if (flavour == FUNCTION_BY_NAME) {
        // Only the name is in the stream, so the function has to exist on the reading side. The
        // session is asked when there is one, otherwise the lookup goes through Util without a
        // heap.
        FunctionDefSP def = session_ != nullptr ? session_->getFunctionDef(text) : Util::getFuncDefFromHeap(nullptr, text);
        if (!def) throw MarshalError(INVALIDDATA, "Can't recognize function: " + text);
        return def;
    }
    // Evaluated only when it is one anonymous definition with literal defaults, which defines a
    // function and runs nothing; any other text from the stream could act when evaluated.
    if (!isPlainDefinition(text)) corrupt("the text of a FUNCTIONDEF value is not a function definition");
    ConstantSP code = callScript(&OperatorImp::parseExpression, new String(text));
    // Parsing gives a code object, and evaluating that object gives the function itself. The order
    // matters: isPlainDefinition must have accepted the text before this line is reached.
    ConstantSP def = callScript(&OperatorImp::evaluate, code);
    if (def->getType() != DT_FUNCTIONDEF) corrupt("the text of a FUNCTIONDEF value does not define a function");
    return def;
}

// ---------------------------------------------------------------- vectors

ConstantSP ConstantReader::readVector(int type, int form) {
    // An array type is its element type plus ARRAY_TYPE_BASE, so subtracting the base gives the
    // type of the values. Array vectors take fixed-width elements only; texts and ANY are refused
    // there.
    const bool isArray = type >= ARRAY_TYPE_BASE;
    if (isArray ? !isFixedWidthType(type - ARRAY_TYPE_BASE) : !isVectorElementType(type))
        corrupt("no vector of type " + typeName(type) + " can be unmarshalled");
    // No byte minimum is given because the cost of an element depends on the type. Each branch
    // below bounds `n` in its own way before it makes room for that many elements.
    INDEX n = getCount("vector size", 0);
    if (form == DF_PAIR && n != 2) corrupt("a pair must have 2 elements, not " + std::to_string(n));
    unsigned char nullFlag = getU8();
    if (nullFlag > 1) corrupt("a null flag must be 0 or 1");
    // The scale is in the stream only when isDecimalType says so. writeVectorBody uses the same
    // test on the same type, and if the two differed, every later byte would be misread.
    int scale = isDecimalType(type) ? getI32() : 0;
    VectorSP vector;
    if (isArray) {
        vector = readArrayVector(type, n);
    } else if (type == DT_SYMBOL) {
        vector = readSymbolVector(n);
    } else if (type == DT_ANY) {
        vector = readAnyVector(n);
    } else if (type == DT_VOID) {
        // The elements of a VOID vector take no bytes, so the stream can't vouch for the count and
        // a fixed limit takes its place.
        if (n > kMaxUnbackedCount) corrupt("a VOID vector of " + std::to_string(n) + " elements is too long");
        vector = Util::createVector(DT_VOID, n, 0);  // stores no elements
    } else {
        // A trial scalar is created just to learn whether the scale is valid for the type, before
        // a vector is made with it.
        if (isDecimalType(type) && !Util::createConstant(type, scale))
            corrupt("the scale " + std::to_string(scale) + " is out of range for " + typeName(type));
        long long left = in_.remaining();
        // The least an element can take: four bytes of length for a text, otherwise the width of
        // the type. A million DOUBLE values therefore need 8000000 bytes still to come.
        std::size_t minBytes = type == DT_STRING || type == DT_BLOB ? 4 : static_cast<std::size_t>(Util::getDataTypeWidth(type));
        if (left >= 0 && static_cast<unsigned long long>(n) * minBytes > static_cast<unsigned long long>(left))
            throw MarshalError(END_OF_STREAM, "The marshalled data ends early: a vector of " + std::to_string(n) +
                                                  " elements needs more bytes than remain.");
        // Over a source of unknown length, room is made block by block as the elements arrive.
        vector = newVector(type, left >= 0 ? n : std::min(n, kElementBlock), scale);
        if (type == DT_STRING || type == DT_BLOB) readTextElements(*vector, n);
        else readFixedElements(*vector, type, scale, n);
    }
    // Set after filling, because the vector was created and appended to as an ordinary one.
    if (form == DF_PAIR) vector->setForm(DF_PAIR);
    // The flag in the stream can add a null mark but not hide nulls: with a flag of 0 the elements
    // themselves are asked. A flag of 1 is kept even if no element is null.
    vector->setNullFlag(nullFlag != 0 || vector->hasNull());
    return vector;
}

// Moves the elements through one scratch buffer in blocks of at most kElementBlock, with a shorter
// last block if needed. readArrayVector also uses it for the row ends. `vector` must already have
// the type and scale passed here, since values are appended to whatever it holds.
void ConstantReader::readFixedElements(Vector& vector, int type, int scale, INDEX n) {
    const int width = Util::getDataTypeWidth(type);
    AlignedScratch scratch(static_cast<std::size_t>(std::min(n, kElementBlock)) * width);
    for (INDEX start = 0; start < n;) {
        const int len = static_cast<int>(std::min<INDEX>(kElementBlock, n - start));
        char* buf = scratch.data();
        get(buf, static_cast<std::size_t>(len) * width);
        bool ok;
        switch (type) {
            case DT_BOOL:
                // The same folding as for a BOOL scalar, done in place before the block is
                // appended.
                for (int i = 0; i < len; ++i)
                    if (buf[i] != 0 && buf[i] != NULL_BOOL) buf[i] = 1;
                ok = vector.appendBool(buf, len);
                break;
            case DT_CHAR: ok = vector.appendChar(buf, len); break;
            case DT_SHORT: ok = vector.appendShort(reinterpret_cast<short*>(buf), len); break;
            case DT_FLOAT: ok = vector.appendFloat(reinterpret_cast<float*>(buf), len); break;
            case DT_DOUBLE: ok = vector.appendDouble(reinterpret_cast<double*>(buf), len); break;
            case DT_DECIMAL32: ok = vector.appendDecimal32(reinterpret_cast<int*>(buf), len, scale); break;
            case DT_DECIMAL64: ok = vector.appendDecimal64(reinterpret_cast<long long*>(buf), len, scale); break;
            case DT_DECIMAL128: ok = vector.appendDecimal128(reinterpret_cast<__int128*>(buf), len, scale); break;
            default:
                // Types without a case of their own go by width, as in readScalar: 4 bytes as int,
                // 8 as long, the rest as 16-byte values.
                if (width == 4) ok = vector.appendInt(reinterpret_cast<int*>(buf), len);
                else if (width == 8) ok = vector.appendLong(reinterpret_cast<long long*>(buf), len);
                else ok = vector.appendGuid(reinterpret_cast<Guid*>(buf), len);
        }
        if (!ok) corrupt("the elements of a " + typeName(type) + " vector were refused");
        start += len;
    }
}

// Each block is up to kTextBlock lengths followed by the bytes of those texts run together. For
// "ab", "" and "cde" the lengths are 2, 0, 3, the bytes are "abcde", and the texts start at
// offsets 0, 2 and 2. New texts are added after what `texts` already holds.
void ConstantReader::readTexts(INDEX n, std::vector<std::string>& texts) {
    std::uint32_t lengths[kTextBlock];
    std::string bytes;
    for (INDEX start = 0; start < n;) {
        const INDEX len = std::min<INDEX>(kTextBlock, n - start);
        get(lengths, sizeof(std::uint32_t) * static_cast<std::size_t>(len));
        // Summed in 64 bits, because a few lengths near the 32-bit maximum would already overflow
        // a 32-bit total.
        unsigned long long total = 0;
        for (INDEX i = 0; i < len; ++i) total += lengths[i];
        // readAppend adds to the end, so without the clear the offsets below would point into the
        // previous block.
        bytes.clear();
        IO_ERR err = in_.readAppend(bytes, static_cast<std::size_t>(total));
        if (err == END_OF_STREAM) throw MarshalError(err, "The marshalled data ends early.");
        if (err != OK) throw MarshalError(err, "Failed to read the marshalled data (stream error " + std::to_string(err) + ").");
        std::size_t offset = 0;
        for (INDEX i = 0; i < len; ++i) {
            // Built from a pointer and a length, so texts with zero bytes inside keep them.
            texts.emplace_back(bytes.data() + offset, lengths[i]);
            offset += lengths[i];
        }
        start += len;
    }
}

// Steps by kTextBlock so that each readTexts call consumes exactly one block of lengths and bytes.
// A step that is no multiple of it would cut blocks where the writer didn't. It also keeps only
// one block of strings in memory at a time.
void ConstantReader::readTextElements(Vector& vector, INDEX n) {
    std::vector<std::string> texts;
    for (INDEX start = 0; start < n;) {
        const INDEX len = std::min<INDEX>(kTextBlock, n - start);
        texts.clear();
        readTexts(len, texts);
        if (!vector.appendString(texts.data(), static_cast<int>(len))) corrupt("the texts of a vector were refused");
        start += len;
    }
}

// The stream holds the distinct texts first and then one code per element, where a code is a
// position in that list. The texts go into a new symbol base, and each code is translated to the
// number the base gave its text.
VectorSP ConstantReader::readSymbolVector(INDEX n) {
    INDEX used = getCount("symbol count", 4);
    // Each listed text is used by at least one element, so more texts than elements can't come
    // from the writer.
    if (used > n) corrupt("a SYMBOL vector of " + std::to_string(n) + " elements can't use " + std::to_string(used) + " texts");
    std::vector<std::string> texts;
    // The reservation is capped at one block, as the count may still be larger than an unmeasured
    // source can deliver.
    texts.reserve(std::min(used, kElementBlock));
    readTexts(used, texts);
    SymbolBaseSP base(new SymbolBase());
    std::vector<int> codeOf(texts.size());
    // The base may number texts differently from the stream. If it gives 1 and 2 to the texts at
    // positions 0 and 1, the stream codes 1, 0 become 2, 1.
    for (std::size_t i = 0; i < texts.size(); ++i) codeOf[i] = base->insert(texts[i]);
    // Asked again here because the texts have been consumed since readVector began, and only what
    // is left can hold the four-byte codes.
    long long left = in_.remaining();
    if (left >= 0 && static_cast<unsigned long long>(n) * 4 > static_cast<unsigned long long>(left))
        throw MarshalError(END_OF_STREAM, "The marshalled data ends early: a vector of " + std::to_string(n) +
                                              " elements needs more bytes than remain.");
    VectorSP vector = Util::createSymbolVector(base, 0, left >= 0 ? n : std::min(n, kElementBlock));
    if (!vector) corrupt("no SYMBOL vector");
    std::vector<int> codes(static_cast<std::size_t>(std::min(n, kElementBlock)));
    for (INDEX start = 0; start < n;) {
        const int len = static_cast<int>(std::min<INDEX>(kElementBlock, n - start));
        get(codes.data(), sizeof(int) * static_cast<std::size_t>(len));
        for (int i = 0; i < len; ++i) {
            int code = codes[i];
            // Null is let through before the range check, since it is a marker and not a position
            // in the list.
            if (code == NULL_INT) continue;
            // `used` equals the size of codeOf, so this test is what keeps the lookup below within
            // bounds.
            if (code < 0 || code >= used) corrupt("the symbol code " + std::to_string(code) + " is out of range");
            codes[i] = codeOf[static_cast<std::size_t>(code)];
        }
        if (!vector->appendInt(codes.data(), len)) corrupt("the codes of a SYMBOL vector were refused");
        start += len;
    }
    return vector;
}

VectorSP ConstantReader::readAnyVector(INDEX n) {
    // Every element takes at least its two-byte flag and one byte of body.
    long long left = in_.remaining();
    if (left >= 0 && static_cast<unsigned long long>(n) * 3 > static_cast<unsigned long long>(left))
        throw MarshalError(END_OF_STREAM, "The marshalled data ends early: an ANY vector of " + std::to_string(n) +
                                              " elements needs more bytes than remain.");
    // Room for one block at most is reserved even when the length is known, and the vector grows
    // as elements are read.
    VectorSP vector = newVector(DT_ANY, std::min(n, kElementBlock), 0);
    for (INDEX i = 0; i < n; ++i) {
        // Each element is a complete constant with its own flag, possibly another ANY vector, and
        // counts one level deeper in depth_.
        if (!vector->append(read())) corrupt("an element of an ANY vector was refused");
    }
    return vector;
}

// The rows are stored as n running ends followed by one vector with all values. Rows [1, 2], []
// and [3] have the ends 2, 2, 3 and the values 1, 2, 3.
VectorSP ConstantReader::readArrayVector(int type, INDEX n) {
    long long left = in_.remaining();
    if (left >= 0 && static_cast<unsigned long long>(n) * 4 > static_cast<unsigned long long>(left))
        throw MarshalError(END_OF_STREAM, "The marshalled data ends early: an array vector of " + std::to_string(n) +
                                              " rows needs more bytes than remain.");
    VectorSP ends = newVector(DT_INT, left >= 0 ? n : std::min(n, kElementBlock), 0);
    readFixedElements(*ends, DT_INT, 0, n);
    const int* endData = static_cast<const int*>(ends->getDataArray());
    INDEX previous = 0;
    for (INDEX i = 0; i < n; ++i) {
        // Starting from 0 also refuses a negative first end. Equal neighbours are allowed, as they
        // mean an empty row.
        if (endData[i] < previous) corrupt("the row ends of an array vector decrease");
        previous = endData[i];
    }
    ConstantSP values = readNestedVector("the values of an array vector");
    if (values->getType() != type - ARRAY_TYPE_BASE) corrupt("the values of a " + typeName(type) + " vector are " + typeName(values->getType()));
    // The last end must be exactly the number of values. With no rows `previous` is still 0, so
    // the values must be empty as well.
    if (values->size() != previous) corrupt("the row ends of an array vector don't match its values");
    try {
        return new FastArrayVector(ends, VectorSP(static_cast<Vector*>(values.get())), true);
    } catch (const std::exception& e) {
        corrupt(e.what());
    }
}

// ---------------------------------------------------------------- containers

ConstantSP ConstantReader::readMatrix(int type) {
    INDEX rows = getCount("matrix row count", 0);
    INDEX columns = getCount("matrix column count", 0);
    unsigned char labels = getU8();
    // A number above both flags together has a bit the code below wouldn't act on, so it is
    // refused instead of ignored.
    if (labels > (ROW_LABEL | COLUMN_LABEL)) corrupt("unknown matrix label flags " + std::to_string(labels));
    // The labels come before the values, row label first, and each only if its flag is set.
    // writeMatrix keeps the same order.
    ConstantSP rowLabel = labels & ROW_LABEL ? readNestedVector("a matrix row label") : ConstantSP();
    ConstantSP columnLabel = labels & COLUMN_LABEL ? readNestedVector("a matrix column label") : ConstantSP();
    ConstantSP data = readNestedVector("the values of a matrix");
    if (data->getType() != type) corrupt("the values of a " + typeName(type) + " matrix are " + typeName(data->getType()));
    // With no values the product check below passes for any size of the other dimension, so 0 x
    // 2000000000 would be accepted. The limit catches that case, which no bytes in the stream back
    // up.
    if (std::max(rows, columns) > kMaxUnbackedCount && data->size() == 0)
        corrupt("a matrix of " + std::to_string(rows) + " x " + std::to_string(columns) + " is too large");
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and seem to match an empty
    // vector.
    if (static_cast<long long>(rows) * columns != data->size()) corrupt("a matrix of " + std::to_string(rows) + " x " +
                                                                        std::to_string(columns) + " can't hold " +
                                                                        std::to_string(data->size()) + " values");
    try {
        // The constructor takes the column count before the row count, the reverse of their order
        // in the stream.
        ObjectPtr<Matrix> matrix(new Matrix(VectorSP(static_cast<Vector*>(data.get())), columns, rows));
        if (rowLabel) matrix->setRowLabel(rowLabel);
        if (columnLabel) matrix->setColumnLabel(columnLabel);
        return matrix;
    } catch (const std::exception& e) {
        corrupt(e.what());
    }
}

ConstantSP ConstantReader::readSet(int type) {
    ConstantSP keys = readNestedVector("the keys of a set");
    // Checked before the set is sized for them: keys of another type may be any number of VOIDs,
    // and converting them on insert could fold several into one.
    if (keys->getType() != type) corrupt("the keys of a " + typeName(type) + " set are " + typeName(keys->getType()));
    ObjectPtr<Set> set(Util::createSet(static_cast<DATA_TYPE>(type), SymbolBaseSP(), keys->size()));
    if (!set) corrupt("no set has keys of type " + typeName(type));
    if (!set->append(keys)) corrupt("the keys of a " + typeName(type) + " set are " + typeName(keys->getType()));
    // A set keeps equal keys once, so the keys 1, 2, 2 leave a size of 2 against 3 and are
    // refused.
    if (set->size() != keys->size()) corrupt("a set repeats a key");
    return set;
}

ConstantSP ConstantReader::readDictionary(int type) {
    unsigned char ordered = getU8();
    if (ordered > 1) corrupt("the ordered flag of a dictionary must be 0 or 1");
    ConstantSP keys = readNestedVector("the keys of a dictionary");
    ConstantSP values = readNestedVector("the values of a dictionary");
    // Keys and values are paired by position, so both vectors must have the same length.
    if (keys->size() != values->size()) corrupt("a dictionary has " + std::to_string(keys->size()) + " keys and " +
                                                 std::to_string(values->size()) + " values");
    if (values->getType() != type) corrupt("the values of a " + typeName(type) + " dictionary are " + typeName(values->getType()));
    // The extra parameters carry what the type alone doesn't say, such as the scale of decimal
    // keys or values.
    ObjectPtr<Dictionary> dictionary(Util::createDictionary(keys->getType(), SymbolBaseSP(), static_cast<DATA_TYPE>(type),
                                                            SymbolBaseSP(), ordered != 0, keys->getExtraParamForType(),
                                                            values->getExtraParamForType()));
    if (!dictionary) corrupt("no dictionary maps " + typeName(keys->getType()) + " to " + typeName(type));
    if (keys->size() > 0) {
        try {
            dictionary->set(keys, values);
        } catch (const std::exception& e) {
            corrupt(e.what());
        }
        // A repeated key would overwrite its earlier value without notice: the keys "a", "a" leave
        // one entry for two keys, which shows up here.
        if (dictionary->size() != keys->size()) corrupt("a dictionary repeats a key");
    }
    return dictionary;
}

// The parts come as the table name, the column count, all column names and then all columns. The
// minimum of 11 bytes a column is 4 for the name's length, 2 for the flag, 4 for the size and 1
// for the null flag.
ConstantSP ConstantReader::readTable() {
    std::string name = getText();
    // Each column takes at least its name's length, a flag, a size and a null flag.
    INDEX count = getCount("table column count", 11);
    std::vector<std::string> names;
    for (INDEX i = 0; i < count; ++i) names.push_back(getText());
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < count; ++i) columns.push_back(readNestedVector("a table column"));
    try {
        // Names and columns match by position. What createTable throws for a combination it
        // rejects is reported as corrupt data.
        TableSP table(Util::createTable(names, columns));
        table->setName(name);
        return table;
    } catch (const std::exception& e) {
        corrupt(e.what());
    }
}

}  // namespace marshal
}  // namespace hcx
