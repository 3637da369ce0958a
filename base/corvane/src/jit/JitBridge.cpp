// The bridge from compiled JIT entries to the interpreter: JIT_BRIDGE_SLOTS entries, entry N
// calling the definition bound to slot N.
#include "hcx/JitBridge.h"

#include <array>
#include <cmath>
#include <deque>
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

// An argument made for a bridged call and kept for the next call at the same place. During a call
// the argument list holds it (moved there and back, so no count changes hands).
struct RecycledArgument {
    ConstantSP value;
    unsigned short flags = 0;  // its flag word when made
    bool lent = false;         // in the argument list of the running call
};

// The engine data type toConstantSP makes for a number cell.
int dataTypeOfCell(std::int32_t kind) {
    static const int types[] = {DT_BOOL, DT_CHAR,   DT_SHORT, DT_INT,   DT_LONG,  DT_TIME,
                                DT_TIMESTAMP, DT_SECOND, DT_DATE, DT_FLOAT, DT_DOUBLE};
    return kind >= Velocore::VT_BOOL && kind <= Velocore::VT_DOUBLE ? types[kind] : -1;
}

// The constant for an argument cell. A number cell reuses the scalar made for the same place in
// an earlier call when nothing else holds it (the count is the recycler's alone, so no script
// variable, container or result can see the change): it is rewritten as a new one would be made.
ConstantSP argumentFor(const Velocore::VelocoreValue& cell, RecycledArgument& recycled) {
    // Referenced constants are passed as they are, and not kept beyond the call.
    if (dataTypeOfCell(cell.type) < 0) return cell.toConstantSP(false);
    Constant* old = recycled.value.get();
    const bool reusable = old != nullptr && old->refCount() == 1 && !cell.isNull() &&
                          old->getType() == dataTypeOfCell(cell.type) &&
                          (cell.type != Velocore::VT_DOUBLE || std::isfinite(cell.value.doubleVal));
    recycled.lent = true;
    if (!reusable) {
        recycled.value = cell.toConstantSP(false);
        recycled.flags = recycled.value->getFlags();
        return std::move(recycled.value);
    }
    old->setFlags(recycled.flags);
    switch (cell.type) {
        case Velocore::VT_BOOL: old->setBool(cell.value.charVal); break;
        case Velocore::VT_CHAR: old->setChar(cell.value.charVal); break;
        case Velocore::VT_SHORT: old->setShort(cell.value.shortVal); break;
        case Velocore::VT_LONG:
        case Velocore::VT_TIMESTAMP: old->setLong(cell.value.longVal); break;
        case Velocore::VT_FLOAT: old->setFloat(cell.value.floatVal); break;
        case Velocore::VT_DOUBLE: old->setDouble(cell.value.doubleVal); break;
        default: old->setInt(cell.value.intVal); break;  // INT, TIME, SECOND, DATE
    }
    return std::move(recycled.value);
}

// The argument list of a bridged call and the arguments kept for reuse.
struct ArgumentFrame {
    std::vector<ConstantSP> values;
    std::vector<RecycledArgument> recycled;
};

// What the bridged calls of one thread keep, looked up once per call.
class BridgeThreadState {
public:
    // One frame per nesting level of the bridged calls running on the thread, kept with their
    // capacity so that a call allocates no list.
    ArgumentFrame& acquire() {
        if (depth_ == frames_.size()) frames_.emplace_back();
        return frames_[depth_++];
    }
    // Takes the lent arguments back for reuse and drops the others.
    void release() {
        ArgumentFrame& frame = frames_[--depth_];
        for (std::size_t i = 0; i < frame.recycled.size(); ++i) {
            RecycledArgument& recycled = frame.recycled[i];
            if (!recycled.lent) continue;
            if (i < frame.values.size()) recycled.value = std::move(frame.values[i]);
            recycled.lent = false;
        }
        frame.values.clear();
    }

    // The last result; the result cell points at it without a count.
    ConstantSP lastResult;

private:
    std::deque<ArgumentFrame> frames_;  // a deque: growing it keeps outer levels' frames in place
    std::size_t depth_ = 0;
};
thread_local BridgeThreadState bridgeThreadState;

class ArgumentLease {
public:
    explicit ArgumentLease(BridgeThreadState& state) : frame(state.acquire()), state_(state) {}
    ~ArgumentLease() { state_.release(); }
    ArgumentLease(const ArgumentLease&) = delete;
    ArgumentLease& operator=(const ArgumentLease&) = delete;
    ArgumentFrame& frame;

private:
    BridgeThreadState& state_;
};

void callSlot(int slot, char* result, Heap* heap, char* arguments, int count) {
    FunctionDef* def = slotTable().bound[slot].load(std::memory_order_acquire);
    if (def == nullptr) throw RuntimeException("JIT bridge slot " + std::to_string(slot) + " is not bound to a function.");
    if (count < 0 || (count > 0 && arguments == nullptr)) {
        throw RuntimeException("JIT bridge call of " + def->getScript() + " with an invalid argument list.");
    }
    const auto* cells = reinterpret_cast<const Velocore::VelocoreValue*>(arguments);
    BridgeThreadState& state = bridgeThreadState;
    ArgumentLease lease(state);
    ArgumentFrame& frame = lease.frame;
    if (frame.recycled.size() < static_cast<std::size_t>(count)) frame.recycled.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) frame.values.push_back(argumentFor(cells[i], frame.recycled[static_cast<std::size_t>(i)]));
    ConstantSP value = def->call(heap, frame.values);
    if (value.isNull()) value = new Void(false, false);
    state.lastResult = std::move(value);
    if (result == nullptr) return;
    auto* cell = reinterpret_cast<Velocore::VelocoreValue*>(result);
    cell->type = Velocore::VT_COUNTER;
    cell->flags = 0;
    cell->value.bits = 0;
    cell->value.object = state.lastResult.get();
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
