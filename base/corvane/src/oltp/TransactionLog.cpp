#include "TransactionLog.h"

#include "hcx/Exceptions.h"
#include "hcx/Logger.h"
#include "hcx/Mutex.h"

namespace hcx {
namespace oltp {

// Locks are taken in one order: a table's lock, then the store's log registry, then a log. No log
// is held while a table's lock is awaited.

TransactionLog::TransactionLog(StoreSP store, bool readOnly, long long owner)
    : store_(std::move(store)), readOnly_(readOnly), owner_(owner) {
    store_->attach(this);
}

TransactionLog::~TransactionLog() { store_->detach(this); }

std::vector<TransactionLog::Before> TransactionLog::copyTables() const {
    std::vector<Before> copies;
    for (const Store::Entry& entry : store_->entries()) copies.push_back(Before{entry.table, entry.table->copyColumns()});
    return copies;
}

void TransactionLog::begin() {
    bool running;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_) throw RuntimeException("A transaction is already active on this connection.");
        running = depth_ > 0 && !readOnly_;
    }
    // A script already running (the begin came from inside it) is logged from here on; its
    // session's scripts run on this thread only, so the tables don't change while they are copied.
    std::vector<Before> copies = running ? copyTables() : std::vector<Before>();
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) throw RuntimeException("A transaction is already active on this connection.");
    active_ = true;
    steps_.clear();
    before_.swap(copies);
}

bool TransactionLog::active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void TransactionLog::commit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_ || rollingBack_) throw RuntimeException("There is no active transaction to commit.");
    active_ = false;
    steps_.clear();
    before_.clear();
}

void TransactionLog::rollback() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_ || rollingBack_) throw RuntimeException("There is no active transaction to roll back.");
        rollingBack_ = true;
    }
    // No script of the store runs while its writes are taken back. Each step leaves the log when
    // it has left the table (under the table's lock), so readers never see it in only one of them.
    std::lock_guard<std::recursive_mutex> running(*store_->executionLock());
    struct Closing {
        TransactionLog& log;
        ~Closing() {
            std::lock_guard<std::mutex> lock(log.mutex_);
            log.active_ = log.rollingBack_ = false;
            log.steps_.clear();
            log.before_.clear();
        }
    } closing{*this};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before_.clear();
    }
    for (;;) {
        Step step{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (steps_.empty()) return;
            step = steps_.back();
        }
        LockGuard<Mutex> table(step.kind == Step::ROWS ? step.entry.table->getLock() : nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        switch (step.kind) {
            case Step::ROWS: step.entry.table->undo(*step.rows); break;
            case Step::CREATED: store_->removeIfPresent(step.entry); break;
            case Step::DROPPED: store_->restore(step.entry, step.position); break;
        }
        steps_.pop_back();
    }
}

void TransactionLog::uncommittedOn(const KeyedTable& table, std::vector<Uncommitted>& out) const {
    if (!active_ || readOnly_) return;
    for (const Step& step : steps_) {
        if (step.kind == Step::ROWS && step.entry.table.get() == &table) out.push_back(Uncommitted{step.order, step.rows, {}});
    }
    for (const Before& before : before_) {
        // The running script's work comes after every logged step.
        if (before.table.get() == &table) out.push_back(Uncommitted{~0ULL, nullptr, before.columns});
    }
}

void TransactionLog::tableCreated(const Store::Entry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) steps_.push_back(Step{entry, Step::CREATED, nullptr, 0, store_->nextStep()});
}

void TransactionLog::tableDropped(const Store::Entry& entry, std::size_t position) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) steps_.push_back(Step{entry, Step::DROPPED, nullptr, position, store_->nextStep()});
}

void TransactionLog::started() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (depth_++ > 0 || !active_ || readOnly_) return;
    }
    // Called under the execution lock: no other script of the store changes the tables meanwhile.
    std::vector<Before> copies;
    try {
        copies = copyTables();
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        --depth_;
        throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) before_.swap(copies);
}

void TransactionLog::finished() noexcept {
    std::vector<Before> before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--depth_ > 0) return;
        if (!active_) {
            before_.clear();
            return;
        }
        before = before_;
    }
    // Table by table, the script's work moves from the copy taken at its start to a step, under
    // the table's lock: readers see it in one of them at every moment.
    try {
        for (const Before& table : before) {
            LockGuard<Mutex> tableLock(table.table->getLock());
            std::lock_guard<std::mutex> lock(mutex_);
            if (!active_ || rollingBack_) return;
            auto changes = std::make_shared<const KeyedTable::Changes>(table.table->changesSince(table.columns));
            if (!changes->empty()) {
                steps_.push_back(Step{Store::Entry{table.table->getName(), table.table}, Step::ROWS, std::move(changes), 0,
                                      store_->nextStep()});
            }
            for (auto it = before_.begin(); it != before_.end(); ++it) {
                if (it->table.get() == table.table.get()) {
                    before_.erase(it);
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        log_inst.print<severity_type::error>("A transaction could not log what a script changed: ", e.what());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    before_.clear();
}

}  // namespace oltp
}  // namespace hcx
