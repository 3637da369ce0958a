// SessionGuard: how a connection lends out its engine session. An owning guard is one more owner
// of the session; a borrowed guard wraps a session it does not own (the session of an engine heap)
// in a counter of its own and detaches it before letting go, so ending it never deletes the session.
// Header-only and free of Python: engine-side tests use it directly.
#pragma once

#include <utility>

#include "hcx/Session.h"

namespace pybind_halcyra {

class SessionGuard {
public:
    SessionGuard() = default;
    // Shares `session`: one more owner.
    explicit SessionGuard(const hcx::SmartPointer<hcx::Session>& session) : session_(session), borrowed_(false) {}
    // A fresh counter around a session owned elsewhere; empty (still borrowed) when `session` is null.
    static SessionGuard borrow(hcx::Session* session) {
        SessionGuard guard;
        guard.borrowed_ = true;
        if (session != nullptr) guard.session_ = hcx::SmartPointer<hcx::Session>(session);
        return guard;
    }

    // Move-only: copies of a borrowed counter would keep the raw pointer after the detach.
    SessionGuard(SessionGuard&& other) noexcept : session_(std::move(other.session_)), borrowed_(other.borrowed_) {
        other.borrowed_ = false;
    }
    SessionGuard& operator=(SessionGuard&& other) noexcept {
        if (this != &other) {
            reset();
            session_ = std::move(other.session_);
            borrowed_ = other.borrowed_;
            other.borrowed_ = false;
        }
        return *this;
    }
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;
    ~SessionGuard() { reset(); }

    const hcx::SmartPointer<hcx::Session>& session() const { return session_; }
    hcx::Session* get() const { return session_.get(); }
    bool isBorrowed() const { return borrowed_; }
    bool isNull() const { return session_.isNull(); }

    // Ends the guard now: detaches a borrowed session, then drops the reference.
    void reset() noexcept {
        // The counter of a borrowed guard is its own; emptying it first keeps the last release
        // from deleting a session that belongs to the engine heap.
        if (borrowed_ && session_.controlBlock() != nullptr) session_.controlBlock()->object = nullptr;
        session_.clear();
        borrowed_ = false;
    }

private:
    hcx::SmartPointer<hcx::Session> session_;
    bool borrowed_ = false;
};

}  // namespace pybind_halcyra
