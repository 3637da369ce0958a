// Frames, column scopes, evaluation limits and the entry points that run script text in a session.
#include "Interpreter.h"

#include <pthread.h>

#include <cstdint>

#include "hcx/HalcyraLib.h"
#include "hcx/Heap.h"
#include "hcx/Session.h"
#include "hcx/Void.h"
#include "hcx/script/Parser.h"

namespace hcx {
namespace script {

// ---------------------------------------------------------------- frames

namespace {
// Slot count up to which a frame is searched linearly. The 17th variable triggers building the
// name index, which then stays in use until flush() empties the frame.
constexpr std::size_t kIndexedFrameSize = 16;
}

Frame::Slot* Frame::find(const std::string& name) {
    // Reuses the const search. Casting const away is legal here because this overload only runs on
    // a non-const frame.
    return const_cast<Slot*>(static_cast<const Frame*>(this)->find(name));
}

// A non-empty index_ is taken as complete, so a miss there is final and the slots are not scanned.
// Whatever appends to slots_ must therefore also add to index_ once it exists.
const Frame::Slot* Frame::find(const std::string& name) const {
    if (!index_.empty()) {
        auto it = index_.find(name);
        return it == index_.end() ? nullptr : &slots_[it->second];
    }
    const std::size_t size = name.size();
    const char* text = name.data();
    for (const Slot& slot : slots_) {
        // Comparing lengths first rejects most names without touching their characters.
        if (slot.name.size() != size) continue;
        const char* other = slot.name.data();
        std::size_t i = 0;
        while (i < size && other[i] == text[i]) ++i;
        if (i == size) return &slot;
    }
    return nullptr;
}

ConstantSP Frame::lookupOwn(const std::string& name) const {
    const Slot* slot = find(name);
    return slot == nullptr ? ConstantSP() : slot->value;
}

// Unlike lookupOwn(), this may append a slot and so invalidate pointers obtained from peek() or
// ownSlot(). A name the heap lacks is not cached, so the heap is asked again next time.
ConstantSP Frame::lookup(const std::string& name) {
    if (Slot* slot = find(name)) return slot->value;
    if (!topLevel_ || heap_ == nullptr) return ConstantSP();
    ConstantSP value = heap_->getVariable(name);
    if (!value.isNull()) {
        // Cached as clean: flush() drops a value that was only read instead of writing it back to
        // the heap.
        slots_.push_back(Slot{name, value, false});
        if (!index_.empty()) index_.emplace(name, slots_.size() - 1);
        else if (slots_.size() > kIndexedFrameSize) {
            // Indexes every slot at once, including the one just appended, because find() stops
            // scanning as soon as the index has entries.
            for (std::size_t i = 0; i < slots_.size(); ++i) index_.emplace(slots_[i].name, i);
        }
    }
    return value;
}

void Frame::assign(const std::string& name, const ConstantSP& value) {
    if (Slot* slot = find(name)) {
        slot->value = value;
        slot->dirty = true;
        return;
    }
    // Reached only when find() failed, which keeps names unique within slots_. The heap is not
    // consulted, so an assignment at top level hides the session value until flush().
    slots_.push_back(Slot{name, value, true});
    if (!index_.empty()) index_.emplace(name, slots_.size() - 1);
    else if (slots_.size() > kIndexedFrameSize) {
        for (std::size_t i = 0; i < slots_.size(); ++i) index_.emplace(slots_[i].name, i);
    }
}

void Frame::assign(const std::string& name, ConstantSP&& value) {
    if (Slot* slot = find(name)) {
        slot->value = std::move(value);
        slot->dirty = true;
        return;
    }
    slots_.push_back(Slot{name, std::move(value), true});
    if (!index_.empty()) index_.emplace(name, slots_.size() - 1);
    else if (slots_.size() > kIndexedFrameSize) {
        for (std::size_t i = 0; i < slots_.size(); ++i) index_.emplace(slots_[i].name, i);
    }
}

void Frame::flush() {
    if (!topLevel_ || slots_.empty()) return;
    for (Slot& slot : slots_) {
        if (slot.dirty && heap_ != nullptr) heap_->setVariable(slot.name, slot.value);
    }
    slots_.clear();
    // The index holds positions into slots_, so it has to be emptied with it; leftover entries
    // would make find() read past the end.
    index_.clear();
}

std::vector<std::pair<std::string, ConstantSP>> Frame::snapshot() const {
    std::vector<std::pair<std::string, ConstantSP>> vars;
    if (topLevel_) return vars;  // session variables stay visible through the heap
    vars.reserve(slots_.size());
    for (const Slot& slot : slots_) vars.emplace_back(slot.name, slot.value);
    return vars;
}

// ---------------------------------------------------------------- column scopes

ColumnScope::ColumnScope(std::shared_ptr<const std::vector<std::string>> names, std::vector<ConstantSP> columns,
                         ConstantSP rows)
    : names_(std::move(names)), columns_(std::move(columns)), rows_(std::move(rows)), gathered_(columns_.size()) {}

ColumnScope::ColumnScope(std::shared_ptr<const std::vector<std::string>> names, std::vector<ConstantSP> columns,
                         const RowOrder& order)
    : names_(std::move(names)), columns_(std::move(columns)), order_(&order), gathered_(columns_.size()) {}

ConstantSP ColumnScope::column(std::size_t i) const {
    // With neither an order nor a row selection the source column itself is returned, with no
    // gathering.
    if (order_ == nullptr && rows_.isNull()) return columns_[i];
    // Each column is put in place once and kept, so columns a query never names cost nothing.
    // order_ is tested before rows_ because rows() may have filled rows_ from the order, and
    // arrange() is still the faster route.
    if (gathered_[i].isNull()) gathered_[i] = order_ != nullptr ? order_->arrange(columns_[i]) : columns_[i]->get(rows_);
    return gathered_[i];
}

const ConstantSP& ColumnScope::rows() const {
    // Positions are materialised on first request only. A null result means all rows in their
    // stored order.
    if (order_ != nullptr && rows_.isNull()) rows_ = order_->rows();
    return rows_;
}

ConstantSP ColumnScope::find(const std::string& name) const {
    const std::vector<std::string>& names = *names_;
    // Scans in column order, so the first of two equal names wins.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return column(i);
    }
    return ConstantSP();
}

INDEX ColumnScope::rowCount() const {
    // Asks the order for its count directly, which avoids building the positions just to measure
    // them.
    if (order_ != nullptr) return order_->rowCount();
    if (!rows_.isNull()) return rows_->size();
    return columns_.empty() ? 0 : columns_[0]->size();
}

// ---------------------------------------------------------------- limits

namespace {

// Each thread has its own limits and counters, so a limit set on one thread does not apply to
// evaluation on another.
thread_local EvalLimits limits;

// Bytes of native stack evaluation may use on this thread: the stack size less a margin for the
// built-ins and the caller, measured from the outermost evaluation.
std::size_t stackBudgetOfThisThread() {
    std::size_t size = 8u << 20;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        std::size_t s = 0;
        void* addr = nullptr;
        if (pthread_attr_getstack(&attr, &addr, &s) == 0 && s > 0) size = s;
        pthread_attr_destroy(&attr);
    }
    // The margin is a quarter of the stack but at least 256 KiB. An 8 MiB stack keeps 2 MiB back
    // and leaves a budget of 6 MiB; a 256 KiB stack cannot spare the margin and gets half, 128
    // KiB.
    std::size_t margin = size / 4 > (256u << 10) ? size / 4 : (256u << 10);
    return size > margin ? size - margin : size / 2;
}

}  // namespace

