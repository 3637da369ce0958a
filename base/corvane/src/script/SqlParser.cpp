// SQL statements of the script language: select / exec, update, delete and insert.
// Inside them line breaks never end the statement, so clauses may stand on lines of their own.
#include "ParserImpl.h"

namespace hcx::script {

// SQL operands bind tighter than the pair operator, so a select can be a dictionary key.
NodePtr ParserImpl::sqlExpression() { return climb(unary(), prec::Or, false); }

// Accepts a bare identifier only, so update, delete and insert cannot target an expression,
// whereas the `from` of a select goes through sqlExpression.
NodePtr ParserImpl::tableName() {
    const Token& t = cur();
    if (t.kind != TokenKind::Identifier || isReservedWord(t.text))
        errorHere("expected a table name but found " + describeToken(t));
    auto node = makeNode(NodeKind::Identifier, t.pos);
    node->text = take().text;
    return seal(std::move(node));
}

// Reads at least one expression and leaves the first token that is not a comma to the caller.
std::vector<NodePtr> ParserImpl::sqlColumnList() {
    std::vector<NodePtr> cols;
    while (true) {
        cols.push_back(sqlExpression());
        if (!is(TokenKind::Comma)) return cols;
        take();
    }
}

// Clauses are read in one fixed order: columns, from, where, group or context by, order by, limit.
// Only the columns and `from` are required; a clause out of its place is not consumed here.
NodePtr ParserImpl::select() {
    const Token& keyword = take();
    auto node = makeNode(NodeKind::Select, keyword.pos);
    node->sql = std::make_unique<SqlParts>();
    SqlParts& sql = *node->sql;
    sql.exec = keyword.text == "exec";
    // The raised depth lets clauses start on new lines. It lasts until `lines` goes out of scope,
    // so every way out of the function restores the old depth.
    Restore<int> lines(groupDepth_, groupDepth_ + 1);

    while (true) {
        SelectColumn col;
        // A star is one item among others: `select *, a * 2 as b from t` yields two columns.
        if (is(TokenKind::Star)) {
            col.expr = seal(makeNode(NodeKind::Star, take().pos));
        } else {
            col.expr = sqlExpression();
        }
        if (isWord("as")) {
            take();
            col.alias = expectName("an alias");
        }
        sql.columns.push_back(std::move(col));
        if (!is(TokenKind::Comma)) break;
        take();
    }
    expectWord("from");
    sql.table = sqlExpression();
    if (isWord("where")) {
        take();
        sql.where = sqlExpression();
    }
    if (isWord("group") || isWord("context")) {
        // Both forms fill the same groupBy list and differ only in this flag, which is why a
        // second one is refused below.
        sql.contextBy = take().text == "context";
        expectWord("by");
        sql.groupBy = sqlColumnList();
        if (isWord("group") || isWord("context")) errorHere("'group by' and 'context by' cannot be combined");
    }
    if (isWord("order")) {
        take();
        expectWord("by");
        while (true) {
            OrderColumn col;
            col.expr = sqlExpression();
            // `asc` is consumed but changes nothing, as the column keeps its default direction.
            if (isWord("asc")) {
                take();
            } else if (isWord("desc")) {
                take();
                col.ascending = false;
            }
            sql.orderBy.push_back(std::move(col));
            if (!is(TokenKind::Comma)) break;
            take();
        }
    }
    if (isWord("limit")) {
        take();
        sql.limit = sqlExpression();
    }
    return seal(std::move(node));
}

NodePtr ParserImpl::update() {
    auto node = makeNode(NodeKind::Update, take().pos);
    node->sql = std::make_unique<SqlParts>();
    SqlParts& sql = *node->sql;
    Restore<int> lines(groupDepth_, groupDepth_ + 1);
    sql.table = tableName();
    expectWord("set");
    while (true) {
        SetClause set;
        // Saved before the name is taken, so that it points at the column and not at the `=`.
        set.pos = cur().pos;
        set.column = expectName("a column name");
        expect(TokenKind::Assign, "=");
        set.value = sqlExpression();
        sql.sets.push_back(std::move(set));
        if (!is(TokenKind::Comma)) break;
        take();
    }
    if (isWord("where")) {
        take();
        sql.where = sqlExpression();
    }
    return seal(std::move(node));
}

NodePtr ParserImpl::deleteFrom() {
    auto node = makeNode(NodeKind::Delete, take().pos);
    node->sql = std::make_unique<SqlParts>();
    Restore<int> lines(groupDepth_, groupDepth_ + 1);
    expectWord("from");
    node->sql->table = tableName();
    // Without a condition `where` stays empty in the node.
    if (isWord("where")) {
        take();
        node->sql->where = sqlExpression();
    }
    return seal(std::move(node));
}

NodePtr ParserImpl::insertInto() {
    auto node = makeNode(NodeKind::Insert, take().pos);
    node->sql = std::make_unique<SqlParts>();
    Restore<int> lines(groupDepth_, groupDepth_ + 1);
    expectWord("into");
    node->sql->table = tableName();
    expectWord("values");
    expect(TokenKind::LParen, "(");
    // Inside the parentheses `>` is a comparison, as in `values(a > b)`, even if the surrounding
    // text gives it another role.
    Restore<bool> meta(stopAtGreater_, false);
    while (true) {
        // The parentheses mark where the values end, so the full expression() is allowed here,
        // pair operator included.
        node->sql->values.push_back(expression());
        if (!is(TokenKind::Comma)) break;
        take();
    }
    expect(TokenKind::RParen, ")");
    return seal(std::move(node));
}

}  // namespace hcx::script
