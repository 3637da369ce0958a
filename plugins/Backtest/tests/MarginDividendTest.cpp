// Corporate actions on the credit account: cash dividends and bonus shares of the long kinds, what a
// short seller owes at the ex-date, rights compensation, the initial positions' records, rows
// missing a value, and the day walk that applies dates falling on days without quotations.
#include <gtest/gtest.h>

#include "MarginTestSupport.h"
#include "hcx/StringScalar.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<MarginTradingEngine>;

const std::string SYMBOL = "600000.XSHG";
const std::string OTHER = "600036.XSHG";
// Tuesday to Friday, the Saturday, and Monday.
constexpr int D1 = JAN_3, D2 = JAN_3 + 1, D3 = JAN_3 + 2, D4 = JAN_3 + 3, SAT = JAN_3 + 4, MON = JAN_3 + 6;

enum class Kind { collateral, marginBuy, lending };

class MarginDividends : public StockFixture {
protected:
    // A credit engine on its first trade date with the dividend rows and both symbols at 10.
    Engine make(const std::vector<DividendRow>& rows, double cash = 100000,
                const std::function<void(TableSP&)>& edit = nullptr) {
        std::vector<RefRow> reference;
        for (int date = D1 - 2; date <= MON; ++date) {
            for (const std::string& symbol : {SYMBOL, OTHER}) reference.push_back({symbol, date});
        }
        BacktestConfig config = creditConfig(1);
        config.cash = cash;
        Engine engine =
            std::make_unique<MarginTradingEngine>(heap(), uniqueName("mdiv"), config, referenceTable(reference));
        engine->currentTradeDate = D1;
        for (const std::string& symbol : {SYMBOL, OTHER}) engine->updateLastPrice(symbol, 10.0, false);
        TableSP table = dividendTable(rows);
        if (edit) edit(table);
        engine->setStockDividend(table);
        return engine;
    }
    // 1000 shares of `symbol` held since before the first day.
    static void hold(MarginTradingEngine& engine, Kind kind, const std::string& symbol = SYMBOL) {
        switch (kind) {
            case Kind::collateral: engine.getCollateralPos(symbol).initPosition(1000, 10.0, 0.7); break;
            case Kind::marginBuy: engine.getMarginBuyPos(symbol).initPosition(1000, 10000.0, 0.7, 0.5); break;
            case Kind::lending: engine.getSecuLendingPos(symbol).initPosition(1000, 10000.0, 0.7, 0.5, 10.0); break;
        }
    }
    // A new trade date; `opened` is the last date the calendar opened (a day without quotations
    // included), 0 on the first date.
    static std::string step(MarginTradingEngine& engine, int date, int opened) {
        engine.currentTradeDate = date;
        return outcome([&] { engine.handleStockDiviend(opened); });
    }
};

// Tradable shares of the long kinds (bonus shares not yet listed excluded).
long long tradable(MarginTradingEngine& engine, Kind kind) {
    if (kind == Kind::collateral) return engine.getCollateralPos(SYMBOL).positionQty;
    return engine.getMarginBuyPos(SYMBOL).getClosableTotalQty();
}

long long pendingBonus(MarginTradingEngine& engine, Kind kind) {
    return kind == Kind::collateral ? engine.getCollateralPos(SYMBOL).frozenPos : engine.getMarginBuyPos(SYMBOL).frozenPos;
}