void setStepLimit(long long maxSteps) {
    // Zero switches the limit off, and negative values are treated the same way. With a limit of
    // 3, the third step still passes and the fourth throws.
    limits.maxSteps = maxSteps < 0 ? 0 : maxSteps;
    limits.steps = 0;
}

void setVectorLengthLimit(long long maxLength) { limits.maxVectorLength = maxLength < 0 ? 0 : maxLength; }

long long vectorLengthLimit() { return limits.maxVectorLength; }

void checkVectorLength(long long length) {
    // A length equal to the limit is accepted.
    if (limits.maxVectorLength > 0 && length > limits.maxVectorLength) {
        throw RuntimeException("The result is too large: " + std::to_string(length) + " elements exceed the limit of " +
                               std::to_string(limits.maxVectorLength) + ".");
    }
}

EvalLimits& threadLimits() { return limits; }

// Remembers the flag it replaces so that scopes can nest; they must end in reverse order for the
// right flag to come back.
InterruptScope::InterruptScope(const std::atomic<bool>* flag) : previous_(limits.interrupt) { limits.interrupt = flag; }

InterruptScope::~InterruptScope() { limits.interrupt = previous_; }

void throwStepLimit(long long maxSteps) {
    throw RuntimeException("The script exceeded its step limit of " + std::to_string(maxSteps) + ".");
}

