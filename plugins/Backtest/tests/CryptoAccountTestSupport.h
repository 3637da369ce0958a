// A small crypto front for the account tests: three accounts (spot, futures, option) on real
// crypto simulator engines, with cash, securities, and a user policy that records its callbacks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SilentUserPolicy.h"
#include "backtest/CryptoLayouts.h"
#include "backtest/CryptocurrencyEngine.h"
#include "CryptoTestSupport.h"
#include "hcx/DecimalScalar.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"

namespace crypto_test {

using namespace hcx;
using namespace hcx::BacktestPlugin;

// The value is read at decimal128::SCALE, the scale a decimal128 holds, so amounts stored at
// different scales can be compared and printed alike.
inline decimal128 decimalOf(const ConstantSP& value) { return decimal128(value->getDecimal128(decimal128::SCALE)); }

inline ConstantSP member(const DictionarySP& dict, const char* key) { return dict->getMember(new String(key)); }

// Records every callback as "order <id> <status>" or "trade <id> <tradeQty>@<tradePrice>", and
// keeps the dictionaries it was handed.
class RecordingPolicy : public hcx::BacktestPlugin::SilentUserPolicy {
public:
    // Both lists gain one entry per callback: calls[i] is the text of handed[i]. CryptoFront gives
    // one policy to its three accounts, so their callbacks stand here interleaved, in the order
    // they came.
    std::vector<std::string> calls;
    std::vector<ConstantSP> handed;

    void onOrder(Heap*, ConstantSP order) override {
        // The cast is unchecked: it holds only while the accounts hand over a dictionary with
        // orderId and status.
        DictionarySP d(static_cast<Dictionary*>(order.get()));
        calls.push_back("order " + member(d, "orderId")->getString() + " " + member(d, "status")->getString());
        handed.push_back(order);
    }
    void onTrade(Heap*, ConstantSP trade) override {
        DictionarySP d(static_cast<Dictionary*>(trade.get()));
        calls.push_back("trade " + member(d, "orderId")->getString() + " " +
                        decimalText(decimalOf(member(d, "tradeQty"))) + "@" +
                        decimalText(decimalOf(member(d, "tradePrice"))));
        handed.push_back(trade);
    }
};

// The counter is shared by the whole process and raised before use: the stem "crypto" gives
// "crypto1", then "crypto2". Successive fronts in one test binary therefore don't reuse an engine
// name.
inline std::string uniqueName(const std::string& stem) {
    static std::atomic<int> counter{0};
    return stem + std::to_string(++counter);
}

// Dates are plain day numbers here: the window 0 to 100000 takes in day 1, which
// CryptoFront::start opens by default.
inline BacktestConfig cryptoConfig(int dataType = 1) {
    BacktestConfig config;
    config.strategyGroup = Strategy::cryptocurrency;
    config.dataType = dataType;
    config.matchingMode = 1;
    config.startDate = 0;
    config.endDate = 100000;
    return config;
}

// Value fees (deliveryCommissionMode 2): maker 0.001, taker 0.002, frozen at 0.002.
inline Security valueFeeSecurity(const char* marginFactor = "1") {
    Security s;
    s.makerRate = dec("0.001");
    s.takerRate = dec("0.002");
    s.frozenFeeRate = dec("0.002");
    s.valueFeeFactor = dec("1");
    // A position's value times this factor is its margin: at "0.1" a value of 1000 holds 100, at
    // the default "1" the full 1000.
    s.marginFactor = dec(marginFactor);
    return s;
}

// The accounts stand at the number of their AccountType: 0 spot, 1 futures, 2 option. The session
// is declared first and so destroyed last, after the accounts that were built on its heap.
struct CryptoFront {
    SessionSP session = HalcyraLib::createSession();
    std::shared_ptr<RecordingPolicy> policy = std::make_shared<RecordingPolicy>();
    std::array<std::unique_ptr<CryptocurrencyEngine>, 3> accounts;
    long long nextOrderId = 1;

    explicit CryptoFront(BacktestConfig config = cryptoConfig(), QuotationType quotation = 0) {
        // One stem for the three accounts, told apart by the type number: "crypto1_0",
        // "crypto1_1", "crypto1_2".
        const std::string name = uniqueName("crypto");
        for (int type = 0; type < 3; ++type) {
            auto account = std::make_unique<CryptocurrencyEngine>();
            account->init(heap(), name + "_" + std::to_string(type), config, static_cast<AccountType>(type), quotation);
            setCryptoResultSchemas(*account);
            account->userPolicy = policy;
            accounts[type] = std::move(account);
        }
    }
    // The body runs before the members are destroyed, so each account is shut down while the
    // session's heap still exists. A slot emptied by a test is passed over.
    ~CryptoFront() {
        for (auto& account : accounts) {
            if (account) account->Uninit();
        }
    }
    Heap* heap() { return session->getHeap(); }
    CryptocurrencyEngine& spot() { return *accounts[0]; }
    CryptocurrencyEngine& futures() { return *accounts[1]; }
    CryptocurrencyEngine& option() { return *accounts[2]; }

