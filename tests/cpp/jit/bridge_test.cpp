// Compiled entries of script functions: calls through the bridge against direct calls, the slot
// limit and its reuse, results kept alive, and bridged calls from many threads.
#include <atomic>
#include <thread>

#include "JitTestSupport.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/DecimalScalar.h"
#include "hcx/HalcyraLib.h"
#include "hcx/JITHalcyraInstance.h"
#include "hcx/JitBridge.h"
#include "hcx/ScalarFactory.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"

namespace {

using namespace jit_test;
using namespace hcx::Velocore;
using hcx::ConstantSP;

class Bridge : public ::testing::Test {
protected:
    // The session is new for each test, but the count of bridge slots is not part of it, so a test
    // about slots must start from the number already in use.
    void SetUp() override { session = hcx::HalcyraLib::createSession(); }

    hcx::FunctionDefSP function(const std::string& script) {
        // The script text is a function literal, so executing it yields the definition itself. The
        // reference count lives in the object, so wrapping the plain pointer adds a holder, which
        // keeps the function alive after value goes.
        ConstantSP value = hcx::HalcyraLib::execute(session, script);
        return hcx::FunctionDefSP(value.getAs<hcx::FunctionDef>());
    }
    static hcx::JitEntry entryOf(const hcx::FunctionDefSP& def) {
        // The function hands out an untyped pointer. The cast gives it the bridge signature:
        // result cell, heap, argument cells, argument count.
        return reinterpret_cast<hcx::JitEntry>(def->getVelocoreJitFuncPtr());
    }
    // Calls through the entry; the result cell's constant.
    ConstantSP callThrough(hcx::JitEntry entry, std::vector<VelocoreValue> args) {
        // Starts as an INT cell, so the type check after the call proves that the entry has
        // written the result.
        VelocoreValue result = intCell(0);
        // Cells cross the bridge as raw bytes, laid out one after another. The vector is taken by
        // value and so outlives the call.
        entry(reinterpret_cast<char*>(&result), session->getHeap(), reinterpret_cast<char*>(args.data()),
              static_cast<int>(args.size()));
        EXPECT_EQ(result.type, VT_COUNTER);
        // Takes a reference of our own. Without it the constant would live only until the next
        // bridged call on this thread.
        return ConstantSP(result.value.object);
    }
    static std::string describe(const ConstantSP& v) {
        // Puts the type before the text, so an INT 7 and a LONG 7 differ, and marks nulls, so a
        // null DOUBLE reads "DOUBLE null " with a trailing space.
        return hcx::Util::getDataTypeString(v->getType()) + (v->isNull() ? " null " : " ") + v->getString();
    }

