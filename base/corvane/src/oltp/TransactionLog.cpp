#include "TransactionLog.h"

#include "hcx/Exceptions.h"
#include "hcx/Logger.h"

namespace hcx {
namespace oltp {

void TransactionLog::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) throw RuntimeException("A transaction is already active on this connection.");
    active_ = true;
    steps_.clear();
    // A script already running (the begin came from inside it) is logged from here on.
    before_.clear();
    if (depth_ > 0 && !readOnly_) {
        for (const Store::Entry& entry : store_->entries()) before_.push_back(Before{entry.table, entry.table->copyColumns()});
    }
}

bool TransactionLog::active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void TransactionLog::commit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) throw RuntimeException("There is no active transaction to commit.");
    active_ = false;
    steps_.clear();
    before_.clear();
}

void TransactionLog::rollback() {
    std::vector<Step> steps;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_) throw RuntimeException("There is no active transaction to roll back.");
        active_ = false;
        steps.swap(steps_);
        before_.clear();
    }
    // No script of the store runs while its writes are taken back.
    std::lock_guard<std::recursive_mutex> running(*store_->executionLock());
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        switch (it->kind) {
            case Step::ROWS: it->entry.table->undo(it->rows); break;
            case Step::CREATED: store_->removeIfPresent(it->entry); break;
            case Step::DROPPED: store_->restore(it->entry, it->position); break;
        }
    }
}

void TransactionLog::tableCreated(const Store::Entry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) steps_.push_back(Step{entry, Step::CREATED, {}, 0});
}

void TransactionLog::tableDropped(const Store::Entry& entry, std::size_t position) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) steps_.push_back(Step{entry, Step::DROPPED, {}, position});
}

void TransactionLog::started() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_++ > 0 || !active_ || readOnly_) return;
    before_.clear();
    try {
        for (const Store::Entry& entry : store_->entries()) before_.push_back(Before{entry.table, entry.table->copyColumns()});
    } catch (...) {
        --depth_;
        before_.clear();
        throw;
    }
}

void TransactionLog::finished() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--depth_ > 0) return;
    std::vector<Before> before;
    before.swap(before_);
    if (!active_) return;
    try {
        for (const Before& table : before) {
            KeyedTable::Changes changes = table.table->changesSince(table.columns);
            if (!changes.empty()) steps_.push_back(Step{Store::Entry{table.table->getName(), table.table}, Step::ROWS, std::move(changes), 0});
        }
    } catch (const std::exception& e) {
        log_inst.print<severity_type::error>("A transaction could not log what a script changed: ", e.what());
    }
}

}  // namespace oltp
}  // namespace hcx
