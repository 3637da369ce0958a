/*
 * Checks function definitions from creation to call: the texts and counts they report, the refusal
 * of wrong argument counts, partial application, and registration as built-ins or plugin entries.
 * Small native functions stand behind the definitions; one of them copies what it receives into a
 * file-level vector, which the partial-application tests read right after the call. The registries
 * belong to the whole process, so entries made by one test stay there for later ones. The last
 * test covers the default answers of the dummy output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuntimeTestValues.h"
#include "hcx/CodeBuffer.h"
#include "hcx/FunctionDef.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/PluginRegistry.h"
#include "hcx/Void.h"

using namespace hcx;
using runtime_test::number;

namespace {

// Shared by the tests in this file and overwritten by each call of recordArguments, so it must be
// read before the next such call.
std::vector<ConstantSP> lastArguments;

ConstantSP recordArguments(Heap*, std::vector<ConstantSP>& arguments) {
    // Copies the vector, because the caller's argument list may be gone by the time the test looks
    // at it.
    lastArguments = arguments;
    return number(static_cast<long long>(arguments.size()));
}

ConstantSP sumArguments(Heap*, std::vector<ConstantSP>& arguments) {
    long long total = 0;
    for (const ConstantSP& a : arguments) total += a->getLong();
    return number(total);
}

// Answers a null pointer, which is not the same as a Void object; the tests use it to see that
// call turns the one into the other.
ConstantSP returnsNull(Heap*, std::vector<ConstantSP>&) { return ConstantSP(); }

std::vector<long long> longs(const std::vector<ConstantSP>& values) {
    std::vector<long long> out;
    // A void value becomes -1 without being asked for its number. The tests pass no negative
    // numbers, so -1 can't be mistaken for a real argument.
    for (const ConstantSP& v : values) out.push_back(v->getType() == DT_VOID ? -1 : v->getLong());
    return out;
}

}  // namespace

TEST(FunctionDef, SystemFunctionHeaderAndTexts) {
    FunctionDefSP def = Util::createSystemFunction("sumAll", &sumArguments, 0, 128, true);
    EXPECT_EQ(def->getFunctionDefType(), SYSFUNC);
    EXPECT_EQ(def->getType(), DT_FUNCTIONDEF);
    EXPECT_EQ(def->getForm(), DF_SCALAR);
    EXPECT_EQ(def->getCategory(), SYSTEM);
    EXPECT_EQ(def->getRawType(), DT_STRING);
    EXPECT_EQ(def->getString(), "sumAll");
    EXPECT_EQ(def->getScript(), "sumAll");
    EXPECT_EQ(def->getMinParamCount(), 0);
    EXPECT_EQ(def->getMaxParamCount(), 128);
    EXPECT_TRUE(def->isAggregateFunction());
    EXPECT_TRUE(def->hasReturnValue());
    EXPECT_FALSE(def->isSequentialFunction());
    // The constructor call above leaves the sequential flag off; this flag and the aggregation
    // count are set on the definition afterwards.
    def->setSequentialFunction(true);
    def->setAggregationCount(2);
    EXPECT_TRUE(def->isSequentialFunction());
    EXPECT_EQ(def->getAggregationCount(), 2);
    // A definition answers itself for both calls, so a holder of the "copy" shares later changes
    // such as the module name set below.
    EXPECT_EQ(def->getValue().get(), def.get());
    EXPECT_EQ(def->getInstance().get(), def.get());
    // The module name shows up in the script text only; getString keeps the bare name.
    def->setModuleName("Demo");
    EXPECT_EQ(def->getScript(), "Demo::sumAll");
    EXPECT_EQ(def->getString(), "sumAll");
}

TEST(FunctionDef, ArgumentCountOutsideRangeNamesTheFunction) {
    FunctionDefSP fixed = Util::createSystemFunction("pairUp", &sumArguments, 2, 2, false);
    FunctionDefSP ranged = Util::createSystemProcedure("closeIt", &sumArguments, 1, 3);
    // Both ends of the range are inclusive. With limits 1 and 3, the counts 1 and 3 pass while 0
    // and 4 fail; with limits 2 and 2, only 2 passes.
    struct Case {
        FunctionDefSP def;
        int count;
        bool fails;
    } cases[] = {{fixed, 1, true}, {fixed, 3, true}, {fixed, 2, false}, {fixed, 0, true},
                 {ranged, 0, true}, {ranged, 1, false}, {ranged, 3, false}, {ranged, 4, true}};
    for (const Case& c : cases) {
        std::vector<ConstantSP> args;
        for (int i = 0; i < c.count; ++i) args.push_back(number(i));
        if (!c.fails) {
            EXPECT_NO_THROW(c.def->call(nullptr, args)) << c.def->getName() << " with " << c.count;
            continue;
        }
        try {
            c.def->call(nullptr, args);
            ADD_FAILURE() << c.def->getName() << " accepted " << c.count << " arguments";
        } catch (const IllegalArgumentException& e) {
            // The exception carries the bare function name as a field, while its text shows the
            // name in square brackets together with the number of arguments actually given.
            EXPECT_EQ(e.getFunctionName(), c.def->getName());
            EXPECT_NE(std::string(e.what()).find("[" + c.def->getName() + "]"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.count)), std::string::npos) << e.what();
        }
    }
}

TEST(FunctionDef, ProcedureAndNullResultsAnswerVoid) {
    std::vector<ConstantSP> args{number(4)};
    // The body returns 4 here, but a definition made as a procedure drops that result and answers
    // Void.
    ConstantSP fromProcedure = Util::createSystemProcedure("proc", &sumArguments, 1, 1)->call(nullptr, args);
    EXPECT_EQ(fromProcedure->getType(), DT_VOID);
    EXPECT_EQ(Util::createSystemProcedure("proc", &sumArguments, 1, 1)->getFunctionDefType(), SYSPROC);
    ConstantSP fromNull = Util::createSystemFunction("nothing", &returnsNull, 0, 1, false)->call(nullptr, args);
    // Asserted first, since the next line would otherwise go through a null pointer.
    ASSERT_FALSE(fromNull.isNull());
    EXPECT_EQ(fromNull->getType(), DT_VOID);
}

TEST(FunctionDef, InvalidSystemFunctionsAreRefused) {
    // One input is wrong at a time: a null function pointer, an empty name, a minimum of 2 above a
    // maximum of 1, and a negative minimum. They are refused at creation, not at the first call.
    EXPECT_THROW(Util::createSystemFunction("f", nullptr, 0, 1, false), IllegalArgumentException);
    EXPECT_THROW(Util::createSystemFunction("", &sumArguments, 0, 1, false), IllegalArgumentException);
    EXPECT_THROW(Util::createSystemFunction("f", &sumArguments, 2, 1, false), IllegalArgumentException);
    EXPECT_THROW(Util::createSystemFunction("f", &sumArguments, -1, 1, false), IllegalArgumentException);
}

TEST(FunctionDef, TwoOperandAndObjectCallsReduceToTheVectorCall) {
    FunctionDefSP def = Util::createSystemFunction("add2", &sumArguments, 2, 2, false);
    EXPECT_EQ(def->call(nullptr, number(3), number(4))->getLong(), 7);
    // The raw pointers are wrapped while the temporaries from number still hold the objects, so
    // ownership overlaps and nothing is freed in between.
    std::vector<ObjectPtr<Object>> objects{ObjectPtr<Object>(number(5).get()), ObjectPtr<Object>(number(6).get())};
    EXPECT_EQ(def->call(nullptr, objects)->getLong(), 11);
}

TEST(FunctionDef, ParamsGiveMinimumAndMaximum) {
    // Only c has a default value, which makes it optional. The minimum is therefore the two
    // parameters without a default and the maximum is the length of the list, 3.
    std::vector<ParamSP> params{ParamSP(new Param("a", false)), ParamSP(new Param("b", false)),
                                ParamSP(new Param("c", false, number(1)))};
    FunctionDef def(PYTHONFUNC, "pyf", params, true, false, false, false);
    EXPECT_EQ(def.getMinParamCount(), 2);
    EXPECT_EQ(def.getMaxParamCount(), 3);
    EXPECT_EQ(def.getParam(2)->getName(), "c");
    EXPECT_FALSE(def.getParam(2)->isRequired());
    EXPECT_TRUE(def.getParam(0)->isRequired());
    // Valid indexes run from 0 to 2, so 3 is the first one past the end; a negative index is
    // refused as well.
    EXPECT_THROW(def.getParam(3), RuntimeException);
    EXPECT_THROW(def.getParam(-1), RuntimeException);
    EXPECT_EQ(def.getFunctionDefType(), PYTHONFUNC);
}

TEST(FunctionDef, DefaultJitHooksRefuseWithTheirTexts) {
    // A plain definition without a body. It can be created and named, but calling it or asking it
    // for JIT support throws.
    ObjectPtr<FunctionDef> def(new FunctionDef(USERDEFFUNC, "emptyJIT", 0, 0, false, false, false, false));
    def->setModuleName("Backtest");
    try {
        def->registerVelocoreImplementation(nullptr);
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "registerVelocoreImplementation not implemented.");
    }
    try {
        def->getVelocoreJitFuncPtr();
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(),
                     "Backtest::emptyJIT is not a function that have a JIT-compatible implementation or can be JIT-compiled.");
    }
    // Unlike its two neighbours, this hook has a default that accepts the call, even with a null
    // object.
    EXPECT_NO_THROW(def->setVelocoreResultClass(ObjectPtr<Object>()));
    std::vector<ConstantSP> none;
    EXPECT_THROW(def->call(nullptr, none), RuntimeException);
}

TEST(FunctionDef, SerializeWritesTheQualifiedName) {
    FunctionDefSP def = PluginRegistry::add("Demo", "serialized", &sumArguments, 0, 1, false);
    SmartPointer<ByteArrayCodeBuffer> buffer(new ByteArrayCodeBuffer());
    def->serialize(nullptr, buffer);
    // The size is passed because the buffer holds zero bytes, at which a plain C string would end.
    std::string bytes(buffer->getBuffer(), buffer->size());
    // The explicit length 3 is needed for the same reason: the literal begins with a zero byte.
    // After those three bytes come the 16 characters of the qualified name and a closing zero, 20
    // bytes in total.
    EXPECT_EQ(bytes, std::string("\0\x14\0", 3) + "Demo::serialized" + std::string(1, '\0'));
}

TEST(PartialFunction, FillsOpenSlotsInOrderAndAppendsSurplus) {
    FunctionDefSP target = Util::createSystemFunction("record", &recordArguments, 0, 10, false);
    const ConstantSP open = Expression::void_;
    // Void marks an open slot. With {open, 2, open} and the call arguments 10, 30, 40, 50, the
    // first slot takes 10, the fixed 2 stays, the last slot takes 30, and 40 and 50 go to the end.
    // Given only 10, the last slot is passed on as void and reads as -1.
    struct Case {
        std::vector<ConstantSP> fixed;
        std::vector<long long> callArgs;
        std::vector<long long> received;  // -1 marks a slot left void
    } cases[] = {
        {{number(1)}, {2, 3}, {1, 2, 3}},
        {{open, number(2), open}, {10, 30}, {10, 2, 30}},
        {{open, number(2), open}, {10, 30, 40, 50}, {10, 2, 30, 40, 50}},
        {{open, number(2), open}, {10}, {10, 2, -1}},
        {{}, {7, 8}, {7, 8}},
        {{number(5), number(6)}, {}, {5, 6}},
    };
    for (const Case& c : cases) {
        FunctionDefSP partial = Util::createPartialFunction(target, c.fixed);
        EXPECT_EQ(partial->getFunctionDefType(), PARTIALFUNC);
        EXPECT_EQ(partial->getName(), "record");
        std::vector<ConstantSP> args;
        for (long long v : c.callArgs) args.push_back(number(v));
        partial->call(nullptr, args);
        EXPECT_EQ(longs(lastArguments), c.received);
    }
}

TEST(PartialFunction, CountsDescribeTheRemainingParameters) {
    FunctionDefSP three = Util::createSystemFunction("three", &recordArguments, 3, 3, false);
    FunctionDefSP optional = Util::createSystemFunction("optional", &recordArguments, 1, 3, false);
    const ConstantSP open = Expression::void_;
    // The minimum counts required parameters that are still unfilled, and the maximum is the
    // target's maximum less the fixed values. Fixing the optional second parameter of a 1 to 3
    // function gives 1 and 2, since the required first one is still open; fixing the first gives 0
    // and 2.
    struct Case {
        FunctionDefSP target;
        std::vector<ConstantSP> fixed;
        int min, max;
    } cases[] = {
        {three, {number(1)}, 2, 2},
        {three, {open, open, number(3)}, 2, 2},
        {three, {number(1), open, number(3)}, 1, 1},
        {three, {}, 3, 3},
        {optional, {open, number(2)}, 1, 2},
        {optional, {number(1)}, 0, 2},
        {optional, {number(1), number(2), number(3)}, 0, 0},
    };
    for (const Case& c : cases) {
        FunctionDefSP partial = Util::createPartialFunction(c.target, c.fixed);
        EXPECT_EQ(partial->getMinParamCount(), c.min) << c.target->getName() << " " << c.fixed.size();
        EXPECT_EQ(partial->getMaxParamCount(), c.max) << c.target->getName() << " " << c.fixed.size();
    }
    // A call outside the remaining counts is refused before the target runs.
    FunctionDefSP partial = Util::createPartialFunction(three, {open, open, number(3)});
    std::vector<ConstantSP> one{number(1)};
    EXPECT_THROW(partial->call(nullptr, one), IllegalArgumentException);
}

TEST(PartialFunction, BadInputsAreRefused) {
    FunctionDefSP two = Util::createSystemFunction("two", &recordArguments, 2, 2, false);
    EXPECT_THROW(Util::createPartialFunction(FunctionDefSP(), {number(1)}), IllegalArgumentException);
    EXPECT_THROW(Util::createPartialFunction(two, {number(1), number(2), number(3)}), IllegalArgumentException);
    // A null pointer is not an open slot. Only a Void object marks one, so null is refused here
    // even though the count fits.
    EXPECT_THROW(Util::createPartialFunction(two, {ConstantSP()}), IllegalArgumentException);
}

TEST(PartialFunction, KeepsModuleAndPartialOfPartialWorks) {
    FunctionDefSP entry = PluginRegistry::add("Demo", "record", &recordArguments, 0, 5, false);
    FunctionDefSP first = Util::createPartialFunction(entry, {Expression::void_, number(2)});
    EXPECT_EQ(first->getScript(), "Demo::record");
    // The second partial passes {1, 3} to the first one. That puts 1 in its open slot, keeps the
    // fixed 2 and appends 3, so the target receives 1, 2, 3.
    FunctionDefSP second = Util::createPartialFunction(first, {number(1)});
    std::vector<ConstantSP> args{number(3)};
    second->call(nullptr, args);
    EXPECT_EQ(longs(lastArguments), (std::vector<long long>{1, 2, 3}));
}

namespace {
// Reads the first argument without checking, which is sound because the registration below
// requires exactly one.
ConstantSP triple(Heap*, std::vector<ConstantSP>& arguments) { return number(arguments[0]->getLong() * 3); }
// The constructor registers the function during static initialization, so the entry is in the
// table before a test body runs.
BuiltinRegistrar registerTriple("runtimeTestTriple", &triple, 1, 1, true, 1);
}  // namespace

TEST(FunctionRegistry, StaticRegistrationAndLookUp) {
    FunctionDefSP def = FunctionRegistry::findBuiltin("runtimeTestTriple");
    ASSERT_FALSE(def.isNull());
    EXPECT_EQ(def->getMinParamCount(), 1);
    EXPECT_EQ(def->getMaxParamCount(), 1);
    EXPECT_TRUE(def->isAggregateFunction());
    EXPECT_EQ(def->getAggregationCount(), 1);
    EXPECT_TRUE(FunctionRegistry::findBuiltin("runtimeTestNoSuchFunction").isNull());
    std::vector<ConstantSP> args{number(2)};
    EXPECT_EQ(def->call(nullptr, args)->getLong(), 6);

    // Registering a taken name replaces the entry. The old definition stays usable because def
    // still holds it.
    FunctionDefSP replacement = FunctionRegistry::registerBuiltin("runtimeTestTriple", &sumArguments, 1, 2, false);
    EXPECT_EQ(FunctionRegistry::findBuiltin("runtimeTestTriple").get(), replacement.get());
    // Registers under the definition's own name and so puts the first entry back, leaving the
    // table as the test found it.
    FunctionRegistry::registerBuiltin(def);
    EXPECT_EQ(FunctionRegistry::findBuiltin("runtimeTestTriple").get(), def.get());
    EXPECT_THROW(FunctionRegistry::registerBuiltin(FunctionDefSP()), IllegalArgumentException);
}

TEST(PluginRegistry, EntriesAreQualifiedKindThreeFunctions) {
    FunctionDefSP fn = PluginRegistry::add("RuntimeTestPlugin", "sum", &sumArguments, 0, 4, false);
    // The last argument makes the entry a procedure. Its type is still SYSFUNC, unlike that of
    // createSystemProcedure, so the difference shows only in the Void result of a call.
    FunctionDefSP proc = PluginRegistry::add("RuntimeTestPlugin", "close", &sumArguments, 1, 1, true);
    for (const FunctionDefSP& def : {fn, proc}) {
        EXPECT_EQ(def->getFunctionDefType(), SYSFUNC);
        EXPECT_EQ(def->getModuleName(), "RuntimeTestPlugin");
    }
    EXPECT_EQ(PluginRegistry::find("RuntimeTestPlugin::sum").get(), fn.get());
    EXPECT_EQ(PluginRegistry::find("RuntimeTestPlugin::close")->getScript(), "RuntimeTestPlugin::close");
    // The bare entry name finds nothing; plugin functions are looked up as module, two colons,
    // name.
    EXPECT_TRUE(PluginRegistry::find("sum").isNull());
    std::vector<ConstantSP> args{number(1)};
    EXPECT_EQ(proc->call(nullptr, args)->getType(), DT_VOID);
    EXPECT_THROW(PluginRegistry::add("", "x", &sumArguments, 0, 1, false), IllegalArgumentException);
    EXPECT_THROW(PluginRegistry::add("A::B", "x", &sumArguments, 0, 1, false), IllegalArgumentException);
    EXPECT_THROW(PluginRegistry::add("A", "", &sumArguments, 0, 1, false), IllegalArgumentException);
}

TEST(Output, DummyOutputAnswers) {
    DummyOutput out;
    EXPECT_TRUE(out.timeElapsed(5));
    EXPECT_TRUE(out.write(number(1)));
    EXPECT_TRUE(out.message("x"));
    EXPECT_TRUE(out.start());
    EXPECT_TRUE(out.start("x"));
    EXPECT_FALSE(out.done());
    EXPECT_FALSE(out.done("x"));
    EXPECT_FALSE(out.writeReady());
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(out.getOutputType(), 0);
    // The last three calls return nothing, so the test only shows that they can be made without an
    // exception.
    out.enableIntermediateMessage(true);
    out.close();
    out.setWindow(0, 1);
}
