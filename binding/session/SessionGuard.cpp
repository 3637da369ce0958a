#include "session/SessionGuard.h"

#include <utility>

namespace pybind_halcyra {

SessionGuard SessionGuard::borrow(hcx::Session* session) {
    SessionGuard guard;
    guard.borrowed_ = true;
    if (session != nullptr) guard.session_ = hcx::SmartPointer<hcx::Session>(session);
    return guard;
}

SessionGuard::SessionGuard(SessionGuard&& other) noexcept
    : session_(std::move(other.session_)), borrowed_(other.borrowed_) {
    other.borrowed_ = false;
}

SessionGuard& SessionGuard::operator=(SessionGuard&& other) noexcept {
    if (this != &other) {
        reset();
        session_ = std::move(other.session_);
        borrowed_ = other.borrowed_;
        other.borrowed_ = false;
    }
    return *this;
}

void SessionGuard::reset() noexcept {
    // The counter of a borrowed guard is its own; emptying it first keeps the last release from
    // deleting a session that belongs to the engine heap.
    if (borrowed_ && session_.controlBlock() != nullptr) session_.controlBlock()->object = nullptr;
    session_.clear();
}

}  // namespace pybind_halcyra
