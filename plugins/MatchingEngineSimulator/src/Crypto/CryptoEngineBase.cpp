#include "Crypto/CryptoEngineBase.h"

#include <cmath>
#include <vector>

#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/OpenOrders.h"
#include "mes/ResultSet.h"
#include "mes/UserOrderCodes.h"

namespace hcx::MatchingEnginePlugin {

namespace {

// A double limit as raw digits at `scale`, rounded to the nearest digit (0.29 is 29 hundredths,
// not 28); a null is no limit; NaN, infinities and values beyond 128 bits are refused.
Scaled scaledLimit(double value, int scale, const char* name) {
    if (value == NULL_DOUBLE) return 0;
    if (!std::isfinite(value)) throw RuntimeException(std::string(name) + " must be a finite number");
    long double scaled = static_cast<long double>(value);
    for (int i = 0; i < scale; ++i) scaled *= 10;
    if (std::fabs(scaled) >= 1.0e37L) throw RuntimeException(std::string(name) + " is out of the decimal128 range");
    return static_cast<Scaled>(std::roundl(scaled));
}

}  // namespace

CryptoEngineBase::CryptoEngineBase(const std::string& typeName, const std::string& name, const std::string& userName,
                                   const TableSP& schemaTable, const EngineArgument& argument,
                                   const CryptoUserOrderTableIndex& userOrderIndex, int scale,
                                   const ExtraType::MESExtraConfig& extra)
    : EngineFrame(typeName, name, userName, schemaTable, argument, extra),
      userOrderIndex_(userOrderIndex),
      scale_(scale) {
    const TableSP& details = argument.outputTables.orderDetailsOutput;
    if (details) {
        for (INDEX c = 0; c < details->columns(); ++c)
            if (details->getColumnType(c) == DT_DECIMAL128 && details->getColumnExtraParam(c) != scale)
                throw RuntimeException("the scale of orderDetailsOutput must be equal to the config scale " +
                                       std::to_string(scale));
    }
}

void CryptoEngineBase::checkPresentColumns(const TableSP& table, const std::vector<int>& positions,
                                           const std::vector<DATA_CATEGORY>& categories,
                                           const std::vector<bool>& arrayFlags, int scale) {
    std::vector<int> present;
    std::vector<DATA_CATEGORY> presentCategories;
    std::vector<bool> presentFlags;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] < 0) continue;
        present.push_back(positions[i]);
        presentCategories.push_back(categories[i]);
        presentFlags.push_back(i < arrayFlags.size() && arrayFlags[i]);
    }
    checkColumnsType(table, present, presentCategories, presentFlags, scale);
}

void CryptoEngineBase::setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) {
    LockGuard<Mutex> guard(&engineMutex_);
    const Scaled up = scaledLimit(upLimit, scale_, "upLimitPrice");
    const Scaled down = scaledLimit(downLimit, scale_, "downLimitPrice");
    std::shared_ptr<CryptoHandler> handler = handlerFor(symbol);
    handler->setLimitPrices(up, down);
}

void CryptoEngineBase::setLimitPriceTable(const TableSP& given) {
    LockGuard<Mutex> guard(&engineMutex_);
    // Read by position, as every engine reads the table: columns after the third are not read.
    if (!given || given->columns() < 3) throw RuntimeException("the columns of data must be at least 3");
    const TableSP limits = limitsWithNoneColumnsTyped(given, {DT_DECIMAL128, scale_});
    const DATA_TYPE symbolType = limits->getColumnType(0);
    // A BLOB symbol is read as its text, as in the quotes and orders.
    if (symbolType != DT_STRING && symbolType != DT_SYMBOL && symbolType != DT_BLOB)
        throw RuntimeException("the symbol column must be a string vector or symbol vector");
    // Any decimal width: its values at the engine's scale are read exactly as 128-bit ones.
    if (!isDecimalType(limits->getColumnType(1)))
        throw RuntimeException("the upLimitPrice column must be a decimal vector (DECIMAL32, DECIMAL64 or DECIMAL128)");
    if (!isDecimalType(limits->getColumnType(2)))
        throw RuntimeException("the downLimitPrice column must be a decimal vector (DECIMAL32, DECIMAL64 or DECIMAL128)");
    if (limits->getColumnExtraParam(1) != scale_)
        throw RuntimeException("the scale of upLimitPrice must be equal to the config scale " + std::to_string(scale_));
    if (limits->getColumnExtraParam(2) != scale_)
        throw RuntimeException("the scale of downLimitPrice must be equal to the config scale " + std::to_string(scale_));
    if (symbolType == DT_BLOB) checkTextColumn(limits->getColumn(0), limits->getColumnName(0));
    checkLimitSymbols(limits->getColumn(0));
    ResultSet rows(limits);
    // Every row is checked before any is stored, so a refused table changes no limit: a limit is a
    // price, never below 0, and an up limit (0: none) is not below the down limit.
    for (int row = 0; row < rows.rows(); ++row) {
        rows.position = row;
        for (int column : {1, 2}) {
            const Scaled limit = rows.getDecimal128(column);
            if (limit == kDecimalNull || limit >= 0) continue;
            throw RuntimeException("the " + limits->getColumnName(column) + " of " + rows.getString(0) +
                                   " is below 0: a limit price is empty or a number not below 0.");
        }
        const Scaled up = rows.getDecimal128(1), down = rows.getDecimal128(2);
        if (up == kDecimalNull || down == kDecimalNull || up == 0 || up >= down) continue;
        throw RuntimeException("upLimitPrice must be not less than downLimitPrice: the limits of " + rows.getString(0) +
                               ", " + limits->getColumn(1)->getString(row) + " and " +
                               limits->getColumn(2)->getString(row) + ", leave no price between them.");
    }
    for (int row = 0; row < rows.rows(); ++row) {
        rows.position = row;
        const std::string symbol = rows.getString(0);
        const Scaled down = rows.getDecimal128(2);
        const Scaled up = rows.getDecimal128(1);
        std::shared_ptr<CryptoHandler> handler = handlerFor(symbol);
        // A null limit is no limit.
        handler->setLimitPrices(up == kDecimalNull ? 0 : up, down == kDecimalNull ? 0 : down);
    }
}

