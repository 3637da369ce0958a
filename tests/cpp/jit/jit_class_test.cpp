// The JIT class builder (attributes, type constants, class ids) and the empty JIT function.
#include <algorithm>
#include <thread>

#include "JitTestSupport.h"
#include "hcx/Decimal128.h"
#include "hcx/Scalar.h"
#include "hcx/TypeNames.h"

namespace {

using namespace jit_test;
using hcx::ConstantSP;

// Builds classes through makeClass and checks the attribute names, positions and type constants
// that come back, the refusal of a repeated name, and the numbering of class ids on one thread and
// on eight. Ids are drawn from one shared counter, so the id tests compare with a value taken at
// run time, not with fixed numbers, and they need that nothing else creates classes meanwhile. The
// last test calls the empty JIT function with differing arguments and then through its raw entry
// pointer.
TEST(JitClassBuilder, OneAttributePerFieldWithItsTypeConstant) {
    // The capture has to start before the class is built. One message is expected for seven
    // fields: "odd" asks for form 2, while the type codes 200 and -3 end in null type constants
    // without any output.
    testing::internal::CaptureStderr();
    hcx::HalcyraClassSP cls = makeClass("Tick", {{"price", hcx::DT_DOUBLE, 0},
                                                  {"amount", hcx::DT_DECIMAL128, 0},
                                                  {"bids", hcx::DT_DOUBLE, 1},
                                                  {"odd", hcx::DT_INT, 2},
                                                  {"sym", hcx::DT_SYMBOL, 0},
                                                  {"bogus", 200, 0},
                                                  {"bogusRows", -3, 1}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Unsupported data form in hcx::HalcyraClassSP hcx::createJitClass(const std::vector<hcx::Field>&, "
              "const string&)\n");
    EXPECT_EQ(cls->getModuleName(), "Backtest");
    EXPECT_EQ(cls->getName(), "Tick");
    EXPECT_EQ(cls->getFullName(), "Backtest::Tick");
    EXPECT_TRUE(cls->isJitClass());
    ASSERT_EQ(cls->getAttributeCount(), 7);
    struct Case {
        std::string name;
        int type;  // -1: no type constant
        hcx::DATA_FORM form;
        bool isNull;
        int extra;
    };
    // Form 0 gives a null scalar of the field's type and form 1 an empty vector. isNull is
    // compared only for scalars; the "bids" row is checked for size 0 instead.
    const std::vector<Case> cases = {{"price", hcx::DT_DOUBLE, hcx::DF_SCALAR, true, 0},
                                     {"amount", hcx::DT_DECIMAL128, hcx::DF_SCALAR, true, 0},
                                     {"bids", hcx::DT_DOUBLE, hcx::DF_VECTOR, false, 0},
                                     {"odd", -1, hcx::DF_SCALAR, false, 0},
                                     {"sym", hcx::DT_SYMBOL, hcx::DF_SCALAR, true, 0},
                                     {"bogus", -1, hcx::DF_SCALAR, false, 0},  // type codes without values
                                     {"bogusRows", -1, hcx::DF_SCALAR, false, 0}};
    for (int i = 0; i < 7; ++i) {
        const Case& c = cases[static_cast<std::size_t>(i)];
        EXPECT_EQ(cls->getAttributeName(i), c.name);
        EXPECT_EQ(cls->getAttributeIndex(c.name), i);
        const ConstantSP& type = cls->getAttributeType(i);
        // A null type constant has nothing more to compare, and the checks below would dereference
        // it.
        if (c.type < 0) {
            EXPECT_TRUE(type.isNull()) << c.name;
            continue;
        }
        ASSERT_FALSE(type.isNull()) << c.name;
        EXPECT_EQ(type->getType(), c.type) << c.name;
        EXPECT_EQ(type->getForm(), c.form) << c.name;
        if (c.form == hcx::DF_SCALAR) EXPECT_EQ(type->isNull(), c.isNull) << c.name;
        else EXPECT_EQ(type->size(), 0) << c.name;
        EXPECT_EQ(type->getExtraParamForType(), c.extra) << c.name;
    }
    EXPECT_EQ(cls->getAttributeIndex("missing"), -1);
    // An unknown name answers -1, but a position out of range throws. Seven attributes occupy 0 to
    // 6, so 7 is the first bad one.
    EXPECT_EQ(errorOf([&] { cls->getAttributeName(7); }), "The class 'Backtest::Tick' has no attribute at position 7.");
}

TEST(JitClassBuilder, DuplicateFieldNamesAreRefused) {
    // The two fields differ in type, so the name alone decides the clash.
    EXPECT_EQ(errorOf([] { makeClass("Dup", {{"a", hcx::DT_INT, 0}, {"a", hcx::DT_DOUBLE, 0}}); }),
              "The attribute 'a' is already defined in class 'Backtest::Dup'.");
}

TEST(JitClassBuilder, ClassesTakeConsecutiveIds) {
    // A class without fields still takes an id, and it must be built first for the difference of
    // one to hold.
    hcx::HalcyraClassSP empty = makeClass("Empty", {});
    hcx::HalcyraClassSP next = makeClass("Next", {{"x", hcx::DT_INT, 0}});
    EXPECT_EQ(empty->getAttributeCount(), 0);
    EXPECT_EQ(next->getClassId(), empty->getClassId() + 1);
}

TEST(JitClassBuilder, ClassIdsStayUniqueAndConsecutiveAcrossThreads) {
    constexpr int threads = 8, perThread = 200;
    // The outer vector has its full size before the threads start and each thread appends only to
    // its own list, so no lock is needed.
    std::vector<std::vector<int>> ids(threads);
    // The counter holds the id the next class will get, so it is read before any worker runs.
    const int first = hcx::HalcyraClass::clsIdCnt_.load();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the worker runs.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) ids[t].push_back(makeClass("C", {{"x", hcx::DT_INT, 0}})->getClassId());
        });
    }
    for (auto& w : workers) w.join();
    std::vector<int> all;
    for (const auto& list : ids) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(threads * perThread));
    // After sorting, 1600 ids must run from first to first + 1599. A duplicate or a gap would
    // break the equality at some position.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], first + static_cast<int>(i));
}

