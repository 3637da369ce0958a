// Order intake: the strategy's orders (a table, or a tuple of equally long columns) read chunk by
// chunk into order records, every row checked before any record is built, and
// the checks an order must pass before it reaches the simulator.
#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestLog.h"
#include "backtest/ConfigDomains.h"
#include "backtest/SymbolUtil.h"
#include "backtest/UserOrderCheck.h"
#include "Engine/CashTexts.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "backtest/MessagePrefix.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "hcxplugin/InfiniteCells.h"
#include "mes/QuoteChecks.h"
#include "mes/TradingRules.h"
#include "mes/XBondRecords.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


enum class Layout { basic, futures, bond, algorithm, bilateral };

Layout layoutOf(int submitType, bool multiAssetAccount, OrderFields fields) {
    if (submitType == 8) return Layout::bilateral;
    if (multiAssetAccount || submitType == 5 || submitType == 6) return Layout::algorithm;
    if (fields == OrderFields::futures) return Layout::futures;
    if (fields == OrderFields::bond) return Layout::bond;
    return Layout::basic;
}

[[noreturn]] void fail(const std::string& text) { throw RuntimeException(PREFIX + text); }

// The text after the first ".", with the dot; empty when there is none.
std::string suffixOf(const std::string& symbol) {
    const size_t dot = symbol.find('.');
    return dot == std::string::npos ? std::string() : symbol.substr(dot);
}

// A NaN (read as a null) is no price, not a negative one. (The engine holds no infinity: a DOUBLE
// keeps one as its null, so the binding refuses an infinite price before converting it.)
void checkPriceGiven(double price) {
    if (price == NULL_DOUBLE || std::isnan(price)) fail("Order price can't be NaN.");
}

}  // namespace

void checkPriceNotBelowZero(double price) {
    checkPriceGiven(price);
    if (price < 0) fail("Order price can't less than zero.");
}

std::string orderRowRefusalText(const std::string& refusal, long long row, const std::string& symbol) {
    return refusal + " At row " + std::to_string(row) + " (" + symbol + ").";
}

InfiniteOrderCell firstInfiniteOrderCell(const std::vector<std::pair<long long, const char*>>& fields) {
    const std::vector<hcxplugin::InfiniteCell> cells = hcxplugin::takeInfiniteCells();
    std::vector<long long> positions;
    for (const auto& field : fields) positions.push_back(field.first);
    const hcxplugin::InfiniteCell* cell = hcxplugin::infiniteCellAmong(cells, hcxplugin::SUBMIT_ORDER_ORDERS_ARGUMENT, positions);
    InfiniteOrderCell found;
    if (cell == nullptr) return found;
    found.row = cell->row;
    found.field = cell->field;
    for (const auto& field : fields)
        if (field.first == cell->field) found.name = field.second;
    return found;
}

void refuseInfiniteOrderCellAt(const InfiniteOrderCell& cell, long long row, long long rows, const std::string& symbol) {
    if (cell.row != row) return;
    const std::string refusal = PREFIX + "Order " + cell.name + " can't be infinite.";
    if (rows < 2) throw RuntimeException(refusal);
    throw RuntimeException(orderRowRefusalText(refusal, row, symbol));
}

namespace {

bool validOrderType(int orderType) { return orderType >= 0 && orderType <= 10 && orderType != 6; }

// Typed views of one chunk of the order fields; a field the layout lacks stays null.
struct OrderChunk {
    HalcyraString* const* symbols = nullptr;
    HalcyraString* const* symbolSources = nullptr;
    HalcyraString* const* channels = nullptr;
    const long long* timestamps = nullptr;
    const int* orderTypes = nullptr;
    const int* directions = nullptr;
    const double* prices = nullptr;
    const long long* orderQtys = nullptr;
    const double* stopPrices = nullptr;
    const int* timeInForces = nullptr;
    const double* takeProfitPrices = nullptr;
    const double* slippages = nullptr;
    const long long* expireTimes = nullptr;
    const int* settlTypes = nullptr;
    const double* bidPrices = nullptr;
    const double* askPrices = nullptr;
    const long long* bidQtys = nullptr;
    const long long* askQtys = nullptr;
    const int* bidOffsetFlags = nullptr;
    const int* askOffsetFlags = nullptr;
};

class OrderColumns {
public:
    OrderColumns(const std::unordered_map<int, ConstantSP>& columns, BacktestBuffers& buffers,
                 AlgoOrderBuffers& algoBuffers)
        : columns_(columns), b_(buffers), a_(algoBuffers) {}

