/*
 * Takes tables of bond quotes and user orders, checks and converts them, and hands each row to the
 * handler of its channel and symbol, where the matching is done. Each table passes whole-table
 * checks first, then a loop turns one row at a time into a quote or order record with scaled
 * prices and passes it on before the next row is read, so row order is matching order. Quotes,
 * orders and price limits reach the same handlers through handlerFor, and the three public table
 * and limit operations hold engineMutex_ from start to end. A two-sided order row becomes two
 * limit legs under one order id.
 */
#include "XBond/XSHEXBondSnapshotEngine.h"

#include "mes/TradingRules.h"
#include "mes/QuoteChecks.h"

#include <algorithm>

#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/OpenOrders.h"
#include "mes/ResultSet.h"
#include "mes/UserOrderCodes.h"

namespace hcx::MatchingEnginePlugin {

namespace {

// The block bound of the array readers; the per-row level limit is checked with its own message.
constexpr int kArrayReadLimit = 1 << 20;

FastArrayVector& arrayColumn(const TableSP& table, int position) {
    return static_cast<FastArrayVector&>(*table->getColumn(position));
}

// The party strings of one row's cell; throws when they are not strings.
std::vector<std::string> partiesOf(const ConstantSP& cell) {
    std::vector<std::string> out;
    // A missing or null cell gives an empty list, which the caller's count check accepts only for
    // a side without levels.
    if (!cell || cell->isNull()) return out;
    const bool text = cell->getCategory() == LITERAL;
    // A single text stands for a list of one: it fits a quote with one level on that side, and
    // with two levels the caller's count check throws.
    if (cell->isScalar()) {
        if (!text) throw RuntimeException("bidParty and askParty must be string type");
        out.push_back(cell->getString());
        return out;
    }
    const INDEX n = cell->size();
    // Order is kept, so the text at index i belongs to price level i of the same side.
    for (INDEX i = 0; i < n; ++i) {
        ConstantSP item = cell->get(i);
        // A list of texts in a level's place would be written as one text of the list.
        if (!item || !item->isScalar() || item->getCategory() != LITERAL)
            throw RuntimeException("bidParty and askParty must be string type");
        out.push_back(item->getString());
    }
    return out;
}

// Refuses the order table before any row runs when a row names no channel, or asks for a
// two-sided order (direction 3) of a type other than a limit order: found in the loop, the rows
// before it had already traded when the table was refused.
void checkOrderRowsBeforeAny(const TableSP& table, const XBondUserOrderTableIndex& u) {
    constexpr int kBlock = 1024;
    const ConstantSP symbols = symbolColumn(table, u.symbol);
    const ConstantSP channels = table->getColumn(u.channel);
    const INDEX n = channels->size();
    std::string channel;
    // The channel test runs over the whole column before the order types are looked at, so a table
    // with both faults is refused for its channel. A negative row means that no such row was
    // found, and `channel` is filled for the message.
    if (const INDEX row = firstUnknownChannelRow(channels, symbols, false, channel); row >= 0) {
        throw RuntimeException(std::string("channel must be X_BOND, ESP, CFFEX_BOND. At ") + rowText(row, symbols) + " " +
                               unknownChannelText(table->getColumnName(u.channel), channel));
    }
    const ConstantSP kinds = table->getColumn(u.orderType);
    const ConstantSP directions = table->getColumn(u.direction);
    std::vector<int> kindBuffer(kBlock), directionBuffer(kBlock);
    // Reads the codes in blocks, so the buffers stay at 1024 entries however long the table is:
    // 2500 rows are read as 1024, 1024 and 452.
    for (INDEX start = 0; start < n; start += kBlock) {
        const int count = static_cast<int>(std::min<INDEX>(kBlock, n - start));
        const int* kind = kinds->getIntConst(start, count, kindBuffer.data());
        const int* direction = directions->getIntConst(start, count, directionBuffer.data());
        for (int i = 0; i < count; ++i) {
            // Only direction 3 is restricted here. A cancellation passes with it because its
            // direction is not read later, and an empty direction is not 3, so it passes too and
            // is marked by noDirection in the row loop.
            if (direction[i] != 3 || kind[i] == BOND_LIMIT || kind[i] == BOND_CANCEL) continue;
            // `i` counts within the block, so the block's start is added to name the table row:
            // start 1024 and i 5 give row 1029.
            throw RuntimeException(std::string("order type must be 1 when direction is 3. At ") +
                                   rowText(start + i, symbols) + " " + table->getColumnName(u.orderType) + " is " +
                                   (kind[i] == NULL_INT ? std::string("empty") : std::to_string(kind[i])) + ".");
        }
    }
}

// Replaces the target's contents instead of appending, which matters because the same quote record
// is filled again for every row. Vector and column must have the same element type.
template <class T>
void copyRow(const MESUtil::HCXArrayVectorIter<T>& column, std::vector<T>& out) {
    out.assign(column.rowData(), column.rowData() + column.rowSize());
}

}  // namespace

// The base class stores the argument, name and schema; this class keeps the column positions and
// the bond settings. isCFFEX_ is settled here once and decides whether party columns are read at
// all.
XSHEXBondSnapshotEngine::XSHEXBondSnapshotEngine(const std::string& name, const std::string& userName,
                                                 const TableSP& schemaTable, const EngineArgument& argument,
                                                 const XBondSnapshotQuoteTableExtraIndex& quoteIndex,
                                                 const XBondUserOrderTableIndex& userOrderIndex,
                                                 const ExtraType::XBondExtraConfig& bondConfig,
                                                 const ExtraType::MESExtraConfig& extra)
    : EngineFrame("MATCHING_ENGINE_SNAP", name, userName, schemaTable, argument, extra),
      quoteIndex_(quoteIndex), userOrderIndex_(userOrderIndex), bondConfig_(bondConfig),
      isCFFEX_(argument.exchange == "CFFEX") {
    revertConfig(argument_.config);
}

// The handler is told its symbol but not its channel, so the channel separates handlers only
// through the key: one symbol on two channels has two handlers with separate books. The handler
// gets the address of this engine's own config, so the engine must outlive its handlers.
std::shared_ptr<XBondSnapshotHandler> XSHEXBondSnapshotEngine::makeHandler(const BondChannelKey& key) {
    return std::make_shared<XBondSnapshotHandler>(key.second, argument_.exchange, &argument_.config,
                                                  argument_.outputTables, bondConfig_, isCFFEX_, extraConfig_);
}

// Entry for a quote that is already converted: prices must be scaled and the arrays of each side
// equally long, since none of the checks of handleQuote run here. It takes no lock itself, and
// handlers are to be called under the engine's mutex, so the caller has to hold it.
void XSHEXBondSnapshotEngine::insertMsg(const std::string& symbol, const XBondSnapshotExtraInfo& quote,
                                        SourceTypeExtra channel) {
    std::shared_ptr<XBondSnapshotHandler> handler = handlerFor({channel, symbol});
    handler->insertQuote(quote);
}


// Checks the columns of the whole table, opens one reader per array column, then builds and
// matches the quotes row by row. The checks go from column types to times, symbols, values and
// array lengths, so each one can rely on those before it.
void XSHEXBondSnapshotEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = quoteTableOf(msg);
    const XBondSnapshotQuoteTableExtraIndex& q = quoteIndex_;
    checkColumnsType(table,
                     {q.symbol, q.symbolSource, q.timestamp, q.bidPrice, q.bidSize, q.bidSettlType, q.askPrice,
                      q.askSize, q.askSettlType, q.tradePrice, q.tradeQty, q.settlType},
                     {LITERAL, LITERAL, TEMPORAL, FLOATING, INTEGRAL, INTEGRAL, FLOATING, INTEGRAL, INTEGRAL, FLOATING,
                      INTEGRAL, INTEGRAL},
                     {false, false, false, true, true, true, true, true, true, true, true, true}, -1);
    checkTimeKind(table, q.timestamp, true);
    // From here on `table` is the converted table. Columns fetched before this step would still
    // hold the times in their old unit.
    table = withMillisecondTimes(table, {q.timestamp});
    checkQuoteSymbols(table, q.symbol);
    checkQuoteTimes(table, q.symbol, q.timestamp);
    // The yield column is touched only when yields are output. Its type check, its length check,
    // its reader and its per-row step all hang on this flag and have to stay in agreement.
    const bool withYield = argument_.config.outputYield;
    if (withYield) checkColumnsType(table, {q.yield}, {FLOATING}, {true}, -1);
    checkSymbolCodes(table->getColumn(q.symbol), "XSHEXBondSnapshotEngine invalid Quote symbol vector");
    // Quotes given as yields may be below 0.
    if (argument_.config.bondPriceQuote)
        checkQuotePriceColumns(table, q.symbol, {q.bidPrice, q.askPrice, q.tradePrice}, priceLimitOfScale(kBondPriceScale));
    else
        checkQuoteYieldColumns(table, q.symbol, {q.bidPrice, q.askPrice, q.tradePrice}, priceLimitOfScale(kBondPriceScale));
    checkQuoteQuantityColumns(table, q.symbol, {q.bidSize, q.askSize, q.tradeQty});
    // Every row's arrays are counted before any row is read: a refusal comes before any quote matched.
    checkLevelCounts(table, q.symbol,
                     {{q.bidPrice, q.bidSize, "the number of bidPrice and bidQty must be equal. "},
                      {q.askPrice, q.askSize, "the number of offerPrice and offerQty must be equal. "},
                      {q.bidPrice, q.bidSettlType, "the number of bidPrice and bidSettlType must be equal. "},
                      {q.askPrice, q.askSettlType, "the number of offerPrice and offerSettlType must be equal. "},
                      {q.tradePrice, q.tradeQty, "the number of tradePrice and tradeQty must be equal. "},
                      {q.tradePrice, q.settlType, "the number of tradePrice and tradeSettlType must be equal. "}});
    if (withYield)
        checkLevelCounts(table, q.symbol, {{q.tradePrice, q.yield, "the number of tradePrice and tradeYield must be equal. "}});
    checkQuoteLevels(table, q.symbol, q.bidPrice, q.askPrice);
    const int rows = static_cast<int>(table->getColumn(q.timestamp)->size());
    // An empty table has still had its column types checked, but no reader is built for it.
    if (rows == 0) return;
    checkBondSources(table->getColumn(q.symbolSource), symbolColumn(table, q.symbol), false);

