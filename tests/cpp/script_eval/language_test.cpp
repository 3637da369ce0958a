// The language: every script text the engine's callers run, statements, loops, functions,
// closures and defaults, operators, literals, and errors with their positions.
#include <unordered_map>

#include "ScriptHarness.h"
#include "hcx/FunctionDef.h"
#include "hcx/PluginRegistry.h"
#include "hcx/Scalar.h"
#include "hcx/script/Evaluator.h"

using namespace script_eval;

// Scripts enter the engine in three ways here: as plain text through run and text, as text with a
// map of variables, and as a function value that C++ calls directly.
TEST_F(ScriptTest, CallerScriptTexts) {
    hcx::ConstantSP two = run("1+1");
    // The described string holds type, form and value together, so a result that turns LONG fails
    // just like a wrong number.
    EXPECT_EQ(describe(two), "INT SCALAR: 2");

    // The map defines x as 5 in the session before the text runs, hence 5 * 2 = 10.
    std::unordered_map<std::string, hcx::ConstantSP> vars{{"x", new hcx::Int(5)}};
    EXPECT_EQ(describe(hcx::HalcyraLib::execute(session, "x*2", vars)), "INT SCALAR: 10");
    // Uploaded variables stay defined.
    EXPECT_EQ(text("x + 1"), "INT SCALAR: 6");

    hcx::ConstantSP f = run("def (a, b=1) {return a+b}");
    // ASSERT stops the test here, because the static_cast below is only valid for a function
    // definition.
    ASSERT_EQ(f->getType(), hcx::DT_FUNCTIONDEF);
    auto* def = static_cast<hcx::FunctionDef*>(f.get());
    EXPECT_EQ(def->getFunctionDefType(), hcx::USERDEFFUNC);
    // Only a lacks a default, so one argument is the least and two are the most the function
    // accepts.
    EXPECT_EQ(def->getMinParamCount(), 1);
    EXPECT_EQ(def->getMaxParamCount(), 2);
    // With one argument b falls back to its default, 4 + 1 = 5; with two the default is ignored, 4
    // + 10 = 14.
    std::vector<hcx::ConstantSP> args{new hcx::Int(4)};
    EXPECT_EQ(describe(def->call(session->getHeap(), args)), "INT SCALAR: 5");
    std::vector<hcx::ConstantSP> both{new hcx::Int(4), new hcx::Int(10)};
    EXPECT_EQ(describe(def->call(session->getHeap(), both)), "INT SCALAR: 14");

    // Mixing DOUBLE and INT gives DOUBLE, and a whole DOUBLE prints without a decimal point.
    EXPECT_EQ(text("1.5 * 2"), "DOUBLE SCALAR: 3");
}

