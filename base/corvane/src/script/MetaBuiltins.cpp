// The meta-code operations (parseExpression, evaluate, expression, binaryExpr, makeCall, sqlCol,
// sqlColAlias) and the built-ins over them: parseExpr, eval, sqlCol, sqlColAlias, makeCall,
// expression, binaryExpr and sql.
#include "CodeObjects.h"
#include "SqlQuery.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/AnyVector.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/script/Parser.h"

namespace hcx {

namespace script {
namespace {

// A query built by `sql(...)`.
class SqlCode : public CodeObject {
public:
    // The parameter has been moved from by the time the body runs, so the parts are read through
    // query_. Each place that can hold code goes into the list from which the nesting is computed;
    // a part added to SqlQuery but not here would be missing from that figure.
    explicit SqlCode(SqlQuery query) : query_(std::move(query)) {
        std::vector<ConstantSP> parts{query_.from.code, query_.where.code, query_.having.code, query_.limit.code};
        for (const SqlItem& item : query_.items) parts.push_back(item.value.code);
        for (const SqlOperand& g : query_.groupBy) parts.push_back(g.code);
        for (const SqlOrder& o : query_.csort) parts.push_back(o.value.code);
        for (const SqlOrder& o : query_.orderBy) parts.push_back(o.value.code);
        setNesting(nestingOver(parts));
    }
    std::string getScript() const override { return queryScript(query_); }
    // Runs the stored query anew on each call. The method is const and hands over the same query
    // that getScript prints.
    ConstantSP evaluate(Interpreter& interpreter) const override { return runQuery(interpreter, query_); }

private:
    SqlQuery query_;
};

// Checks the null handle before calling anything through it. The function and what arguments serve
// the message alone, so one helper covers each text argument of these operations.
std::string requireText(const ConstantSP& value, const char* function, const char* what) {
    if (value.isNull() || !value->isScalar() || value->getCategory() != LITERAL) {
        throw IllegalArgumentException(function, std::string(function) + ": " + what + " must be a STRING scalar.");
    }
    return value->getString();
}

// A column name, alias or qualifier holding a NUL names no column (no table takes such a name), and
// a refusal naming it would show it cut at the NUL: it is refused where it is given.
std::string nameWithoutNul(std::string name, const char* function, const char* what) {
    // An empty answer from nulInText means the name is accepted. Otherwise its text becomes the
    // end of the message, after the function and the kind of name.
    if (const std::string nul = Util::nulInText(name, "name"); !nul.empty())
        throw IllegalArgumentException(function, std::string(function) + ": " + what + " " + nul);
    return name;
}

FunctionDefSP requireFunction(const ConstantSP& value, const char* function) {
    if (value.isNull() || value->getType() != DT_FUNCTIONDEF) {
        throw IllegalArgumentException(function, std::string(function) + ": the operator or function is not defined.");
    }
    // The downcast relies on the type test above, which has already turned away null and every
    // value that is not a function definition.
    return FunctionDefSP(static_cast<FunctionDef*>(value.get()));
}

// Takes a newly allocated code object and puts it in a handle at once, inside the MetaCode value
// that scripts pass around.
ConstantSP meta(CodeObject* code) { return new MetaCode(ConstantSP(code)); }

// A null handle and a void value both count as an argument that was not given, so a script can
// skip an optional argument in the middle of a list.
bool isVoid(const ConstantSP& value) { return value.isNull() || value->getType() == DT_VOID; }

// The elements of a code argument: a vector gives each element, a scalar itself, void nothing.
std::vector<ConstantSP> codeList(const ConstantSP& value) {
    std::vector<ConstantSP> list;
    if (isVoid(value)) return list;
    if (value->isScalar()) {
        list.push_back(value);
        return list;
    }
    if (value->isVector()) {
        for (INDEX i = 0; i < value->size(); ++i) list.push_back(value->get(i));
        return list;
    }
    // A value that is neither scalar nor vector is kept whole as one element.
    list.push_back(value);
    return list;
}

ConstantSP anyVectorOf(const std::vector<ConstantSP>& items) {
    AnyVector* v = new AnyVector(static_cast<INDEX>(items.size()), static_cast<INDEX>(items.size()));
    // The handle takes the vector before it is filled, so the vector is released if setting an
    // element throws.
    ConstantSP holder(v);
    for (std::size_t i = 0; i < items.size(); ++i) v->set(static_cast<INDEX>(i), items[i]);
    return holder;
}

ConstantSP columnCode(const std::string& name, const std::string& qualifier) {
    // Refused here so that a single name and each name of a vector get the same check.
    if (name.empty()) throw IllegalArgumentException("sqlCol", "sqlCol: the column name must not be empty.");
    return meta(new ColumnCode(name, qualifier));
}

}  // namespace

ConstantSP parseToCode(const std::string& text) {
    auto tree = std::make_shared<ParsedScript>();
    try {
        // The expression reading is tried first and wins when both would work: x = 1 alone becomes
        // a comparison, because the expression rule reads = as equality. With x = 1; x + 1 the
        // text after the semicolon makes this parse fail, and the script parse takes over.
        tree->root = hcx::script::parseExpression(text);
    } catch (const ScriptError& expressionError) {
        // Statements (`x = 1; x + 1`) parse as a script whose value is its last statement's.
        try {
            tree->root = parseScript(text);
        } catch (const ScriptError&) {
            // When both readings fail, the error and position of the first are reported, since a
            // lone expression is the usual input; the second error is dropped.
            throw ScriptException(expressionError.what(), expressionError.position());
        }
    }
    const Node* root = tree->root.get();
    // The raw root pointer points into the tree, so the shared owner is passed along with it to
    // keep the nodes alive for as long as the code value needs them.
    return meta(new ExprCode(tree, root));
}

}  // namespace script

namespace OperatorImp {

ConstantSP parseExpression(Heap*, std::vector<ConstantSP>& args) {
    if (args.empty()) throw IllegalArgumentException("parseExpression", "parseExpression: the text is missing.");
    return script::parseToCode(script::requireText(args[0], "parseExpression", "the text"));
}

// The code goes on to evaluateOnHeap together with the caller's heap, unlike the building
// operations here, which ignore theirs.
ConstantSP evaluate(Heap* heap, std::vector<ConstantSP>& args) {
    if (args.empty()) throw IllegalArgumentException("evaluate", "evaluate: the code is missing.");
    return script::evaluateOnHeap(heap, args[0]);
}

// The count decides where the operator sits: first with one operand, in the middle with two. So
// [neg, a] calls neg(a), and [a, add, b] calls add(a, b).
ConstantSP expression(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() == 2) {
        FunctionDefSP op = script::requireFunction(args[0], "expression");
        return script::meta(new script::CallCode(op, {args[1]}));
    }
    if (args.size() == 3) {
        FunctionDefSP op = script::requireFunction(args[1], "expression");
        return script::meta(new script::CallCode(op, {args[0], args[2]}));
    }
    throw IllegalArgumentException("expression", "expression takes [operand, operator, operand] or [operator, operand].");
}

ConstantSP binaryExpr(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() != 3) throw IllegalArgumentException("binaryExpr", "binaryExpr takes [operand, operand, operator].");
    // The operator comes last here, whereas expression takes it in the middle; both build the same
    // kind of call with the left operand first.
    FunctionDefSP op = script::requireFunction(args[2], "binaryExpr");
    return script::meta(new script::CallCode(op, {args[0], args[1]}));
}

