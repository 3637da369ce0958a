#include "KeyEncoding.h"

#include <algorithm>
#include <cstring>

#include "hcx/DecimalMath.h"
#include "hcx/DecimalScaling.h"
#include "hcx/HalcyraString.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace oltp {

namespace {

void appendBytes(std::string& key, const void* data, std::size_t n) { key.append(static_cast<const char*>(data), n); }

void appendLong(std::string& key, long long value) {
    key += '\x08';
    appendBytes(key, &value, sizeof value);
}

void appendDouble(std::string& key, double value) {
    if (value == 0.0) value = 0.0;  // -0.0 and 0.0 are one key
    key += '\x08';
    appendBytes(key, &value, sizeof value);
}

void appendText(std::string& key, const char* data, std::size_t size) {
    unsigned int n = static_cast<unsigned int>(size);
    appendBytes(key, &n, sizeof n);
    appendBytes(key, data, n);
}

// Appends the encoding of rows [start, start + len) of one column to keys[0..len).
void encodeBlock(const Vector& column, INDEX start, int len, std::string* keys) {
    switch (column.getCategory()) {
        case LOGICAL:
        case INTEGRAL:
        case TEMPORAL: {
            long long buf[Util::BUF_SIZE];
            const long long* values = column.getLongConst(start, len, buf);
            for (int i = 0; i < len; ++i) appendLong(keys[i], values[i]);
            break;
        }
        case FLOATING: {
            double buf[Util::BUF_SIZE];
            const double* values = column.getDoubleConst(start, len, buf);
            for (int i = 0; i < len; ++i) appendDouble(keys[i], values[i]);
            break;
        }
        case LITERAL: {
            HalcyraString* buf[Util::BUF_SIZE];
            HalcyraString** texts = column.getStringConst(start, len, buf);
            for (int i = 0; i < len; ++i) appendText(keys[i], texts[i]->data(), texts[i]->size());
            break;
        }
        default:
            for (int i = 0; i < len; ++i) {
                std::string text = column.getString(start + i);
                appendText(keys[i], text.data(), text.size());
            }
            break;
    }
}

// Appends one value's encoding as a key column of `column`'s kind holds it.
void encodeScalarAs(const Constant& column, const Constant& value, std::string& key) {
    switch (column.getCategory()) {
        case LOGICAL:
        case INTEGRAL:
        case TEMPORAL: appendLong(key, value.getLong()); break;
        case FLOATING: appendDouble(key, value.getDouble()); break;
        default: {
            std::string text = value.getString();
            appendText(key, text.data(), text.size());
            break;
        }
    }
}

// A decimal value as a DECIMAL column of scale `scale` and raw width U keeps its key text: false
// when the value has digits below that scale or leaves the width, which no row's value equals as
// written, so the caller scans and lets `=` decide.
template <class U>
bool decimalTextAt(const Constant& value, int scale, std::string& text) {
    const int from = value.getExtraParamForType();
    __int128 raw = value.getDecimal128(from);
    if (from > scale) {
        const __int128 unit = pow10Int128(from - scale);
        if (raw % unit != 0) return false;
        raw /= unit;
    }
    U out;
    if (!decimal_scaling::rescale<U>(raw, std::min(from, scale), scale, out)) return false;
    text = decimal_scaling::toText(out, scale);
    return true;
}

bool decimalKeyText(const Constant& column, const Constant& value, std::string& text) {
    const int scale = column.getExtraParamForType();
    switch (column.getType()) {
        case DT_DECIMAL32: return decimalTextAt<int>(value, scale, text);
        case DT_DECIMAL64: return decimalTextAt<long long>(value, scale, text);
        default: return decimalTextAt<__int128>(value, scale, text);
    }
}

// Whether looking a value of `value`'s type up as `column` holds its keys finds what `=` finds.
bool comparable(const Constant& column, const Constant& value) {
    const int cc = column.getCategory(), vc = value.getCategory();
    switch (cc) {
        case LOGICAL:
        case INTEGRAL: return vc == LOGICAL || vc == INTEGRAL;
        case FLOATING: return vc == FLOATING || vc == INTEGRAL;
        case LITERAL: return vc == LITERAL;
        case TEMPORAL: return column.getType() == value.getType();
        // Decimals of any width and scale: the value is taken at the column's scale (decimalKeyText).
        case DENARY: return vc == DENARY;
        default: return column.getType() == value.getType();
    }
}

}  // namespace