    using MESUtil::HCXArrayVectorIter;
    // These readers move forward one row per next() call and expose the current row through
    // rowData() and rowSize(). All of them have to be built on the same converted table to stay
    // aligned.
    HCXArrayVectorIter<double> bidPrices(kArrayReadLimit, "bidPrice", table->getColumn(q.bidPrice));
    HCXArrayVectorIter<long long> bidQtys(kArrayReadLimit, "bidQty", table->getColumn(q.bidSize));
    HCXArrayVectorIter<int> bidSettls(kArrayReadLimit, "bidSettlType", table->getColumn(q.bidSettlType));
    HCXArrayVectorIter<double> offerPrices(kArrayReadLimit, "offerPrice", table->getColumn(q.askPrice));
    HCXArrayVectorIter<long long> offerQtys(kArrayReadLimit, "offerQty", table->getColumn(q.askSize));
    HCXArrayVectorIter<int> offerSettls(kArrayReadLimit, "offerSettlType", table->getColumn(q.askSettlType));
    HCXArrayVectorIter<double> tradePrices(kArrayReadLimit, "tradePrice", table->getColumn(q.tradePrice));
    HCXArrayVectorIter<long long> tradeQtys(kArrayReadLimit, "tradeQty", table->getColumn(q.tradeQty));
    HCXArrayVectorIter<int> tradeSettls(kArrayReadLimit, "settlType", table->getColumn(q.settlType));
    // Without yields this reader is built on a null column, so next() must not be called on it.
    HCXArrayVectorIter<double> tradeYields(kArrayReadLimit, "yield", withYield ? table->getColumn(q.yield) : ConstantSP());
    // Party columns are fetched for CFFEX only. They are not in the type checks above, so
    // partiesOf tests for text cell by cell.
    ConstantSP bidParties = isCFFEX_ ? table->getColumn(q.bidParty) : ConstantSP();
    ConstantSP offerParties = isCFFEX_ ? table->getColumn(q.askParty) : ConstantSP();
    // The plain columns only: the party columns have no block reader.
    ResultSet scalars(TableSP(Util::createTable({"symbol", "symbolSource", "timestamp"},
                                                {table->getColumn(q.symbol), table->getColumn(q.symbolSource),
                                                 table->getColumn(q.timestamp)})));

