// The per-symbol frame every simulator engine shares, whatever its family: one handler per key
// (made on first use, kept in key order), reset, the symbols, stopping a symbol and the open
// orders. A family adds its intake, its limit prices and names its handler class, which offers
// reset(bool) and openOrders(). The key is the symbol, or a pair whose second member is the
// symbol when a symbol has several handlers (a bond on each quote channel: the pair's first
// member orders them, channel by channel).
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "mes/MatchingEngineImp.h"
#include "mes/OpenOrders.h"
#include "mes/RejectionTexts.h"

namespace hcx::MatchingEnginePlugin {

inline const std::string& symbolOfKey(const std::string& key) noexcept { return key; }
template <class First>
const std::string& symbolOfKey(const std::pair<First, std::string>& key) noexcept {
    return key.second;
}

template <class Handler, class Key = std::string>
class EngineFrame : public MatchingEngineImp {
public:
    using MatchingEngineImp::MatchingEngineImp;
    using HandlerMap = std::map<Key, std::shared_ptr<Handler>>;

    void reset(bool cancelOpenOrders) override {
        LockGuard<Mutex> guard(&engineMutex_);
        // A copy: rows written by a reset may reach a table whose callback drops this engine.
        std::vector<std::shared_ptr<Handler>> handlers;
        handlers.reserve(handlers_.size());
        for (const auto& entry : handlers_) handlers.push_back(entry.second);
        // The cancellations a reset writes close the old run: they carry its clock and continue its
        // sequence numbers. The counters and the clock start again only after them, so the first
        // row after the reset is numbered 1; on every way out, a failing handler included.
        struct ResetCountersAfter {
            EngineFrame& engine;
            ~ResetCountersAfter() { engine.resetCounters(); }
        } resetAfter{*this};
        for (const auto& handler : handlers) handler->reset(cancelOpenOrders);
    }

    ConstantSP getAllSymbol() override {
        LockGuard<Mutex> guard(&engineMutex_);
        // Each symbol once, in symbol order, of those a quote may name.
        std::vector<std::string> names;
        names.reserve(handlers_.size());
        for (const auto& entry : handlers_)
            if (namesABook(symbolOfKey(entry.first))) names.push_back(symbolOfKey(entry.first));
        if constexpr (!kSymbolKeyed) {
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
        }
        VectorSP symbols = Util::createVector(DT_STRING, 0, static_cast<INDEX>(names.size()));
        for (const std::string& name : names) symbols->append(new String(name));
        return symbols;
    }

    // Drops every handler of the symbol. Its open orders end first, as a reset that cancels them
    // ends them: a waiting one with its acknowledgement, then each with its cancellation, on the
    // handler's clock. A handler whose rows could not be written stays.
    void stopMatchEngine(const std::string& symbol) override {
        LockGuard<Mutex> guard(&engineMutex_);
        // Copies: the rows may reach a table whose callback stops the symbol or drops the engine.
        std::vector<std::shared_ptr<Handler>> stopping;
        for (const auto& entry : handlers_)
            if (symbolOfKey(entry.first) == symbol) stopping.push_back(entry.second);
        for (const auto& handler : stopping) handler->reset(true);
        size_t erased = 0;
        if constexpr (kSymbolKeyed) {
            erased = handlers_.erase(symbol);
        } else {
            erased = std::erase_if(handlers_, [&](const auto& entry) { return symbolOfKey(entry.first) == symbol; });
        }
        if (erased != 0) ++handlersVersion_;
    }

    // The open orders of the symbol's handlers (of every handler for the empty symbol), in key order.
    ConstantSP getOpenOrders(const std::string& symbol) override {
        LockGuard<Mutex> guard(&engineMutex_);
        std::vector<OpenOrderRow> rows;
        auto collect = [&rows](const Handler& handler) {
            std::vector<OpenOrderRow> more = handler.openOrders();
            rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        };
        if (symbol.empty()) {
            for (const auto& entry : handlers_) collect(*entry.second);
        } else if constexpr (kSymbolKeyed) {
            auto it = handlers_.find(symbol);
            if (it != handlers_.end()) collect(*it->second);
        } else {
            for (const auto& entry : handlers_)
                if (symbolOfKey(entry.first) == symbol) collect(*entry.second);
        }
        return openOrderTable(rows);
    }

    // Whether a quote may name the symbol. The handler of one that no quote may name (empty, blank,
    // holding a NUL) only wrote its orders' refusals: every listing of the engine's symbols and
    // books leaves it out.
    static bool namesABook(const std::string& symbol) { return RejectText::symbolRefusal(symbol) == nullptr; }

    // The handlers by key. Drivers that feed handlers themselves (the backtests) read and fill
    // it on their own thread, without the engine mutex.
    HandlerMap& handlers() { return handlers_; }
    // The key's handler, or null.
    std::shared_ptr<Handler> findHandler(const Key& key) const {
        auto it = handlers_.find(key);
        return it == handlers_.end() ? nullptr : it->second;
    }

protected:
    static constexpr bool kSymbolKeyed = std::is_same_v<Key, std::string>;

    void clearHandlers() override {
        handlers_.clear();
        ++handlersVersion_;
    }
    virtual std::shared_ptr<Handler> makeHandler(const Key& key) = 0;
    // The open-order table of these rows; decimal families give their scale.
    virtual TableSP openOrderTable(const std::vector<OpenOrderRow>& rows) const {
        return makeOpenOrderTable(openOrderNames_, openOrderTypes_, rows);
    }

    // The key's handler, made on first use. Callers keep the pointer while they use it: a
    // table callback may drop the engine meanwhile.
    std::shared_ptr<Handler> handlerFor(const Key& key) {
        auto it = handlers_.find(key);
        if (it != handlers_.end()) return it->second;
        std::shared_ptr<Handler> handler = makeHandler(key);
        handlers_.emplace(key, handler);
        ++handlersVersion_;
        return handler;
    }

    // Ordered by key: resets, open orders and mutualTrigger steps go in key order.
    HandlerMap handlers_;
    // Counts changes of handlers_, so that a cache of handlers sees one made or dropped meanwhile
    // (a table callback may stop a symbol).
    unsigned long long handlersVersion_ = 0;
};

}  // namespace hcx::MatchingEnginePlugin
