// What every stock engine adds to the engine frame, whatever its market data: limit prices, the
// user-order intake in 1024-row blocks, and the delivery of a quote record to its handler (and, in
// mutualTrigger mode, the stepping of the others). A stock engine adds its quote intake and names
// its handler class; the handler class offers reset(bool), openOrders(), insertUserOrder(order),
// insertQuote(record), triggerUserOrder(time, matchDue) and the price limits of StockHandler.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "EngineFrame.h"

namespace hcx {
namespace MatchingEnginePlugin {

template <class Handler>
class StockEngineFrame : public EngineFrame<Handler> {
public:
    // storedUserOrderTypes: user-order columns must be stored as the intake reads them (INT kinds
    // and directions, DOUBLE or FLOAT prices, ...) instead of being converted.
    StockEngineFrame(const std::string& typeName, const std::string& name, const std::string& userName,
                     const TableSP& schemaTable, const EngineArgument& argument,
                     const ExtraType::MESExtraConfig& extra, bool storedUserOrderTypes);

    void setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) override;
    double limitPriceScale() const override { return STOCK_PRICE_SCALE; }
    // An A-share's limits go on its 0.01 grid, every other symbol's on 0.001.
    double limitGridScale(const std::string& symbol) const override;
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override;
    long long insertRecord(const std::string& symbol, const UserOrderRecord& order) override;
    using MatchingEngineImp::insertRecord;

protected:
    using Frame = EngineFrame<Handler>;
    using Frame::handlerFor;
    using Frame::handlers_;
    using Frame::handlersVersion_;
    class MessageHandlers;

    // The handler of a user order's symbol. A symbol whose suffix names another exchange than the
    // engine's is marked once, so that its orders are refused when they arrive: no quote of this
    // engine can reach them. Only the simulator's own order intake uses it; the backtests'
    // insertRecord feeds handlers of any symbol.
    std::shared_ptr<Handler> orderHandlerFor(const std::string& symbol);
    // The error of a SYMBOL user-order column whose codes name no symbol.
    virtual const char* orderSymbolError() const = 0;
    // Hands one quote record to its symbol's handler; in mutualTrigger mode every other handler
    // is stepped to the record's time, in symbol order.
    template <class Record>
    void deliverQuote(Handler& handler, Record& record, MessageHandlers& handlers);

private:
    bool storedUserOrderTypes_;
};

// The handlers one quote message reaches. A row names its symbol by a text the message holds for
// the whole call: a SYMBOL column repeats its pool's texts, so most rows are found by the text's
// address among the recent ones; other rows by the text itself in a hash of the message's symbols;
// only a symbol not met yet goes to the ordered map. The references keep each handler alive for the
// whole message, as a table callback may drop the engine meanwhile.
template <class Handler>
class StockEngineFrame<Handler>::MessageHandlers {
public:
    explicit MessageHandlers(StockEngineFrame& engine) : engine_(engine) {}

    Handler& find(std::string_view text) {
        sync();
        for (const Recent& r : recent_)
            if (r.text == text.data()) return *r.handler;
        auto it = byName_.find(text);
        if (it == byName_.end()) {
            std::shared_ptr<Handler> handler = engine_.handlerFor(std::string(text));
            sync();  // the handler may be new
            it = byName_.emplace(text, std::move(handler)).first;
        }
        Recent& entry = recent_.size() < CAPACITY ? recent_.emplace_back() : recent_[replaced_++ % CAPACITY];
        entry = Recent{text.data(), it->second.get()};
        return *it->second;
    }

    // The handler of a row of a STRING column, whose text is the row's own and never met again at
    // its address: looked up by the text alone, in an index of the message's cell texts, and once
    // for a run of rows of the same symbol.
    Handler& findCell(std::string_view text) {
        sync();
        if (lastCell_ == nullptr || text != lastCellText_) {
            Handler* handler = knownCell(text);
            if (handler == nullptr) {
                handler = &find(text);
                addCell(text, handler);
            }
            lastCell_ = handler;
            lastCellText_ = text;
        }
        return *lastCell_;
    }

    // The handler of a row of a SYMBOL column by the row's code in the column's pool (`text` the
    // code's symbol): one array read however many symbols the message holds.
    Handler& findByCode(int code, std::string_view text) {
        sync();
        if (static_cast<size_t>(code) >= byCode_.size()) return find(text);
        Handler*& known = byCode_[code];
        if (known == nullptr) {
            Handler& handler = find(text);
            sync();
            byCode_[code] = &handler;
            return handler;
        }
        return *known;
    }
    // Sizes the code table for a pool of `codes` symbols; larger pools look up by text.
    void expectCodes(int codes) {
        sync();
        if (codes > 0 && codes <= MAX_CODES && static_cast<size_t>(codes) > byCode_.size()) byCode_.resize(codes);
    }
    // The handler of a code met before in this message, or null; never makes one.
    const Handler* peekByCode(int code) const {
        if (version_ != engine_.handlersVersion_ || static_cast<size_t>(code) >= byCode_.size()) return nullptr;
        return byCode_[code];
    }

