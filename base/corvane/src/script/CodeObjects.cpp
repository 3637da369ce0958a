// Code objects: their script text and their evaluation; MetaCode and CaseWhen.
#include "CodeObjects.h"

#include <algorithm>

#include "hcx/Choose.h"
#include "hcx/Void.h"
#include "hcx/script/AstPrinter.h"
#include "hcx/script/BuiltCode.h"

namespace hcx {

// ---------------------------------------------------------------- public classes

ConstantSP CodeObject::getValue(Heap* heap) { return script::evaluateOnHeap(heap, self()); }

// Returns one more than the deepest part and refuses to go past kMaxNesting. Parts that are null
// or no code object count as 0, so plain values give 1, and parts of depth 2 and 4 give 5.
// Checking when code is built keeps over-deep trees from reaching the recursive printing and
// evaluation.
int CodeObject::nestingOver(const std::vector<ConstantSP>& parts) {
    int deepest = 0;
    for (const ConstantSP& part : parts) {
        ConstantSP code = codeOf(part);
        if (auto* object = dynamic_cast<const CodeObject*>(code.get())) deepest = std::max(deepest, object->getNesting());
    }
    if (deepest + 1 > kMaxNesting) {
        throw RuntimeException("Meta code nested too deeply (more than " + std::to_string(kMaxNesting) + " levels).");
    }
    return deepest + 1;
}

MetaCode::MetaCode(const ConstantSP& code)
    : String("< " + (code.isNull() ? std::string("NULL") : code->getScript()) + " >"), code_(code) {
    // codeOf tests this type before it unwraps, so the object must carry it.
    setType(DT_CODE);
    setCategory(SYSTEM);
    setLeafObject(false);  // holds its code object
}

// Gives the inner code without the < > that the string value has around it.
std::string MetaCode::getScript() const { return code_.isNull() ? std::string("NULL") : code_->getScript(); }

// Removes one meta code wrapper and returns other values as they are. The result can be null even
// for a non-null argument, when the wrapper holds no code, so callers check again.
ConstantSP codeOf(const ConstantSP& value) {
    if (!value.isNull() && value->getType() == DT_CODE) {
        if (auto* meta = dynamic_cast<MetaCode*>(value.get())) return meta->getCode();
    }
    return value;
}

CaseWhen::CaseWhen(const std::vector<ConstantSP>& conditions, const std::vector<ConstantSP>& values,
                   const ConstantSP& otherwise)
    : conditions_(conditions), values_(values), otherwise_(otherwise) {
    std::vector<ConstantSP> parts(conditions);
    parts.insert(parts.end(), values.begin(), values.end());
    // A missing else is pushed as null, which nestingOver ignores.
    parts.push_back(otherwise);
    setNesting(nestingOver(parts));
}

std::string CaseWhen::getScript() const {
    std::string s = "case";
    for (std::size_t i = 0; i < conditions_.size(); ++i) {
        s += " when " + script::operandScript(conditions_[i]);
        // Text is produced even when a condition has no value; evaluate is where unequal counts
        // throw.
        if (i < values_.size()) s += " then " + script::operandScript(values_[i]);
    }
    if (!otherwise_.isNull()) s += " else " + script::operandScript(otherwise_);
    return s + " end";
}

// Builds the result from the else value upward, replacing it at each step where a condition holds.
// All conditions and values are evaluated, including those whose result is not chosen.
ConstantSP CaseWhen::evaluate(script::Interpreter& interpreter) const {
    if (conditions_.size() != values_.size()) {
        throw RuntimeException("A case-when needs one value per condition: " + std::to_string(conditions_.size()) +
                               " conditions and " + std::to_string(values_.size()) + " values.");
    }
    // Without an else, what no condition picks stays a Void.
    ConstantSP result = otherwise_.isNull() ? ConstantSP(new Void(true, false)) : interpreter.evalCode(otherwise_);
    // Runs from last to first so that the earliest true condition wins: if the first two both
    // hold, the second value is laid down and the first then replaces it. The test decrements
    // after comparing, which keeps the unsigned index from wrapping inside the body.
    for (std::size_t i = conditions_.size(); i-- > 0;) {
        ConstantSP condition = interpreter.evalCode(conditions_[i]);
        ConstantSP value = interpreter.evalCode(values_[i]);
        result = builtins::chooseElements(condition, value, result);
    }
    return result;
}

namespace script {

// ---------------------------------------------------------------- operand texts

namespace {

// Script spelling of the operators a CallCode may apply, by the definition's name.
const char* infixSpelling(const std::string& name, std::size_t arity) {
    // The argument count matters as well as the name, so sub with one argument has no sign. A null
    // result means the call prints in the name(...) form.
    if (arity == 2) {
        static const std::pair<const char*, const char*> table[] = {
            {"add", "+"}, {"sub", "-"}, {"mul", "*"}, {"div", "/"}, {"ratio", "\\"}, {"mod", "%"},
            {"lt", "<"},  {"le", "<="}, {"gt", ">"},  {"ge", ">="}, {"eq", "=="},    {"ne", "!="},
            {"bitAnd", "&"}, {"bitOr", "|"}, {"bitXor", "^"}, {"and", "and"}, {"or", "or"},
        };
        for (const auto& entry : table) {
            if (name == entry.first) return entry.second;
        }
    } else if (arity == 1) {
        if (name == "neg") return "-";
        if (name == "not") return "!";
    }
    return nullptr;
}

// Looks at the form of the operand and not at precedence, so a nested infix call is bracketed even
// where it could do without: (a + b) + c.
bool needsBrackets(const ConstantSP& value) {
    ConstantSP code = codeOf(value);
    if (auto* call = dynamic_cast<CallCode*>(code.get())) {
        return call->isInfix();
    }
    if (auto* expr = dynamic_cast<ExprCode*>(code.get())) {
        NodeKind kind = expr->node().kind;
        return kind == NodeKind::Binary || kind == NodeKind::Select;
    }
    return false;
}

}  // namespace

std::string operandScript(const ConstantSP& value) {
    if (value.isNull()) return "NULL";
    ConstantSP code = codeOf(value);
    // A wrapper around no code passes the first test and is caught here.
    if (code.isNull()) return "NULL";
    return code->getScript();
}

// ---------------------------------------------------------------- ExprCode

std::string ExprCode::getScript() const { return toScript(*node_); }

ConstantSP ExprCode::evaluate(Interpreter& interpreter) const { return interpreter.evalForeign(tree_, *node_); }

// Derives a result column name from the node. For a call, only arguments that are plain
// identifiers add to it: f(a, 1, b) gives f_a_b. Other kinds of node give an empty name.
std::string ExprCode::columnName() const {
    const Node& n = *node_;
    if (n.kind == NodeKind::Identifier || n.kind == NodeKind::Member) return n.text;
    if (n.kind == NodeKind::Call && n.children[0]->kind == NodeKind::Identifier) {
        std::string name = n.children[0]->text;
        for (std::size_t i = 1; i < n.children.size(); ++i) {
            if (n.children[i]->kind == NodeKind::Identifier) name += "_" + n.children[i]->text;
        }
        return name;
    }
    return std::string();
}

// ---------------------------------------------------------------- CallCode

bool CallCode::isInfix() const {
    return !function_.isNull() && infixSpelling(function_->getName(), args_.size()) != nullptr;
}

std::string CallCode::getScript() const {
    std::string name = function_.isNull() ? std::string("NULL") : function_->getScript();
    const char* infix = function_.isNull() ? nullptr : infixSpelling(function_->getName(), args_.size());
    // Used for the infix forms only: add over a and mul(b, c) prints as a + (b * c). In the
    // name(...) form commas already separate the arguments.
    auto arg = [&](std::size_t i) {
        std::string s = operandScript(args_[i]);
        return needsBrackets(args_[i]) ? "(" + s + ")" : s;
    };
    if (infix != nullptr && args_.size() == 2) return arg(0) + " " + infix + " " + arg(1);
    if (infix != nullptr && args_.size() == 1) return std::string(infix) + arg(0);
    std::string s = name + "(";
    for (std::size_t i = 0; i < args_.size(); ++i) s += (i ? ", " : "") + operandScript(args_[i]);
    return s + ")";
}

ConstantSP CallCode::evaluate(Interpreter& interpreter) const {
    if (function_.isNull()) throw RuntimeException("The call has no function to call.");
    // Arguments are evaluated from left to right, and all of them before the call is made.
    std::vector<ConstantSP> args;
    args.reserve(args_.size());
    for (const ConstantSP& a : args_) args.push_back(interpreter.evalCode(a));
    return interpreter.callFunction(function_, args);
}

// Joins the function's name with the non-empty names of its code arguments, found recursively.
// Plain constants add nothing, so add over columns a and b gives add_a_b.
std::string CallCode::columnName() const {
    if (function_.isNull()) return std::string();
    std::string name = function_->getName();
    for (const ConstantSP& a : args_) {
        ConstantSP code = codeOf(a);
        if (auto* object = dynamic_cast<CodeObject*>(code.get())) {
            std::string inner = object->columnName();
            if (!inner.empty()) name += "_" + inner;
        }
    }
    return name;
}

// ---------------------------------------------------------------- ColumnCode, AliasCode

ConstantSP ColumnCode::evaluate(Interpreter& interpreter) const {
    if (isAllColumns()) throw RuntimeException(ALL_COLUMNS_OUTSIDE_SELECT);
    // A column hides a variable of the same name. Without a column scope, or when the scope lacks
    // the name, the lookup goes on to ordinary names.
    if (const ColumnScope* scope = interpreter.columns()) {
        ConstantSP column = scope->find(name_);
        if (!column.isNull()) return column;
    }
    ConstantSP value = interpreter.lookupName(name_, false);
    if (value.isNull()) throw RuntimeException("Unrecognized column name: " + name_);
    return value;
}

std::string AliasCode::getScript() const { return operandScript(code_) + " as " + alias_; }

// The alias shows in the script text only; the value is that of the wrapped code.
ConstantSP AliasCode::evaluate(Interpreter& interpreter) const { return interpreter.evalCode(code_); }

}  // namespace script
}  // namespace hcx
