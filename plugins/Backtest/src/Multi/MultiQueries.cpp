// The multi-asset engine's account queries: the ones that forward to the named account, the trade
// details and daily positions of one or every account with the account named in each row, and
// the return summary of the strategy (shared cash) or of each account (separate cash).
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcxplugin/OTableStream.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

// Slot numbers for builtAccount are indexes into this array, and the zero rows of the return
// summary are added in this order, so reordering it changes both.
constexpr Strategy ACCOUNT_ORDER[3] = {Strategy::stock, Strategy::futures, Strategy::option};

}  // namespace

ConstantSP MultiBacktestEngine::getAccountPosition(Heap* heap, const std::string& symbol, const std::string& account) {
    return getAccountEngine(parseAccountName(account, true), "getPosition").getPosition(heap, symbol);
}

ConstantSP MultiBacktestEngine::getAccountLastestPrices(const std::string& symbol, const std::string& account) {
    return getAccountEngine(parseAccountName(account, true), "getLastPrice").getLastestPrices(symbol);
}

ConstantSP MultiBacktestEngine::getAccountOpenOrders(Heap* heap, const std::string& symbol,
                                                     const std::vector<long long>& orders, const std::string& label,
                                                     bool outputQueuePosition, const std::string& account) {
    return getAccountEngine(parseAccountName(account, true), "getOpenOrders")
        .getOpenOrders(heap, symbol, orders, label, outputQueuePosition);
}

ConstantSP MultiBacktestEngine::getAccountEnableCash(const std::string& account) {
    return getAccountEngine(parseAccountName(account, true), "getAvailableCash").getEnableCash();
}

// The slot is not checked and must be 0, 1 or 2. With stock and option built, slots 0 and 2 give
// true and slot 1 gives false.
bool MultiBacktestEngine::builtAccount(int slot) const { return subEngines.count(ACCOUNT_ORDER[slot]) != 0; }

ConstantSP MultiBacktestEngine::getTodayPnl(const std::string& symbol, const std::string& account) {
    // The account name goes on to the account's own query too, unlike in the other forwarding
    // methods here.
    return getAccountEngine(parseAccountName(account, true), "getTodayPnl").getTodayPnl(symbol, account);
}

// Callers must go on with the table returned: it is `into` itself when there is nothing to add,
// and otherwise the table made by the union. accountColumn is the position of the account name, 1
// in the trade details and 0 in the return summary.
TableSP MultiBacktestEngine::uniteAccountRows(Heap* heap, const TableSP& into, const TableSP& rows,
                                              const std::string& name, int accountColumn) const {
    if (rows.isNull() || rows->rows() == 0) return into;
    std::vector<ConstantSP> args{into, rows, new Bool(1)};
    TableSP united = asType<Table>(unionAllFunc->call(heap, args));
    ConstantSP names = united->getColumn(accountColumn);
    // `into` comes first in the union, so the rows added start at its row count and earlier
    // accounts keep their names. With 3 rows in `into` and 2 added, rows 3 and 4 get the name.
    for (INDEX i = into->rows(); i < united->rows(); ++i) names->setString(i, name);
    return united;
}

ConstantSP MultiBacktestEngine::getAccountTradeDetails(Heap* heap, const std::string& account) {
    TableSP result = asType<Table>(tradeDetails->getValue());
    if (!account.empty()) {
        BacktestEngine& engine = getAccountEngine(parseAccountName(account, false), "getTradeDetails");
        // The rows carry the name as the caller wrote it, while the loop below takes it from
        // getAccountString.
        return uniteAccountRows(heap, result, engine.tradeDetails, account, 1);
    }
    for (const auto& [code, engine] : subEngines) {
        result = uniteAccountRows(heap, result, engine->tradeDetails, getAccountString(code, false, false), 1);
    }
    return result;
}

// Adds to `result` in place, unlike uniteAccountRows, so callers keep using the table they passed.
void MultiBacktestEngine::appendDailyPosition(const TableSP& result, const TableSP& rows, const std::string& name) {
    const INDEX count = rows->rows();
    if (count == 0) return;
    std::vector<ConstantSP> columns(multiDailyPositionNames.size());
    columns[0] = rows->getColumn(0);
    VectorSP names = Util::createVector(DT_STRING, count, count);
    names->fill(0, count, new String(name));
    columns[1] = names;
    // The name inserted at position 1 moves the later columns one to the right: result column 2 is
    // read from source column 1, column 3 from 2. The source must therefore keep the order of
    // multiDailyPositionNames without the name column.
    for (size_t i = 2; i < columns.size(); ++i) columns[i] = rows->getColumn(static_cast<INDEX>(i - 1));
    appendTableCols(result, columns);
}

ConstantSP MultiBacktestEngine::getAccountDailyPosition(const std::string& symbol, const std::string& account) {
    // Starting from a typed empty table means that a query finding no positions still returns the
    // full set of columns.
    TableSP result = Util::createTable(multiDailyPositionNames, multiDailyPositionTypes, 0, 0);
    if (!account.empty()) {
        BacktestEngine& engine = getAccountEngine(parseAccountName(account, false), "getDailyPosition");
        appendDailyPosition(result, engine.getDailyPosition(symbol), account);
        return result;
    }
    for (const auto& [code, engine] : subEngines) {
        appendDailyPosition(result, engine->getDailyPosition(symbol), getAccountString(code, false, false));
    }
    return result;
}

ConstantSP MultiBacktestEngine::getAccountReturnSummary(Heap* heap, const std::string& account) {
    if (isSharedAccount) {
        // Shared cash has one summary for the whole strategy, so even the name of a built account
        // is refused.
        if (!account.empty()) fail("Can't specify asset type when share the same account.");
        ReturnSummary s = summaryWithOpenDay();
        calcReturnSummary(heap, s, false);
        // The four values streamed next go on with the row this helper began, so their order must
        // match the columns, and they must be written before getTable.
        std::unique_ptr<OTableStream> row = getReturnSummaryHelper(multiAccountReturnSummaryFields, s, true);
        *row << s.benchmarkReturn << s.turnoverRate << s.dailyWinningRate << s.maxMarginRatio;
        return row->getTable();
    }
    TableSP result = Util::createTable(multiAccountReturnSummaryNames, multiAccountReturnSummaryTypes, 0, 0);
    if (!account.empty()) {
        BacktestEngine& engine = getAccountEngine(parseAccountName(account, false), "getReturnSummary");
        return uniteAccountRows(heap, result, asType<Table>(engine.getReturnSummary(heap)), account, 0);
    }
    for (const auto& [code, engine] : subEngines) {
        result = uniteAccountRows(heap, result, asType<Table>(engine->getReturnSummary(heap)),
                                  getAccountString(code, false, false), 0);
    }
    // Every account has its row; one the strategy has no cash for shows zeros.
    for (Strategy code : ACCOUNT_ORDER) {
        // The zero rows come after those of the built accounts. With futures alone built and its
        // summary giving one row, the table reads futures, stock, option.
        if (subEngines.count(code)) continue;
        std::vector<ConstantSP> row;
        for (DATA_TYPE type : multiAccountReturnSummaryTypes) row.push_back(Util::createVector(type, 1, 1));
        row[0]->setString(0, getAccountString(code, false, false));
        // Column 0 holds the name. The others are set through setDouble whatever their type, so a
        // column added to the summary must accept a double.
        for (size_t i = 1; i < row.size(); ++i) row[i]->setDouble(0, 0.0);
        appendTableCols(result, row);
    }
    return result;
}

}  // namespace BacktestPlugin
}  // namespace hcx
