// The calling thread's stack of active contexts. Its top decides which connection, and so which
// engine heap and session, the thread's engine work goes to. A thread that enters no `with` block
// works in a default context over a session of its own, made on first use and made again whenever
// the stack is found empty (after cv_uninit, or after an exit that removed the last entry).
//
// Entries are shared: a context stays alive while it is on a stack, whoever else owns it.
// Kept free of Python headers: nearly every engine call from Python asks for the current heap.
#pragma once

#include <cstddef>
#include <memory>

namespace hcx {
class Heap;
class Session;
}  // namespace hcx

namespace pybind_halcyra {

class CorvaneContext;
class CorvaneConnection;

class ContextStack {
public:
    // Makes sure the calling thread's stack holds a current context (its default context when
    // empty).
    static void init();

    static void push(std::shared_ptr<CorvaneContext> context);
    // Removes the topmost entry that is `context`; false (and nothing changed) when there is none.
    static bool remove(const CorvaneContext* context);
    // The current context, building the default context first when the stack is empty.
    static CorvaneContext& top();
    // Number of entries, the default context included; 0 before first use.
    static std::size_t depth();

    // The heap and session of the current context's connection.
    static hcx::Heap* currentHeap();
    static hcx::Session* currentSession();
    // Whether the current context builds meta code instead of running calls.
    static bool inMetaCodeContext();

    // Takes the thread's default context off its stack and lets it go, with its engine session
    // (cv_uninit). Contexts of open `with` blocks stay; the next use builds a new default context.
    static void releaseDefaultContext();
};

// The context of an engine callback into Python: for its lifetime the calling thread's current
// heap is the engine heap of the call. At the end the context is removed, and its connection, and
// any Session made from it, refuse further use (the heap belongs to the engine call).
class HeapContextScope {
public:
    explicit HeapContextScope(hcx::Heap* heap);
    ~HeapContextScope();
    HeapContextScope(const HeapContextScope&) = delete;
    HeapContextScope& operator=(const HeapContextScope&) = delete;

private:
    std::shared_ptr<CorvaneContext> context_;
};

}  // namespace pybind_halcyra
