// Statements: blocks, assignment, if, the three loops, break/continue/return and `def name`.
#include <climits>
#include <optional>

#include "Interpreter.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/Dictionary.h"
#include "hcx/Heap.h"
#include "hcx/Mutex.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/VectorFactory.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"

namespace hcx {
namespace script {

namespace {

// Decides whether an if, while or do-while condition holds. A void or null scalar counts as false,
// and that test comes before the category test, so a null string is false while a non-null string
// is an error.
bool conditionHolds(const ConstantSP& value, SourcePos pos) {
    if (!value->isScalar()) throwRuntimeError(pos, "The condition must be a scalar, not a " +
                                                       std::string(value->isTable() ? "table" : "vector") + ".");
    if (value->getType() == DT_VOID || value->isNull()) return false;
    // Strings and system values are refused rather than read as true or false.
    DATA_CATEGORY category = value->getCategory();
    if (category == LITERAL || category == SYSTEM) throwRuntimeError(pos, "The condition must be a number or BOOL.");
    return value->getBool() != 0;
}

}  // namespace

// Runs the children in order, and each may overwrite value, so a block's value is that of the last
// statement which set it. An empty block leaves value as the caller passed it.
Flow Interpreter::execBlock(const Node& block, ConstantSP& value) {
    for (const NodePtr& statement : block.children) {
        Flow flow = exec(*statement, value);
        // Break, Continue and Return skip the rest of the block and go up unchanged, for the
        // enclosing loop or function to act on.
        if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
}

Flow Interpreter::exec(const Node& statement, ConstantSP& value) {
    // The statement reads each shared table at one moment, kept by the outermost statement of the
    // thread: one inside it (a loop's body, the statements of a function it calls) opens no scope.
    std::optional<StatementSnapshots> snapshots;
    // Depth 0 means that no statement encloses this one on the thread. The optional keeps the
    // scope open until exec returns or throws.
    if (scopes_.depth == 0) snapshots.emplace(scopes_);
    try {
        return execNode(statement, value);
    } catch (const ScriptException&) {
        // A ScriptException passes through unchanged. Nested statements each come through exec, so
        // wrapping it again here would give an inner error the position of the outer statement.
        throw;
    } catch (const TraceableException& e) {
        // Other engine errors are rethrown with the position of the statement that was running
        // when they arose.
        throwRuntimeError(statement.pos, e.what());
    }
}

Flow Interpreter::execNode(const Node& node, ConstantSP& value) {
    // Charged for each statement run through exec. The loops charge a step per pass as well,
    // because a loop with an empty body would otherwise run without reaching this line.
    takeStep(limits_);
    switch (node.kind) {
        case NodeKind::Block:
            return execBlock(node, value);
        case NodeKind::Assign: {
            // An assignment has no value: a null result, read as VOID where a value is needed.
            assign(*node.children[0], *node.children[1]);
            value = ConstantSP();
            return Flow::Normal;
        }
        case NodeKind::FunctionDef:
            defineFunction(node);
            value = ConstantSP();
            return Flow::Normal;
        case NodeKind::If:
            return execIf(node, value);
        case NodeKind::For:
            return execFor(node, value);
        case NodeKind::While:
            return execWhile(node, value);
        case NodeKind::DoWhile:
            return execDoWhile(node, value);
        case NodeKind::Return:
            // A bare return yields VOID, unlike an assignment, which leaves an empty pointer.
            value = node.children.empty() ? voidValue() : eval(*node.children[0]);
            return Flow::Return;
        case NodeKind::Break:
            return Flow::Break;
        case NodeKind::Continue:
            return Flow::Continue;
        default:
            // Any other node is an expression used as a statement, and its result becomes the
            // statement's value.
            value = eval(node);
            return Flow::Normal;
    }
}

// Evaluates the right side and refuses an empty result, so the write that follows has an object to
// store. The error carries the position of the target, not of the value.
ConstantSP Interpreter::assignedValue(const Node& target, const Node& valueNode) {
    ConstantSP value = eval(valueNode);
    if (value.isNull()) throwRuntimeError(target.pos, "Can't assign an empty value.");
    return value;
}

// Writes to a name, a member or an element. For an element target the value starts empty, so each
// path below has to obtain it through assignedValue or hand valueNode on before writing.
void Interpreter::assign(const Node& target, const Node& valueNode) {
    // A table element write evaluates its owner first: the value is read at the moment of the write.
    ConstantSP value = target.kind == NodeKind::Index ? ConstantSP() : assignedValue(target, valueNode);
    switch (target.kind) {
        case NodeKind::Identifier:
            // A name containing "::" refers to a function, so it can't become a variable of the
            // frame.
            if (target.text.find("::") != std::string::npos) {
                throwRuntimeError(target.pos, "Can't assign to the function " + target.text + ".");
            }
            frame_->assign(target.text, std::move(value));
            return;
        case NodeKind::Member: {
            ConstantSP owner = eval(*target.children[0]);
            if (owner->isDictionary()) {
                ConstantSP key(new String(target.text));
                if (!owner->set(key, value)) {
                    throwRuntimeError(target.pos, "Can't set the member " + target.text + " of the dictionary.");
                }
                return;
            }
            if (owner->getType() == DT_OBJECT) {
                if (!owner->set(ConstantSP(new String(target.text)), value)) {
                    throwRuntimeError(target.pos, "Can't set the member " + target.text + " of the object.");
                }
                return;
            }
            throwRuntimeError(target.pos, "Can't set the member " + target.text + " of a " +
                                              std::string(owner->isTable() ? "table" : "non-dictionary value") + ".");
        }
        case NodeKind::Index: {
            const Node& ownerNode = *target.children[0];
            ConstantSP owner;
            if (ownerNode.kind == NodeKind::Member) {
                // t.col[i] = x writes into a table: through the table, as an update would.
                ConstantSP base = eval(*ownerNode.children[0]);
                // Takes the table path if the column exists. Otherwise the member is read from the
                // base already evaluated, so the side effects of the owner expression happen once.
                if (base->isTable() && static_cast<Table&>(*base).getColumnIndex(ownerNode.text) >= 0) {
                    assignTableElements(static_cast<Table&>(*base), ownerNode.text, ownerNode.pos, target, valueNode);
                    return;
                }
                value = assignedValue(target, valueNode);
                owner = memberOf(ownerNode, base, true);
            } else if (ownerNode.kind == NodeKind::Index) {
                // t[`col][i] = x: the same write as t.col[i] = x (each operand evaluated once).
                ConstantSP base = evalElementOwner(*ownerNode.children[0]);
                ConstantSP key = eval(*ownerNode.children[1]);
                // A string scalar naming an existing column selects the table path. A key of
                // another kind, or an unknown name, is looked up with the general element operator
                // below.
                if (base->isTable() && key->isScalar() && key->getCategory() == LITERAL &&
                    static_cast<Table&>(*base).getColumnIndex(key->getString()) >= 0) {
                    assignTableElements(static_cast<Table&>(*base), key->getString(), ownerNode.pos, target,
                                        valueNode);
                    return;
                }
                value = assignedValue(target, valueNode);
                owner = OperatorImp::at(heap_, base, key);
            } else {
                // With a plain owner the value is evaluated first, then the owner, then the index.
                // Scripts can observe this order when those expressions have side effects.
                value = assignedValue(target, valueNode);
                owner = evalElementOwner(ownerNode);
            }
            ConstantSP index = eval(*target.children[1]);
            // The filled object goes first, then the index and the value. Nothing is stored back
            // into the frame afterwards: the write happens in the owner object itself.
            std::vector<ConstantSP> args{owner, index, value};
            OperatorImp::fillInPlace(heap_, args);
            return;
        }
        default:
            throwRuntimeError(target.pos, "Can't assign to this expression.");
    }
}

// Writes elements of one column. The callers have already found the column by name. Checks come
// before the first change, and for a table with committed rows the fill sits between noteWrites
// and wroteRows.
void Interpreter::assignTableElements(Table& table, const std::string& name, SourcePos pos, const Node& target,
                                      const Node& valueNode) {
    // The value and the index may read the table (t.b[t.id == 5] = t.b + 1): the rows they read are
    // still those rows when they are written.
    TableChangeGuard lock(table);
    const ConstantSP value = assignedValue(target, valueNode);
    ConstantSP index = eval(*target.children[1]);
    if (table.isReadOnly()) throwRuntimeError(pos, table.readOnlyRefusal());
    const int column = table.getColumnIndex(name);
    // A keyed table's keys stay unique only if they are never rewritten in place.
    for (int k = 0; k < table.getKeyColumnCount(); ++k) {
        // Compared by column number, so every key column of the table is covered, not just the
        // first.
        if (table.getKeyColumnIndex(k) == column) {
            throwRuntimeError(pos, "The key column " + name + " of a keyed table can't be updated.");
        }
    }
    ConstantSP own = table.getColumn(column);
    // The column takes the value as a table door does (a vector's own elements keep the engine's cast).
    ConstantSP written = value;
    std::string refusal;
    // The crossing may replace written with a converted value, so the arguments are built after
    // it. On refusal nothing has been written yet.
    if (!crossIntoColumn(*own, written, name, refusal)) throwRuntimeError(pos, refusal);
    std::vector<ConstantSP> args{own, index, written};
    auto* keyed = dynamic_cast<CommittedRows*>(&table);
    // A table without committed rows needs no journal, so the index is used just as the script
    // gave it.
    if (keyed == nullptr) {
        OperatorImp::fillInPlace(heap_, args);
        return;
    }
    // The rows written, as positions: the table journals them before they change. The index
    // names positions among the rows the session sees, which are the table's own unless other
    // sessions' open work changed some; then they are written in the table by key.
    const ConstantSP seen = statementSnapshot(table);
    // Positions and column values must come from the same view, or a row number would be matched
    // with another row's values.
    const Table& positioned = seen.isNull() ? table : static_cast<const Table&>(*seen);
    // Indexing the list 0, 1, 2, ... with the script's index turns it into row numbers. With four
    // rows and the condition false, true, false, true, the result is 1 and 3.
    ConstantSP rows = OperatorImp::at(heap_, ConstantSP(Util::createIndexVector(0, positioned.size())), index);
    // A single index such as 2 gives a scalar, which becomes a vector of one position for the
    // calls below.
    if (rows->isScalar()) rows = indexVector({rows->getIndex()});
    std::vector<ConstantSP> columns;
    for (INDEX c = 0; c < positioned.columns(); ++c) columns.push_back(positioned.getColumn(c));
    // Must run before the fill, while the columns still hold the old values. Here rows still
    // counts in the same view as columns.
    keyed->noteWrites(columns, rows);
    if (!seen.isNull()) {
        // From here on rows counts in the table itself, and the fill has to use these numbers too:
        // the script's index could select different rows there.
        rows = keyed->positionsInTable(columns, rows);
        args[1] = rows;
    }
    OperatorImp::fillInPlace(heap_, args);
    keyed->wroteRows(rows);
}

// The value is cleared first, so an if whose condition fails and which has no else gives no value.
// The third child, when present, is the else block.
Flow Interpreter::execIf(const Node& node, ConstantSP& value) {
    value = ConstantSP();
    ConstantSP condition = eval(*node.children[0]);
    // execBlock runs the children of the node it gets, so each branch must be a block node.
    if (conditionHolds(condition, node.children[0]->pos)) return execBlock(*node.children[1], value);
    if (node.children.size() > 2) return execBlock(*node.children[2], value);
    return Flow::Normal;
}

// The values of body statements collect in ignored and are dropped, except when the body returns.
// A loop that ends normally or by break gives an empty value.
Flow Interpreter::execWhile(const Node& node, ConstantSP& value) {
    ConstantSP ignored;
    while (conditionHolds(eval(*node.children[0]), node.children[0]->pos)) {
        takeStep(limits_);
        StatementSnapshots::forget(scopes_);
        Flow flow = execBlock(*node.children[1], ignored);
        // Break ends here and isn't passed on, so it leaves one loop. Continue needs no case:
        // execBlock has already stopped, and the next condition test follows.
        if (flow == Flow::Break) break;
        if (flow == Flow::Return) {
            value = ignored;
            return flow;
        }
    }
    value = ConstantSP();
    return Flow::Normal;
}

// The body is child 0 and the condition child 1, the reverse of while. The body runs at least
// once, and continue still leads to the condition test.
Flow Interpreter::execDoWhile(const Node& node, ConstantSP& value) {
    ConstantSP ignored;
    do {
        takeStep(limits_);
        Flow flow = execBlock(*node.children[0], ignored);
        if (flow == Flow::Break) break;
        if (flow == Flow::Return) {
            value = ignored;
            return flow;
        }
        StatementSnapshots::forget(scopes_);
    } while (conditionHolds(eval(*node.children[1]), node.children[1]->pos));
    value = ConstantSP();
    return Flow::Normal;
}

namespace {

// Sets the loop variable of an integer range: the scalar in the frame is overwritten while only
// the frame and the loop hold it, else a new one is made.
void setCounter(Frame& frame, const std::string& name, ConstantSP& current, long long value, bool asLong) {
    // Two references are the frame's and the loop's own. If the body ran y = i, y holds a third,
    // and overwriting the scalar would change y too, so a new one is made.
    if (!current.isNull() && current->refCount() == 2) {
        ConstantSP* slot = frame.ownSlot(name);
        // The count alone isn't enough: the body may have assigned something else to the name
        // while another holder kept the old scalar.
        if (slot != nullptr && slot->get() == current.get()) {
            asLong ? current->setLong(value) : current->setInt(static_cast<int>(value));
            return;
        }
    }
    current = asLong ? ConstantSP(new Long(value)) : ConstantSP(new Int(static_cast<int>(value)));
    frame.assign(name, current);
}

}  // namespace

// Handles three forms: an integer range counted directly, a scalar that gives one pass, and a
// collection walked by position. The value stays empty unless the body returns.
Flow Interpreter::execFor(const Node& node, ConstantSP& value) {
    value = ConstantSP();
    const std::string& name = node.text;
    const Node& body = *node.children[1];
    const Node& iterableNode = *node.children[0];
    ConstantSP ignored;

    // `a:b` counts from a up to b - 1 without building the pair.
    if (iterableNode.kind == NodeKind::Binary && iterableNode.op == Op::Pair) {
        ConstantSP lo = eval(*iterableNode.children[0]);
        ConstantSP hi = eval(*iterableNode.children[1]);
        // Accepts non-null CHAR, SHORT, INT and LONG scalars, so a null bound or a floating-point
        // one is an error rather than an odd range.
        auto integral = [](const ConstantSP& c) {
            return c->isScalar() && !c->isNull() && (c->getType() == DT_INT || c->getType() == DT_LONG ||
                                                     c->getType() == DT_SHORT || c->getType() == DT_CHAR);
        };
        if (!integral(lo) || !integral(hi)) {
            throwRuntimeError(iterableNode.pos, "A for loop over a pair needs two integers.");
        }
        // One LONG bound makes the counter LONG throughout. Otherwise both bounds fit an INT, and
        // so does every i below the upper one.
        bool asLong = lo->getType() == DT_LONG || hi->getType() == DT_LONG;
        long long from = lo->getLong(), to = hi->getLong();
        ConstantSP counter;
        // 1:4 gives 1, 2 and 3, while 4:1 gives no pass and leaves the variable untouched. The
        // bounds are read once and i is separate from the script's variable, so assigning to that
        // variable in the body doesn't alter the count.
        for (long long i = from; i < to; ++i) {
            setCounter(*frame_, name, counter, i, asLong);
            // The whole loop may run inside one outermost statement, so without this later passes
            // would keep reading shared tables as they stood at an earlier moment.
            StatementSnapshots::forget(scopes_);
            Flow flow = execBlock(body, ignored);
            if (flow == Flow::Break) break;
            if (flow == Flow::Return) {
                value = ignored;
                return flow;
            }
            // Also reached after continue, so a pass that is cut short is still charged.
            takeStep(limits_);
        }
        return Flow::Normal;
    }

    ConstantSP iterable = eval(iterableNode);
    if (iterable->isScalar()) {
        frame_->assign(name, iterable);
        Flow flow = execBlock(body, ignored);
        if (flow == Flow::Return) value = ignored;
        // Break and Continue belong to this loop, so they become Normal even though there is one
        // pass. Left as they are, they would act on an enclosing loop.
        return flow == Flow::Return ? flow : Flow::Normal;
    }
    ConstantSP items = iterable;
    // A dictionary or set is walked by its keys, so the loop variable receives a key and not the
    // dictionary's value.
    if (iterable->isDictionary() || iterable->isSet()) items = iterable->keys();
    if (iterable->isTable()) throwRuntimeError(iterableNode.pos, "A for loop can't iterate a table.");
    INDEX n = items->size();
    // The body may change the vector being walked. With three items at the start, appending one
    // still gives three passes, and shrinking it to two stops the loop before index 2.
    for (INDEX i = 0; i < n && i < items->size(); ++i) {
        frame_->assign(name, items->get(i));
        StatementSnapshots::forget(scopes_);
        Flow flow = execBlock(body, ignored);
        if (flow == Flow::Break) break;
        if (flow == Flow::Return) {
            value = ignored;
            return flow;
        }
        takeStep(limits_);
    }
    return Flow::Normal;
}

// The function is registered with the session, not in the current frame, so a heap with a session
// is required.
void Interpreter::defineFunction(const Node& node) {
    Session* session = heap_ == nullptr ? nullptr : heap_->getSession();
    if (session == nullptr) throwRuntimeError(node.pos, "Can't define the function " + node.text + " without a session.");
    session->defineFunction(makeFunction(node, node.text, false));
}

}  // namespace script
}  // namespace hcx
