// The crypto front's orders (numbered per engine, routed by account) and its reports by account.
#include <algorithm>
#include <string>

#include "backtest/RealTimeOutputReading.h"
#include "backtest/BacktestConfig.h"
#include "backtest/BacktestLog.h"
#include "backtest/ConfigDomains.h"
#include "backtest/CryptoLayouts.h"
#include "backtest/Cryptocurrency.h"
#include "backtest/BacktestConstants.h"
#include "backtest/BacktestTypeOps.h"
#include "backtest/MessagePrefix.h"
#include "backtest/UserOrderCheck.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "hcxplugin/OTableStream.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

TableSP tableOf(OTableStream& out) { return out.getTable(); }

// A call of one account reads no account as the spot account, as submitOrder does.
int singleAccountSlot(const std::string& name) { return name.empty() ? 0 : cryptoAccountSlot(name); }

}  // namespace

ConstantSP Cryptocurrency::submitOrder(const std::string& accountName, const std::string& label, const ConstantSP& msg) {
    std::vector<OrderInfo> orders = readCryptoOrders(msg, label, readsTimeInForce());
    CryptocurrencyEngine& account = *accountRange(accountName)[0];
    // The orders are all checked before the first is sent or numbered: a refused row sends none
    // and takes no id.
    for (std::size_t row = 0; row < orders.size(); ++row) {
        try {
            account.checkOrder(orders[row]);
        } catch (const IllegalArgumentException& refusal) {
            if (orders.size() < 2) throw;
            // The row is named after a full sentence.
            std::string text = refusal.getMessage();
            if (!text.empty() && text.back() != '.') text += '.';
            throw IllegalArgumentException(refusal.getFunctionName(),
                                           orderRowRefusalText(text, static_cast<long long>(row), orders[row].symbol));
        }
    }
    sayUnreadOrderFields(orders);
    const long long firstId = nextOrderId;
    nextOrderId += static_cast<long long>(orders.size());
    VectorSP ids = Util::createVector(DT_LONG, 0, static_cast<INDEX>(orders.size()));
    for (std::size_t k = 0; k < orders.size(); ++k) {
        const long long id = firstId + static_cast<long long>(k);
        if (ordersClosed_) {
            orders[k].sendTime = account.clockTime();
            account.rejectUserOrder(id, orders[k]);
            ids->append(new Long(id));
            continue;
        }
        if (account.submitOrder(id, orders[k]) == 1) {
            throw IllegalArgumentException("submitOrder", PREFIX + "unknwown symbol " + orders[k].symbol + " in " +
                                                              accountName + " account");
        }
        ids->append(new Long(id));
    }
    return ids;
}

void Cryptocurrency::sayUnreadOrderFields(const std::vector<OrderInfo>& orders) {
    const std::string engine = engineOnData(std::string(groupName(config.strategyGroup)) + " engine", config.dataType);
    auto say = [&](bool& said, const char* field, auto given) {
        if (said || !std::any_of(orders.begin(), orders.end(), given)) return;
        const std::string subject = std::string("field '") + field + "' of submitOrder's orders";
        backtestLog<severity_type::info>(PREFIX, subject, " is not read by the ", engine, " and is ignored.");
        hcxplugin::reportArgumentUnreadByEngine(subject, engine);
        // Shown before any order is sent or numbered: a warning turned into an error sends none, and the
        // engine's one saying is spent only once it reached the user.
        hcxplugin::showKeptKeysNow();
        said = true;
    };
    // Bars carry no book to fill against at once: the simulator's bar engines match every order as
    // a plain one, and say so themselves only for the tables a user appends to them.
    if (!readsTimeInForce()) {
        say(timeInForceUnreadSaid_, "timeInForce",
            [](const OrderInfo& info) { return info.timeInForce != 0 && info.timeInForce != NULL_INT; });
    }
    const decimal128 zero;
    say(lowerLimitUnreadSaid_, "lowerLimit", [&](const OrderInfo& info) { return info.stopPrice != zero; });
    say(upperLimitUnreadSaid_, "upperLimit", [&](const OrderInfo& info) { return info.takeProfitPrice != zero; });
    say(slippageUnreadSaid_, "slippage", [&](const OrderInfo& info) { return info.slippage != zero; });
}

void Cryptocurrency::cancelOrder(const std::string& accountName, const std::string& label,
                                 const std::vector<long long>& orders, const std::string& symbol) {
    const std::vector<CryptocurrencyEngine*> accounts = accountRange(accountName);
    // While the orders are being ended (at a stop or the run's end) each open one gets its -3 row
    // all the same: a cancellation sent then changes nothing.
    if (ordersClosed_) return;
    for (CryptocurrencyEngine* a : accounts) a->cancelOrder(orders, symbol, label);
}

