#include "backtest/UserOrderCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "backtest/ReferenceRange.h"
#include "hcxplugin/KindWords.h"
#include "hcx/Exceptions.h"
#include "hcx/ScalarFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/Types.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The empty number or time a column of the category holds, shaped as `field` (a scalar, or a column
// of Nones); null for text, which has no empty value a check would refuse.
ConstantSP emptyValueOf(DATA_CATEGORY category, const ConstantSP& field) {
    const DATA_TYPE type = category == FLOATING   ? DT_DOUBLE
                           : category == INTEGRAL ? DT_LONG
                           : category == TEMPORAL ? DT_TIMESTAMP
                                                  : DT_VOID;
    if (type == DT_VOID) return ConstantSP();
    const ConstantSP empty = Util::createNullConstant(type);
    if (field->isScalar()) return empty;
    const INDEX size = field->size();
    VectorSP column = Util::createVector(type, size);
    if (size > 0) column->fill(0, size, empty);
    return column;
}

// The engines read an order's times as milliseconds since the epoch: a time of another type that
// marks a moment (a date, a DATETIME, a NANOTIMESTAMP, ...) is turned into those milliseconds, as
// read raw its count would be taken for milliseconds. A time of day has no date and is refused, and
// so is a NANOTIMESTAMP between two milliseconds: cut, the order would be sent at another moment.
ConstantSP asTimestamps(const ConstantSP& field, size_t column, const char* name) {
    const int type = field->getType();
    if (type == DT_TIMESTAMP) return field;
    long long multiplier = 1, divisor = 1;
    switch (type) {
        case DT_DATE: multiplier = 86400000; break;
        case DT_DATEHOUR: multiplier = 3600000; break;
        case DT_DATETIME: multiplier = 1000; break;
        case DT_NANOTIMESTAMP: divisor = 1000000; break;
        default:
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid type of column " + std::to_string(column) +
                                   " in user order info, should be TIMESTAMP, but the real type is " +
                                   Util::getDataTypeString(type) + ".");
    }
    auto refuseFraction = [&](INDEX at) {
        throw RuntimeException("[PLUGIN::BACKTEST] The value " + (field->isScalar() ? field->getString() : field->getString(at)) +
                               " of the order field " + name +
                               " is not a whole number of milliseconds, as TIMESTAMP needs; " +
                               Util::getDataTypeString(type) + " holds it.");
    };
    auto toMilliseconds = [&](long long count, INDEX at) {
        if (count == NULL_LONG) return NULL_LONG;
        if (count % divisor != 0) refuseFraction(at);
        return count / divisor * multiplier;
    };
    if (field->isScalar()) {
        ConstantSP moment = Util::createConstant(DT_TIMESTAMP);
        if (field->isNull()) moment->setNull(); else moment->setLong(toMilliseconds(field->getLong(), 0));
        return moment;
    }
    // One block read; a null reads as NULL_LONG. Every value is checked before any order is read.
    const INDEX n = field->size();
    std::vector<long long> counts(static_cast<size_t>(n));
    if (!field->getLong(0, static_cast<int>(n), counts.data())) {
        for (INDEX i = 0; i < n; ++i) counts[i] = field->isNull(i) ? NULL_LONG : field->getLong(i);
    }
    for (INDEX i = 0; i < n; ++i) counts[i] = toMilliseconds(counts[i], i);
    ConstantSP moments(Util::createVector(DT_TIMESTAMP, n, n));
    moments->setLong(0, static_cast<int>(n), counts.data());
    return moments;
}

std::string outsideRangeText(const std::string& value, const char* name, const char* range, int holder) {
    return "[PLUGIN::BACKTEST] The value " + value + " of the order field " + std::string(name) +
           " is outside the range of " + range + "; " + Util::getDataTypeString(holder) + " holds it.";
}

}  // namespace

const char* orderFieldName(OrderEnum code) {
    static const char* const names[] = {
        "symbol",        "symbolSource", "timestamp", "orderType",    "price",    "stopPrice",        "orderQty",
        "direction",     "timeInForce",  "takeProfitPrice", "slippage", "expireTime", "settlType",    "bidOffsetFlag",
        "bidPrice",      "bidQty",       "askOffsetFlag", "askPrice", "askQty",     "orderId",          "channel",
        "bidDifftolerance", "askDifftolerance", "quantityAllowed"};
    const auto index = static_cast<size_t>(code);
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : "order field";
}

