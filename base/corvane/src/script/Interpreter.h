// The tree-walking evaluator: frames of variables, the interpreter over one parsed text, and the
// limits that keep untrusted scripts within the stack and a step budget.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hcx/FunctionDef.h"
#include "hcx/JitBridge.h"
#include "hcx/script/Ast.h"
#include "hcx/script/Evaluator.h"
#include "hcx/script/ExprCode.h"

namespace hcx {

struct StatementScopes;
class Heap;
class Session;
class Table;

namespace script {

ParsedScriptSP parseWholeScript(const std::string& text);

enum class Flow : unsigned char { Normal, Break, Continue, Return };

// The variables of one activation. The top-level frame of a script caches session variables:
// reads fall through to the heap, writes stay here until flush() writes them to the heap (before
// any call, and when the script ends), so tight loops do not lock the heap for every access.
class Frame {
public:
    Frame(Heap* heap, bool topLevel) : heap_(heap), topLevel_(topLevel) {}
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    bool isTopLevel() const { return topLevel_; }
    Heap* heap() const { return heap_; }

    // The variable's value, or null. The top level reads through to the heap.
    ConstantSP lookup(const std::string& name);
    // Only the variables this frame holds itself (locals and captured values).
    ConstantSP lookupOwn(const std::string& name) const;
    void assign(const std::string& name, const ConstantSP& value);
    void assign(const std::string& name, ConstantSP&& value);
    // The value this frame itself holds under the name, borrowed (valid until the frame changes).
    const Constant* peek(const std::string& name) const {
        const Slot* slot = find(name);
        return slot == nullptr ? nullptr : slot->value.get();
    }
    // The value this frame holds under the name, or null; written in place by a loop counter.
    ConstantSP* ownSlot(const std::string& name) {
        Slot* slot = find(name);
        if (slot == nullptr) return nullptr;
        slot->dirty = true;
        return &slot->value;
    }
    // True when this frame itself holds exactly that object under the name.
    bool holds(const std::string& name, const Constant* object) const {
        const Slot* slot = find(name);
        return slot != nullptr && slot->value.get() == object;
    }
    // Top level: writes assigned variables to the heap, then drops the cache (a call may change the
    // heap). Other frames: nothing.
    void flush();
    // The variables held here, for closures.
    std::vector<std::pair<std::string, ConstantSP>> snapshot() const;

private:
    struct Slot {
        std::string name;
        ConstantSP value;
        bool dirty;
    };
    Slot* find(const std::string& name);
    const Slot* find(const std::string& name) const;

    Heap* heap_;
    bool topLevel_;
    std::vector<Slot> slots_;
    std::unordered_map<std::string, std::size_t> index_;  // built once the frame grows large
};

// An order of a table's rows that puts a column's rows in place faster than a gather by their
// positions (which it gives only when asked).
class RowOrder {
public:
    virtual ~RowOrder() = default;
    virtual INDEX rowCount() const = 0;
    // INT positions into the columns, in this order.
    virtual ConstantSP rows() const = 0;
    // The column's rows in this order.
    virtual ConstantSP arrange(const ConstantSP& column) const = 0;
};

// Table columns visible by name inside SQL: the source columns, optionally restricted to rows
// or put in an order (gathered on first use).
class ColumnScope {
public:
    ColumnScope(std::shared_ptr<const std::vector<std::string>> names, std::vector<ConstantSP> columns,
                ConstantSP rows = ConstantSP());
    // `order` must outlive the scope.
    ColumnScope(std::shared_ptr<const std::vector<std::string>> names, std::vector<ConstantSP> columns,
                const RowOrder& order);

