// Exchange bond engines for their tests: quote-and-trade stream rows, and an engine whose strategy
// logs its snapshot and transaction messages.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "BondTestSupport.h"

namespace bttest {

// One stream row: a quote row (kind 0) with an optional bid and ask, or a trade row (kind 1).
struct StreamRow {
    std::string symbol;
    int second;  // after 09:30 of JAN_3
    // Written to msgType unchanged, so a test can pass 2 to see an unknown type refused.
    int kind = 0;
    // Price and presence flag in one: at 0 only the id becomes null, while the side's time, party
    // and quantity are still filled in.
    double bidClean = 0;  // 0: no bid (a null bidId)
    double askClean = 0;  // 0: no ask
    // One quantity for the bid, the ask and the trade of the row. It is narrowed to int for
    // tradeVolume, so it has to fit one.
    long long qty = 100000;
    double tradeClean = 0;
    // In percent: a trade with 3 ends up as 0.03 in the bond's latest information.
    double yield = 3;
};

// Milliseconds. A second of 86400 or more lands on a later day: 86401 is one second after 09:30 of
// the next one.
inline long long streamTime(int second) { return jan3At(9, 30) + second * 1000LL; }

// Rows keep the order given, and each column is filled whatever the row's kind, so a quote row
// also carries trade fields, with a tradeClean of 0. The caller arranges the times.
inline TableSP streamTable(const std::vector<StreamRow>& rows) {
    TableSP t = table(xshgBondQuoteNames, xshgBondQuoteTypes, static_cast<INDEX>(rows.size()));
    auto col = [&](const char* name) { return t->getColumn(std::string(name)); };
    for (INDEX r = 0; r < static_cast<INDEX>(rows.size()); ++r) {
        const StreamRow& row = rows[static_cast<size_t>(r)];
        const long long time = streamTime(row.second);
        col("symbol")->setString(r, row.symbol);
        col("timestamp")->setLong(r, time);
        col("msgType")->setInt(r, row.kind);
        col("symbolName")->setString(r, "bond " + row.symbol);
        // The id, not the price, marks a side as absent. Bid ids count from 1 and ask ids from
        // 1001.
        col("bidId")->setInt(r, row.bidClean == 0 ? INT_MIN : static_cast<int>(r) + 1);
        col("bidTime")->setLong(r, time);
        col("bidParty")->setString(r, "buyer" + std::to_string(r));
        col("bidClean")->setDouble(r, row.bidClean);
        col("bidQty")->setLong(r, row.qty);
        // Clean plus 1 agrees with the accruedInterest of 1 below.
        col("bidDirty")->setDouble(r, row.bidClean + 1);
        col("bidYield")->setDouble(r, row.yield);
        col("askId")->setInt(r, row.askClean == 0 ? INT_MIN : static_cast<int>(r) + 1001);
        col("askTime")->setLong(r, time);
        col("askParty")->setString(r, "seller" + std::to_string(r));
        col("askClean")->setDouble(r, row.askClean);
        col("askQty")->setLong(r, row.qty);
        col("askDirty")->setDouble(r, row.askClean + 1);
        // Asks yield 0.2 less than bids, so a two-sided quote has a distinct middle: 3 and 2.8
        // give 2.9, seen as 0.029.
        col("askYield")->setDouble(r, row.yield - 0.2);
        col("accruedInterest")->setDouble(r, 1);
        col("tradeTime")->setLong(r, time);
        col("tradeClean")->setDouble(r, row.tradeClean);
        // Differs from the quotes' 1 so that a test can tell which row priced a bond: a trade at
        // 100.2 gives a full price of 101.45.
        col("tradeAccruedInterest")->setDouble(r, 1.25);
        col("tradeDirty")->setDouble(r, row.tradeClean + 1.25);
        col("yield")->setDouble(r, row.yield);
        col("tradeVolume")->setInt(r, static_cast<int>(row.qty));
        col("tradeValue")->setDouble(r, row.tradeClean * static_cast<double>(row.qty));
        col("tradeType")->setInt(r, 0);
    }
    return t;
}

// The values of a message's vector as "a,b,c".
inline std::string joined(const ConstantSP& message, const char* key) {
    // The key must name a vector member. An empty vector gives an empty text.
    ConstantSP values = static_cast<Dictionary*>(message.get())->getMember(key);
    std::string text;
    for (INDEX i = 0; i < values->size(); ++i) text += (i == 0 ? "" : ",") + values->getString(i);
    return text;
}

// Seconds after 09:30 of a message's time.
inline std::string secondOf(long long time) { return std::to_string((time - jan3At(9, 30)) / 1000); }

// An exchange bond engine: onSnapshot logs "snapshot <symbol> @<second> bids <clean..> asks
// <clean..> trades <price..> at <context tradeTime second>" (the message itself is kept in
// `kept`), onTransaction "transaction <symbol> <tradeClean> #<indicator or ->".
class XshgAccount : public BondAccount {
public:
    // Each call adds another engine under its own name, and the fixture's list owns it, so the
    // reference stays valid when more are started. The log and the kept messages carry over
    // between engines; a test that loops clears them itself.
    BondBacktestEngine& startXshg(double cash = 1e9, bool pieces = false, bool withTransaction = true) {
        BacktestConfig c = bondConfig(2, 1, XSHG);
        c.fromCreateBacktester = true;
        c.cash = cash;
        c.commission = 0;
        c.tax = 0;
        c.outputOrderInfo = true;
        c.msgAsPiecesOnSnapshot = pieces;
        Engine engine = std::make_unique<BondBacktestEngine>(heap(), uniqueName("xshg"), c,
                                                             bondReference({{"b1"}, {"b2"}}));
        // The callback needs a pointer that survives the move of the owning pointer into the list;
        // the engine itself does not move.
        BondBacktestEngine* self = engine.get();
        FunctionDefSP onOrder = new TestCallback("onOrder", [](std::vector<ConstantSP>&) {});
        FunctionDefSP onTrade = new TestCallback("onTrade", [this](std::vector<ConstantSP>& args) {
            const ConstantSP& trades = args[1];
            // Trades come as one dictionary or as a vector of them.
            const INDEX n = trades->isDictionary() ? 1 : trades->size();
            for (INDEX i = 0; i < n; ++i) {
                ConstantSP t = trades->isDictionary() ? trades : trades->get(i);
                log.push_back("trade " + member(t, "orderId") + " " + member(t, "tradeQty") + "@" +
                              member(t, "tradePrice"));
            }
        });
        FunctionDefSP onSnapshot = new TestCallback("onSnapshot", [this, self](std::vector<ConstantSP>& args) {
            // Read during the callback because the context moves on: with pieces, quotes of second
            // 1 are logged "@1 ... at 2" when the group of second 2 delivers them.
            const long long contextTime = self->context->getMember("tradeTime")->getLong();
            if (!isMessage(args[1])) {
                // Pieces: symbol -> message.
                ConstantSP keys = static_cast<Dictionary*>(args[1].get())->keys();
                // Logged before the messages, so a call with no symbols still leaves "pieces 0".
                log.push_back("pieces " + std::to_string(keys->size()));
                for (INDEX i = 0; i < keys->size(); ++i) {
                    ConstantSP m = static_cast<Dictionary*>(args[1].get())->getMember(keys->getString(i));
                    logSnapshot(m, contextTime);
                    kept.push_back(m);
                }
                return;
            }
            logSnapshot(args[1], contextTime);
            // Keeps the handle, not a copy: the per-symbol form refills one dictionary, so an
            // earlier entry shows the latest symbol.
            kept.push_back(args[1]);
        });
        // Stays null without withTransaction, and the engine then starts with no transaction
        // callback.
        FunctionDefSP onTransaction;
        if (withTransaction) {
            onTransaction = new TestCallback("onTransaction", [this](std::vector<ConstantSP>& args) {
                const ConstantSP& indicator = args[2];
                // Without an indicator row the argument is no dictionary, and the tag is "-".
                const std::string tag = indicator->isDictionary() ? member(indicator, "v") : "-";
                log.push_back("transaction " + member(args[1], "symbol") + " " + member(args[1], "tradeClean") +
                              " #" + tag);
            });
        }
        FunctionDefSP none;
        engine->initializeEngine(heap(), none, none, none, onSnapshot, onOrder, onTrade, none, none, onTransaction,
                                 nullptr);
        engines.push_back(std::move(engine));
        return *engines.back();
    }