ConstantSP Cryptocurrency::getAccountPosition(const std::string& accountName, const std::string& symbol) {
    CryptocurrencyEngine& a = *accountRange(accountName.empty() ? "spot" : accountName)[0];
    if (symbol.empty()) {
        OTableStream out(a.positionTableSchema);
        a.getAccountPosition(out);
        return tableOf(out);
    }
    const std::vector<decimal128> p = a.getAccountPosition(symbol);
    // lastDayLong, long, longAvg, todayBuyVolume, todayBuyValue, lastDayShort, short, shortAvg,
    // todaySellVolume, todaySellValue, written in the layout's order.
    positionDict_.rewind();
    positionDict_ << symbol << a.accountTypeName << p[0] << p[5] << p[1] << p[2] << p[6] << p[7] << p[3] << p[4]
                  << p[8] << p[9];
    if (!config.jit) return positionDict_.getDict();
    const std::vector<ConstantSP>& values = positionDict_.getValues();
    for (std::size_t i = 0; i < values.size(); ++i) {
        positionInstance_->set(ConstantSP(new Int(static_cast<int>(i))), values[i]->getValue());
    }
    return ConstantSP(positionInstance_);
}

ConstantSP Cryptocurrency::getPositionHistory(const std::string& accountName) {
    OTableStream out(reportSchemas_.dailyPosition);
    for (CryptocurrencyEngine* a : accountRange(accountName)) a->getPositionHistory(out);
    return tableOf(out);
}

ConstantSP Cryptocurrency::getEquity(const std::string& accountName) {
    if (cryptoAccountSlot(accountName) < 0) {
        throw IllegalArgumentException("getEquity", PREFIX + "unknown accountType: " + Util::nulShown(accountName));
    }
    CryptocurrencyEngine& a = *accountRange(accountName)[0];
    OTableStream out(a.portfolioTableSchema);
    a.writePortfolioRow(out, a.portfolioTradeDate(), a.calcEquity());
    TableSP row = tableOf(out);
    if (!config.jit) return row;
    for (INDEX c = 0; c < row->columns(); ++c) {
        equityInstance_->set(ConstantSP(new Int(static_cast<int>(c))), row->getColumn(c)->get(0));
    }
    return ConstantSP(equityInstance_);
}

ConstantSP Cryptocurrency::getEquityHistory(const std::string& accountName) {
    OTableStream out(reportSchemas_.portfolio);
    for (CryptocurrencyEngine* a : accountRange(accountName)) {
        for (const auto& [date, equity] : a->dailyEquities) a->writePortfolioRow(out, date, equity);
    }
    return tableOf(out);
}

ConstantSP Cryptocurrency::getTradeHistory(const std::string& accountName) {
    OTableStream out(reportSchemas_.tradeDetail);
    for (CryptocurrencyEngine* a : accountRange(accountName)) {
        for (const auto& [id, info] : a->tradeDetailRecords) a->writeTradeRow(out, id, info);
    }
    return tableOf(out);
}

ConstantSP Cryptocurrency::getSummary(const std::string& accountName) {
    Schema schema;
    schema.setFields(cryptoReturnSummaryFields, "returnSummary");
    OTableStream out(schema);
    for (CryptocurrencyEngine* a : accountRange(accountName)) {
        out << a->accountTypeName << a->returnSummary(callbackHeap);
        out.columnIndex = 0;
    }
    return tableOf(out);
}

void Cryptocurrency::setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& spot,
                                            const RealTimeOutputTables& futures, const RealTimeOutputTables& option) {
    for (auto& a : accounts_) setCryptoResultSchemas(*a, reportSchemas_);
    // Every account's tables are checked before any account takes its own: a refused call changes
    // nothing.
    accounts_[0]->checkRealTimeOutputTables(heap, spot);
    accounts_[1]->checkRealTimeOutputTables(heap, futures);
    accounts_[2]->checkRealTimeOutputTables(heap, option);
    accounts_[0]->setRealTimeOutputTable(heap, spot);
    accounts_[1]->setRealTimeOutputTable(heap, futures);
    accounts_[2]->setRealTimeOutputTable(heap, option);
}

ConstantSP Cryptocurrency::genCryptoIndicatorColumns(Heap* heap, const std::string& marketDataType,
                                                     const std::string& accountType) {
    const int slot = singleAccountSlot(accountType);
    if (slot < 0) {
        throw IllegalArgumentException("genCryptoIndicatorColumns",
                                       PREFIX + "Invalid accountType: " + Util::nulShown(accountType));
    }
    return accounts_[static_cast<size_t>(slot)]->genIndicatorColumns(heap, marketDataType);
}

void Cryptocurrency::accountSubscribeIndicator(const std::string& marketDataType, const ConstantSP& dict,
                                               const std::string& contractType) {
    if (!inInitialize) throw RuntimeException(PREFIX + "Invoke subscribeIndicator should in initialize function.");
    const int slot = singleAccountSlot(contractType);
    if (slot < 0) {
        throw IllegalArgumentException("accountSubscribeIndicator",
                                       PREFIX + "unknown contractType: " + Util::nulShown(contractType));
    }
    const AccountType type = slot == 0 ? AccountType::spot : slot == 1 ? AccountType::futures : AccountType::option;
    // The accounts share the strategy caller, which holds one indicator of a kind: a kind another
    // account took is refused here, not at the first append where it would end the run.
    for (const auto& other : accounts_) {
        if (other.get() == &account(type) || other->indicatorSubscriptions.count(marketDataType) == 0) continue;
        throw RuntimeException(PREFIX + "The " + marketDataType + " indicator is already subscribed for the " +
                               other->accountTypeName +
                               " account: the cryptocurrency engine takes one subscription of a kind over its "
                               "accounts.");
    }
    account(type).accountSubscribeIndicator(marketDataType, dict);
}

}  // namespace BacktestPlugin
}  // namespace hcx
