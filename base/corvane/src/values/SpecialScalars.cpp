/*
 * Implements the scalars that are more than one plain number: 16-byte values, pairs of doubles,
 * durations and resource handles. The 16-byte family shares one buffer in its base class, which
 * supplies copying, hashing, comparing and serializing, while the derived types change the type
 * code, the text form and, for pairs of doubles, what counts as null. Text parsing and formatting
 * are left to the text helpers. The static parse functions answer refused text with an empty
 * pointer, whereas the constructor that takes address text and the duration unit lookup throw.
 */
#include "hcx/SpecialScalars.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "hcx/BinaryText.h"
#include "hcx/CodeBuffer.h"
#include "hcx/Scalar.h"
#include "hcx/TypeNames.h"

namespace hcx {

namespace {

const unsigned char ZERO_BYTES[16] = {};

// The bytes as an unsigned 128-bit number (little-endian).
unsigned __int128 asNumber(const unsigned char* bytes) {
    // Copying avoids reading the bytes through a cast pointer, which could break alignment and
    // aliasing rules.
    unsigned __int128 v;
    std::memcpy(&v, bytes, 16);
    return v;
}

// A null pointer or a length of zero or less becomes an empty view, so a negative length never
// turns into a huge size_t.
std::string_view viewOf(const char* text, int length) {
    if (text == nullptr || length <= 0) return {};
    return std::string_view(text, static_cast<std::size_t>(length));
}

// Without a format or precision, to_chars writes the shortest text that reads back as the same
// double, so 0.1 gives 0.1. That needs at most 24 characters, so the buffer cannot run out and
// res.ec needs no test.
std::string shortestDouble(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

}  // namespace

// ---------------------------------------------------------------- Int128

Int128::Int128() : Int128(DT_INT128, BINARY, ZERO_BYTES) {}
Int128::Int128(const unsigned char* bytes) : Int128(DT_INT128, BINARY, bytes) {}
// A null pointer stands for sixteen zero bytes, which is the null value of the types that use the
// base null test.
Int128::Int128(DATA_TYPE type, DATA_CATEGORY category, const unsigned char* bytes)
    : Constant(static_cast<unsigned short>(3), type, category) {
    std::memcpy(bytes_, bytes ? bytes : ZERO_BYTES, 16);
    setLeafObject(true);
}

std::string Int128::toString(const unsigned char* bytes) { return text::formatInt128(bytes); }

ConstantSP Int128::parseInt128(const char* text, int length) {
    unsigned char bytes[16];
    if (!text::parseInt128(viewOf(text, length), bytes)) return ConstantSP();
    return new Int128(bytes);
}

std::string Int128::getString() const { return isNull() ? std::string() : toString(bytes_); }
std::string Int128::getScript() const {
    return isNull() ? std::string("00") + Util::getDataTypeSymbol(getType()) : getString();
}

bool Int128::isNull() const { return std::memcmp(bytes_, ZERO_BYTES, 16) == 0; }
void Int128::setNull() { std::memset(bytes_, 0, 16); }

// A null pointer or a unit length other than 16 leaves the value as it was, without an error.
void Int128::setBinary(const unsigned char* val, int unitLength) {
    if (val != nullptr && unitLength == 16) std::memcpy(bytes_, val, 16);
}

// A scalar answers a range request as if it were a column of equal values: the start position is
// ignored and the one answer is repeated len times.
bool Int128::isNull(INDEX, int len, char* buf) const {
    const char v = isNull() ? 1 : 0;
    for (int i = 0; i < len; ++i) buf[i] = v;
    return true;
}

bool Int128::isValid(INDEX, int len, char* buf) const {
    const char v = isNull() ? 0 : 1;
    for (int i = 0; i < len; ++i) buf[i] = v;
    return true;
}

bool Int128::getBinary(INDEX, int len, int unitLength, unsigned char* buf) const {
    if (unitLength != 16) return false;
    // The index is widened before the multiplication, since 16 * i would overflow an int from i =
    // 134217728 on.
    for (int i = 0; i < len; ++i) std::memcpy(buf + 16 * static_cast<long long>(i), bytes_, 16);
    return true;
}

bool Int128::getBinary(const INDEX*, int len, int unitLength, unsigned char* buf) const {
    return getBinary(0, len, unitLength, buf);
}

// The result is a pointer and cannot report failure as getBinary does with false, so a wrong unit
// length throws here.
const unsigned char* Int128::getBinaryConst(INDEX, int len, int unitLength, unsigned char* buf) const {
    if (unitLength != 16) throw RuntimeException("getBinaryConst of a 16-byte value needs a unit length of 16");
    getBinary(0, len, unitLength, buf);
    return buf;
}

unsigned long long Int128::hash() const {
    unsigned long long lo, hi;
    std::memcpy(&lo, bytes_, 8);
    std::memcpy(&hi, bytes_ + 8, 8);
    // The high half is mixed before the XOR. A plain XOR of the halves would give 0 for every
    // value whose halves are equal, and the same result when the halves are swapped.
    return scalar_detail::mixHash(lo ^ scalar_detail::mixHash(hi));
}

// The type codes must match exactly, so a UUID and an INT128 with the same sixteen bytes are not
// equal.
bool Int128::equal(const ConstantSP& target) const {
    if (!target || target->getType() != getType() || target->getForm() != DF_SCALAR) return false;
    return std::memcmp(target->getInt128().bytes(), bytes_, 16) == 0;
}

// Null sorts before every value and equals another null. Otherwise the bytes are compared as one
// unsigned little-endian number, so the last byte weighs most; a memcmp would order by the first
// byte instead.
int Int128::compare(INDEX, const ConstantSP& target) const {
    if (isNull()) return target->isNull() ? 0 : -1;
    if (target->isNull()) return 1;
    const Guid other = target->getInt128();
    const unsigned __int128 a = asNumber(bytes_), b = asNumber(other.bytes());
    return a == b ? 0 : (a < b ? -1 : 1);
}

bool Int128::assign(const ConstantSP& value) {
    if (value->isNull(0)) {
        setNull();
        return true;
    }
    std::memcpy(bytes_, value->getInt128().bytes(), 16);
    return true;
}

void Int128::nullFill(const ConstantSP& value) {
    if (isNull()) std::memcpy(bytes_, value->getInt128().bytes(), 16);
}

bool Int128::set(INDEX, const ConstantSP& value, INDEX valueIndex) {
    std::memcpy(bytes_, value->getInt128(valueIndex).bytes(), 16);
    return true;
}

void Int128::serialize(const SmartPointer<ByteArrayCodeBuffer>& buffer) const {
    if (!buffer) return;
    // The layout is a zero byte, the type code with its low byte first, then the sixteen value
    // bytes. A type code of 0x0123 would be written as 00 23 01.
    char out[19];
    out[0] = 0;
    const unsigned short type = static_cast<unsigned short>(getType());
    out[1] = static_cast<char>(type & 0xFF);
    out[2] = static_cast<char>(type >> 8);
    std::memcpy(out + 3, bytes_, 16);
    buffer->write(out, 19);
}

// Hands on the sixteen value bytes alone, without the three header bytes that the buffer overload
// writes.
int Int128::serialize(char* buf, int bufSize, INDEX, int offset, int& numElement, int& partial) const {
    return scalar_detail::serializeBytes(reinterpret_cast<const char*>(bytes_), 16, buf, bufSize, offset, numElement,
                                         partial);
}

// ---------------------------------------------------------------- Uuid, IPAddr

Uuid::Uuid(bool random) : Int128(DT_UUID, BINARY, Guid(random).bytes()) {}
Uuid::Uuid(const unsigned char* bytes) : Int128(DT_UUID, BINARY, bytes) {}

std::string Uuid::toString(const unsigned char* bytes) { return text::formatUuid(bytes); }
std::string Uuid::getString() const { return isNull() ? std::string() : toString(bytes_); }

ConstantSP Uuid::parseUuid(const char* text, int length) {
    unsigned char bytes[16];
    if (!text::parseUuid(viewOf(text, length), bytes)) return ConstantSP();
    return new Uuid(bytes);
}

IPAddr::IPAddr() : Int128(DT_IPADDR, BINARY, ZERO_BYTES) {}
IPAddr::IPAddr(const unsigned char* bytes) : Int128(DT_IPADDR, BINARY, bytes) {}
// Parses straight into the object's own bytes. A constructor cannot return an empty pointer, so
// refused text throws; parseIPAddr is the way to test text without an exception.
IPAddr::IPAddr(const char* text, int length) : Int128(DT_IPADDR, BINARY, ZERO_BYTES) {
    if (!text::parseIPAddr(viewOf(text, length), bytes_))
        throw RuntimeException("Invalid IP address: " + std::string(viewOf(text, length)));
}

std::string IPAddr::toString(const unsigned char* bytes) { return text::formatIPAddr(bytes); }
std::string IPAddr::getString() const { return isNull() ? std::string() : toString(bytes_); }

ConstantSP IPAddr::parseIPAddr(const char* text, int length) {
    unsigned char bytes[16];
    if (!text::parseIPAddr(viewOf(text, length), bytes)) return ConstantSP();
    return new IPAddr(bytes);
}

// ---------------------------------------------------------------- Double2, Point

Double2::Double2() : Double2(NULL_DOUBLE, NULL_DOUBLE) {}
// The first double takes bytes 0 to 7 and the second bytes 8 to 15, in the machine's own byte
// order; getX and getY rely on this split.
Double2::Double2(double x, double y) : Int128(DT_COMPLEX, COMPLEX, ZERO_BYTES) {
    std::memcpy(bytes_, &x, 8);
    std::memcpy(bytes_ + 8, &y, 8);
}
Double2::Double2(const unsigned char* bytes) : Int128(DT_COMPLEX, COMPLEX, bytes) {}

double Double2::getX() const {
    double v;
    std::memcpy(&v, bytes_, 8);
    return v;
}

double Double2::getY() const {
    double v;
    std::memcpy(&v, bytes_ + 8, 8);
    return v;
}

// Both halves must be NULL_DOUBLE, so a pair with one null half is still a value. Sixteen zero
// bytes, null in the base class, are the pair 0 and 0 here.
bool Double2::isNull() const { return getX() == NULL_DOUBLE && getY() == NULL_DOUBLE; }
void Double2::setNull() {
    const double n = NULL_DOUBLE;
    std::memcpy(bytes_, &n, 8);
    std::memcpy(bytes_ + 8, &n, 8);
}

std::string Double2::getString() const {
    if (isNull()) return std::string();
    const double y = getY();
    // A negative number brings its own minus sign, so a plus is added just for the rest: 1.5 and
    // -2 give 1.5-2i, 1.5 and 2 give 1.5+2i. signbit also catches -0.0, which is not below zero
    // but prints as -0 and would otherwise read 1.5+-0i.
    return shortestDouble(getX()) + (y < 0 || std::signbit(y) ? "" : "+") + shortestDouble(y) + "i";
}

std::string Point::toString(const unsigned char* bytes) {
    // A temporary Double2 lends its null test and its reading of the two halves to the raw bytes.
    Double2 d(bytes);
    if (d.isNull()) return std::string();
    return "(" + shortestDouble(d.getX()) + ", " + shortestDouble(d.getY()) + ")";
}

// ---------------------------------------------------------------- Duration

Duration::Duration(DurationUnit unit, int count)
    : Constant(static_cast<unsigned short>(3), DT_DURATION, SYSTEM), unit_(unit), count_(count) {}

// Throws on an unknown unit, while parseDuration below reports bad text with an empty pointer.
DurationUnit Duration::getDuration(const std::string& unitText) {
    auto unit = text::parseDurationUnit(unitText);
    if (!unit) throw RuntimeException("Invalid duration unit: " + unitText);
    return *unit;
}

ConstantSP Duration::parseDuration(const std::string& textValue) {
    auto parsed = text::parseDuration(textValue);
    if (!parsed) return ConstantSP();
    return new Duration(parsed->unit, parsed->count);
}

std::string Duration::getScript() const {
    return isNull() ? std::string("00") + Util::getDataTypeSymbol(getType()) : getString();
}

unsigned long long Duration::hash() const {
    // The unit fills the upper 32 bits and the count the lower. The count goes through unsigned
    // int because a negative one would otherwise be sign-extended over the unit: -1 would set all
    // 64 bits.
    return scalar_detail::mixHash((static_cast<unsigned long long>(unit_) << 32) ^ static_cast<unsigned int>(count_));
}

// Units are not converted, so 60 seconds and 1 minute differ. The cast yields null for an empty
// target as well as for another type, and both give false.
bool Duration::equal(const ConstantSP& target) const {
    const Duration* other = dynamic_cast<const Duration*>(target.get());
    return other != nullptr && other->unit_ == unit_ && other->count_ == count_;
}

int Duration::compare(INDEX, const ConstantSP& target) const {
    if (isNull()) return target->isNull() ? 0 : -1;
    if (target->isNull()) return 1;
    const Duration* other = dynamic_cast<const Duration*>(target.get());
    // A target that is not a Duration is compared by its plain number, and this duration's unit
    // plays no part.
    if (other == nullptr) {
        const long long b = target->getLong();
        return count_ == b ? 0 : (count_ < b ? -1 : 1);
    }
    // With different units the order of the enum decides and the counts are not looked at, so 1000
    // of a lower unit still sorts before 1 of a higher one.
    if (unit_ != other->unit_) return unit_ < other->unit_ ? -1 : 1;
    return count_ == other->count_ ? 0 : (count_ < other->count_ ? -1 : 1);
}

// ---------------------------------------------------------------- Resource

namespace Util {
ConstantSP createResource(long long id, const std::string& name, const ConstantSP& closeProc, Heap* heap) {
    return new Resource(id, name, closeProc, heap);
}
}  // namespace Util

}  // namespace hcx