    // Null when no column has that name.
    ConstantSP find(const std::string& name) const;
    INDEX rowCount() const;
    const std::vector<std::string>& names() const { return *names_; }
    ConstantSP column(std::size_t i) const;
    const ConstantSP& rows() const;

private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<ConstantSP> columns_;
    mutable ConstantSP rows_;  // INT positions into columns_, or null for all rows
    const RowOrder* order_ = nullptr;
    mutable std::vector<ConstantSP> gathered_;
};

// Per-thread evaluation limits; interpreters keep a reference so hot paths avoid TLS look-ups.
struct EvalLimits {
    long long maxSteps = 0;
    long long steps = 0;
    long long maxVectorLength = 0;
    int depth = 0;
    std::uintptr_t stackBase = 0;
    std::size_t stackBudget = 0;
    const std::atomic<bool>* interrupt = nullptr;  // see InterruptScope
};
EvalLimits& threadLimits();
[[noreturn]] void throwStepLimit(long long maxSteps);
[[noreturn]] void throwStackOverflow();

inline void takeStep(EvalLimits& limits) {
    if (limits.maxSteps > 0 && ++limits.steps > limits.maxSteps) throwStepLimit(limits.maxSteps);
    if (limits.interrupt != nullptr && limits.interrupt->load(std::memory_order_relaxed)) throw InterruptException();
}

inline void checkStack(const EvalLimits& limits) {
    std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (limits.stackBase > here && limits.stackBase - here > limits.stackBudget) throwStackOverflow();
}

class Interpreter {
public:
    Interpreter(Heap* heap, Frame& frame, ParsedScriptSP tree);

    Heap* heap() const { return heap_; }
    Frame& frame() const { return *frame_; }
    const ParsedScriptSP& tree() const { return tree_; }

    // ---- statements (EvalStatements.cpp) ----
    Flow execBlock(const Node& block, ConstantSP& value);
    Flow exec(const Node& statement, ConstantSP& value);

    // ---- expressions (EvalExpressions.cpp) ----
    ConstantSP eval(const Node& node);
    // A node of another parsed text (meta code), evaluated in this interpreter's scope.
    ConstantSP evalForeign(const ParsedScriptSP& tree, const Node& node);
    // Code objects and MetaCode evaluate; any other value is itself.
    ConstantSP evalCode(const ConstantSP& code);
    // Column (inside SQL), then variable; with localFirst a variable before a column. Null if none.
    ConstantSP lookupName(const std::string& name, bool localFirst);

    // ---- calls (EvalCalls.cpp) ----
    // A function by name: a variable holding a function, a built-in, a session or plugin function.
    FunctionDefSP findFunction(const std::string& name);
    ConstantSP callFunction(const FunctionDefSP& def, std::vector<ConstantSP>& args);

    // ---- SQL (EvalSql.cpp) ----
    const ColumnScope* columns() const { return columns_; }
    ConstantSP evalSelect(const Node& node);
    ConstantSP evalUpdate(const Node& node);
    ConstantSP evalDelete(const Node& node);
    ConstantSP evalInsert(const Node& node);

    // Runs `body` with the columns in scope (null: none), restoring the previous scope after.
    template <class F>
    auto withColumns(const ColumnScope* scope, bool inWhere, F&& body) {
        struct Restore {
            Interpreter& in;
            const ColumnScope* scope;
            bool where;
            ~Restore() { in.columns_ = scope; in.inWhere_ = where; }
        } restore{*this, columns_, inWhere_};
        columns_ = scope;
        inWhere_ = inWhere;
        return body();
    }

