// Expressions: literals, names, operators, vector and dictionary literals, indexing, members and
// meta-code literals.
#include <cerrno>
#include <cstdlib>
#include <type_traits>

#include "CodeObjects.h"
#include "Interpreter.h"
#include "hcx/script/BuiltCode.h"
#include "hcx/script/RowLevels.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Heap.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/SharedObjects.h"
#include "hcx/StringScalar.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/Temporal.h"
#include "hcx/Vector.h"
#include "hcx/TemporalText.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"

namespace hcx {
namespace script {

// Evaluates expression nodes to values by walking the syntax tree. eval wraps evalNode to give
// errors a script position, and evalNode dispatches on the node kind, with the operand evaluators
// calling eval again for their children. Names resolve through query columns, the frame, session
// variables, shared objects and functions, in an order that depends on the context. Binary
// operators try a scalar shortcut before the general OperatorImp call. The tree, the frame and the
// current columns are state shared by these methods, so code from another tree must be run through
// evalForeign.
Interpreter::Interpreter(Heap* heap, Frame& frame, ParsedScriptSP tree)
    : heap_(heap), frame_(&frame), tree_(std::move(tree)), limits_(threadLimits()), scopes_(threadStatementScopes()) {}

ConstantSP Interpreter::eval(const Node& node) {
    try {
        return evalNode(node);
    } catch (const ScriptException&) {
        // An error that already carries a script position passes unchanged, so the innermost
        // failing node is the one reported, not each enclosing expression in turn.
        throw;
    } catch (const TraceableException& e) {
        // Library errors know nothing of the script, so they take the position of the node being
        // evaluated here.
        throwRuntimeError(node.pos, e.what());
    } catch (const std::bad_alloc&) {
        throwRuntimeError(node.pos, "Out of memory.");
    }
}

ConstantSP Interpreter::evalNode(const Node& node) {
    checkStack(limits_);
    takeStep(limits_);
    // Values worked out beforehand are keyed by node address. A hit skips the whole subtree,
    // including any calls in it, though the node itself has already been counted as a step.
    if (known_ != nullptr) {
        auto found = known_->find(&node);
        if (found != known_->end()) return found->second;
    }
    switch (node.kind) {
        case NodeKind::Literal:
            return evalLiteral(node);
        case NodeKind::SymbolVector: {
            std::vector<std::string> names;
            std::size_t start = 0;
            // The names are separated by backticks: "a`b`c" gives a, b and c. The last piece has
            // no tick after it, so it is added before the loop ends, and text without a tick gives
            // one name.
            for (;;) {
                std::size_t tick = node.text.find('`', start);
                names.push_back(node.text.substr(start, tick == std::string::npos ? std::string::npos : tick - start));
                if (tick == std::string::npos) break;
                start = tick + 1;
            }
            return stringVector(names);
        }
        case NodeKind::Identifier:
            return evalIdentifier(node, false);
        case NodeKind::Star:
            throwRuntimeError(node.pos, ALL_COLUMNS_OUTSIDE_SELECT);
        case NodeKind::Vector:
            return evalVector(node);
        case NodeKind::Dictionary:
            return evalDictionary(node);
        case NodeKind::Unary:
            return evalUnary(node);
        case NodeKind::Binary:
            return evalBinary(node);
        case NodeKind::Call:
            return evalCall(node);
        case NodeKind::Index:
            return evalIndex(node);
        case NodeKind::Member:
            return evalMember(node);
        case NodeKind::Lambda:
            return evalLambda(node);
        case NodeKind::MetaCode:
            return evalMetaCode(node);
        case NodeKind::Select:
            return evalSelect(node);
        case NodeKind::Update:
            return evalUpdate(node);
        case NodeKind::Delete:
            return evalDelete(node);
        case NodeKind::Insert:
            return evalInsert(node);
        case NodeKind::Block: {
            // A parsed script used as code: its statements run, its value is the last one's.
            ConstantSP value;
            Flow flow = execBlock(node, value);
            // A `return` is accepted here and its value becomes the block's value, but loop
            // control has no loop left to act on.
            if (flow == Flow::Break || flow == Flow::Continue) {
                throwRuntimeError(node.pos, "'break' or 'continue' outside a loop.");
            }
            return value.isNull() ? voidValue() : value;
        }
        // The remaining kinds are statements. They run through exec, and one that leaves no value
        // counts as void so that eval doesn't hand out a null pointer.
        default: {
            ConstantSP value;
            Flow flow = exec(node, value);
            if (flow == Flow::Break || flow == Flow::Continue) {
                throwRuntimeError(node.pos, "'break' or 'continue' outside a loop.");
            }
            return value.isNull() ? voidValue() : value;
        }
    }
}

ConstantSP Interpreter::evalForeign(const ParsedScriptSP& tree, const Node& node) {
    // The destructor puts the old tree back even when eval throws; otherwise this interpreter
    // would go on with the foreign tree.
    struct Restore {
        Interpreter& in;
        ParsedScriptSP saved;
        ~Restore() { in.tree_ = std::move(saved); }
    } restore{*this, tree_};
    // Functions and meta code created during the evaluation store tree_ beside raw node pointers,
    // so it must be the tree that owns this node.
    tree_ = tree;
    return eval(node);
}

ConstantSP Interpreter::evalCode(const ConstantSP& code) {
    if (code.isNull()) return voidValue();
    if (code->getType() == DT_CODE) {
        // Code can be nested in code, and each level recurses, so the stack is checked before
        // going deeper.
        checkStack(limits_);
        // MetaCode is a wrapper: it is peeled off and its content evaluated, through as many
        // layers as there are.
        if (auto* meta = dynamic_cast<MetaCode*>(code.get())) return evalCode(meta->getCode());
        if (auto* object = dynamic_cast<CodeObject*>(code.get())) {
            ConstantSP value = object->evaluate(*this);
            return value.isNull() ? voidValue() : value;
        }
    }
    // A plain value stands for itself, which lets callers pass code and ordinary values alike.
    return code;
}

// ---------------------------------------------------------------- literals

namespace {

[[noreturn]] void badLiteral(const Node& node) {
    throwRuntimeError(node.pos, std::string("invalid ") + literalKindName(node.literal) + " literal '" + node.text + "'");
}

template <class T>
T requireParsed(const std::optional<T>& value, const Node& node) {
    // The text parsers report bad input with an empty optional; here it becomes a script error
    // that quotes the literal.
    if (!value) badLiteral(node);
    return *value;
}

}  // namespace

ConstantSP Interpreter::evalLiteral(const Node& node) {
    const std::string& t = node.text;
    switch (node.literal) {
        case LiteralKind::Bool:
            return new Bool(t == "true" ? 1 : 0);
        case LiteralKind::Char:
            return new Char(static_cast<char>(std::strtol(t.c_str(), nullptr, 10)));
        case LiteralKind::Short:
            return new Short(static_cast<short>(std::strtol(t.c_str(), nullptr, 10)));
        case LiteralKind::Int:
            return new Int(static_cast<int>(std::strtol(t.c_str(), nullptr, 10)));
        case LiteralKind::Long: {
            // strtoll sets errno on overflow but doesn't clear it on success, so an old error
            // would make a good literal fail. With the reset, 9223372036854775808, one past the
            // largest LONG, is rejected instead of being clamped.
            errno = 0;
            long long v = std::strtoll(t.c_str(), nullptr, 10);
            if (errno != 0) badLiteral(node);
            return new Long(v);
        }
        case LiteralKind::Float:
            return new Float(std::strtof(t.c_str(), nullptr));
        case LiteralKind::Double:
            return new Double(std::strtod(t.c_str(), nullptr));
        case LiteralKind::String:
        case LiteralKind::Symbol:
            return new String(t);
        case LiteralKind::Null:
            return new Void(true, false);
        case LiteralKind::Date:
            return new Date(requireParsed(text::parseDate(t), node));
        case LiteralKind::Month:
            return new Month(requireParsed(text::parseMonth(t), node));
        case LiteralKind::Time:
            return new Time(requireParsed(text::parseTime(t), node));
        case LiteralKind::Minute:
            return new Minute(requireParsed(text::parseMinute(t), node));
        case LiteralKind::Second:
            return new Second(requireParsed(text::parseSecond(t), node));
        case LiteralKind::DateTime:
            return new DateTime(requireParsed(text::parseDateTime(t), node));
        case LiteralKind::Timestamp:
            return new Timestamp(requireParsed(text::parseTimestamp(t), node));
        case LiteralKind::NanoTime:
            return new NanoTime(requireParsed(text::parseNanoTime(t), node));
        case LiteralKind::NanoTimestamp:
            return new NanoTimestamp(requireParsed(text::parseNanoTimestamp(t), node));
        case LiteralKind::DateHour:
            return new DateHour(requireParsed(text::parseDateHour(t), node));
        case LiteralKind::None:
            break;
    }
    badLiteral(node);
}

// ---------------------------------------------------------------- names

ConstantSP Interpreter::lookupName(const std::string& name, bool localFirst) {
    // Normally a query column hides a variable of the same name. With localFirst the frame is
    // asked first and the column is only a fallback.
    if (columns_ != nullptr && !localFirst) {
        ConstantSP column = columns_->find(name);
        if (!column.isNull()) return column;
    }
    ConstantSP value = frame_->lookup(name);
    if (!value.isNull()) return value;
    if (columns_ != nullptr && localFirst) {
        ConstantSP column = columns_->find(name);
        if (!column.isNull()) return column;
    }
    // Session variables come last, and only for code inside a function, so locals and columns both
    // hide them.
    if (!frame_->isTopLevel() && heap_ != nullptr) value = heap_->getVariable(name);
    return value;
}

ConstantSP Interpreter::evalIdentifier(const Node& node, bool localFirst) {
    ConstantSP value = lookupName(node.text, localFirst);
    if (!value.isNull()) return value;
    // Objects shared process-wide are visible to every session, after its own variables. A
    // statement keeps what a shared name stood for at its first use.
    value = statementSharedName(node.text);
    if (!value.isNull()) return value;
    value = SharedObjects::find(node.text);
    if (!value.isNull()) {
        keepStatementSharedName(node.text, value);
        return value;
    }
    // Functions are tried last, so when a name is read as a value, a variable or shared object
    // hides a function of that name. evalCall asks findFunction first instead, so `f` and `f(x)`
    // can resolve differently.
    FunctionDefSP function = findFunction(node.text);
    if (!function.isNull()) return function;
    throwRuntimeError(node.pos, "Undefined variable: " + node.text);
}

// ---------------------------------------------------------------- operators

namespace {

typedef ConstantSP (*BinaryOperator)(Heap*, const ConstantSP&, const ConstantSP&);

BinaryOperator binaryOperatorOf(Op op) {
    switch (op) {
        case Op::Add: return &OperatorImp::add;
        case Op::Sub: return &OperatorImp::sub;
        case Op::Mul: return &OperatorImp::multiply;
        case Op::Divide: return &OperatorImp::divide;
        case Op::Ratio: return &OperatorImp::ratio;
        case Op::Mod: return &OperatorImp::mod;
        case Op::Pow: return &OperatorImp::power;
        case Op::Lt: return &OperatorImp::lt;
        case Op::Le: return &OperatorImp::le;
        case Op::Gt: return &OperatorImp::gt;
        case Op::Ge: return &OperatorImp::ge;
        case Op::Eq: return &OperatorImp::equal;
        case Op::Ne: return &OperatorImp::ne;
        case Op::In: return &OperatorImp::in;
        case Op::And: return &OperatorImp::logicalAnd;
        case Op::Or: return &OperatorImp::logicalOr;
        case Op::BitAnd: return &OperatorImp::bitAnd;
        case Op::BitOr: return &OperatorImp::bitOr;
        case Op::BitXor: return &OperatorImp::bitXor;
        // A null pointer tells evalBinary that no general operator exists. Op::Pair isn't listed
        // because evalBinary handles it before asking.
        default: return nullptr;
    }
}

bool isComparison(Op op) {
    return op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge || op == Op::Eq || op == Op::Ne;
}

// A BOOL scalar that decides `and` / `or` alone.
bool decides(const ConstantSP& left, bool value) {
    // Only a non-null BOOL scalar qualifies. A vector needs an elementwise result, and a null or
    // an INT such as 0 leaves the decision to the general operator.
    return left->isScalar() && left->getType() == DT_BOOL && !left->isNull() && (left->getBool() != 0) == value;
}

// Scalar loops spend their time here: INT, LONG and DOUBLE scalars added, subtracted, multiplied
// or compared without the general operator dispatch. Same results as OperatorImp (integers wrap,
// a null operand gives null); anything else returns null and takes the general path.
template <class T>
ConstantSP integerFastPath(Op op, T a, T b, bool asLong) {
    using U = std::make_unsigned_t<T>;
    constexpr T null = std::is_same_v<T, int> ? NULL_INT : static_cast<T>(NULL_LONG);
    auto make = [asLong](T v) { return asLong ? ConstantSP(new Long(v)) : ConstantSP(new Int(static_cast<int>(v))); };
    // The null test comes before the outcome of the comparison: null == null gives a null BOOL,
    // not true.
    auto boolean = [&](bool v) { return ConstantSP(new Bool(a == null || b == null ? NULL_BOOL : (v ? 1 : 0))); };
    switch (op) {
        case Op::Add: return make(a == null || b == null ? null : static_cast<T>(static_cast<U>(a) + static_cast<U>(b)));
        case Op::Sub: return make(a == null || b == null ? null : static_cast<T>(static_cast<U>(a) - static_cast<U>(b)));
        case Op::Mul: return make(a == null || b == null ? null : static_cast<T>(static_cast<U>(a) * static_cast<U>(b)));
        case Op::Lt: return boolean(a < b);
        case Op::Le: return boolean(a <= b);
        case Op::Gt: return boolean(a > b);
        case Op::Ge: return boolean(a >= b);
        case Op::Eq: return boolean(a == b);
        case Op::Ne: return boolean(a != b);
        // Division, modulo, powers and the logical and bit operators take the general path.
        default: return ConstantSP();
    }
}

ConstantSP scalarFastPath(Op op, const Constant& left, const Constant& right) {
    if (!left.isScalar() || !right.isScalar()) return ConstantSP();
    DATA_TYPE lt = left.getType(), rt = right.getType();
    // INT with INT stays INT and wraps at 32 bits: 65536 * 65536 gives 0. If either side is LONG,
    // the branch below computes in 64 bits and gives 4294967296.
    if (lt == DT_INT && rt == DT_INT) return integerFastPath<int>(op, left.getInt(), right.getInt(), false);
    if ((lt == DT_LONG || lt == DT_INT) && (rt == DT_LONG || rt == DT_INT)) {
        return integerFastPath<long long>(op, left.getLong(), right.getLong(), true);
    }
    if ((lt == DT_DOUBLE && (rt == DT_DOUBLE || rt == DT_INT || rt == DT_LONG)) ||
        (rt == DT_DOUBLE && (lt == DT_INT || lt == DT_LONG))) {
        // A LONG past 2^53 read as a double would tie with its neighbours: compared exactly there.
        if (isComparison(op) && (lt == DT_LONG || rt == DT_LONG)) return ConstantSP();
        double a = left.getDouble(), b = right.getDouble();
        // Null is an ordinary double value here, so it must be tested before the arithmetic;
        // otherwise it would be added or compared like a number.
        bool nulls = a == NULL_DOUBLE || b == NULL_DOUBLE;
        auto boolean = [&](bool v) { return ConstantSP(new Bool(nulls ? NULL_BOOL : (v ? 1 : 0))); };
        switch (op) {
            case Op::Add: return new Double(nulls ? NULL_DOUBLE : a + b);
            case Op::Sub: return new Double(nulls ? NULL_DOUBLE : a - b);
            case Op::Mul: return new Double(nulls ? NULL_DOUBLE : a * b);
            case Op::Lt: return boolean(a < b);
            case Op::Le: return boolean(a <= b);
            case Op::Gt: return boolean(a > b);
            case Op::Ge: return boolean(a >= b);
            case Op::Eq: return boolean(a == b);
            case Op::Ne: return boolean(a != b);
            default: return ConstantSP();
        }
    }
    return ConstantSP();
}

}  // namespace

ConstantSP Interpreter::evalUnary(const Node& node) {
    ConstantSP operand = eval(*node.children[0]);
    // Negation is picked out by its operator; the other unary operator is taken to be logical not.
    if (node.op == Op::Neg) return OperatorImp::neg(heap_, operand, Expression::void_);
    return OperatorImp::logicalNot(heap_, operand, Expression::void_);
}

ConstantSP Interpreter::evalBinary(const Node& node) {
    const Node& leftNode = *node.children[0];
    const Node& rightNode = *node.children[1];
    // Two plain variables of this frame: read them in place, without taking references.
    if (columns_ == nullptr && leftNode.kind == NodeKind::Identifier && rightNode.kind == NodeKind::Identifier) {
        const Constant* a = frame_->peek(leftNode.text);
        const Constant* b = a == nullptr ? nullptr : frame_->peek(rightNode.text);
        if (b != nullptr) {
            ConstantSP quick = scalarFastPath(node.op, *a, *b);
            // If the shortcut doesn't apply, nothing has been changed yet, and the operands are
            // simply evaluated again in the usual way below.
            if (!quick.isNull()) return quick;
        }
    }
    ConstantSP left = eval(leftNode);
    // The right side isn't evaluated once the left has settled the result: in `false and f(x)`, f
    // isn't called. This must stay ahead of the evaluation of the right operand.
    if (node.op == Op::And && decides(left, false)) return left;
    if (node.op == Op::Or && decides(left, true)) return left;
    // In a where clause, a bare name on the right of a comparison prefers a local variable to a
    // column. `where id = id` therefore compares the column with a local variable id, if there is
    // one. The left side still prefers the column.
    ConstantSP right = (inWhere_ && isComparison(node.op) && rightNode.kind == NodeKind::Identifier)
                           ? evalIdentifier(rightNode, true)
                           : eval(rightNode);
    // A pair is built straight from its two operands and has no entry in binaryOperatorOf, so it
    // must be handled before that lookup.
    if (node.op == Op::Pair) return ConstantSP(Util::createPair(left, right));
    ConstantSP quick = scalarFastPath(node.op, *left, *right);
    if (!quick.isNull()) return quick;
    BinaryOperator op = binaryOperatorOf(node.op);
    if (op == nullptr) throwRuntimeError(node.pos, std::string("Unknown operator ") + node.text);
    ConstantSP result = op(heap_, left, right);
    // Under a size limit, texts count too: `s = s + s` doubles without bound otherwise.
    if (limits_.maxVectorLength > 0 && node.op == Op::Add && result->isScalar() && result->getCategory() == LITERAL) {
        // The length is known only after the joined text exists, so a text over the limit is built
        // once and then refused, before a script can store it and double it again.
        checkVectorLength(static_cast<long long>(result->getStringRef().size()));
    }
    return result;
}

// ---------------------------------------------------------------- containers

ConstantSP Interpreter::evalVector(const Node& node) {
    std::vector<ConstantSP> items;
    items.reserve(node.children.size());
    // Items are evaluated in source order, so calls with side effects run from left to right.
    for (const NodePtr& child : node.children) items.push_back(eval(*child));
    return makeVectorFrom(items);
}

ConstantSP Interpreter::evalDictionary(const Node& node) {
    std::vector<ConstantSP> keys;
    std::vector<ConstantSP> values;
    // Children alternate between key and value: for two entries they are key, value, key, value,
    // and i takes 0 and 2.
    for (std::size_t i = 0; i + 1 < node.children.size(); i += 2) {
        ConstantSP key = eval(*node.children[i]);
        // Keys are checked before their values are evaluated, so a bad key stops the literal
        // before its value's side effects happen.
        if (!key->isScalar() || key->getType() == DT_VOID) {
            throwRuntimeError(node.children[i]->pos, "A dictionary key must be a non-null scalar.");
        }
        keys.push_back(key);
        values.push_back(eval(*node.children[i + 1]));
    }
    // The first key sets the key type for the whole dictionary, and an empty literal gets STRING
    // keys. Values are held as ANY, so they may differ in type.
    DATA_TYPE keyType = keys.empty() ? DT_STRING : keys[0]->getType();
    if (keyType == DT_SYMBOL) keyType = DT_STRING;
    Dictionary* created = Util::createDictionary(keyType, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
    if (created == nullptr) {
        throwRuntimeError(node.pos, "A dictionary can't have keys of type " + Util::getDataTypeString(keyType) + ".");
    }
    // The smart pointer takes ownership before the loop, so the dictionary is released if a key is
    // refused.
    ConstantSP dict(created);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A later key need not have the first key's type, only be accepted by the dictionary. When
        // it is refused, the error points at the key itself: entry i has its key at child 2 * i.
        if (!created->set(keys[i], values[i])) {
            throwRuntimeError(node.children[2 * i]->pos, "The key " + keys[i]->getString() + " doesn't fit a dictionary with " +
                                                             Util::getDataTypeString(keyType) + " keys.");
        }
    }
    return dict;
}

ConstantSP Interpreter::evalIndex(const Node& node) {
    ConstantSP target = evalElementOwner(*node.children[0]);
    ConstantSP index = eval(*node.children[1]);
    const Node& owner = *node.children[0];
    // A row-level column is an array column whose index means a level across rows, not a row
    // number. This applies just to a bare column name with a non-null integer scalar; other
    // indexes go to the general `at`.
    if (owner.kind == NodeKind::Identifier && isArrayType(target->getType()) && index->isScalar() &&
        index->getCategory() == INTEGRAL && !index->isNull() && isRowLevelColumn(owner.text)) {
        return levelOfRows(target, index->getLong());
    }
    // A table's column (t[`a]) comes out of `at` as a value of its own.
    return OperatorImp::at(heap_, target, index);
}

ConstantSP Interpreter::evalElementOwner(const Node& node) {
    // The flag asks for the table's own column. In `t.a[3]` a single element is needed, so copying
    // the whole column first would be wasted work.
    if (node.kind == NodeKind::Member) return memberOf(node, eval(*node.children[0]), true);
    if (node.kind != NodeKind::Index) return eval(node);
    // The recursion follows chains such as t[`a][3][0] down to the innermost owner, so the column
    // is borrowed however many indexes come after it.
    ConstantSP target = evalElementOwner(*node.children[0]);
    ConstantSP index = eval(*node.children[1]);
    // t[`a] whose elements are read or written next: the table's own column, as for t.a.
    if (target->isTable() && index->isScalar() && index->getCategory() == LITERAL) {
        const Table& table = *static_cast<Table*>(target.get());
        // A table with a lock may be changed by other threads, so its column isn't lent out and
        // the general `at` below is used.
        if (table.getLock() == nullptr) return table.getColumn(index->getString());
    }
    return OperatorImp::at(heap_, target, index);
}

// Here the member is the result itself and may be kept by the script, so the table's own column
// isn't requested.
ConstantSP Interpreter::evalMember(const Node& node) { return memberOf(node, eval(*node.children[0]), false); }

ConstantSP Interpreter::memberOf(const Node& node, const ConstantSP& target, bool tableOwn) {
    // The dictionary test comes first, so d.name looks up the key "name".
    if (target->isDictionary()) return target->getMember(ConstantSP(new String(node.text)));
    if (target->isTable()) {
        const Table& table = *static_cast<Table*>(target.get());
        // A table other threads change (one with a lock) lends no column, even to be read in place.
        if (tableOwn && table.getLock() == nullptr) return table.getColumn(node.text);
        return columnCopy(table, node.text);
    }
    // Object instances (JIT messages, contexts, results) answer their attributes by name.
    if (target->getType() == DT_OBJECT) return target->getMember(node.text);
    throwRuntimeError(node.pos, "Can't read the member " + node.text + " of a " +
                                    Util::getDataFormString(target->getForm()) + " of type " +
                                    Util::getDataTypeString(target->getType()) + ".");
}

ConstantSP Interpreter::evalMetaCode(const Node& node) {
    // The quoted expression isn't evaluated. The code object gets the tree together with the raw
    // child pointer, because the node belongs to that tree and the code may be run long after this
    // evaluation ends.
    return new MetaCode(new ExprCode(tree_, node.children[0].get()));
}

}  // namespace script
}  // namespace hcx