// The rows run in order in one session, so names such as d, v and x survive from row to row. Each
// row therefore assigns its variables before it reads them.
TEST_F(ScriptTest, ValuesOfExpressions) {
    // Several rows differ from C++. Integer division rounds down, so -7 / 2 is -4, while a
    // backslash divides to DOUBLE. Power binds tighter than the minus sign, so -2 ** 2 is -4. The
    // range 1:3 leaves out its upper end and picks positions 1 and 2. Assigning a vector shares
    // it, so appending to w also shows in v. In y = x = 2 the second = is a comparison, and 1 = 2
    // stores false in y.
    const Case cases[] = {
        {"1 + 2 * 3", "INT SCALAR: 7"},
        {"(1 + 2) * 3", "INT SCALAR: 9"},
        {"7 / 2", "INT SCALAR: 3"},
        {"-7 / 2", "INT SCALAR: -4"},
        {"7 \\ 2", "DOUBLE SCALAR: 3.5"},
        {"7 % 3", "INT SCALAR: 1"},
        {"2 ** 10", "LONG SCALAR: 1024"},
        {"-2 ** 2", "LONG SCALAR: -4"},
        {"1 < 2", "BOOL SCALAR: true"},
        {"1 = 1", "BOOL SCALAR: true"},
        {"1 ge 2", "BOOL SCALAR: false"},
        {"1 != 2 and 2 == 2", "BOOL SCALAR: true"},
        {"false or true", "BOOL SCALAR: true"},
        {"not 1 == 2", "BOOL SCALAR: true"},
        {"!true", "BOOL SCALAR: false"},
        {"6 & 3", "INT SCALAR: 2"},
        {"6 | 3", "INT SCALAR: 7"},
        {"6 ^ 3", "INT SCALAR: 5"},
        {"\"ab\" + \"cd\"", "STRING SCALAR: abcd"},
        {"3000000000", "LONG SCALAR: 3000000000"},
        {"5l", "LONG SCALAR: 5"},
        {"5h", "SHORT SCALAR: 5"},
        {"1.5f", "FLOAT SCALAR: 1.5"},
        {"true", "BOOL SCALAR: true"},
        {"`abc", "STRING SCALAR: abc"},
        {"`a`b`c", "STRING VECTOR: [a,b,c]"},
        {"2024.01.05", "DATE SCALAR: 2024.01.05"},
        {"2024.01M", "MONTH SCALAR: 2024.01M"},
        {"09:30:00.000", "TIME SCALAR: 09:30:00.000"},
        {"09:30m", "MINUTE SCALAR: 09:30m"},
        {"09:30:00", "SECOND SCALAR: 09:30:00"},
        {"2024.01.05T09:30:00", "DATETIME SCALAR: 2024.01.05T09:30:00"},
        {"2024.01.05T09:30:00.123", "TIMESTAMP SCALAR: 2024.01.05T09:30:00.123"},
        {"09:30:00.123456789", "NANOTIME SCALAR: 09:30:00.123456789"},
        {"2024.01.05T09:30:00.123456789", "NANOTIMESTAMP SCALAR: 2024.01.05T09:30:00.123456789"},
        {"2024.01.05T09", "DATEHOUR SCALAR: 2024.01.05T09"},
        {"2024.01.05 + 1", "DATE SCALAR: 2024.01.06"},
        {"isVoid(NULL)", "BOOL SCALAR: true"},
        {"[1, 2, 3]", "INT VECTOR: [1,2,3]"},
        {"[1, 2l, 3]", "LONG VECTOR: [1,2,3]"},
        {"[1, 2.5]", "DOUBLE VECTOR: [1,2.5]"},
        {"[1, NULL, 3]", "INT VECTOR: [1,,3]"},
        {"[\"a\", `b]", "STRING VECTOR: [a,b]"},
        {"size([1, \"a\"])", "INT SCALAR: 2"},
        {"typestr([1, \"a\"])", "STRING SCALAR: ANY VECTOR"},
        {"[1, 2, 3] * 2", "INT VECTOR: [2,4,6]"},
        {"[1, 2, 3][1]", "INT SCALAR: 2"},
        {"[1, 2, 3][[true, false, true]]", "INT VECTOR: [1,3]"},
        {"[10, 20, 30, 40][1:3]", "INT VECTOR: [20,30]"},
        {"typestr(1:3)", "STRING SCALAR: INT PAIR"},
        {"d = {\"a\": 1, \"b\": 2}; d.b", "INT SCALAR: 2"},
        {"d = {\"a\": 1}; d[\"a\"]", "INT SCALAR: 1"},
        {"d = {\"a\": 1}; d.b = 5; d.b", "INT SCALAR: 5"},
        {"v = [1, 2, 3]; v[0] = 9; v", "INT VECTOR: [9,2,3]"},
        {"v = [1, 2, 3]; w = v; append!(w, 4); v", "INT VECTOR: [1,2,3,4]"},
        {"x = 1; x = x + 1; x", "INT SCALAR: 2"},
        {"x = 1; y = x = 2; y", "BOOL SCALAR: false"},
    };
    // The script is added to the failure message because every row fails on the same source line;
    // EXPECT lets the remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

TEST_F(ScriptTest, StatementsAndLoops) {
    // Ranges stop before their upper end, so 0:10 sums 0 to 9, giving 45. Breaking at 5 leaves
    // 0+1+2+3+4 = 10, and skipping even numbers leaves 1+3+5+7+9 = 25. The range up to 3000000000l
    // is only practical if its values are produced as the loop goes; it stops at 3 with 0+1+2 = 3.
    // A NULL condition takes the else branch. A script's result is its last expression, and one
    // ending in an assignment yields void.
    const Case cases[] = {
        {"s = 0; for (i in 0:10) { s = s + i }; s", "INT SCALAR: 45"},
        {"s = 0; for (i in [5, 6, 7]) s = s + i; s", "INT SCALAR: 18"},
        {"s = 0; for (i in 0:10) { if (i == 5) break; s = s + i }; s", "INT SCALAR: 10"},
        {"s = 0; for (i in 0:10) { if (i % 2 == 0) continue; s = s + i }; s", "INT SCALAR: 25"},
        {"i = 0; while (i < 5) { i = i + 1 }; i", "INT SCALAR: 5"},
        {"i = 0; do { i = i + 2 } while (i < 5); i", "INT SCALAR: 6"},
        {"i = 10; do { i = i + 1 } while (false); i", "INT SCALAR: 11"},
        {"x = 3; if (x > 2) { y = `big } else { y = `small }; y", "STRING SCALAR: big"},
        {"x = 1; if (x > 2) y = 1 else if (x > 0) y = 2 else y = 3; y", "INT SCALAR: 2"},
        {"if (NULL) 1 else 2", "INT SCALAR: 2"},
        {"n = 0; for (k in {\"a\": 1, \"b\": 2}) n = n + 1; n", "INT SCALAR: 2"},
        {"s = 0l; for (i in 0:3000000000l) { if (i == 3) break; s = s + i }; s", "LONG SCALAR: 3"},
        {"x = 5", "VOID SCALAR: "},
        {"", "VOID SCALAR: "},
        {"1; 2; 3", "INT SCALAR: 3"},
        {"// only a comment", "VOID SCALAR: "},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

TEST_F(ScriptTest, FunctionsClosuresAndDefaults) {
    // The function returned by adder(5) keeps k = 5 after adder has ended, so a5(1) is 6. A loop
    // body shares its function's variables, which is why counter sees n reach 3, but hidden does
    // not leak into the session. A return inside a loop leaves the whole function. The default k *
    // 5 is an expression that reads a session variable: 2 * 5 = 10, then 3 * 10 = 30. Built-in
    // functions such as add can be stored and called like script functions.
    const Case cases[] = {
        {"def add3(a, b, c=3) { return a + b + c }; add3(1, 2)", "INT SCALAR: 6"},
        {"def add3(a, b, c=3) { return a + b + c }; add3(1, 2, 10)", "INT SCALAR: 13"},
        {"f = def (x) { return x * x }; f(7)", "INT SCALAR: 49"},
        {"(def (x) { return x + 1 })(1)", "INT SCALAR: 2"},
        {"def fact(n) { if (n <= 1) return 1; return n * fact(n - 1) }; fact(10)", "INT SCALAR: 3628800"},
        {"def adder(k) { return def (x) { return x + k } }; a5 = adder(5); a5(1)", "INT SCALAR: 6"},
        {"def counter() { n = 0; for (i in 0:3) n = n + 1; return n }; counter()", "INT SCALAR: 3"},
        {"def noReturn(x) { y = x }; isVoid(noReturn(1))", "BOOL SCALAR: true"},
        {"g = 100; def readsGlobal() { return g + 1 }; readsGlobal()", "INT SCALAR: 101"},
        {"def local() { hidden = 1; return hidden }; local(); defined(\"hidden\")", "BOOL SCALAR: false"},
        {"def early(x) { for (i in 0:10) { if (i == x) return i * 10 }; return -1 }; early(3)", "INT SCALAR: 30"},
        {"def twice(f, x) { return f(f(x)) }; twice(def (v) { return v * 3 }, 2)", "INT SCALAR: 18"},
        {"k = 2; def scale(x, factor=k * 5) { return x * factor }; scale(3)", "INT SCALAR: 30"},
        {"add(1, 2)", "INT SCALAR: 3"},
        {"f = add; f(1, 2)", "INT SCALAR: 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

namespace {
// Reads args[0] without looking at the size, so it depends on being registered with exactly one
// argument. The heap is unused and left unnamed.
hcx::ConstantSP tripleEntry(hcx::Heap*, std::vector<hcx::ConstantSP>& args) { return new hcx::Int(args[0]->getInt() * 3); }
}  // namespace

// Qualified names reach plugin entries, as calls and as values.
TEST_F(ScriptTest, ModuleQualifiedCalls) {
    // Must run before the rows below, which look the entry up by its qualified name.
    hcx::PluginRegistry::add("ScriptTestModule", "triple", &tripleEntry, 1, 1, false);
    const Case cases[] = {
        {"ScriptTestModule::triple(4)", "INT SCALAR: 12"},
        {"f = ScriptTestModule::triple; f(2)", "INT SCALAR: 6"},
        {"typestr(ScriptTestModule::triple)", "STRING SCALAR: FUNCTIONDEF"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
    // The unknown entry is reported with its module prefix, at the position where the qualified
    // name starts.
    EXPECT_NE(error("ScriptTestModule::nosuch(1)").find("Error at line 1, column 1: Can't recognize function: "
                                                        "ScriptTestModule::nosuch"),
              std::string::npos);
    // The entry has no argument check of its own, so this message shows that the count is tested
    // before the entry is called.
    EXPECT_NE(error("ScriptTestModule::triple()").find("expects 1 argument(s)"), std::string::npos);
}

TEST_F(ScriptTest, SessionStateAcrossScripts) {
    // Functions and variables defined by one script must be visible to later ones, and to C++
    // through contains.
    run("def triple(x) { return x * 3 }");
    EXPECT_EQ(text("triple(4)"), "INT SCALAR: 12");
    run("total = 10");
    EXPECT_EQ(text("total + 1"), "INT SCALAR: 11");
    EXPECT_TRUE(session->contains("total"));
    // The name goes in as a string, because a bare total would pass the variable's value instead.
    run("undef(\"total\")");
    EXPECT_FALSE(session->contains("total"));
    // Given a vector of arguments rather than a map, execute takes the text as a function name and
    // calls it, 2 * 3 = 6.
    std::vector<hcx::ConstantSP> args{new hcx::Int(2)};
    EXPECT_EQ(describe(hcx::HalcyraLib::execute(session, std::string("triple"), args)), "INT SCALAR: 6");
}

TEST_F(ScriptTest, ErrorsNameTheirPositionAndLeaveTheSessionUsable) {
    const Case cases[] = {
        {"1 +", "Syntax error at line 1, column 4: expected an expression but found end of script"},
        {"x = 1\ny = unknownName + 1", "Error at line 2, column 5: Undefined variable: unknownName"},
        {"nosuch(1)", "Error at line 1, column 1: Can't recognize function: nosuch"},
        {"\"a\" + 1", "Error at line 1, column 5: Incompatible type. Expected: STRING, Actual: INT"},
        {"size(1, 2)", "Error at line 1, column 1: The function [size] expects 1 argument(s), but the actual number of arguments is: 2"},
        {"def f(a) { return a }; f()", "Error at line 1, column 24: The function [f] expects 1 argument(s), but the actual number of arguments is: 0"},
        {"if ([1, 2]) 1", "Error at line 1, column 5: The condition must be a scalar, not a vector."},
        {"def f(a) { return a + `x }\nf(1)", "Error at line 1, column 21: Incompatible type. Expected: INT, Actual: STRING"},
        {"def deep(n) { return deep(n + 1) }; deep(0)", "Stack overflow"},
        {"x = [1, 2]; x.member", "Error at line 1, column 15: Can't read the member member of a VECTOR of type INT."},
        {"2024.02.30", "Syntax error at line 1, column 1: invalid DATE literal '2024.02.30'"},
    };
    for (const Case& c : cases) {
        std::string message = error(c.script);
        // Matching a part of the message is enough, so the rows need not spell out any text around
        // it.
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.script << "\n  got: " << message;
    }
    // Variables assigned before a failure stay; the session keeps working.
    EXPECT_NE(error("before = 7; 1 + `a"), "<no error>");
    // The first statement had finished when the second one failed, and its assignment is not
    // rolled back.
    EXPECT_EQ(text("before"), "INT SCALAR: 7");
    EXPECT_EQ(text("1 + 1"), "INT SCALAR: 2");
}

// The interpreter computes INT, LONG and DOUBLE scalar operations itself; they must agree with the
// engine's operators, nulls and wrap-around included.
TEST_F(ScriptTest, ScalarArithmeticAgreesWithTheOperators) {
    // Each of the three types brings ordinary values and its own null, written as a conversion of
    // NULL. The largest INT and LONG values make sums and products overflow.
    const char* operands[] = {"3", "-7", "2147483647", "int(NULL)", "5l", "9223372036854775807l", "long(NULL)",
                              "2.5", "-0.5", "double(NULL)"};
    const char* operators[] = {"+", "-", "*", "<", "<=", ">", ">=", "==", "!="};
    // Entry k must name the same operation as operators[k], for example * and mul at k = 2. The
    // loop takes its length from operators, so both arrays have to grow together.
    const char* functions[] = {"add", "sub", "mul", "lt", "le", "gt", "ge", "eq", "ne"};
    for (const char* a : operands) {
        for (const char* b : operands) {
            // Ten operands on each side and nine operators give 900 comparisons, covering every
            // pairing of types in both orders.
            for (std::size_t k = 0; k < sizeof operators / sizeof operators[0]; ++k) {
                std::string infix = std::string(a) + " " + operators[k] + " " + b;
                std::string call = std::string(functions[k]) + "(" + a + ", " + b + ")";
                // No fixed result is expected: "3 + 5l" only has to match "add(3, 5l)". Since text
                // includes the type, a differing result type fails too.
                EXPECT_EQ(text(infix), text(call)) << infix;
            }
        }
    }
}

// Untrusted text runs under a step budget: loops whose rounds are one long expression end too.
TEST_F(ScriptTest, StepAndSizeLimitsStopRunawayScripts) {
    // The limits are set through free functions that take no session, so the test has to put them
    // back itself before it ends.
    hcx::script::setStepLimit(2000);
    hcx::script::setVectorLengthLimit(100);
    // In the first row i never changes, so only the step limit ends the loop. The recursion in the
    // second row also runs out of steps, before the stack does. Forty doublings would make a
    // string of 2^41 characters. Appending v to itself doubles it from 1 to 64 in six rounds, and
    // the seventh would reach 128, past the limit of 100.
    const Case cases[] = {
        {"i = 0; while (i < 2) { j = i + 1 + 2 + 3 + 4 }", "The script exceeded its step limit of 2000."},
        {"def f(n) { return f(n) + 1 }; f(1)", "The script exceeded its step limit of 2000."},
        {"s = \"ab\"; for (i in 0:40) s = s + s", "The result is too large"},
        {"v = [1]; for (i in 0:10) append!(v, v); v", "The result is too large"},
    };
    for (const Case& c : cases) {
        std::string message = error(c.script);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.script << "\n  got: " << message;
    }
    // The rows use EXPECT, so these resets are reached even after a row has failed.
    hcx::script::setStepLimit(0);
    hcx::script::setVectorLengthLimit(0);
    // 5000 rounds would not fit into 2000 steps, so this passes only once the limit is lifted; 0
    // to 4999 add up to 12497500.
    EXPECT_EQ(text("s = 0; for (i in 0:5000) s = s + i; s"), "INT SCALAR: 12497500");
}
