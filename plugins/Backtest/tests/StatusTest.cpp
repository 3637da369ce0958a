// The status record, default values, type utilities, the statistics cache and the session's user.
#include <gtest/gtest.h>

#include "backtest/BacktestStatus.h"
#include "backtest/EngineFunctions.h"
#include "backtest/PluginTypeUtils.h"
#include "backtest/SessionUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/HalcyraLib.h"
#include "hcx/JitClass.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Users.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {
// gtest builds a new fixture object for each TEST_F, so each test here asks for its own session.
// That matters for the user checks: one test logs in as another user while others expect "admin".
struct SessionFixture : testing::Test {
    SessionSP session = HalcyraLib::createSession();
    Heap* heap() { return session->getHeap(); }
};
}  // namespace

TEST_F(SessionFixture, FreshStatusTableThenEndAndFatal) {
    BacktestStatusData status(heap(), "bt1");
    TableSP t = status.getStatusTable();
    ASSERT_EQ(t->rows(), 1);
    // The columns are read by position, so their order is part of what is checked: name, user,
    // status, error text, number of indicators, snapshot time.
    EXPECT_EQ(t->getColumn(0)->getString(0), "bt1");
    EXPECT_EQ(t->getColumn(1)->getString(0), "admin");
    EXPECT_EQ(t->getColumn(2)->getString(0), "OK");
    EXPECT_EQ(t->getColumn(3)->getString(0), "");
    EXPECT_EQ(t->getColumn(4)->getLong(0), 0);
    // A fresh record gives the time 0 and not a null, so both the null flag and the value are
    // checked.
    EXPECT_FALSE(t->getColumn(5)->isNull(0));
    EXPECT_EQ(t->getColumn(5)->getLong(0), 0);
    EXPECT_EQ(t->getColumnType(5), DT_TIMESTAMP);

    status.numIndicators = 3;
    status.snapshotTimestamp = 1700000000000LL;
    // The raw number is used on purpose of the check: code 7 must show as "END" and make isEnded()
    // true, so renumbering the enum would be noticed here.
    status.updateStatus(static_cast<BacktestStatus>(7));
    TableSP later = status.getStatusTable();
    EXPECT_EQ(later->getColumn(2)->getString(0), "END");
    EXPECT_EQ(later->getColumn(4)->getLong(0), 3);
    EXPECT_EQ(later->getColumn(5)->getLong(0), 1700000000000LL);
    EXPECT_EQ(t->getColumn(4)->getLong(0), 0) << "an earlier table keeps its own values";
    EXPECT_TRUE(status.isEnded());

    // FATAL is set on a record that has already ended, so a later status replaces END. The status
    // and the error text are set by two separate calls.
    status.updateStatus(FATAL);
    status.updateLastErrMsg("boom");
    TableSP failed = status.getStatusTable();
    EXPECT_EQ(failed->getColumn(2)->getString(0), "FATAL");
    EXPECT_EQ(failed->getColumn(3)->getString(0), "boom");
    // Neither ending nor failing raises the stop request; it is a flag of its own.
    EXPECT_FALSE(status.stopRequested.load());
}

TEST(DefaultValue, TypesAndRefusals) {
    // Two rows differ from the rest. DT_SYMBOL gives back a DT_STRING value, so the result type is
    // listed apart from the type asked for. DT_TIMESTAMP defaults to null although DT_DATE does
    // not.
    const struct {
        DATA_TYPE type;
        DATA_TYPE resultType;
        bool isNull;
    } known[] = {{DT_BOOL, DT_BOOL, false},         {DT_INT, DT_INT, false},     {DT_LONG, DT_LONG, false},
                 {DT_DATE, DT_DATE, false},         {DT_DOUBLE, DT_DOUBLE, false}, {DT_STRING, DT_STRING, true},
                 {DT_SYMBOL, DT_STRING, true},     {DT_TIMESTAMP, DT_TIMESTAMP, true}};
    for (const auto& c : known) {
        ConstantSP v = getDefaultValue(c.type);
        EXPECT_EQ(v->getType(), c.resultType) << c.type;
        EXPECT_EQ(v->isNull(), c.isNull) << c.type;  // an empty text is the engine's null text
        if (c.resultType == DT_STRING) EXPECT_EQ(v->getString(), "");
    }
    for (DATA_TYPE type : {DT_FLOAT, DT_SHORT, DT_NANOTIMESTAMP}) {
        try {
            getDefaultValue(type);
            // FAIL() returns from the test function and does not throw, so the catch below cannot
            // swallow it. The first type that is accepted ends the test.
            FAIL() << type;
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "[PLUGIN::BACKTEST] Invalid type in getting data type's default value.");
        }
    }
}

