// Table joiners: join expressions built as data by the factory and evaluated later.
#include "ScriptHarness.h"
#include "hcx/MetaCode.h"
#include "hcx/StringScalar.h"
#include "hcx/TableJoiner.h"

using namespace script_eval;

namespace {

// Builds join expressions with a factory and checks what they hold, when their tables are read and
// where errors appear. parse turns script text into code, the factory wraps such code or ready
// tables into a joiner, and evaluate runs it in the session's heap. Tables must be defined in the
// session before evaluation if the arguments are names.
class TableJoinerTest : public ScriptTest {
protected:
    hcx::ConstantSP parse(const std::string& text) {
        std::vector<hcx::ConstantSP> args{new hcx::String(text)};
        return hcx::OperatorImp::parseExpression(session->getHeap(), args);
    }
    hcx::ConstantSP evaluate(const hcx::ConstantSP& code) {
        std::vector<hcx::ConstantSP> args{code};
        return hcx::OperatorImp::evaluate(session->getHeap(), args);
    }

    hcx::TableJoinerFactoryImp factory;
};

TEST_F(TableJoinerTest, EvaluatesAsACallOfTheNamedFunctionWhenAsked) {
    defineTable("a", {{"x", "[1, 2]"}});
    defineTable("b", {{"y", "[`p, `q]"}});
    std::vector<hcx::ConstantSP> args{parse("a"), parse("b")};
    hcx::ConstantSP joiner = factory.construct("join", session->findFunctionDef("join"), args);
    // Must stop here on null, since the next lines dereference the joiner.
    ASSERT_FALSE(joiner.isNull());
    EXPECT_EQ(joiner->getType(), hcx::DT_CODE);
    EXPECT_EQ(joiner->getScript(), "join(a, b)");

    // Built now, evaluated later: the tables are read when the code runs.
    defineTable("b", {{"y", "[`r, `s]"}});
    hcx::ConstantSP joined = evaluate(new hcx::MetaCode(joiner));
    ASSERT_TRUE(joined->isTable());
    EXPECT_EQ(joined->columns(), 2);
    // Column 1 is y. Reading [r,s] and not [p,q] shows that the joiner kept the name b, not the
    // table it meant when built.
    EXPECT_EQ(joined->getColumn(1)->getString(), "[r,s]");
}

TEST_F(TableJoinerTest, PlainTablesAsArgumentsAndJoinErrorsAtEvaluation) {
    hcx::ConstantSP a = defineTable("a", {{"x", "[1, 2]"}});
    hcx::ConstantSP c = defineTable("c", {{"z", "[1, 2, 3]"}});
    std::vector<hcx::ConstantSP> args{a, c};
    // Stands outside EXPECT_THROW: building with tables of 2 and 3 rows must succeed, and the
    // mismatch may surface during evaluation alone.
    hcx::ConstantSP joiner = factory.construct("join", session->findFunctionDef("join"), args);
    EXPECT_THROW(evaluate(joiner), hcx::IllegalArgumentException);  // the tables differ in length
}

TEST_F(TableJoinerTest, UnknownNameIsRefusedWhenBuilt) {
    std::vector<hcx::ConstantSP> args{parse("a")};
    try {
        // The function lookup is inside the try too, so an exception from either call reaches the
        // catch.
        factory.construct("noSuchJoin", session->findFunctionDef("noSuchJoin"), args);
        FAIL() << "an unknown join function was accepted";
    } catch (const hcx::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Can't recognize function: noSuchJoin");
    }
}

}  // namespace
