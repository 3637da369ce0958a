/*
 * Implements the text scalar that serves STRING, SYMBOL and BLOB with one class, told apart by the
 * type code and a blob flag. Empty text is the null for all three, so null tests look at the text
 * and there is no separate mark. Writes from other values go through setText. Range reads ignore
 * the position and repeat the one value.
 */
#include "hcx/StringScalar.h"

#include <functional>

#include "hcx/CodeBuffer.h"

namespace hcx {

// Builds an ordinary string first and then changes its type code. The caller receives a raw
// pointer and must take ownership of it.
String* String::symbol(std::string value) {
    String* s = new String(std::move(value));
    s->setType(DT_SYMBOL);
    return s;
}

ConstantSP String::getInstance() const {
    String* s = new String(std::string(), isBlob());
    // The constructor is told just blob or not, so the type code is copied afterwards; without
    // this a SYMBOL would come back as a STRING.
    s->setType(getType());
    return s;
}

ConstantSP String::getValue() const {
    String* s = new String(val_, isBlob());
    s->setType(getType());
    return s;
}

// Escapes quotes and backslashes and leaves other characters, line breaks included, as they are:
// a"b becomes "a\"b".
std::string String::getScript() const {
    std::string out;
    out.reserve(val_.size() + 2);
    out.push_back('"');
    for (char c : val_) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool String::isNull(INDEX, int len, char* buf) const {
    for (int i = 0; i < len; ++i) buf[i] = val_.empty() ? 1 : 0;
    return true;
}

bool String::isValid(INDEX, int len, char* buf) const {
    for (int i = 0; i < len; ++i) buf[i] = val_.empty() ? 0 : 1;
    return true;
}

bool String::getString(INDEX, int len, std::string** buf) const {
    // The entries all point at this object's own text, not at copies. They must not outlive the
    // scalar, and a write through one of them changes it.
    for (int i = 0; i < len; ++i) buf[i] = const_cast<std::string*>(&val_);
    return true;
}

bool String::getString(INDEX, int len, char** buf) const {
    for (int i = 0; i < len; ++i) buf[i] = const_cast<char*>(val_.c_str());
    return true;
}

char** String::getStringConst(INDEX start, int len, char** buf) const {
    getString(start, len, buf);
    return buf;
}

HalcyraString** String::getStringConst(INDEX, int len, HalcyraString** buf) const {
    for (int i = 0; i < len; ++i) buf[i] = const_cast<HalcyraString*>(&halcyra_);
    return buf;
}

bool String::setString(INDEX, int len, const std::string* buf) {
    // A scalar has room for one text, so any other length is refused before buf is read.
    if (len != 1) return false;
    setText(buf[0]);
    return true;
}

bool String::assign(const ConstantSP& value) {
    setText(value->isNull() ? std::string() : value->getString());
    return true;
}

void String::nullFill(const ConstantSP& value) {
    if (val_.empty()) setText(value->getString());
}

bool String::set(INDEX, const ConstantSP& value, INDEX valueIndex) {
    setText(value->getString(valueIndex));
    return true;
}

// Orders by unsigned byte values, not by language rules, so Z sorts before a and empty text comes
// first. The result is reduced to -1, 0 or 1.
int String::compare(INDEX, const ConstantSP& target) const {
    const std::string other = target->getString();
    int c = val_.compare(other);
    return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

unsigned long long String::hash() const { return std::hash<std::string>()(val_); }

bool String::equal(const ConstantSP& target) const {
    if (!target || target->getForm() != DF_SCALAR || target->getCategory() != LITERAL) return false;
    // STRING and SYMBOL with the same text are equal, but a BLOB equals just another BLOB. The
    // hash covers the text alone, so equal values hash alike.
    if ((target->getType() == DT_BLOB) != isBlob()) return false;
    return target->getString() == val_;
}

// 1 byte 0, the type code as a little-endian u16, then the text and a terminating zero; a BLOB,
// which may hold zeros, gives its length as a little-endian u32 before its bytes instead.
void String::serialize(const SmartPointer<ByteArrayCodeBuffer>& buffer) const {
    if (!buffer) return;
    const unsigned short type = static_cast<unsigned short>(getType());
    const char head[3] = {0, static_cast<char>(type & 0xFF), static_cast<char>(type >> 8)};
    buffer->write(head, 3);
    // After the header, the text ab is written as 61 62 00, and as a BLOB as 02 00 00 00 61 62.
    if (isBlob()) {
        const unsigned int n = static_cast<unsigned int>(val_.size());
        const char len[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                             static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
        buffer->write(len, 4);
        buffer->write(val_.data(), static_cast<int>(val_.size()));
    } else {
        buffer->write(val_.c_str(), static_cast<int>(val_.size()) + 1);
    }
}

}  // namespace hcx