    void read(int start, int length, OrderChunk& c) const {
        using O = OrderEnum;
        c.symbols = strings(O::symbol, start, length, b_.orderSymbols);
        c.symbolSources = strings(O::symbolSource, start, length, b_.orderStrings1);
        c.channels = strings(O::channel, start, length, b_.orderStrings2);
        c.timestamps = longs(O::timestamp, start, length, b_.orderLongs1);
        c.orderTypes = ints(O::orderType, start, length, b_.orderInts1);
        c.directions = ints(O::direction, start, length, b_.orderInts2);
        c.prices = doubles(O::price, start, length, b_.orderDoubles1);
        c.orderQtys = longs(O::orderQty, start, length, b_.orderLongs2);
        // Stop prices come with the futures and algorithm layouts, bid prices with the bond and
        // bilateral ones: never both.
        c.stopPrices = doubles(O::stopPrice, start, length, b_.orderDoubles2);
        c.bidPrices = doubles(O::bidPrice, start, length, b_.orderDoubles2);
        c.askPrices = doubles(O::askPrice, start, length, b_.orderDoubles3);
        c.timeInForces = ints(O::timeInForce, start, length, b_.orderInts4);
        c.settlTypes = ints(O::settlType, start, length, b_.orderInts3);
        c.bidQtys = longs(O::bidQty, start, length, b_.orderLongs3);
        c.askQtys = longs(O::askQty, start, length, b_.orderLongs4);
        c.takeProfitPrices = doubles(O::takeProfitPrice, start, length, a_.takeProfitPrices);
        c.slippages = doubles(O::slippage, start, length, a_.slippages);
        c.expireTimes = longs(O::expireTime, start, length, a_.expireTimes);
        c.bidOffsetFlags = ints(O::bidOffsetFlag, start, length, a_.bidOffsetFlags);
        c.askOffsetFlags = ints(O::askOffsetFlag, start, length, a_.askOffsetFlags);
    }

private:
    const Constant* column(OrderEnum code) const {
        auto it = columns_.find(static_cast<int>(code));
        return it == columns_.end() ? nullptr : it->second.get();
    }
    HalcyraString* const* strings(OrderEnum code, int start, int length, HalcyraString** buffer) const {
        const Constant* c = column(code);
        return c == nullptr ? nullptr : c->getStringConst(start, length, buffer);
    }
    const long long* longs(OrderEnum code, int start, int length, long long* buffer) const {
        const Constant* c = column(code);
        return c == nullptr ? nullptr : c->getLongConst(start, length, buffer);
    }
    const int* ints(OrderEnum code, int start, int length, int* buffer) const {
        const Constant* c = column(code);
        return c == nullptr ? nullptr : c->getIntConst(start, length, buffer);
    }
    const double* doubles(OrderEnum code, int start, int length, double* buffer) const {
        const Constant* c = column(code);
        return c == nullptr ? nullptr : c->getDoubleConst(start, length, buffer);
    }