    // Runs `body` with the values of some nodes given in advance (a grouped query's aggregates,
    // computed for all groups at once before the expressions around them).
    template <class F>
    auto withKnownValues(const std::unordered_map<const Node*, ConstantSP>* known, F&& body) {
        struct Restore {
            Interpreter& in;
            const std::unordered_map<const Node*, ConstantSP>* known;
            ~Restore() { in.known_ = known; }
        } restore{*this, known_};
        known_ = known;
        return body();
    }

private:
    ConstantSP evalNode(const Node& node);
    Flow execNode(const Node& statement, ConstantSP& value);
    ConstantSP evalLiteral(const Node& node);
    ConstantSP evalIdentifier(const Node& node, bool localFirst);
    ConstantSP evalUnary(const Node& node);
    ConstantSP evalBinary(const Node& node);
    ConstantSP evalVector(const Node& node);
    ConstantSP evalDictionary(const Node& node);
    ConstantSP evalIndex(const Node& node);
    ConstantSP evalMember(const Node& node);
    // The value of `node`, except that a table column it names (t.a, t[`a]) is the table's own,
    // whose elements are then read or written in place; read as a value, a column is a copy.
    ConstantSP evalElementOwner(const Node& node);
    ConstantSP memberOf(const Node& node, const ConstantSP& target, bool tableOwn);
    // table.column[index] = value, the value and the index read under the table's lock.
    void assignTableElements(Table& table, const std::string& name, SourcePos pos, const Node& target,
                             const Node& valueNode);
    ConstantSP evalCall(const Node& node);
    ConstantSP evalLambda(const Node& node);
    ConstantSP evalMetaCode(const Node& node);
    void defineFunction(const Node& node);
    // Evaluates `valueNode` where the target needs it: a table element write reads it under the lock.
    void assign(const Node& target, const Node& valueNode);
    ConstantSP assignedValue(const Node& target, const Node& valueNode);
    Flow execFor(const Node& node, ConstantSP& value);
    Flow execWhile(const Node& node, ConstantSP& value);
    Flow execDoWhile(const Node& node, ConstantSP& value);
    Flow execIf(const Node& node, ConstantSP& value);
    FunctionDefSP makeFunction(const Node& node, const std::string& name, bool capture);

    Heap* heap_;
    Frame* frame_;
    ParsedScriptSP tree_;
    EvalLimits& limits_;
    const ColumnScope* columns_ = nullptr;
    const std::unordered_map<const Node*, ConstantSP>* known_ = nullptr;
    StatementScopes& scopes_;  // the thread's, looked up once: each statement opens a scope
    bool inWhere_ = false;  // D19: the right operand of a comparison in `where` resolves locals first
};

// A script function (`def`): kind USERDEFFUNC, evaluated by a new interpreter over its own frame.
class ScriptFunction : public FunctionDef {
public:
    ScriptFunction(const std::string& name, const std::vector<ParamSP>& params, ParsedScriptSP tree,
                   const Node* definition, std::vector<std::pair<std::string, ConstantSP>> captured);

    using FunctionDef::call;
    ConstantSP call(Heap* heap, std::vector<ConstantSP>& arguments) override;
    // The definition text for an anonymous function, the name for a named one.
    std::string getScript() const override;
    std::string getString() const override { return getScript(); }
    // The Lambda or FunctionDef node it was made from: its params and body.
    const Node& definition() const { return *definition_; }
    // A compiled entry that calls this function through the interpreter (hcx/JitBridge.h).
    void* getVelocoreJitFuncPtr() override { return reinterpret_cast<void*>(bridge_.entry(this)); }

private:
    ParsedScriptSP tree_;
    const Node* definition_;  // Lambda or FunctionDef node of tree_
    std::vector<std::pair<std::string, ConstantSP>> captured_;
    JitBridgeSlot bridge_;
};

// ---- limits (Interpreter.cpp) ----
// Takes one step from the thread's budget; raises when it is spent.
void takeStep();
// Raises when evaluation nears the end of the thread's native stack.
void checkStack();

// Marks the outermost evaluation on this thread, so the stack guard knows where the stack starts.
class EvaluationGuard {
public:
    EvaluationGuard();
    ~EvaluationGuard();
    EvaluationGuard(const EvaluationGuard&) = delete;
    EvaluationGuard& operator=(const EvaluationGuard&) = delete;

private:
    bool outermost_;
};

// "Error at line L, column C: message"
[[noreturn]] void throwRuntimeError(SourcePos pos, const std::string& message);

// Runs the text on the heap with a top-level frame; variables reach the heap even on failure.
ConstantSP runOnHeap(Heap* heap, const std::string& text);
// Evaluates a code value on the heap with a top-level frame.
ConstantSP evaluateOnHeap(Heap* heap, const ConstantSP& code);

// The VOID value a statement without a value gives.
ConstantSP voidValue();

}  // namespace script
}  // namespace hcx