void checkWholeNumbers(const ConstantSP& field, const char* name, bool intField) {
    if (field->getCategory() != FLOATING) return;
    auto check = [&](double value) {
        if (value == NULL_DOUBLE) return;
        if (!std::isfinite(value) || value != std::trunc(value)) {
            throw RuntimeException("[PLUGIN::BACKTEST] The order field " + std::string(name) +
                                   " takes whole numbers, but it is " + shownValue(value) + ".");
        }
        // 2^63: the first double a 64-bit integer no longer holds. A code field's range is INT's,
        // which checkIntRange tells.
        if (!intField && std::fabs(value) >= 9223372036854775808.0) {
            throw RuntimeException(outsideRangeText(shownValue(value), name, "LONG", DT_DOUBLE));
        }
    };
    if (field->isScalar()) {
        if (!field->isNull()) check(field->getDouble());
        return;
    }
    const INDEX n = field->size();
    std::vector<double> buffer(Util::BUF_SIZE);
    for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
        const double* values = field->getDoubleConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) check(values[i]);
    }
}

void checkCodeGiven(const ConstantSP& field, const char* name) {
    // An empty code read as INT is INT's least value, a code nobody gave.
    bool empty = false;
    const bool floating = field->getCategory() == FLOATING;
    if (field->isScalar()) {
        empty = field->isNull() || (floating && std::isnan(field->getDouble()));
    } else if (!floating) {
        empty = field->isVector() && static_cast<const Vector*>(field.get())->hasNull();
    } else {
        const INDEX n = field->size();
        std::vector<double> buffer(Util::BUF_SIZE);
        for (INDEX start = 0; start < n && !empty; start += Util::BUF_SIZE) {
            const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
            const double* values = field->getDoubleConst(start, count, buffer.data());
            empty = std::any_of(values, values + count,
                                [](double value) { return value == NULL_DOUBLE || std::isnan(value); });
        }
    }
    if (empty) {
        throw RuntimeException("[PLUGIN::BACKTEST] The order field " + std::string(name) +
                               " is empty (a null or a NaN); it takes a code.");
    }
}

bool isIntOrderField(OrderEnum code) {
    switch (code) {
        case OrderEnum::orderType:
        case OrderEnum::direction:
        case OrderEnum::timeInForce:
        case OrderEnum::settlType:
        case OrderEnum::bidOffsetFlag:
        case OrderEnum::askOffsetFlag: return true;
        default: return false;
    }
}

void checkIntRange(const ConstantSP& field, const char* name) {
    const DATA_CATEGORY category = field->getCategory();
    if (category != INTEGRAL && category != FLOATING) return;
    const int type = field->getType();
    if (category == INTEGRAL && type != DT_LONG) return;  // CHAR, SHORT and INT all fit
    auto refuse = [&](const std::string& text) { throw RuntimeException(outsideRangeText(text, name, "INT", type)); };
    // INT's least value is its null: a number given is never read as empty.
    constexpr long long least = -2147483647LL, greatest = 2147483647LL;
    auto checkWhole = [&](long long value) {
        if (value != NULL_LONG && (value < least || value > greatest)) refuse(std::to_string(value));
    };
    auto checkReal = [&](double value) {
        if (value != NULL_DOUBLE && !std::isnan(value) && (value < least || value > greatest)) refuse(shownValue(value));
    };
    if (field->isScalar()) {
        if (field->isNull()) return;
        if (category == INTEGRAL) checkWhole(field->getLong()); else checkReal(field->getDouble());
        return;
    }
    const INDEX n = field->size();
    if (category == INTEGRAL) {
        std::vector<long long> buffer(Util::BUF_SIZE);
        for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
            const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
            const long long* values = field->getLongConst(start, count, buffer.data());
            for (int i = 0; i < count; ++i) checkWhole(values[i]);
        }
        return;
    }
    std::vector<double> buffer(Util::BUF_SIZE);
    for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
        const double* values = field->getDoubleConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) checkReal(values[i]);
    }
}

OrderLayout selectOrderLayout(int orderType, bool isMultiAssetSubEngine, bool jit, Strategy group) {
    if (orderType == 8) {
        if (jit) throw RuntimeException("[PLUGIN::BACKTEST] Not support bilateral order in JIT mode yet.");
        return {bondAlgoOrderLayoutMessage, bondAlgoOrderLayoutFields, bondAlgoOrderLayoutCategories};
    }
    if (isMultiAssetSubEngine || orderType == 5 || orderType == 6) {
        return {algoOrderLayoutMessage, algoOrderLayoutFields, algoOrderLayoutCategories};
    }
    switch (group) {
        case Strategy::stock:
        case Strategy::securityCreditAccount:
            return {sixFieldOrderLayoutMessage, sixFieldOrderLayoutFields, sixFieldOrderLayoutCategories};
        case Strategy::futures:
        case Strategy::option:
            return {nineFieldOrderLayoutMessage, nineFieldOrderLayoutFields, nineFieldOrderLayoutCategories};
        case Strategy::bond:
            return {elevenFieldOrderLayoutMessage, elevenFieldOrderLayoutFields, elevenFieldOrderLayoutCategories};
        default: throw RuntimeException("[PLUGIN::BACKTEST] Invalid strategy group during extract user order info.");
    }
}