    const std::unordered_map<int, ConstantSP>& columns_;
    BacktestBuffers& b_;
    AlgoOrderBuffers& a_;
};

void checkMarginRow(const OrderChunk& c, int i, const std::string& symbol) {
    const int orderType = c.orderTypes[i];
    const int direction = c.directions[i];
    if (!validOrderType(orderType)) fail("Invalid order type " + std::to_string(orderType) + ".");
    // The credit engine refuses a direction outside 1 to 8 when it dispatches the order.
    if (orderType == 4 && isXSHGSymbol(symbol, false)) fail("xshg stock doesn't support order type 4.");
    if (direction < 1 || direction > 8) {
        fail("Invalid order direction " + std::to_string(direction) + ", the range should be from 1 to 8.");
    }
    // A repayment (direction 5) reads its amount from the price and may leave the quantity 0, never
    // below it.
    if (c.orderQtys[i] < 0 || (c.orderQtys[i] == 0 && direction != 5)) {
        fail("Order qty must greater than zero in direction " + std::to_string(direction) + ".");
    }
    checkPriceNotBelowZero(c.prices[i]);
}

void checkBondRow(const OrderChunk& c, int i) {
    const int orderType = c.orderTypes[i];
    if (orderType < 1 || orderType > 8 || orderType == 2 || orderType == 6) {
        fail("Only support 1,3,4,5,7,8 order type in bond backtest.");
    }
    // The side the order trades needs a price, as every engine's order does; what the other side
    // carries the engine rejects by the side it is on.
    const int direction = c.directions[i];
    if (direction == 1 || direction == 3) checkPriceGiven(c.bidPrices[i]);
    if (direction == 2 || direction == 3) checkPriceGiven(c.askPrices[i]);
    auto negative = [](double price) { return price < 0 && price != NULL_DOUBLE; };
    if (negative(c.bidPrices[i]) || negative(c.askPrices[i])) fail("Bid or ask price can't less than 0.");
    if (c.bidQtys[i] < 0 || c.askQtys[i] < 0) fail("Bid or ask qty can't less than 0.");
}

// The simulator refuses a bond order naming no channel it serves; it sees each order alone, so the
// call is judged here whole, before the rows ahead of such a row are placed and fill.
void checkBondChannel(const OrderChunk& c, int i, long long row, const std::string& symbol) {
    const std::string channel = c.channels[i]->str();
    if (MatchingEnginePlugin::channelOf(channel) != MatchingEnginePlugin::SOURCE_NONE) return;
    throw RuntimeException("channel must be X_BOND, ESP, CFFEX_BOND. At row " + std::to_string(row) + " (" + symbol +
                           ") " + MatchingEnginePlugin::unknownChannelText("channel", channel));
}

void checkBilateralRow(const OrderChunk& c, int i, const std::string& symbol, const AssetProfile& profile,
                       bool optionRules) {
    const int bidFlag = c.bidOffsetFlags[i];
    const int askFlag = c.askOffsetFlags[i];
    const int orderType = c.orderTypes[i];
    if (bidFlag != 1 && bidFlag != 3) fail("Invalid bid order direction, should be 1 or 3.");
    if (askFlag != 2 && askFlag != 4) fail("Invalid ask order direction, should be 2 or 4.");
    const bool typeAllowed = optionRules ? orderType == 0 || orderType == 5 : validOrderType(orderType);
    if (!typeAllowed) {
        fail("Invalid order type " + std::to_string(orderType) + " for " + profile.requiredAccountName() +
             " backtest.");
    }
    if (orderType == 4 && suffixOf(symbol) != ".XSHE") fail("Only xshe stock support order type 4.");
    if (c.bidQtys[i] <= 0 || c.askQtys[i] <= 0) fail("Order bid qty and ask qty must greater than zero.");
    if (c.bidPrices[i] < 0 || c.askPrices[i] < 0) fail("Order bid price and ask price can't less than zero.");
}

}  // namespace

