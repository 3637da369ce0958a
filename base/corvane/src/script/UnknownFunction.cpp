#include "hcx/script/UnknownFunction.h"

#include <algorithm>
#include <string>
#include <vector>

#include "hcx/HalcyraLib.h"
#include "hcx/MetaCode.h"
#include "hcx/SharedObjects.h"
#include "hcx/script/BuiltCode.h"
#include "hcx/script/ExprCode.h"

namespace hcx {
namespace script {

namespace {

bool known(const std::string& name, Heap* heap, const std::vector<std::string>& bound) {
    // A qualified name is resolved by its module when called: left to the evaluation.
    if (name.find("::") != std::string::npos) return true;
    if (std::find(bound.begin(), bound.end(), name) != bound.end()) return true;
    if (!Util::getFuncDefFromHeap(nullptr, name).isNull()) return true;
    if (heap != nullptr && (!Util::getFuncDefFromHeap(heap, name).isNull() || !heap->getVariable(name).isNull()))
        return true;
    return !SharedObjects::find(name).isNull();
}

std::string unknownCallee(const Node& node, Heap* heap, std::vector<std::string>& bound) {
    // A query or a statement names what it defines or reads as it runs: not judged.
    if (node.sql || node.kind == NodeKind::Block || node.kind == NodeKind::Assign || node.kind == NodeKind::FunctionDef ||
        node.kind == NodeKind::For)
        return "";
    if (node.kind == NodeKind::Call && !node.children.empty() && node.children[0] &&
        node.children[0]->kind == NodeKind::Identifier && !known(node.children[0]->text, heap, bound))
        return node.children[0]->text;
    const size_t before = bound.size();
    for (const auto& param : node.params) bound.push_back(param.name);
    std::string unknown;
    for (const auto& child : node.children)
        if (child && !(unknown = unknownCallee(*child, heap, bound)).empty()) break;
    bound.resize(before);
    return unknown;
}

}  // namespace

std::string unknownFunctionIn(const ConstantSP& code, Heap* heap) {
    if (code.isNull() || code->getType() != DT_CODE) return "";
    const ConstantSP object = codeOf(code);
    if (const auto* expression = dynamic_cast<const ExprCode*>(object.get())) {
        std::vector<std::string> bound;
        return unknownCallee(expression->node(), heap, bound);
    }
    // Built code calls functions it holds, found already; its parsed parts may call one by name.
    for (const ConstantSP& part : builtCodeParts(object)) {
        const std::string unknown = unknownFunctionIn(part, heap);
        if (!unknown.empty()) return unknown;
    }
    return "";
}

std::string unknownFunctionText(const std::string& metric, const std::string& function) {
    return "the metric " + metric + " can't be computed: Can't recognize function: " + function + ".";
}

}  // namespace script
}  // namespace hcx
