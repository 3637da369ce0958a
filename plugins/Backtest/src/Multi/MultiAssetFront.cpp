// The multi-asset engine's front: each call read with its account argument and routed to the
// account (or to every account) it names.
#include <algorithm>
#include <iterator>

#include "backtest/MultiAssetFront.h"

#include "backtest/BacktestConstants.h"
#include "backtest/RealTimeOutputReading.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

// Anything but a dictionary is an argument error; an empty dictionary is accepted and does
// nothing, so the accounts are reached only with at least one entry.
void MultiAssetFront::appendQuotation(Heap* heap, const ConstantSP& msg) {
    if (msg.isNull() || !msg->isDictionary()) argumentError("appendQuotationMsg", "The 2nd arg must be a dictionary.");
    if (msg->size() > 0) accounts_.appendMultiQuotationMsg(heap, asType<Dictionary>(msg));
}

ConstantSP MultiAssetFront::cancelOrder(Heap* heap, const std::vector<ConstantSP>& args) {
    OrderSelection read;
    // On false the call ends with a void result and no account is reached; the fields of read are
    // used only after true.
    if (!readCancellation(args, 5, read)) return voidResult();
    return accounts_.cancelAccountOrder(heap, read.symbol, read.orders, read.label, read.account);
}

ConstantSP MultiAssetFront::genIndicatorColumns(Heap*, const std::string& marketDataType,
                                                const std::string& accountType) {
    return accounts_.genAccountIndicatorColumns(marketDataType, accountType);
}

// Works on a copy and stores it last: the tables are read, checked and handed to the accounts, and
// only then kept in accountOutputs_. An exception on the way therefore leaves the stored records
// as they were.
void MultiAssetFront::setRealTimeOutputTable(Heap* heap, const DictionarySP& output) {
    // Refused before the dictionary is read: a call that changes nothing says nothing of its keys.
    if (engine_.isSharedAccount) refuseSharedAccountOutputs();
    // One record for each account slot: 0 is stock, 1 futures and 2 option. They start from the
    // records already stored, not from empty ones.
    RealTimeOutputTables records[3] = {accountOutputs_[0], accountOutputs_[1], accountOutputs_[2]};
    readAccountOutputTables(output, MULTI_ASSET_ACCOUNTS, multiAssetAccountSlot, records, accountOutputKeys(), "multiAsset engine",
                            [&](int slot) { return accounts_.builtAccount(slot); });
    // The three slots are all checked before any is handed on, so a table refused in slot 2 stops
    // the call before slot 0 takes effect. A slot without a dailyTotalPortfolios table is skipped.
    for (const RealTimeOutputTables& record : records) {
        if (!record.dailyTotalPortfolios.isNull()) {
            checkTableSchema(record.dailyTotalPortfolios, multiPortfolioTypes, "dailyTotalPortfolios");
        }
    }
    accounts_.setMultiRealTimeOutputTable(heap, records[0], records[1], records[2]);
    std::copy(std::begin(records), std::end(records), std::begin(accountOutputs_));
}

// The account has no default here: an argument that is not a string scalar is refused before the
// table is passed on.
void MultiAssetFront::setSecurityReferenceData(const TableSP& table, const std::vector<ConstantSP>& args) {
    const ConstantSP account = argAt(args, 2);
    if (!isScalarOf(account, DT_STRING)) {
        argumentError("setSecurityReferenceData", "Fail to get account argumnet, should be string scalar type.");
    }
    accounts_.setSecurityReferenceData(table, account->getString());
}

ConstantSP MultiAssetFront::getPosition(Heap* heap, const std::vector<ConstantSP>& args) {
    const SymbolAccount read = readSymbolAccount("getPosition", args, 1, 3);
    return accounts_.getAccountPosition(heap, read.symbol, read.account);
}

ConstantSP MultiAssetFront::getDailyPosition(Heap*, const std::vector<ConstantSP>& args) {
    const SymbolAccount read = readSymbolAccount("getDailyPosition", args, 1, 3);
    return accounts_.getAccountDailyPosition(read.symbol, read.account);
}

ConstantSP MultiAssetFront::getEnableCash(Heap*, const std::vector<ConstantSP>& args) {
    return accounts_.getAccountEnableCash(readAccount(args, 2));
}

// Reads a symbol and account pair as getPosition does, but is answered by engine_ rather than
// accounts_.
ConstantSP MultiAssetFront::getTodayPnl(const std::vector<ConstantSP>& args) {
    const SymbolAccount read = readSymbolAccount("getTodayPnl", args, 2, 3);
    return engine_.getTodayPnl(read.symbol, read.account);
}

// Takes an account name that the caller has already read, where the neighbouring getters read it
// from the argument list themselves.
ConstantSP MultiAssetFront::getTradeDetails(Heap* heap, const std::string& account) {
    return accounts_.getAccountTradeDetails(heap, account);
}

// Fills the same OrderSelection type as cancelOrder and also passes on outputQueuePosition. Unlike
// there, no early return stands between the reading and the account's answer.
ConstantSP MultiAssetFront::getOpenOrders(Heap* heap, const std::vector<ConstantSP>& args) {
    const OrderSelection read = readOpenOrderSelectionWithPosition(args, 6);
    return accounts_.getAccountOpenOrders(heap, read.symbol, read.orders, read.label, read.outputQueuePosition,
                                          read.account);
}

// Asked of engine_, while getReturnSummary and getTotalPortfolios read the account the same way
// and ask accounts_.
ConstantSP MultiAssetFront::getDailyTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) {
    return engine_.getDailyTotalPortfolios(heap, readAccount(args, 2));
}

ConstantSP MultiAssetFront::getReturnSummary(Heap* heap, const std::vector<ConstantSP>& args) {
    return accounts_.getAccountReturnSummary(heap, readAccount(args, 2));
}

ConstantSP MultiAssetFront::getTotalPortfolios(Heap*, const std::vector<ConstantSP>& args) {
    return accounts_.computeAccountRealTimeTotalPortfolios(readAccount(args, 2));
}

ConstantSP MultiAssetFront::getLastestPrices(const std::vector<ConstantSP>& args) {
    const SymbolAccount read = readSymbolAccount("getLastestPrices", args, 1, 3);
    return accounts_.getAccountLastestPrices(read.symbol, read.account);
}

// The statistics are the strategy's; an account argument is accepted and not used.
ConstantSP MultiAssetFront::getTodayTradingStatistics(const std::vector<ConstantSP>& args) {
    return engine_.getTodayTradingStatistics(readSymbolAccount("getTodayTradingStatistics", args, 1, 3).symbol);
}

// As in getTodayTradingStatistics, the argument list still goes through readSymbolAccount, but
// only the symbol is kept, so naming another account does not change what engine_ is asked.
ConstantSP MultiAssetFront::getDailyTradingStatistics(const std::vector<ConstantSP>& args) {
    return engine_.getDailyTradingStatistics(readSymbolAccount("getDailyTradingStatistics", args, 1, 3).symbol);
}

}  // namespace BacktestPlugin
}  // namespace hcx
