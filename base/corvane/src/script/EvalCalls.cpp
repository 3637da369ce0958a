// Calls, script functions (`def`, named and anonymous), default parameters and closures.
#include "Interpreter.h"
#include "StatementMoment.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Heap.h"
#include "hcx/Session.h"
#include "hcx/Void.h"
#include "hcx/script/AstPrinter.h"

namespace hcx {
namespace script {

// Resolves and runs function calls and turns `def` nodes into callable objects. evalCall finds the
// callee first, then evaluates the arguments from left to right, and hands both to callFunction,
// which flushes the frame so that the callee sees current session variables. makeFunction packs
// parameters, defaults and captured values into a ScriptFunction that points into the parsed tree.
// ScriptFunction::call then fills a fresh Frame, runs the body with a new Interpreter over that
// tree, and gives back what `return` supplied, or void.
FunctionDefSP Interpreter::findFunction(const std::string& name) {
    ConstantSP local = frame_->isTopLevel() ? ConstantSP() : frame_->lookupOwn(name);
    if (!local.isNull() && local->getType() == DT_FUNCTIONDEF) return FunctionDefSP(static_cast<FunctionDef*>(local.get()));
    FunctionDefSP def = Util::getFuncDefFromHeap(heap_, name);
    if (!def.isNull()) return def;
    ConstantSP variable = frame_->lookup(name);
    if (variable.isNull() && !frame_->isTopLevel() && heap_ != nullptr) variable = heap_->getVariable(name);
    if (!variable.isNull() && variable->getType() == DT_FUNCTIONDEF) {
        return FunctionDefSP(static_cast<FunctionDef*>(variable.get()));
    }
    return FunctionDefSP();
}

ConstantSP Interpreter::callFunction(const FunctionDefSP& def, std::vector<ConstantSP>& args) {
    takeStep(limits_);
    // The callee may read or change session variables: hand it the current ones.
    frame_->flush();
    const MomentArguments moment(*def, args);
    ConstantSP result = moment.result(def->call(heap_, args));
    // Callers such as evalCall dereference the result without checking it, so a function that
    // gives back nothing yields a void value instead of a null pointer.
    return result.isNull() ? voidValue() : result;
}

ConstantSP Interpreter::evalCall(const Node& node) {
    const Node& callee = *node.children[0];
    FunctionDefSP def;
    if (callee.kind == NodeKind::Identifier) {
        def = findFunction(callee.text);
        if (def.isNull()) {
            // The name is looked up again just to choose the message: unknown altogether, or bound
            // to something that can't be called.
            ConstantSP value = lookupName(callee.text, false);
            if (value.isNull()) throwRuntimeError(callee.pos, "Can't recognize function: " + callee.text);
            throwRuntimeError(callee.pos, callee.text + " is not a function.");
        }
    } else {
        ConstantSP value = eval(callee);
        if (value->getType() != DT_FUNCTIONDEF) throwRuntimeError(callee.pos, "The called expression is not a function.");
        def = FunctionDefSP(static_cast<FunctionDef*>(value.get()));
    }
    std::vector<ConstantSP> args;
    args.reserve(node.children.size() - 1);
    for (std::size_t i = 1; i < node.children.size(); ++i) args.push_back(eval(*node.children[i]));
    return callFunction(def, args);
}

FunctionDefSP Interpreter::makeFunction(const Node& node, const std::string& name, bool capture) {
    std::vector<ParamSP> params;
    params.reserve(node.params.size());
    for (const Param& p : node.params) {
        ConstantSP defaultValue;
        // A default is evaluated once, in the defining frame, when the function is made. With n =
        // 2, `def f(x = n)` keeps 2 for x even if n is 5 by the time f is called.
        if (p.defaultValue) defaultValue = eval(*p.defaultValue);
        params.push_back(ParamSP(new hcx::Param(p.name, false, defaultValue)));
    }
    std::vector<std::pair<std::string, ConstantSP>> captured;
    if (capture) captured = frame_->snapshot();
    // The function holds a raw pointer to its node, so it takes a share of the tree that owns the
    // node; the function may outlive the interpreter that made it.
    return FunctionDefSP(new ScriptFunction(name, params, tree_, &node, std::move(captured)));
}

ConstantSP Interpreter::evalLambda(const Node& node) { return makeFunction(node, std::string(), true); }

// ---------------------------------------------------------------- ScriptFunction

ScriptFunction::ScriptFunction(const std::string& name, const std::vector<ParamSP>& params, ParsedScriptSP tree,
                               const Node* definition, std::vector<std::pair<std::string, ConstantSP>> captured)
    : FunctionDef(USERDEFFUNC, name, params, true, false, false, false), tree_(std::move(tree)),
      definition_(definition), captured_(std::move(captured)) {}

std::string ScriptFunction::getScript() const {
    // An anonymous function has no name to show, so its text is printed back from its syntax tree.
    if (!getName().empty()) return FunctionDef::getScript();
    return toScript(*definition_);
}

ConstantSP ScriptFunction::call(Heap* heap, std::vector<ConstantSP>& arguments) {
    checkArgumentCount(static_cast<int>(arguments.size()));
    EvaluationGuard guard;
    checkStack();
    Frame frame(heap, false);
    // Captured values go in before the parameters, so a parameter with the same name as a captured
    // variable wins.
    for (const auto& var : captured_) frame.assign(var.first, var.second);
    const std::vector<ParamSP>& params = getParams();
    for (std::size_t i = 0; i < params.size(); ++i) {
        ConstantSP value;
        if (i < arguments.size() && !arguments[i].isNull()) {
            const ConstantSP& arg = arguments[i];
            // An empty slot (nothing or the default marker) takes the parameter's default.
            bool empty = arg->getType() == DT_VOID && arg->isNothing();
            value = empty && !params[i]->getDefaultValue().isNull() ? params[i]->getDefaultValue() : arg;
        } else {
            // Trailing arguments may be left out: for `f(a, b = 3)` called as f(1), b takes 3.
            // Without a default the parameter is still bound, to void, so the body finds the name.
            value = params[i]->getDefaultValue();
            if (value.isNull()) value = voidValue();
        }
        frame.assign(params[i]->getName(), value);
    }
    Interpreter interpreter(heap, frame, tree_);
    ConstantSP value;
    Flow flow = interpreter.execBlock(*definition_->children[0], value);
    // Only an explicit `return` supplies a value; a body that runs off its end gives void,
    // whatever its last statement computed.
    if (flow == Flow::Return) return value.isNull() ? voidValue() : value;
    return voidValue();
}

}  // namespace script
}  // namespace hcx
