// The per-symbol frame every simulator engine shares, whatever its family: one handler per symbol
// (made on first use, kept in symbol order), reset, the symbols, stopping a symbol and the open
// orders. A family adds its intake, its limit prices and names its handler class, which offers
// reset(bool) and openOrders().
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "mes/MatchingEngineImp.h"
#include "mes/OpenOrders.h"

namespace hcx::MatchingEnginePlugin {

template <class Handler>
class EngineFrame : public MatchingEngineImp {
public:
    using MatchingEngineImp::MatchingEngineImp;

    void reset(bool cancelOpenOrders) override {
        LockGuard<Mutex> guard(&engineMutex_);
        resetCounters();
        // A copy: rows written by a reset may reach a table whose callback drops this engine.
        std::vector<std::shared_ptr<Handler>> handlers;
        handlers.reserve(handlers_.size());
        for (const auto& entry : handlers_) handlers.push_back(entry.second);
        for (const auto& handler : handlers) handler->reset(cancelOpenOrders);
        // A handler's reset may have stepped the mutualTrigger clock.
        extraConfig_.latestQuoteTime = 0;
    }

    ConstantSP getAllSymbol() override {
        LockGuard<Mutex> guard(&engineMutex_);
        VectorSP symbols = Util::createVector(DT_STRING, 0, static_cast<INDEX>(handlers_.size()));
        for (const auto& entry : handlers_) symbols->append(new String(entry.first));
        return symbols;
    }

    void stopMatchEngine(const std::string& symbol) override {
        LockGuard<Mutex> guard(&engineMutex_);
        if (handlers_.erase(symbol) != 0) ++handlersVersion_;
    }

    ConstantSP getOpenOrders(const std::string& symbol) override {
        LockGuard<Mutex> guard(&engineMutex_);
        std::vector<OpenOrderRow> rows;
        if (!symbol.empty()) {
            auto it = handlers_.find(symbol);
            if (it != handlers_.end()) rows = it->second->openOrders();
        } else {
            for (const auto& entry : handlers_) {
                std::vector<OpenOrderRow> more = entry.second->openOrders();
                rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
        }
        return openOrderTable(rows);
    }

    // The handlers by symbol. Drivers that feed handlers themselves (the backtests) read and fill
    // it on their own thread, without the engine mutex.
    std::map<std::string, std::shared_ptr<Handler>>& handlers() { return handlers_; }

protected:
    void clearHandlers() override {
        handlers_.clear();
        ++handlersVersion_;
    }
    virtual std::shared_ptr<Handler> makeHandler(const std::string& symbol) = 0;
    // The open-order table of these rows; decimal families give their scale.
    virtual TableSP openOrderTable(const std::vector<OpenOrderRow>& rows) const {
        return makeOpenOrderTable(openOrderNames_, openOrderTypes_, rows);
    }

    // The symbol's handler, made on first use. Callers keep the pointer while they use it: a
    // table callback may drop the engine meanwhile.
    std::shared_ptr<Handler> handlerFor(const std::string& symbol) {
        auto it = handlers_.find(symbol);
        if (it != handlers_.end()) return it->second;
        std::shared_ptr<Handler> handler = makeHandler(symbol);
        handlers_.emplace(symbol, handler);
        ++handlersVersion_;
        return handler;
    }

    // Ordered by symbol: resets, open orders and mutualTrigger steps go in symbol order.
    std::map<std::string, std::shared_ptr<Handler>> handlers_;
    // Counts changes of handlers_, so that a cache of handlers sees one made or dropped meanwhile
    // (a table callback may stop a symbol).
    unsigned long long handlersVersion_ = 0;
};

}  // namespace hcx::MatchingEnginePlugin
