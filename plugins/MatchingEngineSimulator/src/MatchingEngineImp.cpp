/*
 * Holds what the matching engines share: it turns incoming messages into checked tables and order
 * records into internal orders, and refuses record kinds that an engine does not take. A message
 * is decoded, its column types and time kind are checked, its times are brought to milliseconds,
 * and only then are the values examined. The kind of time seen first is remembered and binds
 * quotes and orders alike. An engine with an owner accepts messages only inside a scope that the
 * owner opens on the same thread.
 */
#include "mes/MatchingEngineImp.h"

#include <algorithm>

#include "hcx/Exceptions.h"
#include "hcx/SymbolBase.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/MESUtil.h"
#include "mes/QuoteChecks.h"
#include "mes/QuoteLimitChecks.h"
#include "mes/TradingRules.h"
#include "mes/SimulatorPlugin.h"
#include "mes/StockHandler.h"
#include "mes/UserOrderCodes.h"

namespace hcx {
namespace MatchingEnginePlugin {

MatchingEngineImp::MatchingEngineImp(const std::string& typeName, const std::string& name, const std::string& userName,
                                     const TableSP& schemaTable, const EngineArgument& argument,
                                     const ExtraType::MESExtraConfig& extra)
    : MatchEngine(typeName, name, userName, schemaTable, argument), extraConfig_(extra) {}

MatchingEngineImp::~MatchingEngineImp() = default;

namespace {

// Marked as never returning, so the overloads below that declare a long long result need no return
// statement.
[[noreturn]] void refuseRecord(const std::string& engineType, const char* kind) {
    throw RuntimeException(engineType + " takes no " + kind + " records.");
}

}  // namespace

// Each insertRecord overload here throws with the engine type and the record kind; an engine that
// takes a kind has to supply its own version of that overload.
void MatchingEngineImp::insertRecord(const std::string&, ExtraType::HqSnapshotInfo&) {
    refuseRecord(getEngineType(), "snapshot");
}

void MatchingEngineImp::insertRecord(const std::string&, const MidLowFreqHqInfo&) { refuseRecord(getEngineType(), "bar"); }

void MatchingEngineImp::insertRecord(const std::string&, HqTickOrderInfo&) { refuseRecord(getEngineType(), "tick"); }

void MatchingEngineImp::insertRecord(const std::string&, const XBondSnapshotExtraInfo&, SourceTypeExtra) {
    refuseRecord(getEngineType(), "bond quote");
}

long long MatchingEngineImp::insertRecord(const std::string&, const UserOrderRecord&) {
    refuseRecord(getEngineType(), "user order");
}

void MatchingEngineImp::insertRecord(const std::string&, CryptoUserOrderInfo&) {
    refuseRecord(getEngineType(), "crypto user order");
}

void MatchingEngineImp::insertRecord(const std::string&, CryptoSnapshotInfoExtra&) {
    refuseRecord(getEngineType(), "crypto snapshot");
}

void MatchingEngineImp::insertRecord(const std::string&, const CryptoMidFreqHqInfo&) {
    refuseRecord(getEngineType(), "crypto bar");
}

void MatchingEngineImp::insertRecord(const std::string&, const ExtraType::FuturesSnapshotInfo&) {
    refuseRecord(getEngineType(), "futures snapshot");
}

long long MatchingEngineImp::insertRecord(const std::string&, const FuturesOrderRecord&) {
    refuseRecord(getEngineType(), "futures order");
}

// Builds the internal order from a decoded row: ids first, then the price on the thousandths grid,
// with offGridPrice set where the grid value alone would hide what was sent.
ExtraType::UserOrderInfo MatchingEngineImp::userOrderOf(const UserOrderRecord& record) {
    ExtraType::UserOrderInfo order;
    order.orderType = record.orderType;
    // A cancel, type 6, keeps the id it was sent with because that names the order to cancel, and
    // it uses up no engine id. Other types get the next engine id.
    order.orderId = order.orderType == 6 ? record.orderId : takeOrderId();
    // The sender's own id would otherwise be lost, as orderId now holds the engine's; it is kept
    // only when the output is to show it.
    if (argument_.config.outputUserOrderId && order.orderType != 6) order.userOrderId = record.orderId;
    order.sendingTime = record.timestamp;
    order.price = order.limitPrice = MESUtil::toOrderPrice(TradingRules::gridPointOf(record.price, 1000), 1000);
    // A limit price the thousandths cannot hold is kept as sent for its refusal, never clamped.
    if ((StockHandler::readsOrderPrice(order.orderType) && TradingRules::keptApartFromScale(record.price, 1000)) ||
        (order.price > 0 && !TradingRules::onPriceGrid(record.price, 1000)))
        order.offGridPrice = record.price;
    // An empty price of a type that reads it is kept empty, refused as no price and shown so.
    if (StockHandler::readsOrderPrice(order.orderType) && TradingRules::isNoPrice(record.price))
        order.offGridPrice = NULL_DOUBLE;
    // The open quantity starts at the full quantity, as nothing is filled yet.
    order.orderQty = order.remainQty = record.qty;
    order.isBuy = record.isBuy;
    // A cancel is never marked as lacking a direction, since it finds its target by id.
    order.noDirection = record.noDirection && order.orderType != 6;
    // The receive time comes from the local clock in nanoseconds, unlike sendingTime, which is the
    // sender's own timestamp.
    order.receiveTime = localNanoTime();
    return order;
}

// An engine without an owner is the user's to change, so nothing is refused. Otherwise the call
// throws, and dropping only selects the wording.
void MatchingEngineImp::refuseUserChange(bool dropping) const {
    if (owner_.empty()) return;
    throw RuntimeException("The matching engine " + getEngineName() + " belongs to " + owner_ +
                           (dropping ? ": it is dropped with the backtest." :
                                       ": give its orders and quotes through the backtest."));
}

// The ownership test has to come before the scope below is opened, because that scope replaces the
// mark the test looks for.
void MatchingEngineImp::appendMsg(const ConstantSP& msg, long long msgType) {
    if (!OwnerFeedScope::feeding(this)) refuseUserChange(false);
    // The owner's leave covers this one message: a strategy callback run while it matches is the
    // user's again.
    OwnerFeedScope user{ConstantSP()};
    MatchEngine::appendMsg(msg, msgType);
}

namespace {
// Returns a reference so that the scope can both read and replace the mark. Being thread-local,
// leave given on one thread does not hold on another.
const Constant*& fedEngineOfThisThread() {
    static thread_local const Constant* engine = nullptr;
    return engine;
}
}  // namespace

// The previous mark is saved in the initialiser, before the body overwrites it, so scopes can
// nest. Only the raw pointer is kept as the mark, which does not keep the engine alive.
OwnerFeedScope::OwnerFeedScope(const ConstantSP& engine) : outer_(fedEngineOfThisThread()) {
    fedEngineOfThisThread() = engine.get();
}

// Restores the outer mark on an exception too. Scopes must end in reverse order and on the thread
// that opened them, or the wrong mark comes back.
OwnerFeedScope::~OwnerFeedScope() { fedEngineOfThisThread() = outer_; }

// The null test matters: outside any scope, or inside an empty one, the mark is null and would
// otherwise equal a null engine.
bool OwnerFeedScope::feeding(const Constant* engine) {
    return engine != nullptr && fedEngineOfThisThread() == engine;
}

// The engine leaves the plugin's register before its own mutex is taken, so removeEngine runs
// without engineMutex_ held. The handlers are then cleared under the lock.
void MatchingEngineImp::finalize() {
    MatchingEngineSimulatorPlugin::getInstance()->removeEngine(SimulatorManager::handleOf(this));
    LockGuard<Mutex> guard(&engineMutex_);
    clearHandlers();
}

// Ids and sequence numbers start again at 1. The kind of time fixed by checkTimeKind is not
// touched here.
void MatchingEngineImp::resetCounters() {
    nextOrderId_ = 1;
    extraConfig_.seqNum = 1;
    extraConfig_.latestQuoteTime = 0;
}

namespace {

bool isTimeOfDay(DATA_TYPE type) {
    return type == DT_TIME || type == DT_SECOND || type == DT_MINUTE || type == DT_NANOTIME;
}

// True only for a vector whose elements are all null. The hasNull test settles the usual column
// without a scan, and the loop stops at the first value: a null followed by 09:30 gives false.
bool holdsNoValue(const Constant& column) {
    if (!column.isVector() || !static_cast<const Vector&>(column).hasNull()) return false;
    const Vector& values = static_cast<const Vector&>(column);
    for (INDEX row = 0, n = values.size(); row < n; ++row)
        if (!values.isNull(row)) return false;
    return true;
}

std::string timeKindText(DATA_TYPE type) {
    return Util::getDataTypeString(type) + (isTimeOfDay(type) ? ", a time of day" : ", a date with a time");
}

}  // namespace

// Compares kinds, not exact types: after a DT_TIME column a DT_SECOND one is accepted, while a
// DT_TIMESTAMP one throws. The quotes flag only changes the wording of the error.
void MatchingEngineImp::checkTimeKind(const TableSP& table, int position, bool quotes) {
    // An absent column or a table without rows says nothing about the kind, so it neither fixes
    // nor breaks it.
    if (position < 0 || position >= table->columns() || table->rows() == 0) return;
    const DATA_TYPE type = table->getColumnType(position);
    // Other kinds are refused by the column checks.
    if (Util::getCategory(type) != TEMPORAL || type == DT_MONTH) return;
    // Empty times have no kind (a tuple's None takes the dummy table's type): they are refused as
    // empty, and fix no kind for the engine.
    if (holdsNoValue(*table->getColumn(position))) return;
    // DT_VOID stands for no kind fixed yet; the first column with a value, from a quote or an
    // order, decides for both.
    if (timeKindType_ == DT_VOID) {
        timeKindType_ = type;
        return;
    }
    if (isTimeOfDay(type) == isTimeOfDay(timeKindType_)) return;
    throw RuntimeException(std::string("[PLUGIN::MatchingEngineSimulator]: The ") + (quotes ? "quote" : "user order") +
                           " column " + table->getColumnName(position) + " is " + timeKindText(type) +
                           ", but this engine's times are " + timeKindText(timeKindType_) +
                           ": quotes and orders must hold times of one kind. ");
}

TableSP MatchingEngineImp::createTableWithDataExtra(const ConstantSP& msg, const std::vector<std::string>& columnNames,
                                                   const std::vector<std::string>& tableNames,
                                                   const std::vector<DummyColumnType>& columnTypes) {
    return decodeMessage(msg, columnNames, tableNames, columnTypes);
}

// The checks run from coarse to fine: types, times and symbols, then values, then the shape of the
// book. Later checks read columns whose types the earlier ones have settled, so the order matters.
TableSP MatchingEngineImp::getStockTableForSnapshot(const ConstantSP& msg, const EngineArgument& argument) {
    TableSP table = createTableWithDataExtra(msg, argument.quoteColumnNames, argument.quoteTableNames,
                                             argument.quoteColumnTypes);
    const SnapshotQuoteTableIndex& s = argument.snapshotQuoteIndex;
    // Columns and categories are matched by position in the two lists, so a column added to one
    // needs its entry at the same place in the others.
    checkColumnsType(table, {s.symbol, s.timestamp, s.bidPrice, s.bidQty, s.offerPrice, s.offerQty},
                     {LITERAL, TEMPORAL, FLOATING, INTEGRAL, FLOATING, INTEGRAL},
                     {false, false, true, true, true, true}, -1);
    // Must see the type as it was sent, hence before the conversion to milliseconds on the next
    // step.
    checkTimeKind(table, s.timestamp, true);
    table = withMillisecondTimes(table, {s.timestamp});
    checkQuoteSymbols(table, s.symbol);
    checkQuoteTimes(table, s.symbol, s.timestamp);
    const int mode = argument_.config.matchingMode;
    // The type checks for the columns of modes 2 and 4 come here so that the value checks further
    // down can rely on them.
    if (mode == 2)
        checkColumnsType(table, {s.tradePrice, s.tradeQty}, {FLOATING, INTEGRAL}, {true, true}, -1);
    if (mode == 4)
        checkColumnsType(table, {s.orderBookBidPrice, s.orderBookBidQty, s.orderBookOfferPrice, s.orderBookOfferQty},
                         {FLOATING, INTEGRAL, FLOATING, INTEGRAL}, {true, true, true, true}, -1);
    checkColumnsType(table, {s.totalBidQty, s.totalOfferQty, s.lastPrice}, {INTEGRAL, INTEGRAL, FLOATING}, {}, -1);
    // Taken without being read, but of the kinds the schema declares.
    checkOptionalColumnKinds(table, {s.symbolSource, s.highPrice, s.lowPrice}, {LITERAL, FLOATING, FLOATING},
                             {false, false, false});
    // The limits have always been read from integer columns as well; any other kind is refused.
    for (int limit : {s.upLimitPrice, s.downLimitPrice})
        if (limit < 0 || limit >= table->columns() || Util::getCategory(table->getColumnType(limit)) != INTEGRAL)
            checkColumnsType(table, {limit}, {FLOATING}, {}, -1);
    // One limit, derived from the engine's record price scale, serves the quick pass and the
    // column checks alike, so the two cannot disagree on it.
    const double priceLimit = priceLimitOfScale(recordPriceScale());
    // One pass over the values clears most tables; the column checks find and name what it doubts.
    // The trades and the second book are looked up only under the modes that read them (else -1).
    if (!quoteValuesAllGood(table,
                            {s.lastPrice, s.upLimitPrice, s.downLimitPrice, s.bidPrice, s.offerPrice, s.highPrice,
                             s.lowPrice, s.tradePrice},
                            priceLimit,
                            {s.totalBidQty, s.totalOfferQty, s.bidQty, s.offerQty, s.tradeQty, s.orderBookBidQty,
                             s.orderBookOfferQty})) {
        // These calls must cover the same columns as the quick pass above; a column listed only
        // there could raise a doubt that nobody reports.
        checkQuotePriceColumns(table, s.symbol, {s.lastPrice, s.upLimitPrice, s.downLimitPrice, s.bidPrice, s.offerPrice,
                                                 s.highPrice, s.lowPrice},
                               priceLimit);
        checkQuotePriceColumns(table, s.symbol, {s.tradePrice}, priceLimit);
        checkQuoteQuantityColumns(table, s.symbol, {s.totalBidQty, s.totalOfferQty, s.bidQty, s.offerQty, s.tradeQty,
                                                    s.orderBookBidQty, s.orderBookOfferQty});
    }
    // A book side of unequal lengths is refused before any row is read, in the engine's own words.
    checkLevelCounts(table, s.symbol,
                     {{s.bidPrice, s.bidQty, "the size of bid price and bid qty must be equal"},
                      {s.offerPrice, s.offerQty, "the size of offer price and offer qty must be equal"}});
    // Compares sides by their levels, so it follows the test that prices and quantities are equal
    // in number.
    checkQuoteLevels(table, s.symbol, s.bidPrice, s.offerPrice);
    if (mode == 2)
        checkLevelCounts(table, s.symbol, {{s.tradePrice, s.tradeQty, "the size of trade price and trade qty must be equal"}});
    // The prices of the second book are not part of the quick pass, so they are always checked
    // here before the sides are compared.
    if (mode == 4) {
        checkQuotePriceColumns(table, s.symbol, {s.orderBookBidPrice, s.orderBookOfferPrice}, priceLimit);
        checkBookSides(table, s.orderBookBidPrice, s.orderBookBidQty, s.orderBookOfferPrice, s.orderBookOfferQty);
    }
    checkQuoteLimitColumns(table, s.symbol, s.upLimitPrice, s.downLimitPrice);
    return table;
}

// The flag beside each column tells the upper limit (true) from the lower (false). The grid scale
// is looked up by symbol name through the callback, as it can differ between symbols.
void MatchingEngineImp::checkQuoteLimitColumns(const TableSP& table, int symbol, int upLimit, int downLimit) const {
    checkQuoteFloatLimits(table, symbol, {{upLimit, true}, {downLimit, false}}, limitPriceScale(),
                          [this](const std::string& name) { return limitGridScale(name); });
}

// Follows the same order as the snapshot path, without the book checks, as a bar has no levels.
// Values are checked column by column with no quick pass before.
TableSP MatchingEngineImp::getTableForStockFuturesMinuteSnapshot(const ConstantSP& msg, const EngineArgument& argument) {
    TableSP table = createTableWithDataExtra(msg, argument.quoteColumnNames, argument.quoteTableNames,
                                             argument.quoteColumnTypes);
    const MidLowFreqTableIndex& b = argument.barQuoteIndex;
    // The order is open, low, high, close, and each column takes the category at the same position
    // in the second list.
    checkColumnsType(table, {b.symbol, b.tradeTime, b.open, b.low, b.high, b.close, b.volume, b.upLimitPrice, b.downLimitPrice},
                     {LITERAL, TEMPORAL, FLOATING, FLOATING, FLOATING, FLOATING, INTEGRAL, FLOATING, FLOATING}, {}, -1);
    checkOptionalColumnKinds(table, {b.amount}, {FLOATING}, {false});
    checkTimeKind(table, b.tradeTime, true);
    table = withMillisecondTimes(table, {b.tradeTime});
    checkQuoteSymbols(table, b.symbol);
    checkQuoteTimes(table, b.symbol, b.tradeTime);
    checkQuotePriceColumns(table, b.symbol, {b.open, b.low, b.high, b.close, b.upLimitPrice, b.downLimitPrice},
                           priceLimitOfScale(recordPriceScale()));
    checkQuoteQuantityColumns(table, b.symbol, {b.volume});
    checkQuoteLimitColumns(table, b.symbol, b.upLimitPrice, b.downLimitPrice);
    return table;
}

// Only types, time kind and times are checked here; the table goes back with its integer columns
// brought to uniform widths for the code that reads the rows.
TableSP MatchingEngineImp::getTableForStockFuturesUserOrder(const ConstantSP& msg, const EngineArgument& argument) {
    TableSP table = createTableWithDataExtra(msg, argument.userOrderColumnNames, argument.userOrderTableNames,
                                             argument.userOrderColumnTypes);
    const UserOrderTableIndex& u = argument.userOrderIndex;
    checkColumnsType(table, {u.symbol, u.timestamp, u.orderType, u.direction, u.orderId},
                     {LITERAL, TEMPORAL, INTEGRAL, INTEGRAL, INTEGRAL}, {}, -1);
    checkTimeKind(table, u.timestamp, false);
    table = withMillisecondTimes(table, {u.timestamp});
    checkUserOrderTimes(table, u.symbol, u.timestamp);
    // Checked after the times, so a message wrong in both is refused for its times first.
    checkColumnsType(table, {u.price, u.orderQty}, {FLOATING, INTEGRAL}, {}, -1);
    // Quantities and ids are widened first, then the order type and direction become int codes, so
    // row readers need not handle each integer type a sender may use.
    return withIntOrderCodes(withWideIntegers(table, {u.orderQty, u.orderId}), {u.orderType, u.direction});
}

void MatchingEngineImp::sayUnreadOrderRoles(const TableSP& table) {
    sayUnreadOrderColumn(table, extraConfig_.unreadTimeInForce, argument_.config.dataType, timeInForceUnreadSaid_);
    sayUnreadOrderColumn(table, extraConfig_.unreadStopPrice, argument_.config.dataType, stopPriceUnreadSaid_);
}

// Applies to SYMBOL columns only, whose elements are codes into a symbol base; a code beyond the
// base would name no string. The error is the caller's message as given, without the row or the
// code.
void MatchingEngineImp::checkSymbolCodes(const ConstantSP& column, const std::string& message) {
    if (column->getType() != DT_SYMBOL) return;
    auto* vector = static_cast<Vector*>(column.get());
    SymbolBaseSP pool = vector->getSymbolBase();
    // Without a symbol base the size is 0, so any code that is not null is refused.
    const int poolSize = pool ? pool->size() : 0;
    std::vector<int> buffer(Util::BUF_SIZE);
    const INDEX n = vector->size();
    for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
        // The last block may be shorter: the count is what is left, capped at the buffer size.
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
        const int* codes = vector->getIntConst(start, count, buffer.data());
        // A whole block at a time, without a branch per code, so that the compiler vectorises it.
        bool outside = false;
        // The unsigned cast lets one comparison catch both ends: with a base of 5, codes 0 to 4
        // pass, 5 fails, and -1 becomes 4,294,967,295 and fails too. NULL_INT is exempt, as an
        // empty symbol is not a bad code.
        for (int i = 0; i < count; ++i)
            outside |= codes[i] != NULL_INT && static_cast<unsigned>(codes[i]) >= static_cast<unsigned>(poolSize);
        if (outside) throw RuntimeException(message);
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