ConstantSP makeCall(Heap*, std::vector<ConstantSP>& args) {
    if (args.empty()) throw IllegalArgumentException("makeCall", "makeCall: the function is missing.");
    FunctionDefSP function = script::requireFunction(args[0], "makeCall");
    // The arguments after the function are kept in order, and there may be none, which gives a
    // call without arguments.
    std::vector<ConstantSP> callArgs(args.begin() + 1, args.end());
    return script::meta(new script::CallCode(function, std::move(callArgs)));
}

// Arguments are name or names, function, alias, qualifier. The last three are checked before any
// name is looked at, so a bad alias is reported ahead of a bad name.
ConstantSP sqlCol(Heap*, std::vector<ConstantSP>& args) {
    if (args.empty()) throw IllegalArgumentException("sqlCol", "sqlCol: the column name is missing.");
    std::string qualifier;
    if (args.size() >= 4 && !script::isVoid(args[3]))
        qualifier = script::nameWithoutNul(script::requireText(args[3], "sqlCol", "the qualifier"), "sqlCol", "the qualifier");
    FunctionDefSP function;
    if (args.size() >= 2 && !script::isVoid(args[1])) function = script::requireFunction(args[1], "sqlCol");
    std::string alias;
    if (args.size() >= 3 && !script::isVoid(args[2]))
        alias = script::nameWithoutNul(script::requireText(args[2], "sqlCol", "the alias"), "sqlCol", "the alias");
    // Wraps from the inside out: the column, then the function call, then the alias. With price,
    // avg and p the result is avg(price) under the alias p; aliasing first would put the alias
    // inside the call. An empty alias adds no wrapper.
    auto one = [&](const std::string& name) {
        ConstantSP code = script::columnCode(script::nameWithoutNul(name, "sqlCol", "the column name"), qualifier);
        if (!function.isNull()) code = script::meta(new script::CallCode(function, {code}));
        if (!alias.empty()) code = script::meta(new script::AliasCode(code, alias));
        return code;
    };
    const ConstantSP& names = args[0];
    // A vector of names gives a vector of codes in the same order, even for one name, and each
    // gets the same function, alias and qualifier. A null goes on to requireText, which refuses
    // it.
    if (!names.isNull() && names->isVector() && names->getCategory() == LITERAL) {
        std::vector<ConstantSP> codes;
        for (INDEX i = 0; i < names->size(); ++i) codes.push_back(one(names->getString(i)));
        return script::anyVectorOf(codes);
    }
    return one(script::requireText(names, "sqlCol", "the column name"));
}

