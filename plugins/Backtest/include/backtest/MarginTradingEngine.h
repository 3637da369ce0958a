// The backtest engine of the strategy group "securityCreditAccount": one credit account over stock
// quotations. It takes its quotations, its simulator engine ("<name>_backtest" on XSHG) and the
// stock rules it shares (price checks, quotation records) from the stock engine, and adds the
// margin reference data: per symbol and date the reference row, and the dates on which the symbol
// may serve as collateral, be bought on margin or be borrowed and sold short.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "backtest/ManagerEngineClasses.h"
#include "backtest/StockBacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

// Per symbol, the dates (engine DATE values) a reference column marks true.
using SymbolDates = std::map<std::string, std::set<int>>;

class MarginTradingEngine : public StockBacktestEngine, public MarginEngineOperations {
public:
    // Refuses what this build does not run (JIT mode, initial positions) before anything is built.
    MarginTradingEngine(Heap* heap, const std::string& engineName, const BacktestConfig& config,
                        const ConstantSP& reference);

    // ---- margin reference data ----
    // Rows added during a run: a later row of a symbol and date replaces the stored one; a date
    // once entered in a set stays there.
    void setSecurityReferenceData(const TableSP& table) override;
    ConstantSP getMarginSecuPosition(const ConstantSP& symbols) override;
    ConstantSP getMarginBuyPosition(const ConstantSP& symbols) override;
    ConstantSP getSecuLendingSecuPosition(const ConstantSP& symbols) override;

    // symbol -> (INT date -> the reference row of that date as a dictionary column -> value).
    DictionarySP marginTradingInfo;
    SymbolDates marginableDates;
    SymbolDates marginTradingDates;
    SymbolDates secuLendingDates;

    // The credit walk's day steps; no credit position is held yet, so there is nothing to roll,
    // accrue or re-read.
    void updateAllDatesSecurityReferenceData(int) override {}
    void updateInterestAndFee() override {}

    // The stock engine's rows do not fit the credit layouts: refused until the credit positions
    // and portfolios are built.
    ConstantSP getPosition(Heap* heap, const std::string& symbol) override;
    ConstantSP getTodayPnl(const std::string& symbol, const std::string& account) override;
    ConstantSP computeRealTimeTotalPortfolios() override;
    TableSP getDailyTotalPortfolios(Heap* heap, const std::string& account) override;

    // True when `symbol` is marked in `dates` on `date`.
    static bool marked(const SymbolDates& dates, const std::string& symbol, int date);

protected:
    // Until the credit directions are built every order is refused with its direction.
    std::string admitOrder(GeneralOrderInfo& order, bool isAlgo) override;
    std::string admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) override;
    void fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) override;
    // Nothing is reserved or filled yet, so a day records nothing of its own.
    void recordDay() override {}

private:
    // The ten reference columns in their order; `fromConstruction`: the date sets are rebuilt from
    // the stored rows (the last row of a symbol and date decides), else each row's true values are
    // added.
    void loadReference(const std::vector<ConstantSP>& columns, bool fromConstruction);
    // The calendar the credit walk opens: the XSHG weekdays from startDate to endDate.
    void loadCalendar(Heap* heap);
};

// The manager's factory of the group's engines.
SmartPointer<BacktestEngine> createMarginTradingEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                      const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
