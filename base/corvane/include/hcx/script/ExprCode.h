// A parsed text and the code object over one of its nodes: what an area outside the interpreter
// needs to read or rebuild parsed meta code (the streaming metrics rewrite their expressions).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "hcx/MetaCode.h"
#include "hcx/script/Ast.h"

namespace hcx {
namespace script {

// A parsed text, shared by everything that keeps pointers into its tree (functions, meta code).
struct ParsedScript {
    NodePtr root;
};
using ParsedScriptSP = std::shared_ptr<const ParsedScript>;

// A node of a parsed text (an expression, or a block of statements).
class ExprCode : public CodeObject {
public:
    ExprCode(ParsedScriptSP tree, const Node* node) : tree_(std::move(tree)), node_(node) { setNesting(node->height); }

    std::string getScript() const override;
    ConstantSP evaluate(Interpreter& interpreter) const override;
    std::string columnName() const override;
    const Node& node() const { return *node_; }
    // The parsed text the node belongs to; code over another of its nodes shares it.
    const ParsedScriptSP& tree() const { return tree_; }

private:
    ParsedScriptSP tree_;
    const Node* node_;
};

}  // namespace script
}  // namespace hcx
