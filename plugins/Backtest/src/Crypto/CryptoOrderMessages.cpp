// The crypto strategy's order messages read into orders: one order as a tuple, several as a table.
#include "backtest/CryptoOrders.h"

#include <cmath>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "backtest/CryptoDecimals.h"
#include "backtest/MessagePrefix.h"
#include "backtest/UserOrderCheck.h"
#include "hcx/Exceptions.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr std::size_t ORDER_FIELDS = 12;
constexpr long long PRICE_FIELD = 4;
constexpr long long QUANTITY_FIELD = 7;
// The fields an infinity is refused in as such (else the conversion empties it, and an empty
// quantity would be said to be no more than zero).
const std::vector<std::pair<long long, const char*>> INFINITE_FIELDS = {{PRICE_FIELD, "price"}, {QUANTITY_FIELD, "quantity"}};
const char* const DECIMAL_FIELD = "a DECIMAL128, a DOUBLE or an integer";

[[noreturn]] void refuseForm() {
    throw IllegalArgumentException("submitOrder", PREFIX + "cryptocurrency submitOrder takes one order as a tuple of "
                                                           "12 fields, or several orders as a table of 12 columns.");
}

// A field the engine can't convert is refused by its name and the type it needs.
[[noreturn]] void refuseField(const char* field, const char* needs, const ConstantSP& value) {
    throw IllegalArgumentException("submitOrder", PREFIX + "order " + field + " should be " + needs +
                                                           ", but the real type is " +
                                                           Util::getDataTypeString(value->getType()) + ".");
}

template <class Convert>
auto convertField(const ConstantSP& value, const char* field, const char* needs, Convert convert) {
    try {
        return convert(value);
    } catch (const std::exception&) {
        refuseField(field, needs, value);
    }
}

std::string readText(const ConstantSP& value, const char* field) {
    return convertField(value, field, "a STRING", [](const ConstantSP& v) { return v->getString(); });
}

// A truth value is no number: read as one it would be 1 (a buy, a price of 1, one coin). Nor is a
// date or a time: read as one it would be its count of days, milliseconds or seconds, a different
// amount for one moment by each door.
void refuseNonNumber(const ConstantSP& value, const char* field, const char* needs) {
    const DATA_CATEGORY category = value->getCategory();
    if (category == LOGICAL || category == TEMPORAL) refuseField(field, needs, value);
}

// orderType and direction name what the order does, and timeInForce how it fills where it is read:
// an empty one is refused as empty.
int readInt(const ConstantSP& value, const char* field, bool code = true) {
    refuseNonNumber(value, field, "an INT");
    try {
        checkWholeNumbers(value, field, true);
        checkIntRange(value, field);
        if (code) checkCodeGiven(value, field);
    } catch (const RuntimeException& refusal) {
        throw IllegalArgumentException("submitOrder", refusal.what());
    }
    return convertField(value, field, "an INT", [](const ConstantSP& v) { return v->getInt(); });
}

long long readTime(const ConstantSP& value, const char* field) {
    return convertField(value, field, "a TIMESTAMP", [](const ConstantSP& v) { return v->getLong(); });
}

// A number beyond what a decimal of 8 places holds (about 1.7e30) is out of range; anything but a
// number is of the wrong type.
decimal128 readDecimal(const ConstantSP& value, const char* field) {
    refuseNonNumber(value, field, DECIMAL_FIELD);
    try {
        return decimal128(eighthPlacesAt(value, 0));
    } catch (const std::exception&) {
        const DATA_CATEGORY category = value->getCategory();
        if (category == INTEGRAL || category == FLOATING || category == DENARY) {
            throw IllegalArgumentException("submitOrder", PREFIX + "order " + field + " is out of range.");
        }
        refuseField(field, DECIMAL_FIELD, value);
    }
}

// lowerLimit, upperLimit and slippage are read by no crypto order type: 0 when not used. An empty one
// (None, a NaN, or an infinity, which the conversion empties) is refused, whatever door it came by.
decimal128 readUnusedDecimal(const ConstantSP& value, const char* field) {
    if (value->isNull()) {
        throw IllegalArgumentException("submitOrder", PREFIX + "The order field " + field +
                                                           " is empty (None, a NaN or an infinity); it takes a "
                                                           "number, 0 when not used.");
    }
    return readDecimal(value, field);
}