    // One record serves all rows, which saves allocating its vectors again. In return every field
    // has to be overwritten or cleared in each pass, or a row would carry values of the row before
    // it.
    XBondSnapshotExtraInfo quote;
    for (int row = 0; row < rows; ++row) {
        // Every reader steps exactly once per row, ahead of anything that could skip a part of the
        // row. A reader left behind would pair this row's prices with another row's quantities or
        // settlement types.
        for (auto* column : {&bidPrices, &offerPrices, &tradePrices}) column->next();
        for (auto* column : {&bidQtys, &offerQtys, &tradeQtys}) column->next();
        for (auto* column : {&bidSettls, &offerSettls, &tradeSettls}) column->next();
        if (withYield) tradeYields.next();
        scalars.position = row;
        const std::string symbol = scalars.getString(0);
        quote.timestamp = scalars.getLong(2);

        const int nBid = bidPrices.rowSize(), nOffer = offerPrices.rowSize();
        // Cleared for every exchange, so that outside CFFEX the party lists are empty.
        quote.bid.party.clear();
        quote.offer.party.clear();
        if (isCFFEX_) {
            quote.bid.party = partiesOf(bidParties->get(row));
            quote.offer.party = partiesOf(offerParties->get(row));
            if (static_cast<size_t>(nBid) != quote.bid.party.size())
                throw RuntimeException("the number of bidPrice and bidParty must be equal. ");
            if (static_cast<size_t>(nOffer) != quote.offer.party.size())
                throw RuntimeException("the number of offerPrice and askParty must be equal. ");
        }
        if (nBid != bidQtys.rowSize()) throw RuntimeException("the number of bidPrice and bidQty must be equal. ");
        if (nOffer != offerQtys.rowSize()) throw RuntimeException("the number of offerPrice and offerQty must be equal. ");
        if (nBid != bidSettls.rowSize()) throw RuntimeException("the number of bidPrice and bidSettlType must be equal. ");
        if (nOffer != offerSettls.rowSize())
            throw RuntimeException("the number of offerPrice and offerSettlType must be equal. ");
        if (nBid > kMaxQuoteLevels || nOffer > kMaxQuoteLevels)
            throw RuntimeException(levelLimitText(kMaxQuoteLevels));
        // Both sides go through the same conversion. The tuples hold pointers, so although each
        // tuple is copied by the loop, the writes land in `quote` itself.
        for (auto [side, prices, qtys, settls] :
             {std::tuple{&quote.bid, &bidPrices, &bidQtys, &bidSettls},
              std::tuple{&quote.offer, &offerPrices, &offerQtys, &offerSettls}}) {
            side->price.resize(static_cast<size_t>(prices->rowSize()));
            std::transform(prices->rowData(), prices->rowData() + prices->rowSize(), side->price.begin(), toBondLevel);
            copyRow(*qtys, side->qty);
            // An empty quantity arrives as the null marker, which arithmetic would take for a real
            // number; as 0 the level stays in its place, still lined up with its price, but offers
            // nothing.
            for (long long& qty : side->qty)
                if (qty == NULL_LONG) qty = 0;
            copyRow(*settls, side->settlType);
        }
        const SourceTypeExtra channel = channelOf(scalars.getString(1));
        if (channel == SOURCE_NONE) throw RuntimeException(kBondSourceText);

        BondTradeInfo& trades = quote.trades;
        const int nTrades = tradePrices.rowSize();
        // The cursor belongs to one quote's trades, so the reused record must start again at the
        // first trade.
        trades.tradeCursor = 0;
        // The first price alone decides whether the row has trades: an empty array and an array
        // that starts with an empty price both count as none. All trade vectors are then cleared,
        // since they may still hold the trades of the previous row.
        if (nTrades == 0 || tradePrices.rowData()[0] == NULL_DOUBLE) {
            trades.tradeCount = 0;
            trades.tradePrice.clear();
            trades.tradeQty.clear();
            trades.tradeSettlType.clear();
            trades.tradeYield.clear();
        } else {
            trades.tradeCount = nTrades;
            trades.tradePrice.resize(static_cast<size_t>(nTrades));
            std::transform(tradePrices.rowData(), tradePrices.rowData() + nTrades, trades.tradePrice.begin(),
                           toBondLevel);
            copyRow(tradeQtys, trades.tradeQty);
            for (long long& qty : trades.tradeQty)
                if (qty == NULL_LONG) qty = 0;
            copyRow(tradeSettls, trades.tradeSettlType);
            // Without a yield column the yields are filled with 0.0, one for each trade, so that
            // tradeYield can be indexed like the other trade vectors.
            if (withYield) copyRow(tradeYields, trades.tradeYield);
            else trades.tradeYield.assign(static_cast<size_t>(nTrades), 0.0);
        }
        std::shared_ptr<XBondSnapshotHandler> handler = handlerFor({channel, symbol});
        // The quote is matched fully before the next row is read, so later rows of the table meet
        // the books as this one left them.
        handler->insertQuote(quote);
    }
}