TEST(JitEmptyFunction, EveryCallAnswersVoid) {
    hcx::FunctionDefSP def(new hcx::JITEmptyFunctionDef());
    EXPECT_EQ(def->getName(), "emptyJIT");
    EXPECT_EQ(def->getFunctionDefType(), hcx::USERDEFFUNC);
    EXPECT_EQ(def->getMinParamCount(), 0);
    EXPECT_EQ(def->getMaxParamCount(), 0);
    EXPECT_FALSE(def->hasReturnValue());
    // Three arguments go to a function whose maximum is 0: call does not enforce the count.
    std::vector<ConstantSP> three{new hcx::Int(1), new hcx::Int(2), new hcx::Int(3)};
    std::vector<hcx::ObjectPtr<hcx::Object>> objects{hcx::ObjectPtr<hcx::Object>(new hcx::Int(1))};
    const std::vector<ConstantSP> results = {def->call(nullptr, three), def->call(nullptr, three[0], three[1]),
                                             def->call(nullptr, objects), def->getValue(), def->getInstance()};
    for (const ConstantSP& r : results) {
        ASSERT_FALSE(r.isNull());
        EXPECT_EQ(r->getType(), hcx::DT_VOID);
    }
    auto entry = reinterpret_cast<hcx::JitEntry>(def->getVelocoreJitFuncPtr());
    // The result cell is filled with 7 beforehand, so any write by the entry to its type or value
    // would show.
    VelocoreValue result = intCell(7);
    VelocoreValue args[2] = {intCell(1), doubleCell(2)};
    entry(reinterpret_cast<char*>(&result), nullptr, reinterpret_cast<char*>(args), 2);
    EXPECT_EQ(result.type, hcx::Velocore::VT_INT);
    EXPECT_EQ(result.value.intVal, 7) << "the entry returns at once";
    EXPECT_EQ(def->getVelocoreJitFuncPtr(), reinterpret_cast<void*>(&hcx::JITEmptyFunctionDef::emptyJITFunc));
}

}  // namespace
