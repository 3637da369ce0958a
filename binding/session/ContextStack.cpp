#include "session/ContextStack.h"

#include <Python.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "session/Connections.h"
#include "session/Contexts.h"
#include "runtime/PythonGate.h"

namespace pybind_halcyra {

namespace {

struct ThreadContexts {
    // Most recent last. Shared: an entry lives while it is on the stack.
    std::vector<std::shared_ptr<CorvaneContext>> entries;
    std::shared_ptr<CorvaneContext> defaultContext;

    ~ThreadContexts();

    CorvaneContext& current() {
        if (entries.empty()) pushDefault();
        return *entries.back();
    }

    void pushDefault() {
        if (!defaultContext)
            defaultContext = std::make_shared<BaseContext>(DefaultSessionConnection::create());
        entries.push_back(defaultContext);
    }
};

// Contexts, connections and sessions hold no Python objects; engine values that stand for one
// take the interpreter lock themselves when they go, so the lock is not taken here (a thread that
// exits while another holds the lock and waits for it must not block). Once the interpreter is
// finalising, or gone, nothing that could reach it may run: what the thread still holds is left to
// the end of the process.
ThreadContexts::~ThreadContexts() {
    if (entries.empty() && !defaultContext) return;
    if (pythonClosed()) {
        auto* leaked = new ThreadContexts();
        leaked->entries.swap(entries);
        leaked->defaultContext.swap(defaultContext);
        return;
    }
    entries.clear();
    defaultContext.reset();
}

thread_local ThreadContexts threadContexts;

}  // namespace

void ContextStack::init() { threadContexts.current(); }

void ContextStack::push(std::shared_ptr<CorvaneContext> context) {
    ThreadContexts& contexts = threadContexts;
    // The thread's default context stays at the bottom, below everything pushed.
    if (contexts.entries.empty()) contexts.pushDefault();
    contexts.entries.push_back(std::move(context));
}

bool ContextStack::remove(const CorvaneContext* context) {
    auto& entries = threadContexts.entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->get() == context) {
            // Let go of the entry after the stack is consistent again.
            std::shared_ptr<CorvaneContext> removed = std::move(*it);
            entries.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

CorvaneContext& ContextStack::top() { return threadContexts.current(); }

std::size_t ContextStack::depth() { return threadContexts.entries.size(); }

hcx::Heap* ContextStack::currentHeap() { return threadContexts.current().getConnection().getHeap(); }

hcx::Session* ContextStack::currentSession() {
    hcx::Heap* heap = currentHeap();
    return heap != nullptr ? heap->getSession() : nullptr;
}

bool ContextStack::inMetaCodeContext() { return threadContexts.current().kind == META_CODE_CONTEXT; }

void ContextStack::releaseDefaultContext() {
    ThreadContexts& contexts = threadContexts;
    std::shared_ptr<CorvaneContext> released = std::move(contexts.defaultContext);
    if (!released) return;
    auto& entries = contexts.entries;
    entries.erase(std::remove(entries.begin(), entries.end(), released), entries.end());
}

HeapContextScope::HeapContextScope(hcx::Heap* heap)
    : context_(std::make_shared<HeapContext>(std::make_shared<HeapConnection>(heap))) {
    ContextStack::push(context_);
}

HeapContextScope::~HeapContextScope() {
    static_cast<HeapConnection&>(context_->getConnection()).expire();
    ContextStack::remove(context_.get());
}

}  // namespace pybind_halcyra