TEST(TypeUtils, FieldsFromTypeCodesAndCategoryNames) {
    // Names and type codes pair up by position. 64 is the edge: it stays a scalar with its own
    // code, while 65 and 103, above it, become vectors of an element type, DT_BOOL and
    // DT_DECIMAL128.
    std::vector<Field> fields = convertSchemaField({"a", "b", "c"}, {static_cast<DATA_TYPE>(64), static_cast<DATA_TYPE>(65),
                                                                     static_cast<DATA_TYPE>(103)});
    EXPECT_EQ(fields[0].type, 64);
    EXPECT_EQ(fields[0].form, DF_SCALAR);
    EXPECT_EQ(fields[1].type, DT_BOOL);
    EXPECT_EQ(fields[1].form, DF_VECTOR);
    EXPECT_EQ(fields[2].type, DT_DECIMAL128);
    EXPECT_EQ(fields[2].form, DF_VECTOR);
    EXPECT_TRUE(convertSchemaField({}, {}).empty());
    EXPECT_EQ(std::string(getCategoryString(2)), "INTEGRAL");
    EXPECT_EQ(std::string(getCategoryString(11)), "DENARY");
    // 11 still has a name, so 12 tests the first code past it and -1 the codes below zero. Both
    // give "UNKNOWN" and no exception.
    EXPECT_EQ(std::string(getCategoryString(12)), "UNKNOWN");
    EXPECT_EQ(std::string(getCategoryString(-1)), "UNKNOWN");
}

TEST_F(SessionFixture, StatisticsCacheCallsByCode) {
    HalcyraFunctions functions(heap());
    // The vector starts with size 0 and room for three values, so appendDouble fills it from the
    // start. Creating it with size 3 would leave three elements in front of the appended ones.
    VectorSP x = Util::createVector(DT_DOUBLE, 0, 3);
    double values[] = {1, 2, 6};
    x->appendDouble(values, 3);
    std::vector<ConstantSP> args{x};
    EXPECT_EQ(functions.call(heap(), HCXfunc::max, args)->getDouble(), 6);
    // imax gives a position counted from 0: the largest of 1, 2, 6 is at 2.
    EXPECT_EQ(functions.call(heap(), HCXfunc::imax, args)->getLong(), 2);
}

TEST_F(SessionFixture, SessionUserAndAccess) {
    EXPECT_EQ(getSessionUser(heap()), "admin");
    EXPECT_TRUE(isAdminUser(heap(), "admin"));
    try {
        // A refusal is ignored and the test goes on. The login below still needs the account to
        // exist with this same password.
        UserManager::createUser("u_toolbox", "pw", false);
    } catch (const RuntimeException&) {
    }
    // The login runs in the session that owns heap(), which is why getSessionUser(heap()) changes
    // from "admin" to the new user.
    HalcyraLib::execute(session, "login(\"u_toolbox\", \"pw\")");
    EXPECT_EQ(getSessionUser(heap()), "u_toolbox");
    EXPECT_FALSE(isAdminUser(heap(), "u_toolbox"));
    // This record is made after the login, so it carries the logged-in user, where the record in
    // the first test shows "admin".
    BacktestStatusData status(heap(), "bt2");
    EXPECT_EQ(status.getUser(), "u_toolbox");
}

TEST(SessionUtil, AccessResultsOfAnotherShapeAreRefused) {
    auto table = [](std::vector<std::string> names, std::vector<ConstantSP> cols) {
        return ConstantSP(Util::createTable(names, cols));
    };
    VectorSP flags = Util::createVector(DT_BOOL, 2);
    VectorSP ids = Util::createVector(DT_STRING, 2);
    VectorSP groups = Util::createVector(DT_STRING, 2);
    // Each entry departs from the accepted form in its own way: two rows, a flag column with
    // another name, a flag that is an Int, no groups column, and a plain string that is no table
    // at all. All of them must end in the same message, which names the user.
    const ConstantSP shapes[] = {
        table({"userId", "groups", "isAdmin"}, {ids, groups, flags}),  // two rows
        table({"userId", "groups", "admin"}, {new String("u1"), new String(""), new Bool(1)}),
        table({"userId", "groups", "isAdmin"}, {new String("u1"), new String(""), new Int(1)}),
        table({"userId", "isAdmin"}, {new String("u1"), new Bool(1)}),
        new String("u1"),
    };
    for (const ConstantSP& shape : shapes) {
        try {
            readAdminFlag(shape, "u1");
            FAIL();
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "[PLUGIN::BACKTEST] Fail to get access info for user: u1.");
        }
    }
    // The same values under the right names and types are accepted, so the refusals above come
    // from the shape and not from the user or the flag.
    EXPECT_TRUE(readAdminFlag(table({"userId", "groups", "isAdmin"}, {new String("u1"), new String(""), new Bool(1)}), "u1"));
}

TEST_F(SessionFixture, EngineFunctionsByName) {
    try {
        // The name that could not be found is repeated in the message, so a missing engine
        // function can be told from the error alone.
        getFunctionDef(heap(), "noSuchFunctionAnywhere");
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "[PLUGIN::BACKTEST] Fail to get function noSuchFunctionAnywhere.");
    }
    std::vector<ConstantSP> args{new Int(1), new Int(2)};
    // The arguments go in by position and the result comes back as a value of the engine: 1 + 2 is
    // read as the int 3.
    EXPECT_EQ(callServerFunc(heap(), "add", args)->getInt(), 3);
}
