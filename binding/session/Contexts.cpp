/*
 * Moves contexts on and off the calling thread's stack and makes two kinds over whichever
 * connection is current, which top() first creates on an empty stack.
 */
#include "session/Contexts.h"

#include "errors/BindExceptions.h"
#include "session/ContextStack.h"

namespace pybind_halcyra {

py::object CorvaneContext::__enter__() {
    // The same object may be pushed twice by nested blocks; each exit then takes off only its
    // topmost entry.
    ContextStack::push(shared_from_this());
    return py::cast(shared_from_this());
}

void CorvaneContext::__exit__(const py::object&, const py::object&, const py::object&) {
    ContextStack::remove(this);
}

py::object HeapContext::__enter__() { throw BindNotSupportedException("Unsupported __enter__ method."); }

void HeapContext::__exit__(const py::object&, const py::object&, const py::object&) {
    throw BindNotSupportedException("Unsupported __exit__ method.");
}

std::shared_ptr<EmptyContext> EmptyContext::create() {
    return std::make_shared<EmptyContext>(ContextStack::top().getConnectionShared());
}

std::shared_ptr<MetaCodeContext> MetaCodeContext::create() {
    return std::make_shared<MetaCodeContext>(ContextStack::top().getConnectionShared());
}

}  // namespace pybind_halcyra