namespace {

// Gives each leg the price, quantity and off-grid price of the other, so that a handler looking at
// one leg can also refuse it for a fault of the other. Both legs must have been filled by
// takeSide, and neither yet inserted, as insertion may change a leg. A buy of 10 at 99 and a sell
// of 20 at 101 leave the buy leg with other price 101 and quantity 20, and the sell leg with 99
// and 10.
void pairLegs(XBondUserOrderExtraInfo& buyLeg, XBondUserOrderExtraInfo& sellLeg) {
    auto carry = [](XBondUserOrderExtraInfo& leg, const XBondUserOrderExtraInfo& other) {
        leg.twoSidedLeg = true;
        leg.otherLegPrice = other.price;
        leg.otherLegQty = other.orderQty;
        leg.otherLegOffGridPrice = other.offGridPrice;
    };
    // The second call still reads the buy leg's own values, because carry writes only the otherLeg
    // fields and the flag.
    carry(buyLeg, sellLeg);
    carry(sellLeg, buyLeg);
}

}  // namespace

// The order is passed on by reference and the handler may change it, so a caller that still needs
// the values as sent has to keep a copy.
void XSHEXBondSnapshotEngine::appendToHandles(XBondUserOrderExtraInfo& order, const std::string& symbol,
                                              SourceTypeExtra channel) {
    std::shared_ptr<XBondSnapshotHandler> handler = handlerFor({channel, symbol});
    handler->insertUserOrder(order);
}

