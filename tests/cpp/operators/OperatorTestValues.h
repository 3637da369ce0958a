// Builders of engine values for the operator tests, and the text a result is checked against:
// "TYPE FORM: value" with the value's display text (a null element shows as nothing).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Matrix.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace optest {

using hcx::ConstantSP;
using hcx::VectorSP;

// Nulls are ordinary values of the element type, so a case puts one in a list like any number:
// IV({1, NI}) holds 1 and a null.
inline const int NI = hcx::NULL_INT;
inline const long long NL = hcx::NULL_LONG;
inline const double ND = hcx::NULL_DOUBLE;

inline ConstantSP I(int v) { return new hcx::Int(v); }
inline ConstantSP L(long long v) { return new hcx::Long(v); }
inline ConstantSP D(double v) { return new hcx::Double(v); }
inline ConstantSP F(float v) { return new hcx::Float(v); }
inline ConstantSP B(char v) { return new hcx::Bool(v); }
inline ConstantSP Sh(short v) { return new hcx::Short(v); }
inline ConstantSP Ch(char v) { return new hcx::Char(v); }
inline ConstantSP S(const std::string& v) { return new hcx::String(v); }
inline ConstantSP Sym(const std::string& v) { return hcx::String::symbol(v); }
// The scale comes first and the raw integer second. In Dec32 both are int, so swapped arguments
// still compile.
inline ConstantSP Dec32(int scale, int raw) { return new hcx::Decimal<int>(scale, raw); }
inline ConstantSP Dec64(int scale, long long raw) { return new hcx::Decimal<long long>(scale, raw); }
inline ConstantSP Dec128(int scale, __int128 raw) { return new hcx::Decimal<__int128>(scale, raw); }
// Hands out the engine's shared null object, not a new one. As an end of a pair it leaves that end
// open.
inline ConstantSP Nul() { return hcx::Expression::null_; }

// T picks the append call at compile time, while `type` separately sets the element type of the
// vector, so a caller must pass two that go together.
template <class T>
VectorSP vec(hcx::DATA_TYPE type, std::initializer_list<T> values, int scale = 0) {
    // Size 0 with room for the values: append adds at the end, so a starting size of n would leave
    // n elements in front of them.
    VectorSP v = hcx::Util::createVector(type, 0, static_cast<int>(values.size()), true, scale);
    std::vector<T> data(values);
    bool ok;
    // A char goes to appendChar, which is why BV builds its BOOL vector itself. The final else
    // serves std::string, as SV uses it.
    if constexpr (std::is_same_v<T, int>) ok = v->appendInt(data.data(), static_cast<int>(data.size()));
    else if constexpr (std::is_same_v<T, long long>) ok = v->appendLong(data.data(), static_cast<int>(data.size()));
    else if constexpr (std::is_same_v<T, double>) ok = v->appendDouble(data.data(), static_cast<int>(data.size()));
    else if constexpr (std::is_same_v<T, char>) ok = v->appendChar(data.data(), static_cast<int>(data.size()));
    else if constexpr (std::is_same_v<T, short>) ok = v->appendShort(data.data(), static_cast<int>(data.size()));
    else if constexpr (std::is_same_v<T, float>) ok = v->appendFloat(data.data(), static_cast<int>(data.size()));
    else ok = v->appendString(data.data(), static_cast<int>(data.size()));
    // A vector that lacks its values stops the test here, before a result computed from it is
    // compared.
    if (!ok) throw std::runtime_error("test vector append failed");
    return v;
}

inline VectorSP IV(std::initializer_list<int> v) { return vec<int>(hcx::DT_INT, v); }
inline VectorSP LV(std::initializer_list<long long> v) { return vec<long long>(hcx::DT_LONG, v); }
inline VectorSP DV(std::initializer_list<double> v) { return vec<double>(hcx::DT_DOUBLE, v); }
inline VectorSP BV(std::initializer_list<char> v) {
    VectorSP out = hcx::Util::createVector(hcx::DT_BOOL, 0, static_cast<int>(v.size()));
    std::vector<char> data(v);
    out->appendBool(data.data(), static_cast<int>(data.size()));
    return out;
}
inline VectorSP SV(std::initializer_list<std::string> v) { return vec<std::string>(hcx::DT_STRING, v); }

// The one scale goes both to the vector and to the append, so the raw integers are stored in the
// scale they are given in.
inline VectorSP Dec32V(int scale, std::initializer_list<int> raws) {
    VectorSP v = hcx::Util::createVector(hcx::DT_DECIMAL32, 0, static_cast<int>(raws.size()), true, scale);
    std::vector<int> data(raws);
    v->appendDecimal32(data.data(), static_cast<int>(data.size()), scale);
    return v;
}

// A matrix of `cols` columns over the values given column by column.
inline ConstantSP mat(VectorSP flat, int cols) {
    // The row count is derived: 6 values over 3 columns give 2 rows. The size must be a multiple
    // of `cols`, which can't be 0.
    return new hcx::Matrix(flat, cols, flat->size() / cols);
}

// "TYPE FORM: text", e.g. "INT VECTOR: [1,,3]" or "DOUBLE SCALAR: 2.5".
inline std::string describe(const ConstantSP& c) {
    // An empty pointer gets a text of its own, so the comparison fails with a readable message and
    // nothing is dereferenced.
    if (!c) return "<null pointer>";
    std::string type = hcx::Util::getDataTypeString(c->getType());
    // Two decimal results with the same display text but another type parameter must not compare
    // equal, so the parameter becomes part of the type name.
    if (hcx::isDecimalType(c->getType())) type += "(" + std::to_string(c->getExtraParamForType()) + ")";
    return type + " " + hcx::Util::getDataFormString(c->getForm()) + ": " + c->getString();
}

}  // namespace optest
