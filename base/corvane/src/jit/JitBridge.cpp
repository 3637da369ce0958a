// The bridge from compiled JIT entries to the interpreter: JIT_BRIDGE_SLOTS entries, entry N
// calling the definition bound to slot N.
#include "hcx/JitBridge.h"

#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "hcx/Void.h"

namespace hcx {

namespace {

struct SlotTable {
    std::atomic<FunctionDef*> bound[JIT_BRIDGE_SLOTS] = {};
    std::mutex mutex;           // free list and nextUnused
    std::vector<int> freeList;  // slots released, reused first
    int nextUnused = 0;
    int inUse = 0;
};

SlotTable& slotTable() {
    static SlotTable* table = new SlotTable();  // never destroyed: definitions may die after exit begins
    return *table;
}

// Keeps the last bridged result of each thread alive: the result cell points at it without a count.
thread_local ConstantSP lastResult;

void callSlot(int slot, char* result, Heap* heap, char* arguments, int count) {
    FunctionDef* def = slotTable().bound[slot].load(std::memory_order_acquire);
    if (def == nullptr) throw RuntimeException("JIT bridge slot " + std::to_string(slot) + " is not bound to a function.");
    if (count < 0 || (count > 0 && arguments == nullptr)) {
        throw RuntimeException("JIT bridge call of " + def->getScript() + " with an invalid argument list.");
    }
    const auto* cells = reinterpret_cast<const Velocore::VelocoreValue*>(arguments);
    std::vector<ConstantSP> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) values.push_back(cells[i].toConstantSP(false));
    ConstantSP value = def->call(heap, values);
    if (value.isNull()) value = new Void(false, false);
    lastResult = std::move(value);
    if (result == nullptr) return;
    auto* cell = reinterpret_cast<Velocore::VelocoreValue*>(result);
    cell->type = Velocore::VT_COUNTER;
    cell->flags = 0;
    cell->value.bits = 0;
    cell->value.object = lastResult.get();
}

template <int N>
void bridgeEntry(char* result, Heap* heap, char* arguments, int count) {
    callSlot(N, result, heap, arguments, count);
}

template <int... N>
constexpr std::array<JitEntry, sizeof...(N)> makeEntries(std::integer_sequence<int, N...>) {
    return {{&bridgeEntry<N>...}};
}

constexpr std::array<JitEntry, JIT_BRIDGE_SLOTS> entries = makeEntries(std::make_integer_sequence<int, JIT_BRIDGE_SLOTS>());

int reserveSlot(FunctionDef* owner) {
    SlotTable& table = slotTable();
    int slot;
    if (!table.freeList.empty()) {
        slot = table.freeList.back();
        table.freeList.pop_back();
    } else if (table.nextUnused < JIT_BRIDGE_SLOTS) {
        slot = table.nextUnused++;
    } else {
        throw RuntimeException("JIT bridge slots exhausted");
    }
    ++table.inUse;
    table.bound[slot].store(owner, std::memory_order_release);
    return slot;
}

}  // namespace

JitEntry JitBridgeSlot::entry(FunctionDef* owner) {
    int slot = slot_.load(std::memory_order_acquire);
    if (slot >= 0) return entries[static_cast<std::size_t>(slot)];
    SlotTable& table = slotTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    slot = slot_.load(std::memory_order_acquire);
    if (slot < 0) {
        slot = reserveSlot(owner);
        slot_.store(slot, std::memory_order_release);
    }
    return entries[static_cast<std::size_t>(slot)];
}

JitBridgeSlot::~JitBridgeSlot() {
    const int slot = slot_.load(std::memory_order_acquire);
    if (slot < 0) return;
    SlotTable& table = slotTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.bound[slot].store(nullptr, std::memory_order_release);
    table.freeList.push_back(slot);
    --table.inUse;
}

int jitBridgeSlotsInUse() {
    SlotTable& table = slotTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.inUse;
}

}  // namespace hcx