TEST_F(MarginDividends, LongHoldersReceiveCashThenBonusShares) {
    for (Kind kind : {Kind::collateral, Kind::marginBuy}) {
        SCOPED_TRACE(kind == Kind::collateral ? "collateral" : "margin buy");
        Engine engine = make({{SYMBOL, D1, D2, D3, D4, 0.3, 0, 0.5, 0, 0}});
        hold(*engine, kind);
        const double cash = engine->accountInfo->cash;
        ASSERT_EQ(step(*engine, D1, 0), "ok");
        EXPECT_DOUBLE_EQ(engine->getFrozenDividendCash(), 0);
        // The record date pends the cash; the ex-date creates the bonus shares, counted but not tradable.
        ASSERT_EQ(step(*engine, D2, D1), "ok");
        EXPECT_DOUBLE_EQ(engine->getFrozenDividendCash(), 500);
        EXPECT_EQ(pendingBonus(*engine, kind), 300);
        EXPECT_EQ(tradable(*engine, kind), 1000);
        if (kind == Kind::collateral) {
            EXPECT_DOUBLE_EQ(engine->getCollateralMarketValue(), 13000);
        }
        EXPECT_DOUBLE_EQ(engine->accountInfo->cash, cash);
        // The payment date pays it; the listing date makes the bonus shares tradable.
        ASSERT_EQ(step(*engine, D3, D2), "ok");
        EXPECT_DOUBLE_EQ(engine->accountInfo->cash, cash + 500);
        EXPECT_DOUBLE_EQ(engine->getFrozenDividendCash(), 0);
        ASSERT_EQ(step(*engine, D4, D3), "ok");
        EXPECT_EQ(pendingBonus(*engine, kind), 0);
        EXPECT_EQ(tradable(*engine, kind), 1300);
    }
}

TEST_F(MarginDividends, DatesOnDaysWithoutQuotationsAreApplied) {
    struct Step {
        int date;
        int opened;
    };
    struct Case {
        const char* what;
        DividendRow row;
        bool boughtOnFirstDay;
        std::vector<Step> steps;
        double cashGain;
        long long tradableAfter;
    };
    const std::vector<Case> cases = {
        {"record, ex and pay dates on two weekdays without data, listing on the Saturday",
         {SYMBOL, D2, D3, D3, SAT, 0.3, 0, 0.5, 0, 0}, false, {{D1, 0}, {D4, D3}, {MON, D4}}, 500, 1300},
        {"record on the last data day, ex and pay on the weekday without data after it",
         {SYMBOL, D1, D2, D2, D4, 0.3, 0, 0.5, 0, 0}, false, {{D1, 0}, {D4, D3}}, 500, 1300},
        {"ex and pay on the Saturday", {SYMBOL, D4, SAT, SAT, MON, 0.3, 0, 0.5, 0, 0}, false,
         {{D1, 0}, {D4, D3}, {MON, D4}}, 500, 1300},
        {"shares bought on the record date are entitled", {SYMBOL, D1, D2, D2, D2, 0.3, 0, 0.5, 0, 0}, true,
         {{D1, 0}, {D2, D1}}, 500, 1300},
        {"the first day takes the day before it", {SYMBOL, D1 - 1, D1, D1, D1, 0.3, 0, 0.5, 0, 0}, false,
         {{D1, 0}}, 500, 1300},
        {"and any earlier record date: the shares were held then",
         {SYMBOL, D1 - 5, D1 - 2, D1, D1, 0.3, 0, 0.5, 0, 0}, false, {{D1, 0}}, 500, 1300},
        {"an event paid and listed before the first day changes nothing",
         {SYMBOL, D1 - 5, D1 - 2, D1 - 1, D1 - 1, 0.3, 0, 0.5, 0, 0}, false, {{D1, 0}}, 0, 1000},
        {"a step taken twice on one date applies once", {SYMBOL, D1, D2, D2, D2, 0.3, 0, 0.5, 0, 0}, false,
         {{D1, 0}, {D2, D1}, {D2, D1}}, 500, 1300},
    };
    for (const Case& c : cases) {
        Engine engine = make({c.row});
        if (!c.boughtOnFirstDay) hold(*engine, Kind::collateral);
        const double cash = engine->accountInfo->cash;
        for (const Step& s : c.steps) {
            ASSERT_EQ(step(*engine, s.date, s.opened), "ok") << c.what;
            if (c.boughtOnFirstDay && s.date == D1) engine->getCollateralPos(SYMBOL).updatePosition(1, 1000, 10.0);
        }
        EXPECT_DOUBLE_EQ(engine->accountInfo->cash, cash + c.cashGain) << c.what;
        EXPECT_EQ(tradable(*engine, Kind::collateral), c.tradableAfter) << c.what;
    }
}