void BacktestEngine::extractUserOrderInfo(const ConstantSP& orders, const std::string& label, int submitType,
                                          std::vector<GeneralOrderInfo>& out) {
    const bool multiAssetAccount = config.isMultiAssetSubEngine;
    if (submitType == 8) {
        if (config.jit) fail("Not support bilateral order in JIT mode yet.");
        // Their checks and records read columns a bilateral quote does not have.
        if (!profile.bilateralRowsReadable) {
            throw RuntimeException(algoOrderTypeText(submitType, engineKindName(config), takenAlgoOrderTypes()));
        }
    }
    const OrderLayout selected = selectOrderLayout(submitType, multiAssetAccount, config.jit, profile.group);
    const Layout layout = layoutOf(submitType, multiAssetAccount, profile.orderFields);
    const bool isAlgo = submitType == 5 || submitType == 6;
    // The price fields the orders are read by, an algorithm order's trigger prices with them.
    std::vector<std::pair<long long, const char*>> priceFields;
    for (std::size_t j = 0; j < selected.fields.size(); ++j) {
        const OrderEnum code = selected.fields[j];
        const long long position = static_cast<long long>(j);
        if (code == OrderEnum::price || code == OrderEnum::bidPrice || code == OrderEnum::askPrice) {
            priceFields.emplace_back(position, "price");
        } else if (isAlgo && code == OrderEnum::stopPrice) {
            priceFields.emplace_back(position, "stopPrice");
        } else if (isAlgo && code == OrderEnum::takeProfitPrice) {
            priceFields.emplace_back(position, "takeProfitPrice");
        }
    }
    const InfiniteOrderCell infinite = firstInfiniteOrderCell(priceFields);
    int rows = 0;
    const std::unordered_map<int, ConstantSP> columns = checkUserOrderInfo(
        orders, selected.message, selected.fields, selected.categories, userOrderDefaults, infinite, rows);
    // Where it is read, timeInForce is how the order fills: an empty one, read as INT's least value,
    // would fill and cancel as a code nobody gave.
    if (auto timeInForce = columns.find(static_cast<int>(OrderEnum::timeInForce));
        timeInForce != columns.end() && readsTimeInForce()) {
        checkCodeGiven(timeInForce->second, orderFieldName(OrderEnum::timeInForce));
    }
    if (!algoOrderHandler.buffers) algoOrderHandler.buffers = std::make_unique<AlgoOrderBuffers>();
    const OrderColumns reader(columns, chunkBuffers(), *algoOrderHandler.buffers);

    GeneralOrderInfo templateOrder;
    const std::string& account = profile.accountName;
    const bool withFuturesFields = isAlgo || profile.orderFields == OrderFields::futures;
    const bool optionRules = optionOrderRules();
    const bool creditCloseQty = tracksCreditCloseQty();
    OrderChunk c;
    if (layout == Layout::bond) {
        if (auto ids = columns.find(static_cast<int>(OrderEnum::orderId)); ids != columns.end()) {
            sayUnreadBondOrderIds(ids->second);
        }
    }
    // Every row is checked, and the unread fields said, before any order is numbered: a refusal
    // at any row leaves the order ids as they were.
    for (int start = 0; start < rows; start += CHUNK_ROWS) {
        const int length = std::min(rows - start, CHUNK_ROWS);
        reader.read(start, length, c);
        for (int i = 0; i < length; ++i) {
            const std::string symbol = c.symbols[i]->str();
            refuseInfiniteOrderCellAt(infinite, start + i, rows, symbol);
            try {
                if (layout == Layout::bilateral) {
                    checkBilateralRow(c, i, symbol, profile, optionRules);
                } else if (multiAssetAccount) {
                    checkOrderValid(symbol, c.directions[i], c.orderTypes[i], c.prices[i], c.orderQtys[i],
                                    optionRules);
                } else if (profile.rowCheck == OrderRowCheck::margin) {
                    checkMarginRow(c, i, symbol);
                } else if (layout == Layout::bond) {
                    checkBondRow(c, i);
                } else {
                    checkOrderValid(symbol, c.directions[i], c.orderTypes[i], c.prices[i], c.orderQtys[i],
                                    optionRules);
                }
            } catch (const RuntimeException& refusal) {
                if (rows < 2 || typeid(refusal) != typeid(RuntimeException)) throw;
                throw RuntimeException(orderRowRefusalText(refusal.getMessage(), start + i, symbol));
            }
            if (layout == Layout::bond && !isMatchingMode3) checkBondChannel(c, i, start + i, symbol);
        }
        if (profile.rowCheck == OrderRowCheck::margin) sayUnreadRepaymentFields(c.orderTypes, c.directions, c.prices, c.orderQtys, length);
        if ((withFuturesFields || multiAssetAccount) && layout != Layout::bilateral) {
            sayUnreadOrderFields(c.timeInForces, c.stopPrices, length, isAlgo,
                                 {c.takeProfitPrices, c.slippages, c.expireTimes});
        }
    }
    out.reserve(out.size() + static_cast<size_t>(rows));
    for (int start = 0; start < rows; start += CHUNK_ROWS) {
        const int length = std::min(rows - start, CHUNK_ROWS);
        reader.read(start, length, c);
        for (int i = 0; i < length; ++i) {
            GeneralOrderInfo order = templateOrder;
            order.symbol = c.symbols[i]->str();
            order.label = label;
            order.orderType = c.orderTypes[i];
            order.timestamp = order.updateTime = c.timestamps[i];
            order.orderId = nextOrderId++;
            order.account = account;
            if (layout == Layout::bilateral) {
                order.direction = -1;
                order.algoOrderType = 8;
                order.symbolSource = c.symbolSources[i]->str();
                order.bidOffsetFlag = c.bidOffsetFlags[i];
                order.bidPrice = c.bidPrices[i];
                order.bidQty = c.bidQtys[i];
                order.askOffsetFlag = c.askOffsetFlags[i];
                order.askPrice = c.askPrices[i];
                order.askQty = c.askQtys[i];
            } else {
                order.direction = c.directions[i];
                if (layout != Layout::bond) {
                    order.price = gridPriceOf(c.prices[i]);
                    order.orderQty = c.orderQtys[i];
                }
                if (submitType == 5 || submitType == 6 || submitType == 9) order.algoOrderType = submitType;
                if (withFuturesFields) {
                    order.symbolSource = c.symbolSources[i]->str();
                    order.stopPrice = c.stopPrices[i];
                    order.timeInForce = c.timeInForces[i];
                }
            }
            if (layout == Layout::bond) {
                order.settlType = c.settlTypes[i];
                order.bidPrice = gridPriceOf(c.bidPrices[i]);
                order.bidQty = c.bidQtys[i];
                order.askPrice = gridPriceOf(c.askPrices[i]);
                order.askQty = c.askQtys[i];
                order.channel = c.channels[i]->str();
            }
            if (creditCloseQty && (order.direction == 3 || order.direction == 4)) {
                order.unfinishedCreditQty = order.orderQty;
            }
            if (isAlgo) {
                order.takeProfitPrice = c.takeProfitPrices[i];
                order.slippage = c.slippages[i];
                order.expireTime = c.expireTimes[i];
            }
            out.push_back(std::move(order));
        }
    }
}