// Checks and converts the whole table, then runs its rows in order, each one to its end before the
// next. The result has one id per row: a new one for an order, the given one for a cancellation,
// and a single id for a two-sided order although two legs are inserted.
ConstantSP XSHEXBondSnapshotEngine::handleUserOrder(const ConstantSP& msg, bool returnIds) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = userOrderTableOf(msg);
    const XBondUserOrderTableIndex& u = userOrderIndex_;
    checkColumnsType(table, {u.symbol, u.timestamp, u.orderType, u.direction, u.orderId},
                     {LITERAL, TEMPORAL, INTEGRAL, INTEGRAL, INTEGRAL}, {}, -1);
    checkTimeKind(table, u.timestamp, false);
    table = withMillisecondTimes(table, {u.timestamp});
    checkUserOrderTimes(table, u.symbol, u.timestamp);
    checkColumnsType(table, {u.settlType, u.bidPrice, u.bidQty, u.askPrice, u.askQty, u.channel},
                     {INTEGRAL, FLOATING, INTEGRAL, FLOATING, INTEGRAL, LITERAL}, {}, -1);
    // The columns are brought to the integer widths that the code below reads, so this comes
    // before checkOrderRowsBeforeAny and before the ResultSet is built on the table.
    table = withIntOrderCodes(withWideIntegers(table, {u.orderId, u.bidQty, u.askQty}),
                              {u.orderType, u.direction, u.settlType});
    checkOrderRowsBeforeAny(table, u);
    // An order trades only against quote levels of its settlement type: without one it would wait for ever.
    checkUserOrderCodesGiven(table, u.symbol, u.orderType, u.settlType, "an order needs its settlement type.");
    ResultSet rows(table);
    const int n = rows.rows();
    std::vector<long long> ids;
    ids.reserve(static_cast<size_t>(n));
    // The user's own id is kept beside the engine's id only when it is to be output.
    const bool keepUserIds = argument_.config.outputUserOrderId;
    for (int row = 0; row < n; ++row) {
        rows.position = row;
        XBondUserOrderExtraInfo order;
        const std::string symbol = rows.getString(u.symbol);
        order.orderType = rows.getInt(u.orderType);
        order.orderTime = rows.getLong(u.timestamp);
        const int direction = rows.getInt(u.direction);
        // Provisional: takeSide sets the side again for each order leg. Only a cancellation keeps
        // this value.
        order.isBuy = direction == 1;
        // Taken once per row and copied into both legs of a two-sided order, so they share one
        // receive time.
        order.receiveTime = localNanoTime();
        // The id column has two meanings. For a cancellation it goes into orderId, the field that
        // otherwise holds the engine's number; for an order it is just the user's own reference.
        if (order.orderType == BOND_CANCEL) {
            order.orderId = rows.getLong(u.orderId);
        } else {
            // Taken before the checks below: a refused row still consumes its id.
            order.orderId = takeOrderId();
            if (keepUserIds) order.userOrderId = rows.getLong(u.orderId);
        }
        // Every row's channel was checked before any row ran.
        const SourceTypeExtra channel = channelOf(rows.getString(u.channel));
        order.settlType = rows.getInt(u.settlType);
        const bool cancel = order.orderType == BOND_CANCEL;
        bool twoSided = false;
        // Two codes lead to a two-sided order: direction 3, or order type 2 with another or an
        // empty direction. Type 1 with direction 3 is split into two legs, while type 1 with
        // direction 1 is a plain buy.
        if (direction == 3) {
            twoSided = !cancel;
        } else {
            twoSided = order.orderType == 2;
        }
        // A two-sided order and a cancellation do not read the direction; any other order needs it.
        order.noDirection = direction == NULL_INT && !twoSided && !cancel;
        // Fills one leg from the bid columns or the ask columns of the current row. It reads
        // through `rows`, so it is only valid while rows.position is on the row of this order.
        auto takeSide = [&](XBondUserOrderExtraInfo& leg, bool buy) {
            leg.isBuy = buy;
            const double given = rows.getDouble(buy ? u.bidPrice : u.askPrice);
            const bool yields = argument_.config.bondPriceQuote == 0;
            // The price is moved to a point of the engine's price grid before it is stored.
            // offGridPrice below is where the value as sent survives when this step would hide a
            // difference.
            leg.price = leg.displayPrice = toBondPrice(TradingRules::gridPointOf(given, kBondPriceScale));
            // A negative price is no price; a quoted yield may be negative.
            if (!yields && leg.price < 0) leg.price = leg.displayPrice = 0;
            // A limit the engine cannot hold, or an empty price or yield (read as 0, a price would
            // be refused as beyond the limits and a yield taken as any other), is kept as sent for
            // its refusal.
            const bool priced = !isBondMarketType(order.orderType);
            // The first test that holds wins: empty, then too large for the scale, then merely off
            // the grid. The first two are for orders that need a price; for a market type only the
            // last can mark the leg, and only with a price other than 0.
            if (priced && (given == NULL_DOUBLE || std::isnan(given))) leg.offGridPrice = NULL_DOUBLE;
            else if (priced && TradingRules::keptApartFromScale(given, kBondPriceScale, yields)) leg.offGridPrice = given;
            else if (leg.price != 0 && !TradingRules::onPriceGrid(given, kBondPriceScale)) leg.offGridPrice = given;
            // Nothing has traded yet, so the remaining quantity starts equal to the ordered one.
            leg.orderQty = leg.remainQty = rows.getLong(buy ? u.bidQty : u.askQty);
        };
        // Tested first, since a cancellation needs no side: it goes out with its id, time and
        // settlement type, and without a price or quantity read from the row.
        if (cancel) {
            appendToHandles(order, symbol, channel);
        } else if (twoSided) {
            // The copy is made after id, times and settlement type are set, so both legs share
            // them. The type is rewritten because the row may have come with type 2, while each
            // leg is matched as a limit order.
            XBondUserOrderExtraInfo buyLeg = order;
            buyLeg.orderType = BOND_LIMIT;
            // Set on the buy leg alone, which is inserted first. The sell leg has to follow
            // directly, and it is copied from `order`, not from buyLeg, so it does not inherit the
            // flag.
            buyLeg.anotherLegFollows = true;
            takeSide(buyLeg, true);
            XBondUserOrderExtraInfo sellLeg = order;
            sellLeg.orderType = BOND_LIMIT;
            takeSide(sellLeg, false);
            // Half of a two-sided order would rest under its id as if it were the whole.
            pairLegs(buyLeg, sellLeg);
            appendToHandles(buyLeg, symbol, channel);
            appendToHandles(sellLeg, symbol, channel);
        } else {
            // Every direction other than 1 takes the ask columns, an empty one included;
            // noDirection is what tells that case from a real sell.
            takeSide(order, direction == 1);
            appendToHandles(order, symbol, channel);
        }
        // Added for every row that ran, whether or not the handler refused the order, so the ids
        // line up with the rows of the table.
        ids.push_back(order.orderId);
    }
    if (!returnIds) return MatchEngine::void_;
    // Starts empty with room for n ids. For a table without rows the append is skipped and an
    // empty vector is returned.
    VectorSP result = Util::createVector(DT_LONG, 0, n);
    if (n > 0) result->appendLong(ids.data(), n);
    return result;
}

