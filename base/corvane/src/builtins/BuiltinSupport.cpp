/*
 * Carries values between the engine's constants and plain C++ vectors, so that a built-in can
 * compute on doubles or long longs without handling each type. The readers flatten a scalar or
 * vector into a std::vector, and the makers build an engine vector from one. In between, a null
 * travels as NULL_DOUBLE or NULL_LONG. The remaining functions refuse unsuitable arguments under
 * the calling built-in's name.
 */
#include "hcx/BuiltinSupport.h"

#include <algorithm>
#include <cstring>

#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/script/Evaluator.h"

namespace hcx {
namespace builtins {

// The pointer is tested first, since the form checks after it dereference the value.
void requireVectorOrScalar(const std::string& function, const ConstantSP& value) {
    if (value.isNull()) argumentError(function, "the argument is missing.");
    if (value->isScalar() || value->isVector() || value->isPair()) return;
    argumentError(function, "expects a vector or a scalar, not a " + Util::getDataFormString(value->getForm()) + ".");
}

namespace {

// A scalar is read as one element. The buffer handed to `read` is the result's own memory, so a
// getter that fills it needs no copy.
template <class T, class Read>
std::vector<T> readBlocks(const ConstantSP& value, Read read) {
    INDEX n = value->isScalar() ? 1 : value->size();
    std::vector<T> out(static_cast<std::size_t>(n));
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const T* p = read(s, len, out.data() + s);
        // The getter may instead return a pointer to memory elsewhere, and the block is then
        // copied from there.
        if (p != out.data() + s) std::memcpy(out.data() + s, p, sizeof(T) * static_cast<std::size_t>(len));
    }
    return out;
}

}  // namespace

std::vector<double> readDoubles(const ConstantSP& value) {
    // The void scalar is one null; a VOID vector reads its nulls in blocks like any vector.
    if (value->getType() == DT_VOID && value->isScalar()) return std::vector<double>(1, NULL_DOUBLE);
    return readBlocks<double>(value, [&](INDEX s, int len, double* buf) { return value->getDoubleConst(s, len, buf); });
}

std::vector<long long> readLongs(const ConstantSP& value) {
    if (value->getType() == DT_VOID && value->isScalar()) return std::vector<long long>(1, NULL_LONG);
    return readBlocks<long long>(value, [&](INDEX s, int len, long long* buf) { return value->getLongConst(s, len, buf); });
}

ConstantSP makeDoubles(const std::vector<double>& values) {
    script::checkVectorLength(static_cast<long long>(values.size()));
    VectorSP v(Util::createVector(DT_DOUBLE, 0, static_cast<INDEX>(values.size())));
    if (!values.empty()) v->appendDouble(values.data(), static_cast<int>(values.size()));
    return v;
}

// NULL_LONG in `raw` marks a null for any type. Values for types narrower than 8 bytes pass
// through int, so they must already fit.
ConstantSP makeTyped(DATA_TYPE type, const std::vector<long long>& raw, int scale) {
    script::checkVectorLength(static_cast<long long>(raw.size()));
    VectorSP v(Util::createVector(type, 0, static_cast<INDEX>(raw.size()), true, scale));
    if (v.isNull()) throw RuntimeException("Can't make a vector of type " + Util::getDataTypeString(type) + ".");
    if (raw.empty()) return v;
    int width = Util::getDataTypeWidth(type);
    bool ok;
    if (width == 8) {
        ok = v->appendLong(raw.data(), static_cast<int>(raw.size()));
    } else {
        std::vector<int> narrow(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // The null is mapped by hand because a plain cast keeps the low 32 bits, which for
            // NULL_LONG are 0, an ordinary value.
            narrow[i] = raw[i] == NULL_LONG ? NULL_INT : static_cast<int>(raw[i]);
        }
        if (width == 4) {
            ok = v->appendInt(narrow.data(), static_cast<int>(narrow.size()));
        } else {
            // BOOL, CHAR, SHORT: widen through INT appends of the same values.
            VectorSP ints(Util::createVector(DT_INT, 0, static_cast<INDEX>(narrow.size())));
            ints->appendInt(narrow.data(), static_cast<int>(narrow.size()));
            ok = v->append(ints);
        }
    }
    if (!ok) throw RuntimeException("Can't fill a vector of type " + Util::getDataTypeString(type) + ".");
    return v;
}

// `value.isNull()` asks whether there is a constant at all, `value->isNull()` whether its value is
// null; both are refused.
long long requireInteger(const std::string& function, const ConstantSP& value, const char* what) {
    if (value.isNull() || !value->isScalar() || value->getCategory() != INTEGRAL || value->isNull()) {
        argumentError(function, std::string(what) + " must be an integer scalar.");
    }
    return value->getLong();
}

// A name holding a NUL gets its own message first, as it would not print whole in the second.
void refuseMissingColumn(const std::string& function, const std::string& name) {
    if (const std::string nul = Util::nulInText(name, "name"); !nul.empty()) argumentError(function, "the column name " + nul);
    argumentError(function, "the table has no column " + name + ".");
}

}  // namespace builtins
}  // namespace hcx