double BacktestEngine::gridPriceOf(double price) const {
    const double scale = orderPriceScale();
    return scale > 0 ? MatchingEnginePlugin::TradingRules::gridPointOf(price, scale) : price;
}

bool BacktestEngine::readsTimeInForce() const {
    // Only the futures-typed orders carry it to the simulator, and its bar engines match every order
    // as a plain one: bars carry no book to fill against at once.
    return profile.typedFuturesOrders && !quotationFormOf(config.dataType).isBar();
}

void BacktestEngine::sayUnreadOrderFields(const int* timeInForces, const double* stopPrices, int length,
                                          bool isAlgo, const AlgorithmOrderFields& algorithmFields) {
    // Bars carry no book to fill against at once: the simulator's bar engines match every order as
    // a plain one. Only the stop-loss and take-profit algorithm orders read a stopPrice. A multi-asset
    // account's plain order keeps neither the algorithm fields nor, on the stock account, the futures ones.
    const bool multiAssetPlain = config.isMultiAssetSubEngine && !isAlgo;
    const bool timeInForceUnread = (profile.typedFuturesOrders && quotationFormOf(config.dataType).isBar()) ||
                                   (multiAssetPlain && !profile.typedFuturesOrders);
    auto say = [&](bool& said, const char* field, bool given) {
        if (!said && given) sayOrderFieldUnread(said, field);
    };
    auto givenInt = [&](const int* values) {
        return values != nullptr && std::any_of(values, values + length, [](int value) {
                   return value != 0 && value != NULL_INT;
               });
    };
    auto givenDouble = [&](const double* values) {
        return values != nullptr && std::any_of(values, values + length, [](double value) {
                   return value != 0 && value != NULL_DOUBLE && !std::isnan(value);
               });
    };
    // A time of 0 is 1970-01-01T00:00:00, a time given: only a null is none.
    auto givenTime = [&](const long long* values) {
        return values != nullptr &&
               std::any_of(values, values + length, [](long long value) { return value != NULL_LONG; });
    };
    if (timeInForceUnread && !timeInForceUnreadSaid_) {
        say(timeInForceUnreadSaid_, "timeInForce", givenInt(timeInForces));
    }
    // The multi-asset order names the field stopLossPrice.
    if ((profile.typedFuturesOrders || multiAssetPlain) && !isAlgo && !stopPriceUnreadSaid_) {
        say(stopPriceUnreadSaid_, config.isMultiAssetSubEngine ? "stopLossPrice" : "stopPrice",
            givenDouble(stopPrices));
    }
    if (multiAssetPlain) {
        if (!takeProfitPriceUnreadSaid_) {
            say(takeProfitPriceUnreadSaid_, "takeProfitPrice", givenDouble(algorithmFields.takeProfitPrices));
        }
        if (!slippageUnreadSaid_) say(slippageUnreadSaid_, "slippage", givenDouble(algorithmFields.slippages));
        if (!expireTimeUnreadSaid_) say(expireTimeUnreadSaid_, "expireTime", givenTime(algorithmFields.expireTimes));
    }
}

