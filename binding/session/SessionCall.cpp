#include "session/SessionCall.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "errors/BindExceptions.h"
#include "session/DummyOutput.h"

namespace pybind_halcyra {

namespace {

// One recursive lock per session in use, made on the first call and dropped with the last.
class SessionCallLocks {
public:
    std::recursive_mutex& acquire(const hcx::Session* session) {
        std::lock_guard<std::mutex> guard(mutex_);
        Entry& entry = locks_[session];
        if (!entry.lock) entry.lock = std::make_unique<std::recursive_mutex>();
        ++entry.users;
        return *entry.lock;
    }
    void release(const hcx::Session* session) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = locks_.find(session);
        if (found != locks_.end() && --found->second.users == 0) locks_.erase(found);
    }

private:
    struct Entry {
        std::unique_ptr<std::recursive_mutex> lock;
        int users = 0;
    };
    std::mutex mutex_;
    std::unordered_map<const hcx::Session*, Entry> locks_;
};

SessionCallLocks& sessionCallLocks() {
    static SessionCallLocks* locks = new SessionCallLocks();  // outlives every thread's last call
    return *locks;
}

// Holds the session's call lock for one call.
class SessionCallTurn {
public:
    explicit SessionCallTurn(const hcx::Session& session)
        : session_(&session), lock_(sessionCallLocks().acquire(session_)) {
        lock_.lock();
    }
    ~SessionCallTurn() {
        lock_.unlock();
        sessionCallLocks().release(session_);
    }
    SessionCallTurn(const SessionCallTurn&) = delete;
    SessionCallTurn& operator=(const SessionCallTurn&) = delete;

private:
    const hcx::Session* session_;
    std::recursive_mutex& lock_;
};

// Puts a DummyOutput in place of the session's output for one call by name and restores the
// previous output however the call ends.
class OutputSwap {
public:
    explicit OutputSwap(hcx::Session& session)
        : session_(session), saved_(session.getOutput()), dummy_(new DummyOutput()) {
        session_.setOutput(hcx::OutputSP(dummy_));
    }
    ~OutputSwap() { session_.setOutput(saved_); }
    // The value the call wrote (the void constant when none); the output lets go of it.
    hcx::ConstantSP takeResult() {
        hcx::ConstantSP result = dummy_->getLastValue();
        dummy_->reset();
        return result;
    }

private:
    hcx::Session& session_;
    hcx::OutputSP saved_;
    DummyOutput* dummy_;  // owned by the session's output pointer until restored
};

}  // namespace

hcx::ConstantSP callByName(hcx::Session& session, const std::string& name, std::vector<hcx::ConstantSP>& arguments) {
    SessionCallTurn turn(session);
    OutputSwap swap(session);
    if (!session.run(name, arguments)) throw BindDatabaseException(session.getLastErrorMessage());
    return swap.takeResult();
}

}  // namespace pybind_halcyra