ConstantSP sqlColAlias(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() != 2) throw IllegalArgumentException("sqlColAlias", "sqlColAlias takes a code and a name.");
    const ConstantSP& codes = args[0];
    const ConstantSP& names = args[1];
    if (!codes.isNull() && codes->isVector()) {
        // The null and vector tests come before the sizes are compared. The names are matched to
        // the codes by index, so the counts must be equal: two codes with one name are refused,
        // not filled up.
        if (names.isNull() || !names->isVector() || names->size() != codes->size() || names->getCategory() != LITERAL) {
            throw IllegalArgumentException("sqlColAlias", "sqlColAlias: a vector of codes needs a STRING vector of as many names.");
        }
        std::vector<ConstantSP> aliased;
        for (INDEX i = 0; i < codes->size(); ++i) {
            aliased.push_back(script::meta(new script::AliasCode(codes->get(i), script::nameWithoutNul(names->getString(i), "sqlColAlias", "the alias"))));
        }
        return script::anyVectorOf(aliased);
    }
    // A single code needs a single name; a vector of names is refused by requireText.
    const std::string alias = script::requireText(names, "sqlColAlias", "the alias");
    return script::meta(new script::AliasCode(codes, script::nameWithoutNul(alias, "sqlColAlias", "the alias")));
}

}  // namespace OperatorImp

