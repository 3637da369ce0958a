// Small fixtures for the tick order book suites: times of one trading day, streams of book
// operations, and a capture of the engine log.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Stock/StockTickOrderBook.h"
#include "hcx/Logger.h"

namespace booktest {

using namespace hcx::MatchingEnginePlugin;

// A day as date x 86,400,000 + time of day.
constexpr long long DAY = 20000LL * 86400000LL;
constexpr long long at(int h, int m, int s, int ms = 0) {
    return DAY + ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

// One exchange record as the handler routes it to the book.
struct Op {
    enum Kind { Add, Trade, Cancel } kind;
    long long time;
    long long orderNo;  // Add, Cancel
    long long price;    // Add, Trade
    long long qty;
    bool isBuy;         // Add
    int orderType;      // Add
    long long buyNo;    // Trade
    long long sellNo;   // Trade
};
inline Op buy(long long no, long long price, long long qty, long long time = at(9, 31, 0), int type = 2) {
    return {Op::Add, time, no, price, qty, true, type, 0, 0};
}
inline Op sell(long long no, long long price, long long qty, long long time = at(9, 31, 0), int type = 2) {
    return {Op::Add, time, no, price, qty, false, type, 0, 0};
}
inline Op trade(long long buyNo, long long sellNo, long long price, long long qty, long long time = at(9, 31, 1)) {
    return {Op::Trade, time, 0, price, qty, false, 0, buyNo, sellNo};
}
inline Op cancel(long long no, long long qty, long long time = at(9, 31, 1)) {
    return {Op::Cancel, time, no, 0, qty, false, 0, 0, 0};
}

// Applies the records in order; a record's sequence number is its position from 1.
template <class Book>
void replay(Book& book, const std::vector<Op>& ops) {
    long long seq = 0;
    for (const Op& op : ops) {
        ++seq;
        switch (op.kind) {
            case Op::Add:
                book.addOrder(op.orderNo, seq, op.time, op.price, op.qty, op.orderType, op.isBuy);
                break;
            case Op::Trade:
                book.addTrade(seq, op.time, op.price, op.qty, op.buyNo, op.sellNo);
                break;
            case Op::Cancel:
                book.cancelOrder(seq, op.time, op.qty, op.orderNo);
                break;
        }
    }
}

// (price, quantity, count) of each level of one side, lowest price first.
struct LevelState {
    long long price;
    long long qty;
    int count;
    bool operator==(const LevelState&) const = default;
};
inline std::vector<LevelState> levelsOf(const PriceLevelMap& side) {
    std::vector<LevelState> out;
    for (const auto& [price, level] : side) out.push_back({price, level.qty, level.count});
    return out;
}
inline std::vector<LevelState> shown(const std::vector<OrderBookLevel>& levels) {
    std::vector<LevelState> out;
    for (const auto& level : levels) out.push_back({level.price, level.qty, level.count});
    return out;
}

// Collects the engine log's messages (the text after the level tag) while it lives.
class LogCapture {
public:
    LogCapture() {
        hcx::Logger::flush();
        hcx::Logger::setSink(&LogCapture::sink, this);
    }
    ~LogCapture() {
        hcx::Logger::flush();
        hcx::Logger::setSink(nullptr, nullptr);
    }
    std::vector<std::string> messages() {
        hcx::Logger::flush();
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    static void sink(void* context, const char* line, std::size_t length) {
        auto* self = static_cast<LogCapture*>(context);
        std::string text(line, length);
        for (const char* tag : {" <ERROR> :", " <INFO> :", " <DEBUG> :"}) {
            const auto pos = text.find(tag);
            if (pos != std::string::npos) {
                text = text.substr(pos + std::string(tag).size());
                break;
            }
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->messages_.push_back(text);
    }
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

constexpr const char* PREFIX = " [PluginMatchingEngineSimulator] [PLUGIN::MatchingEngineSimulator]: ";

}  // namespace booktest