void throwStackOverflow() { throw RuntimeException("Stack overflow: the script nests calls or expressions too deeply."); }

void takeStep() { takeStep(limits); }

void checkStack() {
    std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // Assumes a stack that grows downwards, so deeper frames have lower addresses. A stackBase of
    // 0, as outside any evaluation, never exceeds the current address and turns the check off.
    if (limits.stackBase > here && limits.stackBase - here > limits.stackBudget) throwStackOverflow();
}

// Only the guard that finds depth at 0 sets the stack base and resets the step count. Nested
// evaluations share both, so a script cannot gain fresh steps by evaluating more code.
EvaluationGuard::EvaluationGuard() : outermost_(limits.depth == 0) {
    if (outermost_) {
        limits.stackBase = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        // Worked out once per thread, as the stack size query need not be repeated for each
        // evaluation.
        if (limits.stackBudget == 0) limits.stackBudget = stackBudgetOfThisThread();
        limits.steps = 0;
    }
    ++limits.depth;
}

EvaluationGuard::~EvaluationGuard() {
    --limits.depth;
    if (outermost_) limits.stackBase = 0;
}

void throwRuntimeError(SourcePos pos, const std::string& message) {
    throw ScriptException("Error at line " + std::to_string(pos.line) + ", column " + std::to_string(pos.column) +
                              ": " + message,
                          pos);
}

ConstantSP voidValue() { return Expression::void_; }

// ---------------------------------------------------------------- entry points

ParsedScriptSP parseWholeScript(const std::string& text) {
    auto parsed = std::make_shared<ParsedScript>();
    try {
        parsed->root = parseScript(text);
    } catch (const ScriptError& e) {
        // Syntax errors leave as the same exception type that throwRuntimeError() raises, with
        // message and position kept.
        throw ScriptException(e.what(), e.position());
    }
    return parsed;
}

ConstantSP runOnHeap(Heap* heap, const std::string& text) {
    // Parsing comes before any frame exists, so a text with a syntax error runs nothing and
    // changes no variable.
    ParsedScriptSP tree = parseWholeScript(text);
    EvaluationGuard guard;
    Frame frame(heap, true);
    Interpreter interpreter(heap, frame, tree);
    ConstantSP value;
    try {
        interpreter.execBlock(*tree->root, value);
    } catch (...) {
        // Frame has no destructor that flushes, so the failure path and the normal path must each
        // do it.
        frame.flush();  // what ran before the failure stays done
        throw;
    }
    frame.flush();
    return value.isNull() ? voidValue() : value;
}

ConstantSP evaluateOnHeap(Heap* heap, const ConstantSP& code) {
    EvaluationGuard guard;
    Frame frame(heap, true);
    // There is no script text here, hence the empty tree; evalCode() works from the code value
    // itself.
    Interpreter interpreter(heap, frame, ParsedScriptSP());
    ConstantSP value;
    try {
        value = interpreter.evalCode(code);
    } catch (...) {
        frame.flush();
        throw;
    }
    frame.flush();
    return value.isNull() ? voidValue() : value;
}

ConstantSP runScript(Heap* heap, const std::string& text) { return runOnHeap(heap, text); }

ConstantSP runScript(Session& session, const std::string& text) { return runOnHeap(session.getHeap(), text); }

namespace {

ConstantSP executeInSession(Session& session, const std::string& text) { return runScript(session, text); }

// The initialiser runs during static initialisation and registers the executor as a side effect;
// the bool exists only to give it a place to run.
[[maybe_unused]] const bool installed = [] {
    HalcyraLib::setScriptExecutor(&executeInSession);
    return true;
}();

}  // namespace

}  // namespace script
}  // namespace hcx
