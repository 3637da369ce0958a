/*
 * Supplies the fallback behaviour of the value interface: nearly every operation defined here
 * throws a RuntimeException through unsupported(), so a subclass overrides just what it can do.
 * The label getters are the exception and answer with the shared void object. Beside these stand
 * the errors for bad casts and mismatched types, which turn type information into readable names,
 * and the lookup of category names.
 */
#include "hcx/Constant.h"

#include "hcx/TypeNames.h"
#include "hcx/Void.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace hcx {

const std::string Constant::DEMPTY;
RefCountHelper* RefCountHelper::inst_ = nullptr;

namespace {
std::string typeName(const std::type_info& t) {
    const char* raw = t.name();
    // A leading '*' is a marker in front of the mangled name, not a part of it, and the demangler
    // would reject the name with it.
    if (*raw == '*') ++raw;
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, so it must be released with free, not delete. If
    // demangling fails, the raw name is returned instead; on success "i" becomes "int".
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(raw);
}
}  // namespace

void throwCastError(const std::type_info& from, const std::type_info& to) {
    throw RuntimeException("cast from type<" + typeName(from) + "> to type<" + typeName(to) + "> is not allowed");
}

// The text is built from the parameters, not the members, so it doesn't depend on the order in
// which the members are declared. Codes 4 and 16 give "Expected: INT, Actual: DOUBLE".
IncompatibleTypeException::IncompatibleTypeException(int expected, int actual)
    : expected_(expected), actual_(actual),
      message_("Incompatible type. Expected: " + Util::getDataTypeString(expected) +
               ", Actual: " + Util::getDataTypeString(actual)) {}

// Has to throw on every path: the fallbacks below that should return a value have no return
// statement after calling it.
void Constant::unsupported(const char* message) { throw RuntimeException(message); }

// Type and form go into the message as numeric codes, not as names.
void Constant::decimalUnsupported(const char* operation) const {
    throw RuntimeException("Data type [" + std::to_string(static_cast<int>(getType())) + "] form [" +
                           std::to_string(static_cast<int>(getForm())) + "] does not implement `" + operation + "`");
}

ConstantSP Constant::getIterator(const ConstantSP&) const { unsupported("getIterator method not supported."); }
ConstantSP Constant::next() { unsupported("next method not supported."); }
char Constant::getBool() const { unsupported("The object can't be converted to boolean scalar."); }
char Constant::getChar() const { unsupported("The object can't be converted to char scalar."); }
short Constant::getShort() const { unsupported("The object can't be converted to short scalar."); }
int Constant::getInt() const { unsupported("The object can't be converted to int scalar."); }
long long Constant::getLong() const { unsupported("The object can't be converted to long scalar."); }
INDEX Constant::getIndex() const { unsupported("The object can't be converted to index scalar."); }
float Constant::getFloat() const { unsupported("The object can't be converted to float scalar."); }
double Constant::getDouble() const { unsupported("The object can't be converted to double scalar."); }
Guid Constant::getInt128() const { unsupported("The object can't be converted to int128 scalar."); }
const unsigned char* Constant::getBinary() const { unsupported("The object can't be converted to int128 scalar."); }
ConstantSP Constant::getColumnRef(INDEX) { unsupported("getColumnRef method not supported."); }
ConstantSP Constant::getSlice(const ConstantSP&, const ConstantSP&) const { unsupported("getSlice method not supported"); }
void Constant::serialize(const SmartPointer<ByteArrayCodeBuffer>&) const { unsupported("code serialize method not supported"); }
int Constant::serialize(char*, int, INDEX, int, int&, int&) const { unsupported("serialize method not supported"); }
int Constant::deserialize(DataInputStream*, INDEX, int, int&) { unsupported("deserialize method not supported"); }
ConstantSP Constant::getMember(const ConstantSP&) const { unsupported("getMember method not supported"); }
ConstantSP Constant::keys() const { unsupported("keys method not supported"); }
ConstantSP Constant::values() const { unsupported("values method not supported"); }
ConstantSP Constant::getMember(const std::string&) const { unsupported("getMember method not supported"); }
// Returns void instead of throwing, so a caller may ask for labels without knowing whether there
// are any. Matrix answers the same way when no label is set.
ConstantSP Constant::getRowLabel() const { return Expression::void_; }
ConstantSP Constant::getColumnLabel() const { return Expression::void_; }
bool Constant::contain(const ConstantSP&, const ConstantSP&) const { unsupported("contain method not supported"); }

const char* getCategoryString(int category) {
    static const char* const names[] = {"NOTHING", "LOGICAL", "INTEGRAL", "FLOATING", "TEMPORAL", "LITERAL",
                                        "SYSTEM", "MIXED", "BINARY", "COMPLEX", "ARRAY", "DENARY"};
    // The 12 is the number of names above and has to grow with the table. Category 3 gives
    // "FLOATING", while 12 or a negative code gives "UNKNOWN".
    return category >= 0 && category < 12 ? names[category] : "UNKNOWN";
}

}  // namespace hcx
