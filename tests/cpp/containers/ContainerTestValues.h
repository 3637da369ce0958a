// Small builders of engine values for the container tests.
#pragma once

#include <string>
#include <vector>

#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace containertest {

// Starts with size 0 and room for the values, because appendInt adds behind existing elements; a
// non-zero initial size would leave extra elements in front.
inline hcx::VectorSP ints(const std::vector<int>& values, hcx::DATA_TYPE type = hcx::DT_INT) {
    hcx::VectorSP v = hcx::Util::createVector(type, 0, static_cast<int>(values.size()));
    v->appendInt(values.data(), static_cast<int>(values.size()));
    return v;
}

inline hcx::VectorSP longs(const std::vector<long long>& values) {
    hcx::VectorSP v = hcx::Util::createVector(hcx::DT_LONG, 0, static_cast<int>(values.size()));
    v->appendLong(values.data(), static_cast<int>(values.size()));
    return v;
}

inline hcx::VectorSP doubles(const std::vector<double>& values) {
    hcx::VectorSP v = hcx::Util::createVector(hcx::DT_DOUBLE, 0, static_cast<int>(values.size()));
    v->appendDouble(values.data(), static_cast<int>(values.size()));
    return v;
}

// Symbol vectors come from their own factory call, here given a null symbol base; other types use
// the general one. Both start empty and are filled by the same appendString.
inline hcx::VectorSP strings(const std::vector<std::string>& values, hcx::DATA_TYPE type = hcx::DT_STRING) {
    hcx::VectorSP v = type == hcx::DT_SYMBOL ? hcx::Util::createSymbolVector(hcx::SymbolBaseSP(), 0,
                                                                             static_cast<int>(values.size()))
                                              : hcx::Util::createVector(type, 0, static_cast<int>(values.size()));
    v->appendString(values.data(), static_cast<int>(values.size()));
    return v;
}

// Reads each element as text, so vectors of different types can be compared with plain string
// lists.
inline std::vector<std::string> textsOf(const hcx::ConstantSP& v) {
    std::vector<std::string> out;
    for (int i = 0; i < v->size(); ++i) out.push_back(v->getString(i));
    return out;
}

// Reads through getLong, so an INT vector can also be compared with a list of long long, as the
// bulk set test does with {3, 2, 4}.
inline std::vector<long long> longsOf(const hcx::ConstantSP& v) {
    std::vector<long long> out;
    for (int i = 0; i < v->size(); ++i) out.push_back(v->getLong(i));
    return out;
}

}  // namespace containertest