std::unordered_map<int, ConstantSP> checkUserOrderInfo(ConstantSP msg, const std::string& countMessage,
                                                       const std::vector<OrderEnum>& codes,
                                                       const std::vector<DATA_CATEGORY>& categories,
                                                       const std::unordered_map<int, ConstantSP>& defaults,
                                                       const InfiniteOrderCell& infinite, int& length) {
    const size_t n = codes.size();
    if (msg.isNull() || categories.size() != n) throw RuntimeException(countMessage);
    const bool isTable = msg->isTable();
    const INDEX fieldCount = isTable ? msg->columns() : msg->rows();
    if (fieldCount != static_cast<INDEX>(n)) throw RuntimeException(countMessage);

    // Lengths first, over every field, so a length mismatch is reported before a category one.
    std::vector<ConstantSP> fields(n);
    for (size_t j = 0; j < n; ++j) {
        fields[j] = isTable ? msg->getColumn(static_cast<INDEX>(j)) : msg->get(static_cast<INDEX>(j));
        INDEX size = fields[j]->size();
        if (j == 0) {
            length = static_cast<int>(size);
        } else if (size != length) {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid user order info, all fields should have the same length.");
        }
    }

    const bool isTuple = msg->getForm() == DF_VECTOR && msg->getType() == DT_ANY;
    for (size_t i = 0; i < n; ++i) {
        DATA_CATEGORY expected = categories[i];
        DATA_CATEGORY actual = fields[i]->getCategory();
        if (isTuple && actual == NOTHING) {
            auto fallback = defaults.find(static_cast<int>(i));
            if (fallback != defaults.end()) {
                fields[i] = fallback->second;
                actual = fields[i]->getCategory();
            }
        }
        // A None in one order's field (or a table's column of Nones alone) is the empty value a
        // column of several orders holds in its place: the same checks then refuse or take it,
        // whichever form the orders came in.
        if (actual == NOTHING && infinite.field != static_cast<long long>(i)) {
            const ConstantSP empty = emptyValueOf(expected, fields[i]);
            if (!empty.isNull()) {
                fields[i] = empty;
                actual = expected;
            }
        }
        if (actual == expected) continue;
        if (isTuple && actual == INTEGRAL && expected == FLOATING) continue;
        // Whole floats for an integer field are taken in a table column as in a tuple (1.0 is 1).
        if (actual == FLOATING && expected == INTEGRAL) {
            checkWholeNumbers(fields[i], orderFieldName(codes[i]), isIntOrderField(codes[i]));
            continue;
        }
        if (infinite.field == static_cast<long long>(i)) {
            refuseInfiniteOrderCellAt(infinite, infinite.row, length, fields[0]->getString(infinite.row));
        }
        const std::string real = actual == NOTHING ? "it is empty"
                                                   : "the real type is " + Util::getDataTypeString(fields[i]->getType());
        throw RuntimeException("[PLUGIN::BACKTEST] Invalid type of column " + std::to_string(i) +
                               " in user order info, should be " + hcxplugin::kindWords(expected) + ", but " + real + ".");
    }
    // Read as INT, a wider number would wrap to another code (2^32 + 1 to 1) and the order go out.
    for (size_t i = 0; i < n; ++i) {
        if (isIntOrderField(codes[i])) checkIntRange(fields[i], orderFieldName(codes[i]));
        if (codes[i] == OrderEnum::orderType || codes[i] == OrderEnum::direction) {
            checkCodeGiven(fields[i], orderFieldName(codes[i]));
        }
    }
    std::unordered_map<int, ConstantSP> result;
    for (size_t i = 0; i < n; ++i) {
        result[static_cast<int>(codes[i])] =
            categories[i] == TEMPORAL ? asTimestamps(fields[i], i, orderFieldName(codes[i])) : fields[i];
    }
    return result;
}

}  // namespace BacktestPlugin
}  // namespace hcx