    // The handler of a text met before in this message, or null; never makes one.
    const Handler* peek(const char* text) const {
        if (version_ != engine_.handlersVersion_) return nullptr;
        for (const Recent& r : recent_)
            if (r.text == text) return r.handler;
        auto it = byName_.find(std::string_view(text));
        return it == byName_.end() ? nullptr : it->second.get();
    }

    // Every handler of the engine, in symbol order.
    const std::vector<std::shared_ptr<Handler>>& all() {
        sync();
        if (!allValid_) {
            all_.clear();
            for (const auto& entry : engine_.handlers_) all_.push_back(entry.second);
            allValid_ = true;
        }
        return all_;
    }

private:
    static constexpr size_t CAPACITY = 16;
    static constexpr int MAX_CODES = 1 << 20;
    struct Recent {
        const char* text = nullptr;
        Handler* handler = nullptr;  // owned by byName_
    };

    // The cell index: open addressing over a power-of-two number of slots, at most half of them
    // used. A symbol's text is read a word at a time and mixed once.
    struct Cell {
        std::string_view text;
        Handler* handler = nullptr;  // owned by byName_; null: a free slot
    };

    static size_t cellSlot(std::string_view text, size_t mask) {
        constexpr unsigned long long MIX = 0x9E3779B97F4A7C15ULL;
        unsigned long long h = text.size();
        size_t i = 0;
        for (unsigned long long word; i + 8 <= text.size(); i += 8) {
            std::memcpy(&word, text.data() + i, 8);
            h = (h ^ word) * MIX;
        }
        unsigned long long tail = 0;
        for (; i < text.size(); ++i) tail = tail << 8 | static_cast<unsigned char>(text[i]);
        h = (h ^ tail) * MIX;
        return static_cast<size_t>(h >> 32) & mask;
    }

    Handler* knownCell(std::string_view text) const {
        if (cells_.empty()) return nullptr;
        const size_t mask = cells_.size() - 1;
        for (size_t i = cellSlot(text, mask);; i = (i + 1) & mask) {
            const Cell& cell = cells_[i];
            if (cell.handler == nullptr) return nullptr;
            if (cell.text == text) return cell.handler;
        }
    }

    void addCell(std::string_view text, Handler* handler) {
        if (2 * (cellCount_ + 1) > cells_.size()) {
            std::vector<Cell> old(std::max<size_t>(64, 2 * cells_.size()));
            old.swap(cells_);
            cellCount_ = 0;
            for (const Cell& cell : old)
                if (cell.handler != nullptr) addCell(cell.text, cell.handler);
        }
        const size_t mask = cells_.size() - 1;
        size_t i = cellSlot(text, mask);
        while (cells_[i].handler != nullptr) i = (i + 1) & mask;
        cells_[i] = Cell{text, handler};
        ++cellCount_;
    }

    void sync() {
        if (version_ == engine_.handlersVersion_) return;
        version_ = engine_.handlersVersion_;
        recent_.clear();
        byName_.clear();
        cells_.clear();
        cellCount_ = 0;
        std::fill(byCode_.begin(), byCode_.end(), nullptr);
        lastCell_ = nullptr;
        allValid_ = false;
    }

    StockEngineFrame& engine_;
    std::vector<Recent> recent_;
    size_t replaced_ = 0;
    std::unordered_map<std::string_view, std::shared_ptr<Handler>> byName_;
    std::vector<Handler*> byCode_;  // by SYMBOL code; owned by byName_
    std::vector<Cell> cells_;
    size_t cellCount_ = 0;
    std::string_view lastCellText_;
    Handler* lastCell_ = nullptr;   // of lastCellText_; owned by byName_
    std::vector<std::shared_ptr<Handler>> all_;
    bool allValid_ = false;
    unsigned long long version_ = ~0ULL;
};

template <class Handler>
template <class Record>
void StockEngineFrame<Handler>::deliverQuote(Handler& handler, Record& record, MessageHandlers& handlers) {
    if (!this->extraConfig_.mutualTrigger) {
        handler.insertQuote(record);
        return;
    }
    auto& extra = this->extraConfig_;
    if (record.timestamp > extra.latestQuoteTime) extra.latestQuoteTime = record.timestamp;
    const long long time = record.timestamp;
    for (const std::shared_ptr<Handler>& other : handlers.all()) {
        if (other.get() == &handler) {
            other->insertQuote(record);
        } else {
            other->triggerUserOrder(time, false);
        }
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
