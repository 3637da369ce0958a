/*
 * Supplies indexing for the plain scalar types and the text forms of Bool, Float and Double.
 * Display text is empty for a null, while script text has a null form and keeps a floating value
 * recognisable as one.
 */
#include "hcx/Scalar.h"

#include <charconv>

#include "hcx/ScalarBroadcast.h"

namespace hcx {

// Only the form and size of the index matter, not its values: a scalar index gives one value, and
// a vector, pair or matrix gives a vector with as many copies as the index has elements.
template <class T>
ConstantSP AbstractScalar<T>::get(const ConstantSP& index) const {
    switch (index->getForm()) {
        case DF_SCALAR:
            return getValue();
        case DF_VECTOR:
        case DF_PAIR:
        case DF_MATRIX:
            return broadcastScalar(*this, index->size());
        default:
            throw RuntimeException("Scalar get only support index scalar and index vector yet.");
    }
}

template class AbstractScalar<char>;
template class AbstractScalar<short>;
template class AbstractScalar<int>;
template class AbstractScalar<long long>;
template class AbstractScalar<float>;
template class AbstractScalar<double>;

namespace {

// Writes the fewest digits that read back as the same F, so a float 0.1 shows as 0.1 without the
// digits widening to double would add. The longest such text is well under 64 characters.
template <class F>
std::string shortestText(F value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// A floating literal always shows that it is one, so "3" comes back as 3.0, not as an INT.
std::string floatingScript(std::string text) {
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string Bool::getString() const {
    if (isNull()) return std::string();
    return val_ ? "true" : "false";
}

std::string Float::getString() const { return isNull() ? std::string() : shortestText(val_); }
std::string Float::getScript() const { return isNull() ? nullScript() : floatingScript(getString()); }
std::string Double::getString() const { return isNull() ? std::string() : shortestText(val_); }
std::string Double::getScript() const { return isNull() ? nullScript() : floatingScript(getString()); }

}  // namespace hcx