    // Exchange quotes settle with type 2, so the orders that trade against them do too.
    ConstantSP submitXshg(BondBacktestEngine& engine, const std::vector<BondOrder>& orders) {
        // Settlement type and channel are overwritten for every row, whatever the orders were
        // built with.
        TableSP rows = bondOrders(orders);
        for (INDEX r = 0; r < rows->rows(); ++r) {
            rows->getColumn(std::string("settlType"))->setInt(r, 2);
            rows->getColumn(std::string("channel"))->setString(r, "CFFEX_BOND");
        }
        return engine.submitUserOrder(heap(), "L", rows, 0, "");
    }

    // Tells a single message from a dictionary of pieces by its symbolSource member, which counts
    // even when its text is empty. The value must be a dictionary, and the null test has to come
    // before isNothing is called.
    static bool isMessage(const ConstantSP& value) {
        return static_cast<Dictionary*>(value.get())->getMember("symbolSource").get() != nullptr &&
               !static_cast<Dictionary*>(value.get())->getMember("symbolSource")->isNothing();
    }

    void logSnapshot(const ConstantSP& m, long long contextTime) {
        // An empty side leaves two spaces in a row, as in "bids  asks 101 trades  at 1", and
        // expected texts must match that.
        log.push_back("snapshot " + member(m, "symbol") + " @" +
                      secondOf(static_cast<Dictionary*>(m.get())->getMember("timestamp")->getLong()) + " bids " +
                      joined(m, "bidClean") + " asks " + joined(m, "askClean") + " trades " +
                      joined(m, "tradePrice") + " at " + secondOf(contextTime));
    }

    std::vector<ConstantSP> kept;
};

}  // namespace bttest
