/*
 * Decodes tables of bars and of user orders for the stock bar engine and passes the rows, in table
 * order, to the handler of their symbol, which does the matching. Both table paths hold the engine
 * lock, check the column storage once, then read the rows in blocks and build one record per row.
 * Bars get their prices scaled to integers and their limits set on the symbol's grid; orders get
 * their ids before the handler sees them. A replayed bar skips the decoding and goes straight to
 * the handler.
 */
#include "Stock/StockBarEngine.h"

#include <algorithm>

#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/TypeTraits.h"
#include "mes/EngineCreation.h"
#include "mes/MESUtil.h"
#include "mes/ResultSet.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;

namespace {

constexpr int BLOCK = 1024;

// One input column, read 1024 typed values at a time. The reader is chosen once by the column's
// storage type; a column no reader serves is refused with its position in the table.
class BlockColumn {
public:
    // A column that is not a vector leaves column_ null; raw() then answers DT_VOID and each
    // expect check refuses it. The readers use column_ without a test, so a check must come before
    // the first read.
    BlockColumn(const TableSP& table, int position) : table_(table), position_(position) {
        ConstantSP value = table->getColumn(position);
        if (value->getForm() == DF_VECTOR) column_ = VectorSP(static_cast<Vector*>(value.get()));
    }
    // LONG storage as it is; INT storage (INT, DATE, SECOND, DATETIME ...) widened.
    void expectLong() const {
        if (raw() == DT_LONG) return;
        // The declared type is tested besides the storage, so that a text column whose raw type is
        // INT is not read as numbers.
        if (raw() != DT_INT || isText()) refuse(" must be type of long or int");
    }
    void expectInt() const {
        if (raw() != DT_INT || isText()) refuse(" must be type of int");
    }
    // DOUBLE, or FLOAT widened.
    void expectDouble() const {
        if (raw() == DT_DOUBLE || raw() == DT_FLOAT) return;
        refuse(" must be type of double or float");
    }
    void expectText() const {
        if (!isText()) refuse(" must be type of string");
    }

    // The result may point into this object's own buffer, so it holds only until the next read of
    // the same column. Pointers from different columns can be used side by side.
    const long long* longs(INDEX start, int count) { return column_->getLongConst(start, count, longs_); }
    const int* ints(INDEX start, int count) { return column_->getIntConst(start, count, ints_); }
    const double* doubles(INDEX start, int count) { return column_->getDoubleConst(start, count, doubles_); }
    HalcyraString* const* texts(INDEX start, int count) {
        return TypeTraits<DT_STRING>::read(*column_, start, count, texts_);
    }

private:
    DATA_TYPE raw() const { return column_ ? column_->getRawType() : DT_VOID; }
    bool isText() const {
        if (!column_) return false;
        const DATA_TYPE type = column_->getType();
        return type == DT_STRING || type == DT_SYMBOL || type == DT_BLOB;
    }
    [[noreturn]] void refuse(const char* text) const { throwColumnType(table_, position_, text); }

    TableSP table_;
    VectorSP column_;
    int position_;
    union {
        long long longs_[BLOCK];
        int ints_[BLOCK];
        double doubles_[BLOCK];
        HalcyraString* texts_[BLOCK];
    };
};

void assignText(std::string& target, const HalcyraString* text) {
    if (text) {
        target.assign(text->data(), text->size());
    } else {
        target.clear();
    }
}

// Columns of one input table by role, each with its block buffer.
std::vector<std::unique_ptr<BlockColumn>> blockColumns(const TableSP& table, std::initializer_list<int> positions) {
    std::vector<std::unique_ptr<BlockColumn>> columns;
    // The result follows the order of positions, which the callers' enums must repeat. Each reader
    // sits on the heap, as its buffer alone takes 8 KB (1024 values of 8 bytes).
    for (int position : positions) columns.push_back(std::make_unique<BlockColumn>(table, position));
    return columns;
}

}  // namespace

MidLowSnapshotEngine::MidLowSnapshotEngine(const std::string& name, const std::string& userName,
                                           const TableSP& schemaTable, const EngineArgument& argument,
                                           const ExtraType::MESExtraConfig& extra)
    : StockEngineFrame("MATCHING_ENGINE_SNAP", name, userName, schemaTable, argument, extra, false) {
    revertConfig(argument_.config);
}

std::shared_ptr<MidLowSnapshotHandler> MidLowSnapshotEngine::makeHandler(const std::string& symbol) {
    // The handler is given the address of the engine's own config, so later changes to
    // argument_.config show in handlers already made, and the engine must outlive their use.
    return std::make_shared<MidLowSnapshotHandler>(symbol, argument_.exchange, &argument_.config, argument_.outputTables,
                                                   extraConfig_);
}

void MidLowSnapshotEngine::insertMsg(const std::string& symbol, const MidLowFreqHqInfo& bar) {
    // The bar's limits are used as they come, without the rounding done in handleQuote; the caller
    // must supply thousandths, with 0 for no limit.
    std::shared_ptr<MidLowSnapshotHandler> handler = handlerFor(symbol);
    handler->insertQuote(bar);
}

void MidLowSnapshotEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = getTableForStockFuturesMinuteSnapshot(msg, argument_);
    const INDEX n = table->size();
    if (n == 0) return;
    const MidLowFreqTableIndex& b = argument_.barQuoteIndex;
    // This list and the enum below must stay in step. OPEN to DOWN must also stay adjacent, as the
    // block loop finds the six price columns by OPEN + k.
    auto columns = blockColumns(table, {b.symbol, b.tradeTime, b.volume, b.open, b.low, b.high, b.close,
                                        b.upLimitPrice, b.downLimitPrice});
    enum { SYMBOL, TIME, VOLUME, OPEN, LOW, HIGH, CLOSE, UP, DOWN };
    // The checks run before the first row, so a wrong column type refuses the table with no bar
    // handed on.
    columns[SYMBOL]->expectText();
    columns[TIME]->expectLong();
    columns[VOLUME]->expectLong();
    for (int price : {OPEN, LOW, HIGH, CLOSE, UP, DOWN}) columns[price]->expectDouble();
    // doubles() widens FLOAT, and the value then no longer shows its origin: a FLOAT 10.1 reads as
    // about 10.10000038. The flags pass the column's type on to the limit rounding.
    const bool upFloat = table->getColumnType(b.upLimitPrice) == DT_FLOAT;
    const bool downFloat = table->getColumnType(b.downLimitPrice) == DT_FLOAT;

    std::string symbol;
    for (INDEX start = 0; start < n; start += BLOCK) {
        // The last block may be short: 2500 rows give counts of 1024, 1024 and 452.
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        HalcyraString* const* symbols = columns[SYMBOL]->texts(start, count);
        const long long* times = columns[TIME]->longs(start, count);
        const long long* volumes = columns[VOLUME]->longs(start, count);
        const double* prices[6];
        for (int k = 0; k < 6; ++k) prices[k] = columns[OPEN + k]->doubles(start, count);
        for (int i = 0; i < count; ++i) {
            MidLowFreqHqInfo bar;
            bar.tradeTime = times[i];
            bar.volume = volumes[i];
            // A null price is no price (0), a null limit no limit (0).
            bar.open = MESUtil::toScaledPrice(prices[0][i], 1000);
            // Scaled by 1000, a price of 10.25 becomes 10250; the matcher compares these integers
            // and divides by 1000.0 only for the result row.
            bar.low = MESUtil::toScaledPrice(prices[1][i], 1000);
            bar.high = MESUtil::toScaledPrice(prices[2][i], 1000);
            bar.close = MESUtil::toScaledPrice(prices[3][i], 1000);
            assignText(symbol, symbols[i]);
            std::shared_ptr<MidLowSnapshotHandler> handler = handlerFor(symbol);
            // The limits on the symbol's grid, inward, as the limit table's.
            const double grid = TradingRules::stockGridScale(handler->priceGrid);
            bar.upLimitPrice = TradingRules::quoteLimitUnits(prices[4][i], grid, 1000, true, upFloat);
            bar.downLimitPrice = TradingRules::quoteLimitUnits(prices[5][i], grid, 1000, false, downFloat);
            // Rows are not sorted here, so the bars of one symbol must already be in time order.
            // An exception at a later row leaves the earlier bars applied.
            handler->insertQuote(bar);
        }
    }
}

ConstantSP MidLowSnapshotEngine::handleUserOrder(const ConstantSP& msg, bool returnIds) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = getTableForStockFuturesUserOrder(msg, argument_);
    sayUnreadOrderRoles(table);
    const INDEX n = table->size();
    VectorSP ids = Util::createVector(DT_LONG, 0, n);
    if (n == 0) return returnIds ? ConstantSP(ids) : MatchEngine::void_;
    const UserOrderTableIndex& u = argument_.userOrderIndex;
    auto columns = blockColumns(table, {u.symbol, u.orderType, u.timestamp, u.direction, u.orderId, u.price, u.orderQty});
    enum { SYMBOL, TYPE, TIME, DIRECTION, ID, PRICE, QTY };
    columns[SYMBOL]->expectText();
    columns[TYPE]->expectInt();
    columns[TIME]->expectLong();
    columns[DIRECTION]->expectInt();
    columns[ID]->expectLong();
    columns[PRICE]->expectDouble();
    columns[QTY]->expectLong();

    long long assigned[BLOCK];
    std::string symbol;
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        HalcyraString* const* symbols = columns[SYMBOL]->texts(start, count);
        const int* kinds = columns[TYPE]->ints(start, count);
        const long long* times = columns[TIME]->longs(start, count);
        const int* directions = columns[DIRECTION]->ints(start, count);
        const long long* rowIds = columns[ID]->longs(start, count);
        const double* prices = columns[PRICE]->doubles(start, count);
        const long long* qtys = columns[QTY]->longs(start, count);
        for (int i = 0; i < count; ++i) {
            UserOrderRecord record;
            record.timestamp = times[i];
            record.orderType = kinds[i];
            record.price = prices[i];
            record.qty = qtys[i];
            // Only 1 means buy. A null direction also leaves isBuy false, so noDirection tells it
            // from a sell.
            record.isBuy = directions[i] == 1;
            record.noDirection = directions[i] == NULL_INT;
            record.orderId = rowIds[i];
            UserOrderInfo order = userOrderOf(record);
            // Taken before the order is handed over, so a row the handler rejects still has its id
            // in the result and ids match rows one to one.
            assigned[i] = order.orderId;
            assignText(symbol, symbols[i]);
            std::shared_ptr<MidLowSnapshotHandler> handler = orderHandlerFor(symbol);
            handler->insertUserOrder(order);
        }
        if (returnIds) ids->appendLong(assigned, count);
    }
    return returnIds ? ConstantSP(ids) : MatchEngine::void_;
}

MatchEngine* makeStockBarEngine(EngineCreation& c) {
    return new MidLowSnapshotEngine(c.name, c.userName, c.schemaTable, c.argument, c.extra);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