TEST_F(MarginDividends, ShortSellerPaysAtTheExDateAndOwesTheBonusShares) {
    Engine engine = make({{SYMBOL, D1, D2, D3, D4, 0.2, 0.1, 0.5, 0, 0}});
    hold(*engine, Kind::lending);
    const double cash = engine->accountInfo->cash;
    ASSERT_EQ(step(*engine, D1, 0), "ok");
    ASSERT_EQ(step(*engine, D2, D1), "ok");
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, cash - 500);
    const SecuLendingPosition& position = engine->getSecuLendingPos(SYMBOL);
    long long qty = 0;
    double value = 0;
    position.getTotalSellQtyAndBalance(qty, value);
    EXPECT_EQ(qty, 1300);
    EXPECT_DOUBLE_EQ(value, 10000);  // the owed shares come at no price
    EXPECT_EQ(position.getClosableTotalQty(), 1300);
    ASSERT_EQ(step(*engine, D3, D2), "ok");
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, cash - 500);

    // A rights issue costs the short seller only when it is priced below the theoretical ex-rights
    // price (allotRatio x allotPrice + record-date price - cash) / (bonusRatio + 1 + allotRatio).
    struct Rights {
        double allotPrice;
        double expectedCost;
    };
    for (const Rights& r : std::vector<Rights>{{8.0, 1000 * 0.3 * (12.4 / 1.3 - 8)}, {10.0, 0}, {12.0, 0}}) {
        Engine rights = make({{SYMBOL, D1, D2, D3, D4, 0, 0, 0, r.allotPrice, 0.3}});
        hold(*rights, Kind::lending);
        const double before = rights->accountInfo->cash;
        ASSERT_EQ(step(*rights, D1, 0), "ok");
        ASSERT_EQ(step(*rights, D2, D1), "ok");
        EXPECT_NEAR(before - rights->accountInfo->cash, r.expectedCost, 1e-9) << r.allotPrice;
    }
}

// 100 x 0.29 is 28.999999999999996 in doubles: the holder is owed 29 shares, not 28, whatever kind holds them.
TEST_F(MarginDividends, ARatioOnAWholeNumberOfSharesGivesThatNumber) {
    for (Kind kind : {Kind::collateral, Kind::marginBuy, Kind::lending}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Engine engine = make({{SYMBOL, D1, D2, D3, D4, 0.29, 0, 0, 0, 0}});
        switch (kind) {
            case Kind::collateral: engine->getCollateralPos(SYMBOL).initPosition(100, 10.0, 0.7); break;
            case Kind::marginBuy: engine->getMarginBuyPos(SYMBOL).initPosition(100, 1000.0, 0.7, 0.5); break;
            case Kind::lending: engine->getSecuLendingPos(SYMBOL).initPosition(100, 1000.0, 0.7, 0.5, 10.0); break;
        }
        ASSERT_EQ(step(*engine, D1, 0), "ok");
        ASSERT_EQ(step(*engine, D2, D1), "ok");
        if (kind == Kind::lending) {
            EXPECT_EQ(engine->getSecuLendingPos(SYMBOL).getClosableTotalQty(), 129);
        } else {
            EXPECT_EQ(pendingBonus(*engine, kind), 29);
        }
    }
}

TEST_F(MarginDividends, ShortfallsFollowAscendingSymbols) {
    Engine engine = make({{SYMBOL, D1, D2, D3, D4, 0, 0, 0.5, 0, 0}, {OTHER, D1, D2, D3, D4, 0, 0, 0.5, 0, 0}}, 300);
    hold(*engine, Kind::lending, OTHER);
    hold(*engine, Kind::lending, SYMBOL);
    ASSERT_EQ(step(*engine, D1, 0), "ok");
    ASSERT_EQ(step(*engine, D2, D1), "ok");
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 0);
    EXPECT_DOUBLE_EQ(engine->getSecuLendingPos(SYMBOL).owedCash, 200);
    EXPECT_DOUBLE_EQ(engine->getSecuLendingPos(OTHER).owedCash, 500);
}