    // The opening cash is held in two places, the account and its manager's running pnl. Both are
    // set, or the balance would start from another figure than initialCash.
    static void setCash(CryptocurrencyEngine& account, const char* cash) {
        account.initialCash = dec(cash);
        account.manager->pnl.cash = dec(cash);
    }
    static void addSecurity(CryptocurrencyEngine& account, const std::string& symbol, const Security& security) {
        account.manager->securities[symbol] = security;
    }
    // Every account's simulator engine; the first date opened.
    void start(int date = 1) {
        for (auto& account : accounts) {
            // The order matters: the simulator comes first, then the run is opened, then its first
            // day. The simulator's name extends engineName, so it is as unique as the account's.
            account->matchEngine = account->getMatchEngine(account->engineName + "_backtest", "commodity", tradeDetailSchema);
            account->beforeBacktest(nullptr);
            account->beforeTrade(date);
        }
    }
    // A one-level book: bid below, offer above; limits 0 are none.
    static QuotationSnapshot snapshot(const std::string& symbol, long long time, const char* last, const char* bid,
                                      const char* offer, const char* qty = "10", const char* upLimit = "0") {
        QuotationSnapshot s;
        s.symbol = symbol;
        s.timestamp = time;
        s.lastPrice = dec(last);
        s.upLimitPrice = dec(upLimit);
        s.bidPrice = {dec(bid)};
        s.bidQty = {dec(qty)};
        s.offerPrice = {dec(offer)};
        s.offerQty = {dec(qty)};
        // With one level, the book's totals equal that level's quantity.
        s.totalBidQty = dec(qty);
        s.totalOfferQty = dec(qty);
        return s;
    }
    static int quote(CryptocurrencyEngine& account, const QuotationSnapshot& s) {
        // The clock moves first, so whatever updatePrice triggers happens at the snapshot's own
        // time.
        account.advanceTime(s.timestamp);
        return account.updatePrice(s);
    }
    // A limit order (order type 5), or a last-price order with orderType 0.
    long long order(CryptocurrencyEngine& account, const std::string& symbol, int direction, const char* qty,
                    const char* price, const std::string& label = "", int orderType = 5) {
        OrderInfo info;
        info.symbol = symbol;
        info.direction = direction;
        info.orderType = orderType;
        info.orderQty = dec(qty);
        info.price = dec(price);
        info.label = label;
        // One counter serves the three accounts, so ids don't collide in the shared policy's log.
        // The id is taken before the submit, so a refused order uses it up.
        const long long id = nextOrderId++;
        account.submitOrder(id, info);
        return id;
    }
};

// One trade row of the simulator's layout: 12 columns, or 17 with the queue positions.
inline std::vector<ConstantSP> tradeRow(long long orderId, int status, const char* qty, const char* price, int flag,
                                        bool withQueuePositions = false) {
    // The layout's 11 columns plus orderTradeFlag make 12; the 5 queue columns go in between and
    // make 17. The values streamed below must follow this same order.
    std::vector<Field> fields = tradeDetailSchema;
    fields[10] = Field{"sysReceiveTime", DT_NANOTIMESTAMP, DF_SCALAR};
    if (withQueuePositions) fields.insert(fields.end(), tradeDetailExtraSchema.begin(), tradeDetailExtraSchema.end());
    fields.push_back(Field{"orderTradeFlag", DT_INT, DF_SCALAR});
    Schema schema;
    schema.setFields(fields, "Trade");
    OTableStream out(schema);
    // The layout has the price before the quantity, the reverse of this function's parameters.
    out << orderId << std::string("BTC") << 1 << 0LL << dec("100") << dec("2") << 5LL << dec(price) << dec(qty) << status
        << 0LL;
    if (withQueuePositions) out << dec("7") << dec("7") << dec("7") << dec("7") << 3;
    out << flag;
    std::vector<ConstantSP> columns;
    for (const VectorSP& column : out.columns) columns.push_back(column);
    return columns;
}

}  // namespace crypto_test