void BacktestEngine::sayOrderFieldUnread(bool& said, const char* field, const char* ofOrders) {
    const std::string subject = std::string("field '") + field + "' of submitOrder's orders" + ofOrders;
    const std::string group = groupName(profile.group);
    const std::string engine = engineOnData(
        config.isMultiAssetSubEngine ? "multiAsset engine's " + group + " account" : engineKindName(config) + " engine",
        config.dataType);
    backtestLog<severity_type::info>(PREFIX, subject, " is not read by the ", engine, " and is ignored.");
    hcxplugin::reportArgumentUnreadByEngine(subject, engine);
    // Shown before any order of the table is numbered: a warning turned into an error numbers
    // none, and the engine's one saying is spent only once it reached the user.
    hcxplugin::showKeptKeysNow();
    said = true;
}

void BacktestEngine::sayUnreadBondOrderIds(const ConstantSP& ids) {
    if (orderIdUnreadSaid_ || ids.isNull()) return;
    // An empty id (None) is an id given too: only 0 stands for "the engine numbers it".
    if (ids->isScalar()) {
        if (ids->isNull() || ids->getLong() != 0) sayOrderFieldUnread(orderIdUnreadSaid_, "orderId");
        return;
    }
    const INDEX rows = ids->size();
    std::vector<long long> block(static_cast<size_t>(std::min<INDEX>(rows, CHUNK_ROWS)));
    for (INDEX start = 0; start < rows; start += CHUNK_ROWS) {
        const INDEX length = std::min<INDEX>(rows - start, CHUNK_ROWS);
        const long long* values = ids->getLongConst(start, length, block.data());
        if (std::any_of(values, values + length, [](long long v) { return v != 0; })) {
            sayOrderFieldUnread(orderIdUnreadSaid_, "orderId");
            return;
        }
    }
}