TEST_F(MarginDividends, InitialPositionRecords) {
    Engine engine = make({{SYMBOL, D1, D2, D3, D4, 0.3, 0.1, 0.5, 8.0, 0.2}});
    engine->bottomPositions.collateral[SYMBOL] = {1000, 10.0, 10.0};
    engine->bottomPositions.marginBuy[SYMBOL] = {500, 10.0, 10.0};
    engine->bottomPositions.secuLending[SYMBOL] = {200, 10.0, 10.0};
    ASSERT_EQ(step(*engine, D1, 0), "ok");
    ASSERT_EQ(step(*engine, D2, D1), "ok");
    // Long records pay for the rights at the ex-date and receive bonus, conversion and rights shares;
    // the short record owes its dividend (the rights, above the ex-rights price of 7.4, cost nothing)
    // and the bonus and conversion shares.
    EXPECT_NEAR(engine->bottomDividendAdjustment, -(1500 * 8.0 * 0.2) - 200 * 0.5, 1e-9);
    EXPECT_EQ(engine->bottomPositions.collateral[SYMBOL].bonusQty, 600);
    EXPECT_EQ(engine->bottomPositions.marginBuy[SYMBOL].bonusQty, 300);
    EXPECT_EQ(engine->bottomPositions.secuLending[SYMBOL].bonusQty, 80);
    EXPECT_DOUBLE_EQ(engine->bottomPositions.secuLending[SYMBOL].recordPrice, 10);
    ASSERT_EQ(step(*engine, D3, D2), "ok");
    EXPECT_NEAR(engine->bottomDividendAdjustment, -(1500 * 8.0 * 0.2) - 200 * 0.5 + 1500 * 0.5, 1e-9);
    ASSERT_EQ(step(*engine, D4, D3), "ok");
    EXPECT_EQ(engine->bottomPositions.collateral[SYMBOL].bonusQty, 600);
}

TEST_F(MarginDividends, RowsMissingAValue) {
    auto without = [](const char* column) {
        return [column](MarginTradingEngine& engine) {
            ConstantSP rows = engine.dividends.recordDateDividends->getMember(ConstantSP(new Int(D1)));
            rows->getMember(SYMBOL)->set(ConstantSP(new String(column)), ConstantSP(new Double(NULL_DOUBLE)));
        };
    };
    struct Case {
        const char* what;
        Kind kind;
        std::function<void(MarginTradingEngine&)> edit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"long record date", Kind::collateral, without("allotRatio"),
         "[PLUGIN::BACKTEST] Miss afterTaxCashDiv or allotPrice or allotRatio data."},
        {"long ex-date", Kind::marginBuy, without("bonusRatio"),
         "[PLUGIN::BACKTEST] Miss capitalConversion, bonusRatio or allotRatio data."},
        {"short record date", Kind::lending, without("afterTaxCashDiv"), "[PLUGIN::BACKTEST] Miss afterTaxCashDiv data."},
        {"short ex-date", Kind::lending, without("allotPrice"),
         "[PLUGIN::BACKTEST] Miss capitalConversion or bonusRatio data."},
        // A null in the table itself reads 0: a long holder is not refused for a rights price that no
        // rights issue needs.
        {"a null allotPrice in the table", Kind::collateral, nullptr, "ok"},
    };
    for (const Case& c : cases) {
        Engine engine =
            make({{SYMBOL, D1, D2, D3, D4, 0.3, 0, 0.5, 0, 0}}, 100000, [](TableSP& t) { t->getColumn(10)->setNull(0); });
        hold(*engine, c.kind);
        if (c.edit) c.edit(*engine);
        ASSERT_EQ(step(*engine, D1, 0), "ok") << c.what;
        EXPECT_EQ(step(*engine, D2, D1), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace bttest