namespace script {
namespace {

// sql(select, from, where, groupBy, groupFlag, csort, ascSort, having, orderBy[, hint, limit])
ConstantSP sqlBuiltin(Heap*, std::vector<ConstantSP>& args) {
    // The first two arguments are read without a size test, relying on the minimum of 2 in the
    // registration table below.
    SqlQuery q;
    for (const ConstantSP& item : codeList(args[0])) {
        SqlItem s;
        s.value.code = item;
        ConstantSP code = codeOf(item);
        // A select item that is not a code object keeps the default star setting. The handle from
        // codeOf stays in a local variable so that the raw pointer from the cast remains valid
        // here.
        if (auto* object = dynamic_cast<CodeObject*>(code.get())) s.star = object->isAllColumns();
        q.items.push_back(s);
    }
    if (q.items.empty()) throw IllegalArgumentException("sql", "sql: the select list is empty.");
    q.from.code = args[1];
    // Gives an empty handle for a position past the end, so a short call and a void argument are
    // treated alike by isVoid.
    auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : ConstantSP(); };
    if (!isVoid(arg(2))) q.where.code = arg(2);
    for (const ConstantSP& g : codeList(arg(3))) q.groupBy.push_back(SqlOperand{nullptr, g});
    if (!q.groupBy.empty()) {
        ConstantSP flag = arg(4);
        // A flag of 0 turns the grouping into context by; any other value, or none, leaves it as
        // group by. The flag is not read when there are no grouping keys.
        q.contextBy = !isVoid(flag) && flag->isScalar() && flag->getInt() == 0;
    }
    std::vector<ConstantSP> csort = codeList(arg(5));
    ConstantSP ascending = arg(6);
    for (std::size_t i = 0; i < csort.size(); ++i) {
        bool asc = true;
        if (!isVoid(ascending)) {
            // One scalar flag holds for all sort keys, while a vector is read at the key's own
            // index. With keys a, b and flags 1, 0, a sorts ascending and b descending.
            ConstantSP flag = ascending->isScalar() ? ascending : ascending->get(static_cast<INDEX>(i));
            // A null flag means ascending, the same as leaving the argument out.
            asc = flag->isNull() || flag->getInt() != 0;
        }
        q.csort.push_back(SqlOrder{SqlOperand{nullptr, csort[i]}, asc});
    }
    if (!isVoid(arg(7))) q.having.code = arg(7);
    // The call has a direction argument for csort but none for orderBy, so these keys are stored
    // as ascending.
    for (const ConstantSP& o : codeList(arg(8))) q.orderBy.push_back(SqlOrder{SqlOperand{nullptr, o}, true});
    if (!isVoid(arg(10))) q.limit.code = arg(10);
    return meta(new SqlCode(std::move(q)));
}

// A thin adapter, like the ones after it, so that the script built-ins and the C++ operations
// share one implementation. Two script names in the table lead here.
ConstantSP parseExprBuiltin(Heap* heap, std::vector<ConstantSP>& args) {
    return OperatorImp::parseExpression(heap, args);
}
ConstantSP evalBuiltin(Heap* heap, std::vector<ConstantSP>& args) { return OperatorImp::evaluate(heap, args); }
ConstantSP sqlColBuiltin(Heap* heap, std::vector<ConstantSP>& args) { return OperatorImp::sqlCol(heap, args); }
ConstantSP sqlColAliasBuiltin(Heap* heap, std::vector<ConstantSP>& args) { return OperatorImp::sqlColAlias(heap, args); }
ConstantSP makeCallBuiltin(Heap* heap, std::vector<ConstantSP>& args) { return OperatorImp::makeCall(heap, args); }
ConstantSP expressionBuiltin(Heap* heap, std::vector<ConstantSP>& args) { return OperatorImp::expression(heap, args); }
ConstantSP binaryExprBuiltin(Heap* heap, std::vector<ConstantSP>& args) { return OperatorImp::binaryExpr(heap, args); }

// The two numbers are the smallest and largest argument counts. They must agree with what the
// functions index without checking: sql needs its first two arguments, and its 11 covers the
// optional limit at position 10.
const BuiltinRegistrar registrars[] = {
    {"parseExpr", &parseExprBuiltin, 1, 1, false},
    {"parseExpression", &parseExprBuiltin, 1, 1, false},
    {"eval", &evalBuiltin, 1, 1, false},
    {"sqlCol", &sqlColBuiltin, 1, 4, false},
    {"sqlColAlias", &sqlColAliasBuiltin, 2, 2, false},
    {"makeCall", &makeCallBuiltin, 1, 128, false},
    {"expression", &expressionBuiltin, 2, 3, false},
    {"binaryExpr", &binaryExprBuiltin, 3, 3, false},
    {"sql", &sqlBuiltin, 2, 11, false},
};

}  // namespace
}  // namespace script
}  // namespace hcx