void BacktestEngine::sayUnreadRepaymentFields(const int* orderTypes, const int* directions, const double* prices,
                                              const long long* quantities, int length) {
    // Directions 5 and 7 are done at once: 5 repays the amount its price gives, 7 returns shares at
    // the last price. Neither reads its order type (0 leaves it, so that a caller warned as an error
    // can still send one); 5 reads no quantity and 7 no price.
    bool orderType = false, quantity = false, price = false;
    for (int i = 0; i < length; ++i) {
        const int direction = directions[i];
        if (direction != 5 && direction != 7) continue;
        if (orderTypes[i] != 0 && orderTypes[i] != NULL_INT) orderType = true;
        if (direction == 5 && quantities[i] != 0 && quantities[i] != NULL_LONG) quantity = true;
        const double p = prices[i];
        if (direction == 7 && p != 0 && p != NULL_DOUBLE && !std::isnan(p)) price = true;
    }
    if (orderType && !repayOrderTypeUnreadSaid_) sayOrderFieldUnread(repayOrderTypeUnreadSaid_, "orderType", " of direction 5 or 7");
    if (quantity && !repayQuantityUnreadSaid_) sayOrderFieldUnread(repayQuantityUnreadSaid_, "quantity", " of direction 5");
    if (price && !returnPriceUnreadSaid_) sayOrderFieldUnread(returnPriceUnreadSaid_, "price", " of direction 7");
}

void BacktestEngine::checkOrderValid(const std::string& symbol, int direction, int orderType, double price,
                                     long long qty, bool optionRules) const {
    if (optionRules) {
        const int lastDirection = config.isMultiAssetSubEngine ? 5 : 4;
        if (direction < 1 || direction > lastDirection) fail("Invalid order direction " + std::to_string(direction) + ".");
        if (orderType != 0 && orderType != 5) fail("Invalid order type " + std::to_string(orderType) + ".");
        if (config.isMultiAssetSubEngine) return;
    } else {
        if (direction < 1 || direction > 4) fail("Invalid order direction " + std::to_string(direction) + ".");
        if (!validOrderType(orderType)) fail("Invalid order type " + std::to_string(orderType) + ".");
        if (orderType == 4 && suffixOf(symbol) != ".XSHE") fail("Only xshe stock support order type 4.");
    }
    if (qty < 1) fail("Order qty must greater than zero.");
    checkPriceNotBelowZero(price);
}

bool BacktestEngine::checkRejectLimitPrice(const std::string& symbol, int direction, double price,
                                           std::string& reason) const {
    // The form is read at each call: checks run on engines whose data type tests set afterwards.
    const QuotationForm quotation = quotationFormOf(config.dataType);
    if (quotation.textStreams) return false;
    const bool buy = direction == 1 || direction == 4;
    auto reject = [&](const char* subject) {
        reason = PREFIX + subject +
                 (buy ? " is greater than or equal to the limit up price." : " is less than or equal to the limit down price.");
        return true;
    };
    const double limit = getPriceHelper(symbol, buy ? upLimitPrices : downLimitPrices);
    auto breaches = [&](double value) { return buy ? value >= limit : value <= limit; };
    if (limit > 0 && breaches(price)) return reject("The order price");
    // Nor beyond the other limit (a buy under the down limit, a sell over the up limit): no trade of
    // the day can have that price.
    const auto& otherLimits = buy ? downLimitPrices : upLimitPrices;
    const auto other = otherLimits.find(symbol);
    const double otherLimit = other == otherLimits.end() ? 0 : other->second;
    if (otherLimit > 0 && (buy ? price < otherLimit : price > otherLimit)) {
        reason = PREFIX + "The order price" +
                 (buy ? " is less than or equal to the limit down price." : " is greater than or equal to the limit up price.");
        return true;
    }
    if (limit <= 0) return false;
    if (quotation.dayBars) return false;
    if (quotation.isMinuteBar()) {
        if (buy) return breaches(getPriceHelper(symbol, lowPrices)) && reject("The low price");
        return breaches(getPriceHelper(symbol, highPrices)) && reject("The high price");
    }
    return breaches(getPriceHelper(symbol, lastPrices)) && reject("The latest price");
}

}  // namespace BacktestPlugin
}  // namespace hcx