void encodeRows(const std::vector<ConstantSP>& columns, const std::vector<int>& positions, INDEX start, INDEX count,
                std::vector<std::string>& keys) {
    keys.assign(static_cast<std::size_t>(count), std::string());
    for (int c : positions) {
        const Vector& column = static_cast<const Vector&>(*columns[static_cast<std::size_t>(c)]);
        for (INDEX s = 0; s < count; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, count - s));
            encodeBlock(column, start + s, len, keys.data() + s);
        }
    }
}

std::vector<std::string> encodeRowsAt(const std::vector<ConstantSP>& columns, const std::vector<int>& positions,
                                      const std::vector<INDEX>& rows) {
    std::vector<std::string> keys(rows.size());
    if (rows.size() == 1) {
        // One row (a point statement): no gathered copy of the key columns.
        for (int c : positions) encodeBlock(static_cast<const Vector&>(*columns[static_cast<std::size_t>(c)]), rows[0], 1, keys.data());
        return keys;
    }
    VectorSP at(Util::createIndexVector(0, 0));
    if (!rows.empty()) at->appendIndex(rows.data(), static_cast<int>(rows.size()));
    std::vector<ConstantSP> gathered(columns.size());
    for (int c : positions) gathered[static_cast<std::size_t>(c)] = columns[static_cast<std::size_t>(c)]->get(at);
    encodeRows(gathered, positions, 0, static_cast<INDEX>(rows.size()), keys);
    return keys;
}

bool hasNull(const Constant& column, INDEX start, INDEX count) {
    char nulls[Util::BUF_SIZE];
    const Vector& vector = static_cast<const Vector&>(column);
    for (INDEX s = 0; s < count; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, count - s));
        if (vector.isNull(start + s, len, nulls) && std::memchr(nulls, 1, static_cast<std::size_t>(len)) != nullptr) return true;
    }
    return false;
}

bool encodeLookups(const std::vector<ConstantSP>& columns, const std::vector<int>& positions,
                   const std::vector<ConstantSP>& values, std::vector<std::string>& keys) {
    constexpr std::size_t MOST = 1 << 16;  // more combinations than this: a scan costs no more
    keys.assign(1, std::string());
    for (std::size_t p = 0; p < positions.size(); ++p) {
        const Constant& column = *columns[static_cast<std::size_t>(positions[p])];
        const ConstantSP& value = values[p];
        if (value.isNull() || !(value->isScalar() || value->isVector()) || value->getType() == DT_ANY) return false;
        if (!comparable(column, *value)) return false;
        const INDEX n = value->isScalar() ? 1 : value->size();
        if (keys.size() * static_cast<std::size_t>(n) > MOST) return false;
        std::vector<std::string> next;
        next.reserve(keys.size() * static_cast<std::size_t>(n));
        bool nullRows = false;
        for (INDEX i = 0; i < n; ++i) {
            ConstantSP one = value->isScalar() ? value : value->get(i);
            if (one->isNull()) {
                // `= NULL` matches no row, but `in` a list holding a null matches the null rows.
                nullRows = nullRows || !value->isScalar();
                continue;
            }
            std::string encoded;
            if (column.getCategory() == DENARY) {
                std::string text;
                if (!decimalKeyText(column, *one, text)) return false;
                appendText(encoded, text.data(), text.size());
            } else {
                encodeScalarAs(column, *one, encoded);
            }
            for (const std::string& prefix : keys) next.push_back(prefix + encoded);
        }
        if (nullRows) {
            // Encoded from a null of the column's own type, as the null rows were indexed.
            VectorSP null = static_cast<const Vector&>(column).getInstance(1);
            null->setNull(0);
            std::string encoded;
            encodeBlock(*null, 0, 1, &encoded);
            for (const std::string& prefix : keys) next.push_back(prefix + encoded);
        }
        keys.swap(next);
    }
    return true;
}

}  // namespace oltp
}  // namespace hcx