// Sets the price limits of one symbol on all channels at once. An upper limit of 0 with a lower
// limit of 95 leaves the symbol without an upper bound and with 95, scaled, as its lower one.
void XSHEXBondSnapshotEngine::setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) {
    LockGuard<Mutex> guard(&engineMutex_);
    long long up = toBondPrice(upLimit);
    long long down = toBondPrice(downLimit);
    // Checked before anything is stored: every handler keeps its previous limits.
    MESUtil::checkStoredLimits(up, down);
    // 0 is no limit, as a negative yield may be below it.
    if (up == 0) up = LLONG_MAX;
    // The swap comes after the check, so checkStoredLimits sees the plain 0 and not the extreme
    // value that stands for no limit.
    if (down == 0) down = LLONG_MIN;
    // Walks the channels by number, which needs their enum values to run from 0 to kBondChannels -
    // 1 without a gap. A channel added to the enum beyond that count would not receive limits.
    for (int channel = 0; channel < kBondChannels; ++channel) {
        std::shared_ptr<XBondSnapshotHandler> handler = handlerFor({static_cast<SourceTypeExtra>(channel), symbol});
        handler->upLimitPrice = up;
        handler->downLimitPrice = down;
    }
}

// Hands out a plain pointer from new, so the caller takes over ownership of the engine.
MatchEngine* makeXBondSnapshotEngine(EngineCreation& c) {
    return new XSHEXBondSnapshotEngine(c.name, c.userName, c.schemaTable, c.argument, c.xbondQuoteIndex,
                                       c.xbondUserOrderIndex, c.xbondConfig, c.extra);
}

}  // namespace hcx::MatchingEnginePlugin
