// Scripts over VOID vectors (all-null input from outside, e.g. a list of None): built-ins read
// them as nulls and never as a single value.
#include "ScriptHarness.h"

using namespace script_eval;

class VoidVectorScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        session->setVariable("vv", hcx::ConstantSP(hcx::Util::createVector(hcx::DT_VOID, 3)));
    }
};

TEST_F(VoidVectorScriptTest, BuiltinsReadEveryElementAsNull) {
    const Case cases[] = {
        {"typestr(vv)", "STRING SCALAR: VOID VECTOR"},
        {"size(vv)", "INT SCALAR: 3"},
        {"count(vv)", "INT SCALAR: 0"},
        {"iif([true, false, true], vv, 1)", "INT VECTOR: [,1,]"},
        {"iif([false, true, false], vv, [1.5, 2.5, 3.5])", "DOUBLE VECTOR: [1.5,,3.5]"},
        {"int(vv)", "INT VECTOR: [,,]"},
        {"double(vv)", "DOUBLE VECTOR: [,,]"},
        {"x = [1, 2]; append!(x, vv); x", "INT VECTOR: [1,2,,,]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}
