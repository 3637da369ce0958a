// Compiled JIT entries for interpreted functions. A fixed set of JIT_BRIDGE_SLOTS entries exists,
// one per slot; a function definition bound to a slot is called through its entry by the
// interpreter: each argument cell becomes an engine constant (VelocoreValue::toConstantSP), the
// definition's call runs, and its result is written to the result cell as a COUNTER cell pointing
// at it, without a count. The result stays alive until the next bridged call on the same thread,
// so a caller reads it (or takes its own reference) before calling through a bridge again.
//
// The slot table holds no count on its definitions: a definition keeps its slot in a JitBridgeSlot
// member, which frees the slot when the definition dies. Calling an entry after its definition died
// is the caller's fault; an entry whose slot is free refuses with an error.
#pragma once

#include <atomic>

#include "hcx/FunctionDef.h"
#include "hcx/VelocoreValue.h"

namespace hcx {

constexpr int JIT_BRIDGE_SLOTS = 4096;

class JitBridgeSlot {
public:
    JitBridgeSlot() = default;
    ~JitBridgeSlot();
    JitBridgeSlot(const JitBridgeSlot&) = delete;
    JitBridgeSlot& operator=(const JitBridgeSlot&) = delete;

    // The entry that calls `owner` through the interpreter, reserving a slot on the first call and
    // answering the same entry afterwards. RuntimeException "JIT bridge slots exhausted" when every
    // slot is taken.
    JitEntry entry(FunctionDef* owner);
    // The slot held, or -1.
    int slot() const { return slot_.load(std::memory_order_acquire); }

private:
    std::atomic<int> slot_{-1};
};

// Slots currently bound to a definition.
int jitBridgeSlotsInUse();

}  // namespace hcx