// The price as given when it lies between two of the eight decimal places every crypto price is
// kept in (rounded, a buy might fill above its own limit), else 0: a DOUBLE within its own error of
// a point, a DECIMAL with no digit beyond the eighth place, and an integer are on them.
double offGridPriceOf(const ConstantSP& value) {
    if (value->isNull()) return 0;
    if (value->getCategory() == FLOATING) {
        // Named as the decimal it stands for: a FLOAT's shortest decimal (5e-09, not 4.99999997e-09).
        return MatchingEnginePlugin::TradingRules::onPriceGrid(value->getDouble(), CRYPTO_PRICE_SCALE)
                   ? 0
                   : decimalValueOf(value);
    }
    const int scale = value->getCategory() == DENARY ? value->getExtraParamForType() : 0;
    if (scale <= decimal128::SCALE) return 0;
    __int128 beyond = 1;
    for (int place = decimal128::SCALE; place < scale; ++place) beyond *= 10;
    return value->getDecimal128(scale) % beyond == 0 ? 0 : value->getDouble();
}

// The price as the decimal it stands for: a DOUBLE or a FLOAT on the eight decimal places is that
// point (np.float32(100.01) is 100.01, as on every other engine, not the eighth place nearest the
// FLOAT's value; a FLOAT past 2^24 its shortest decimal, as readDecimal reads it); any other is read
// as given, and one between two places is refused.
decimal128 readPrice(const ConstantSP& value) {
    const decimal128 given = readDecimal(value, "price");
    if (value->isNull() || value->getType() != DT_DOUBLE) return given;
    return decimal128(eighthPlacesOf(value->getDouble(), given.raw()));
}

// The twelve fields in order: symbol, symbolSource, timestamp, orderType, price, lowerLimit,
// upperLimit, orderQty, direction, slippage, timeInForce, expireTime.
OrderInfo readOrder(const std::vector<ConstantSP>& fields, const std::string& label, bool timeInForceRead) {
    OrderInfo info;
    info.symbol = readText(fields[0], "symbol");
    info.symbolSource = readText(fields[1], "symbolSource");
    info.sendTime = readTime(fields[2], "timestamp");
    info.orderType = readInt(fields[3], "orderType");
    info.price = readPrice(fields[4]);
    info.offGridPrice = offGridPriceOf(fields[4]);
    info.stopPrice = readUnusedDecimal(fields[5], "lowerLimit");
    info.takeProfitPrice = readUnusedDecimal(fields[6], "upperLimit");
    info.orderQty = readDecimal(fields[7], "quantity");
    info.direction = readInt(fields[8], "direction");
    info.slippage = readUnusedDecimal(fields[9], "slippage");
    info.timeInForce = readInt(fields[10], "timeInForce", timeInForceRead);
    info.expireTime = readTime(fields[11], "expireTime");
    info.label = label;
    return info;
}

}  // namespace

std::vector<OrderInfo> readCryptoOrders(const ConstantSP& msg, const std::string& label, bool timeInForceRead) {
    std::vector<OrderInfo> orders;
    std::vector<ConstantSP> fields(ORDER_FIELDS);
    if (msg->isTable()) {
        if (msg->columns() < static_cast<INDEX>(ORDER_FIELDS)) {
            throw IllegalArgumentException("submitOrder", PREFIX + "order table should have at least 12 columns.");
        }
        std::vector<ConstantSP> columns(ORDER_FIELDS);
        for (std::size_t j = 0; j < ORDER_FIELDS; ++j) columns[j] = msg->getColumn(static_cast<INDEX>(j));
        const INDEX rows = msg->rows();
        const InfiniteOrderCell infinite = firstInfiniteOrderCell(INFINITE_FIELDS);
        orders.reserve(static_cast<std::size_t>(rows));
        for (INDEX i = 0; i < rows; ++i) {
            if (infinite.row == i) refuseInfiniteOrderCellAt(infinite, i, rows, columns[0]->getString(i));
            for (std::size_t j = 0; j < ORDER_FIELDS; ++j) fields[j] = columns[j]->get(i);
            orders.push_back(readOrder(fields, label, timeInForceRead));
        }
        return orders;
    }
    if (!msg->isVector() || msg->getType() != DT_ANY) refuseForm();
    const INDEX given = msg->size();
    fields.clear();
    for (INDEX j = 0; j < given; ++j) {
        fields.push_back(msg->get(j));
        // A list of order tuples: several orders go in a table.
        if (!fields.back()->isScalar()) refuseForm();
    }
    // A field beyond the twelfth would be dropped without a word.
    if (given != static_cast<INDEX>(ORDER_FIELDS)) {
        throw IllegalArgumentException("submitOrder", PREFIX + "order tuple should have 12 fields, given " +
                                                           std::to_string(given) + ".");
    }
    refuseInfiniteOrderCellAt(firstInfiniteOrderCell(INFINITE_FIELDS), 0, 1, "");
    orders.push_back(readOrder(fields, label, timeInForceRead));
    return orders;
}

}  // namespace BacktestPlugin
}  // namespace hcx