ConstantSP CryptoEngineBase::handleUserOrder(const ConstantSP& msg, bool returnIds) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = userOrderTableOf(msg);
    const CryptoUserOrderTableIndex& u = userOrderIndex_;
    checkPresentColumns(table, {u.symbol, u.symbolSource, u.timestamp, u.orderType, u.direction, u.orderId},
                        {LITERAL, LITERAL, TEMPORAL, INTEGRAL, INTEGRAL, INTEGRAL}, {}, -1);
    checkTimeKind(table, u.timestamp, false);
    table = withMillisecondTimes(table, {u.timestamp});
    checkUserOrderTimes(table, u.symbol, u.timestamp);
    checkColumnsType(table, {u.price, u.orderQty}, {DENARY, DENARY}, {}, -1);
    checkColumnScales(table, {u.price, u.orderQty}, scale_);
    if (u.timeInForce >= 0) checkColumnsType(table, {u.timeInForce}, {INTEGRAL}, {}, -1);
    const bool withTimeInForce = readsTimeInForce() && u.timeInForce >= 0;
    table = withIntOrderCodes(withWideIntegers(table, {u.orderId}),
                              {u.orderType, u.direction, withTimeInForce ? u.timeInForce : -1});
    if (withTimeInForce) {
        checkUserOrderCodesGiven(table, u.symbol, u.orderType, u.timeInForce, kFillConditionNeeded);
    }

    // Said after every check of the table: a refused table does not use up the engine's one saying.
    sayUnreadOrderRoles(table);

    ResultSet rows(table);
    const int n = rows.rows();
    std::vector<long long> ids;
    ids.reserve(static_cast<size_t>(n));
    const bool keepUserIds = argument_.config.outputUserOrderId;
    for (int row = 0; row < n; ++row) {
        rows.position = row;
        CryptoUserOrderInfo o;
        const std::string symbol = rows.getString(u.symbol);
        o.orderType = rows.getInt(u.orderType);
        o.orderTime = rows.getLong(u.timestamp);
        o.direction = rows.getInt(u.direction);
        const long long rowId = rows.getLong(u.orderId);
        // A cancellation names its target; every other row takes the next id.
        if (o.orderType == 6) {
            o.orderId = rowId;
        } else {
            o.orderId = takeOrderId();
            if (keepUserIds) o.userOrderId = rowId;
        }
        ids.push_back(o.orderId);
        o.price = rows.getDecimal128(u.price);
        o.orderQty = rows.getDecimal128(u.orderQty);
        if (withTimeInForce) o.timeInForce = rows.getInt(u.timeInForce);
        submitOrder(symbol, o);
    }
    if (!returnIds) return MatchEngine::void_;
    VectorSP result = Util::createVector(DT_LONG, 0, n);
    if (n > 0) result->appendLong(ids.data(), n);
    return result;
}

// Both doors, the user-order table and a backtest's ready-made order, end here: one reading of the
// given price, so the handler's price checks see the same order from either.
void CryptoEngineBase::submitOrder(const std::string& symbol, CryptoUserOrderInfo& o) {
    o.isBuy = o.direction == 1 || o.direction == 4;
    o.receiveTime = localNanoTime();
    o.remainQty = o.orderQty;
    // A null or negative price is no price; a limit order's rows show it as sent, and it is refused.
    const Scaled given = o.price;
    o.price = given < 0 ? 0 : given;
    o.displayPrice = o.orderType == 5 ? given : o.price;
    std::shared_ptr<CryptoHandler> handler = handlerFor(symbol);
    handler->insertUserOrder(o);
}

}  // namespace hcx::MatchingEnginePlugin