    hcx::SessionSP session;
};

// Each value goes to the same function twice, once as a cell through the bridge and once as a
// constant in a direct call. The echo function also reports the type the script sees, so a cell
// converted to the wrong type fails even if its text matches.
TEST_F(Bridge, CellsOfEveryKindGiveTheResultsOfADirectCall) {
    hcx::FunctionDefSP echo = function("def (x, y) { return [typestr(x), string(x), string(y * 2)] }");
    hcx::FunctionDefSP first = function("def (x, y) { return x }");
    ConstantSP decimal = hcx::Util::createNullConstant(hcx::DT_DECIMAL64, 2);
    decimal->setLong(12345);
    ConstantSP text(new hcx::String("abc"));
    struct Case {
        VelocoreValue cell;
        ConstantSP constant;  // what a direct call passes for the same value
    };
    VelocoreValue nullInt = intCell(0);
    nullInt.setNull(true);
    VelocoreValue decimalCell = objectCell(decimal.get());
    // A decimal travels as a pointer like other objects but under its own tag, so the tag set by
    // objectCell is replaced.
    decimalCell.type = VT_DECIMAL64;
    // The values are picked to show conversion faults: 1LL << 40 does not fit in 32 bits, and
    // 3723000 ms and 3723 s both mean 01:02:03, told apart by their type only.
    const std::vector<Case> cases = {
        {boolCell(1), new hcx::Bool(1)},
        {charCell(65), new hcx::Char(65)},
        {shortCell(-12), new hcx::Short(-12)},
        {intCell(42), new hcx::Int(42)},
        {longCell(1LL << 40), new hcx::Long(1LL << 40)},
        {intCell(VT_TIME, 3723000), new hcx::Time(3723000)},
        {longCell(VT_TIMESTAMP, 1700000000123LL), new hcx::Timestamp(1700000000123LL)},
        {intCell(VT_SECOND, 3723), new hcx::Second(3723)},
        {intCell(VT_DATE, 19000), new hcx::Date(19000)},
        {floatCell(1.25f), new hcx::Float(1.25f)},
        {doubleCell(-2.5), new hcx::Double(-2.5)},
        {decimalCell, decimal},
        {objectCell(text.get()), text},
        {nullInt, hcx::Util::createNullConstant(hcx::DT_INT)},
    };
    hcx::JitEntry echoEntry = entryOf(echo);
    hcx::JitEntry firstEntry = entryOf(first);
    for (const Case& c : cases) {
        std::vector<ConstantSP> direct{c.constant, new hcx::Int(3)};
        const std::string expected = describe(echo->call(session->getHeap(), direct));
        EXPECT_EQ(describe(callThrough(echoEntry, {c.cell, intCell(3)})), expected);
        // The call takes its argument list by non-const reference, so the second direct call gets
        // a fresh list.
        std::vector<ConstantSP> again{c.constant, new hcx::Int(3)};
        EXPECT_EQ(describe(callThrough(firstEntry, {c.cell, intCell(3)})), describe(first->call(session->getHeap(), again)));
    }
    // An argument slot without a value is an empty argument: the parameter's default applies.
    hcx::FunctionDefSP withDefault = function("def (x = 5) { return x + 1 }");
    // One cell is passed, but it is tagged as holding no value, so x becomes 5 and the result is 5
    // + 1 = 6.
    EXPECT_EQ(describe(callThrough(entryOf(withDefault), {cellOf(VT_NO_VALUE)})), "INT 6");
}

TEST_F(Bridge, TheSameFunctionKeepsItsEntryAndOthersRefuse) {
    hcx::FunctionDefSP f = function("def (x) { return x }");
    // Asking twice must not bind the function a second time, as that would use up another slot.
    EXPECT_EQ(f->getVelocoreJitFuncPtr(), f->getVelocoreJitFuncPtr());
    // The entry belongs to the definition object, not to its source text: an identical script
    // compiled again gets a different one.
    EXPECT_NE(f->getVelocoreJitFuncPtr(), function("def (x) { return x }")->getVelocoreJitFuncPtr());
    hcx::FunctionDefSP builtin = session->getFunctionDef("abs");
    ASSERT_FALSE(builtin.isNull());
    EXPECT_EQ(errorOf([&] { builtin->getVelocoreJitFuncPtr(); }),
              "abs is not a function that have a JIT-compatible implementation or can be JIT-compiled.");
}

// Has the same signature as a bridge entry, so it can be called in the same way. It ignores the
// heap, which is why the test below may pass null for it.
void nativeTwice(char* result, hcx::Heap*, char* arguments, int count) {
    auto* out = reinterpret_cast<VelocoreValue*>(result);
    *out = intCell(count > 0 ? reinterpret_cast<VelocoreValue*>(arguments)[0].value.intVal * 2 : 0);
}

TEST_F(Bridge, SystemFunctionsAnswerTheirRegisteredNativeEntry) {
    hcx::FunctionDefSP entry = hcx::Util::createSystemFunction(
        "jitNative", [](hcx::Heap*, std::vector<ConstantSP>&) { return ConstantSP(new hcx::Int(1)); }, 0, 1, false);
    // A system function has no script for the bridge to run, so it has no entry until a native one
    // is registered.
    EXPECT_EQ(errorOf([&] { entry->getVelocoreJitFuncPtr(); }),
              "jitNative is not a function that have a JIT-compatible implementation or can be JIT-compiled.");
    // The null is refused at registration, and the valid registration that follows still works.
    EXPECT_EQ(errorOf([&] { entry->registerVelocoreImplementation(nullptr); }),
              "The JIT implementation of jitNative can't be null.");
    entry->registerVelocoreImplementation(reinterpret_cast<void*>(&nativeTwice));
    VelocoreValue result;
    VelocoreValue arg = intCell(21);
    // 21 comes back as 42 in an INT cell: the native function is reached directly and writes a
    // plain number, where the bridge would write an object cell.
    entryOf(entry)(reinterpret_cast<char*>(&result), nullptr, reinterpret_cast<char*>(&arg), 1);
    EXPECT_EQ(result.value.intVal, 42);
    std::vector<ConstantSP> none;
    EXPECT_EQ(entry->call(nullptr, none)->getInt(), 1) << "the interpreter keeps calling the plain entry";
}

TEST_F(Bridge, ErrorsOfTheCallReachTheCaller) {
    // The unknown name does not stop the definition or the entry from being made; the error
    // appears when the entry is called and must pass through it to the caller.
    hcx::FunctionDefSP failing = function("def (x) { return x + undefinedName }");
    hcx::JitEntry entry = entryOf(failing);
    EXPECT_NE(errorOf([&] { callThrough(entry, {intCell(1)}); }), "<no error>");
    hcx::FunctionDefSP two = function("def (x, y) { return x }");
    hcx::JitEntry twoParams = entryOf(two);
    // Three cells for two parameters. Only the word "expects" is looked for, so the rest of the
    // message may change.
    EXPECT_NE(errorOf([&] { callThrough(twoParams, {intCell(1), intCell(2), intCell(3)}); }).find("expects"),
              std::string::npos);
    VelocoreValue bad = cellOf(static_cast<ValueType>(77));
    // 77 is no known tag, so the cell can't be turned into a constant. The call also passes one
    // argument too few, yet the error reported is the one about the cell.
    EXPECT_EQ(errorOf([&] { callThrough(twoParams, {bad}); }), "JIT internal error.");
    // A null argument pointer with a count of 2 must be refused before any cell is read.
    EXPECT_NE(errorOf([&] { twoParams(nullptr, session->getHeap(), nullptr, 2); }).find("invalid argument list"),
              std::string::npos);
}

TEST_F(Bridge, ResultsStayAliveUntilTheNextBridgedCallOnTheThread) {
    hcx::FunctionDefSP pair = function("def (x) { return [x, x] }");
    hcx::JitEntry entry = entryOf(pair);
    ConstantSP first = callThrough(entry, {intCell(1)});
    // The result cell holds a plain pointer, so something has to keep the constant alive after the
    // entry returns. That is a holder kept per thread; with our reference the count is 2.
    EXPECT_EQ(first->refCount(), 2) << "the thread's holder and ours";
    ConstantSP second = callThrough(entry, {intCell(2)});
    // The second call put its own result into the holder, so only our reference to the first is
    // left. A caller that took none would now have a dangling pointer.
    EXPECT_EQ(first->refCount(), 1) << "the next call releases the previous result";
    EXPECT_EQ(second->getString(), "[2,2]");
    // No result cell: the call still runs.
    VelocoreValue arg = intCell(3);
    entry(nullptr, session->getHeap(), reinterpret_cast<char*>(&arg), 1);
}

TEST_F(Bridge, ArgumentsAScriptKeepsAreNotChangedByLaterCalls) {
    // The script stores its argument in a dictionary that outlives the call, so the constant made
    // for x may be in use long after the entry has returned.
    hcx::FunctionDefSP keep = function("def (d, x) { d[`k] = x; return 0 }");
    hcx::JitEntry entry = entryOf(keep);
    ConstantSP first(hcx::Util::createDictionary(hcx::DT_STRING, nullptr, hcx::DT_ANY, nullptr));
    ConstantSP second(hcx::Util::createDictionary(hcx::DT_STRING, nullptr, hcx::DT_ANY, nullptr));
    callThrough(entry, {objectCell(first.get()), intCell(1)});
    // If the bridge wrote the new value into the constant made for the first call, the first
    // dictionary would change from 1 to 2.
    callThrough(entry, {objectCell(second.get()), intCell(2)});
    VelocoreValue nullDouble = doubleCell(0);
    nullDouble.setNull(true);
    // Replaces the 2 in the second dictionary by a null of another type, so the checks below cover
    // a change of type as well as of value.
    callThrough(entry, {objectCell(second.get()), nullDouble});
    EXPECT_EQ(describe(first->getMember(ConstantSP(new hcx::String("k")))), "INT 1");
    EXPECT_EQ(describe(second->getMember(ConstantSP(new hcx::String("k")))), "DOUBLE null ");
    // The same place takes a new kind, and a returned argument is not rewritten either.
    hcx::FunctionDefSP echo = function("def (x) { return x }");
    // Here the argument comes back as the result and is still held while the next two calls run
    // through the same entry and parameter.
    ConstantSP a = callThrough(entryOf(echo), {doubleCell(1.5)});
    ConstantSP b = callThrough(entryOf(echo), {doubleCell(2.5)});
    ConstantSP c = callThrough(entryOf(echo), {intCell(VT_DATE, 3)});
    EXPECT_EQ(describe(a), "DOUBLE 1.5");
    EXPECT_EQ(describe(b), "DOUBLE 2.5");
    EXPECT_EQ(describe(c), "DATE " + hcx::Date(3).getString());
}

TEST_F(Bridge, JitInstancesPassThroughAndScriptsReadAndWriteTheirMembers) {
    hcx::HalcyraClassSP cls = makeClass("Ctx", {{"qty", hcx::DT_INT, 0}, {"price", hcx::DT_DOUBLE, 0}});
    hcx::ObjectPtr<JITHalcyraInstance> ctx(new JITHalcyraInstance(cls));
    // Written by name; qty is left unset, so the 7 checked later can only come from the script.
    ctx->set(ConstantSP(new hcx::String("price")), ConstantSP(new hcx::Double(2.5)));
    hcx::FunctionDefSP strategy = function("def (ctx, n) { ctx.qty = ctx.price * n; return ctx.qty }");
    hcx::JitEntry entry = entryOf(strategy);
    ConstantSP result = callThrough(entry, {objectCell(ctx.get()), intCell(3)});
    // 2.5 * 3 is 7.5, but qty is an INT attribute, so the write keeps 7 and the script reads back
    // that converted value.
    EXPECT_EQ(describe(result), "INT 7");
    // Read from the test's own instance: the script worked on this object and not on a copy.
    EXPECT_EQ(ctx->getAttribute(0).value.intVal, 7);
    // One script reads the missing member and the other writes it; both must give the same
    // message.
    for (const char* script : {"def (ctx) { return ctx.missing }", "def (ctx) { ctx.missing = 1 }"}) {
        hcx::FunctionDefSP def = function(script);
        const std::string error = errorOf([&] { callThrough(entryOf(def), {objectCell(ctx.get())}); });
        // The bridge's caller sees more text before this part, so the message is searched for and
        // not compared as a whole.
        EXPECT_NE(error.find(": JIT: member 'missing' not found in 'Backtest::Ctx'."), std::string::npos) << error;
    }
}

// A value of every number and time type, null or not, put into a DOUBLE or FLOAT attribute and then
// appended, assigned, added to and compared in a compiled entry gives what the interpreter gives
// for the value itself (a time for its count, which the interpreter does not widen). The cell comes
// flagged (from a constant) or as a column hands it over, marked by its payload only.
TEST_F(Bridge, ValuesWidenedIntoFloatingAttributesKeepTheirNulls) {
    using hcx::DT_INT;
    using hcx::DT_LONG;
    struct Source {
        int type;
        ConstantSP value;
        int countType;  // a time's count as the interpreter may widen it; DT_VOID for a number
    };
    const std::vector<Source> sources = {
        {hcx::DT_BOOL, new hcx::Bool(1), hcx::DT_VOID},
        {hcx::DT_CHAR, new hcx::Char(65), hcx::DT_VOID},
        {hcx::DT_SHORT, new hcx::Short(-12), hcx::DT_VOID},
        {hcx::DT_INT, new hcx::Int(42), hcx::DT_VOID},
        {hcx::DT_LONG, new hcx::Long((1LL << 40) + 1), hcx::DT_VOID},
        {hcx::DT_FLOAT, new hcx::Float(1.25f), hcx::DT_VOID},
        {hcx::DT_DOUBLE, new hcx::Double(-2.5), hcx::DT_VOID},
        {hcx::DT_TIME, new hcx::Time(3723000), DT_INT},
        {hcx::DT_SECOND, new hcx::Second(3723), DT_INT},
        {hcx::DT_DATE, new hcx::Date(19000), DT_INT},
        {hcx::DT_TIMESTAMP, new hcx::Timestamp(1700000000123LL), DT_LONG},
    };
    for (const int target : {hcx::DT_DOUBLE, hcx::DT_FLOAT}) {
        // The empty slice of a one-element vector gives an empty vector that keeps its element
        // type, DOUBLE or FLOAT.
        const std::string empty = target == hcx::DT_DOUBLE ? "[1.0][0:0]" : "float([1.0])[0:0]";
        // Vector a receives x by append, while b gets a 0 first and then has it overwritten, so
        // appending and assigning are covered separately. The results that follow show whether a
        // null survives addition, comparison and isNull.
        hcx::FunctionDefSP uses = function("def (x) { a = " + empty + "; append!(a, x); b = " + empty +
                                           "; append!(b, 0); b[0] = x; return [string(a[0]), string(b[0]), "
                                           "string(a[0] + 1), string(a + b), a[0] < 5, a == b, isNull(a[0])] }");
        hcx::JitEntry entry = entryOf(uses);
        hcx::HalcyraClassSP cls = makeClass("Widen", {{"v", target, 0}});
        for (const Source& s : sources) {
            for (const bool null : {false, true}) {
                ConstantSP value = null ? hcx::Util::createNullConstant(static_cast<hcx::DATA_TYPE>(s.type)) : s.value;
                // What the direct call receives. For numbers it is the value itself; for a time it
                // is the count in a plain integer, so DATE 19000 becomes INT 19000.
                ConstantSP seen = value;
                if (s.countType != hcx::DT_VOID) {
                    seen = hcx::Util::createNullConstant(static_cast<hcx::DATA_TYPE>(s.countType));
                    // Skipped for nulls, so the count stays the null of its own integer type.
                    if (!null) seen->setLong(value->getLong());
                }
                std::vector<ConstantSP> direct{seen};
                const std::string expected = describe(uses->call(session->getHeap(), direct));
                VelocoreValue flagged = VelocoreValue::fromConstant(value);
                VelocoreValue fromColumn = flagged;
                // Without the flag, a null can be recognised only by the special payload of its
                // source type, as in data read from a column.
                fromColumn.flags = 0;
                for (const VelocoreValue& cell : {flagged, fromColumn}) {
                    hcx::ObjectPtr<JITHalcyraInstance> row(new JITHalcyraInstance(cls));
                    // The write widens the cell to the attribute's type. A null INT must become
                    // the floating null here; converted as a number it would turn into
                    // -2147483648.
                    row->setAttribute(0, cell);
                    EXPECT_EQ(row->getAttribute(0).holdsNull(), null);
                    // The entry receives the attribute's cell, already widened, and must agree
                    // with the direct call made on the source value. The same expected text serves
                    // the flagged and the unflagged cell.
                    EXPECT_EQ(describe(callThrough(entry, {row->getAttribute(0)})), expected)
                        << hcx::Util::getDataTypeString(static_cast<hcx::DATA_TYPE>(s.type)) << (null ? " null" : "")
                        << " -> " << hcx::Util::getDataTypeString(static_cast<hcx::DATA_TYPE>(target))
                        << (cell.isNull() ? " flagged" : "");
                }
            }
        }
    }
}

TEST_F(Bridge, AllSlotsWorkThenTheNextIsRefusedAndReleasingFreesOne) {
    // Slots are counted across sessions, so the test fills whatever is left and does not assume
    // that it starts with none in use.
    const int free = hcx::JIT_BRIDGE_SLOTS - hcx::jitBridgeSlotsInUse();
    ASSERT_GT(free, 0);
    std::vector<hcx::FunctionDefSP> defs;
    std::vector<hcx::JitEntry> entries;
    for (int i = 0; i < free; ++i) {
        // Each function adds its own number, so entry 3 must answer 1003. An entry bound to the
        // wrong function would give another sum.
        defs.push_back(function("def (x) { return x + " + std::to_string(i) + " }"));
        entries.push_back(entryOf(defs.back()));
    }
    EXPECT_EQ(hcx::jitBridgeSlotsInUse(), hcx::JIT_BRIDGE_SLOTS);
    // Runs after the last slot is taken, so entries bound early are shown to survive the later
    // bindings.
    for (int i = 0; i < free; ++i) ASSERT_EQ(callThrough(entries[i], {intCell(1000)})->getInt(), 1000 + i) << i;

    hcx::FunctionDefSP extra = function("def (x) { return -x }");
    // Creating the function worked without a slot; one is needed only when its entry is asked for,
    // and that is where the refusal comes.
    EXPECT_EQ(errorOf([&] { extra->getVelocoreJitFuncPtr(); }), "JIT bridge slots exhausted");

    const hcx::JitEntry released = entries[100];
    // Dropping the last reference destroys the definition, which gives its slot back.
    defs[100] = hcx::FunctionDefSP();
    EXPECT_EQ(hcx::jitBridgeSlotsInUse(), hcx::JIT_BRIDGE_SLOTS - 1);
    // The old address can still be called, but it raises an error because no function stands
    // behind it.
    EXPECT_NE(errorOf([&] { callThrough(released, {intCell(1)}); }).find("is not bound to a function"), std::string::npos);
    hcx::JitEntry reused = entryOf(extra);
    // Just one slot is free, so the new function must get it and the old address becomes valid
    // again, now for different code. Callers must not keep an entry longer than its function.
    EXPECT_EQ(reused, released) << "the freed slot is taken again";
    EXPECT_EQ(callThrough(reused, {intCell(5)})->getInt(), -5);
    defs.clear();
    extra = hcx::FunctionDefSP();
    // The test's functions are gone, so the count is back to its value at the start; a slot that
    // was not returned would show here.
    EXPECT_EQ(hcx::jitBridgeSlotsInUse(), hcx::JIT_BRIDGE_SLOTS - free);
}

TEST_F(Bridge, CallsFromManyThreadsAtOnce) {
    // The loop runs ten times and yields 10 * x * y, so thread 3 in call 7 expects 210. Keeping
    // the running sum in a local also shows whether threads share a call's variables.
    hcx::FunctionDefSP shared = function("def (x, y) { s = 0; for (i in 0:10) { s = s + x * y }; return s }");
    constexpr int threads = 8, calls = 300;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each thread has its own session and heap; the shared definition is what they use in
            // common.
            hcx::SessionSP own = hcx::HalcyraLib::createSession();
            ConstantSP made = hcx::HalcyraLib::execute(own, "def (x) { return x * 2 }");
            hcx::FunctionDefSP mine(made.getAs<hcx::FunctionDef>());
            // Threads may ask for the shared function's first entry at the same moment, so binding
            // is tested under contention as well as calling.
            hcx::JitEntry sharedEntry = entryOf(shared);
            hcx::JitEntry myEntry = entryOf(mine);
            for (int i = 0; i < calls; ++i) {
                VelocoreValue args[2] = {intCell(t), longCell(i)};
                VelocoreValue result;
                sharedEntry(reinterpret_cast<char*>(&result), own->getHeap(), reinterpret_cast<char*>(args), 2);
                // Read before the next bridged call, which releases this result on the thread.
                // Mismatches are counted in an atomic and checked once after the join.
                if (result.value.object->getLong() != 10LL * t * i) ++wrong;
                // Passes the same array with a count of 1, so the function sees only the first
                // cell, t.
                myEntry(reinterpret_cast<char*>(&result), own->getHeap(), reinterpret_cast<char*>(args), 1);
                if (result.value.object->getInt() != 2 * t) ++wrong;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
