// Grouping, filtering, ordering and moving windows of SQL queries: the whole-column group-by agrees
// with the group-by-group evaluation on every key type, nulls, empty input and many groups; filters
// and windows per group are pinned on a small table with nulls; `order by` keeps ties in input
// order; moving windows stay accurate over long inputs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ScriptHarness.h"
#include "hcx/Vector.h"

using namespace script_eval;

namespace {

// Deterministic pseudo-random numbers for generated columns.
struct Lcg {
    unsigned long long state = 88172645463325252ULL;
    unsigned long long next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 17;
    }
    double uniform() { return static_cast<double>(next() % 1000000007ULL) / 1000000007.0; }
};

template <class T>
hcx::ConstantSP typedColumn(hcx::DATA_TYPE type, const std::vector<T>& values) {
    hcx::VectorSP v(hcx::Util::createVector(type, static_cast<hcx::INDEX>(values.size())));
    std::memcpy(v->getDataArray(), values.data(), sizeof(T) * values.size());
    v->setNullFlag(true);
    return v;
}

hcx::ConstantSP textColumn(const std::vector<std::string>& values) {
    hcx::VectorSP v(hcx::Util::createVector(hcx::DT_STRING, 0));
    v->appendString(values.data(), static_cast<int>(values.size()));
    return v;
}

class SqlGroupingTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        defineTable("g", {{"ks", "[`a, `b, NULL, `a, `c, NULL, `b, `a, `c, `a]"},
                          {"kstr", "[\"x\", \"y\", \"\", \"x\", \"z\", \"\", \"y\", \"x\", \"z\", \"w\"]"},
                          {"ki", "[1, 2, NULL, 1, 3, NULL, 2, 1, 3, -7]"},
                          {"kl", "long([5, 5, 6, NULL, 6, 5, NULL, 7, 7, 5])"},
                          {"kd", "[2024.01.04, NULL, 2024.01.05, 2024.01.04, 2024.01.05, NULL, 2024.01.06, "
                                 "2024.01.04, 2024.01.06, 2024.01.04]"},
                          {"kf", "[0.5, -0.0, 0.0, 0.5, NULL, 1.5, 0.0, -0.0, NULL, 0.5]"},
                          {"kb", "[true, false, true, NULL, false, true, true, false, NULL, true]"},
                          {"vi", "[1, NULL, 3, 4, 5, 6, NULL, 8, 9, 10]"},
                          {"vl", "long([10, 20, NULL, 40, 50, 60, 70, NULL, 90, 100])"},
                          {"vd", "[1.25, NULL, 3.5, 0.1, 0.2, 0.3, NULL, -8.75, 9.0, 1e300]"},
                          {"vb", "[true, NULL, false, true, false, false, true, NULL, true, true]"},
                          {"vdate", "[2024.02.01, 2024.02.02, NULL, 2024.01.31, 2024.03.01, NULL, 2024.02.05, "
                                    "2024.02.06, 2024.02.07, 2024.02.08]"},
                          {"vs", "[\"p\", \"q\", NULL, \"r\", \"s\", \"t\", \"u\", NULL, \"v\", \"w\"]"}});
    }

    // The two results hold the same names, types and values, floating values to the bit.
    void expectSameTables(const hcx::ConstantSP& fast, const hcx::ConstantSP& slow, const std::string& query) {
        ASSERT_EQ(describe(fast).substr(0, 5), describe(slow).substr(0, 5)) << query;
        if (!fast->isTable()) {
            expectSameColumns(fast, slow, query);
            return;
        }
        auto* a = static_cast<hcx::Table*>(fast.get());
        auto* b = static_cast<hcx::Table*>(slow.get());
        ASSERT_EQ(a->columns(), b->columns()) << query;
        for (hcx::INDEX c = 0; c < a->columns(); ++c) {
            EXPECT_EQ(a->getColumnName(c), b->getColumnName(c)) << query;
            expectSameColumns(a->getColumn(c), b->getColumn(c), query + " / " + a->getColumnName(c));
        }
    }

    void expectSameColumns(const hcx::ConstantSP& a, const hcx::ConstantSP& b, const std::string& what) {
        ASSERT_EQ(describe(a), describe(b)) << what;
        if (a->getCategory() != hcx::FLOATING || a->isScalar()) return;
        for (hcx::INDEX i = 0; i < a->size(); ++i) {
            double x = a->getDouble(i), y = b->getDouble(i);
            EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << what << " row " << i << ": " << x << " vs " << y;
        }
    }

    // The query as written, against the same query with every item passed through a script
    // function, which the whole-column path does not take.
    void expectAgreement(const std::string& head, const std::vector<std::string>& items, const std::string& tail) {
        run("def same(x) { return x }");
        std::string fast = head, slow = head;
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string alias = " as c" + std::to_string(i) + (i + 1 < items.size() ? ", " : "");
            fast += items[i] + alias;
            slow += "same(" + items[i] + ")" + alias;
        }
        expectSameTables(run(fast + tail), run(slow + tail), fast + tail);
    }

    // Names and types of a table's columns (or the type and form of another value); `rows` gets
    // its number of rows.
    std::string shape(const std::string& script, hcx::INDEX& rows) {
        hcx::ConstantSP r = run(script);
        rows = r->size();
        if (!r->isTable()) return hcx::Util::getDataTypeString(r->getType()) + " " + hcx::Util::getDataFormString(r->getForm());
        auto* table = static_cast<hcx::Table*>(r.get());
        rows = table->size();
        std::string s;
        for (hcx::INDEX c = 0; c < table->columns(); ++c)
            s += table->getColumnName(c) + " " + hcx::Util::getDataTypeString(table->getColumn(c)->getType()) + ", ";
        return s;
    }

    // Each column's name, type and values, as "k INT [1, 2], ...".
    std::string columns(const std::string& script) {
        hcx::ConstantSP r = run(script);
        if (!r->isTable()) return describe(r);
        auto* table = static_cast<hcx::Table*>(r.get());
        std::string s;
        for (hcx::INDEX c = 0; c < table->columns(); ++c) {
            hcx::ConstantSP column = table->getColumn(c);
            s += (c ? ", " : "") + table->getColumnName(c) + " " + hcx::Util::getDataTypeString(column->getType()) + " " +
                 column->getString();
        }
        return s;
    }

    // The query run once keeping every group (LIMIT 0) and once keeping none (LIMIT 100) gives
    // the same columns, in name, order and type, with rows and without.
    void expectSameShapeWithoutGroups(const std::string& query) {
        std::string kept = query, none = query, at = "LIMIT";
        kept.replace(kept.find(at), at.size(), "0");
        none.replace(none.find(at), at.size(), "100");
        hcx::INDEX keptRows = 0, noRows = 0;
        std::string keptShape = shape(kept, keptRows);
        EXPECT_EQ(shape(none, noRows), keptShape) << none;
        EXPECT_GT(keptRows, 0) << kept;
        EXPECT_EQ(noRows, 0) << none;
    }
};

}  // namespace

TEST_F(SqlGroupingTest, WholeColumnAggregatesAgreeWithPerGroupEvaluation) {
    const char* keys[] = {"ks", "kstr", "ki", "kl", "kd", "kf", "kb", "ks, ki", "kd, kstr, kb", "ki > 1", "kl, kf"};
    const std::vector<std::string> items[] = {
        {"sum(vi)", "sum(vl)", "sum(vd)", "sum(vb)"},
        {"avg(vi)", "avg(vd)", "avg(vb)", "count(vd)", "count(vs)", "count(vdate)"},
        {"min(vi)", "max(vl)", "min(vd)", "max(vd)", "min(vdate)", "max(vb)"},
        {"first(vd)", "last(vs)", "first(vdate)", "last(vi)", "first(vs)"},
        {"sum(vd * vi) / sum(vi)", "-max(vl) + 1", "sum(vi > 3)", "count(vd) * 2.5"},
    };
    for (const char* key : keys) {
        for (const auto& list : items) {
            expectAgreement("select ", list, std::string(" from g group by ") + key);
            expectAgreement("select ", list, std::string(" from g where vi > 3 group by ") + key);
            expectAgreement("exec ", list, std::string(" from g group by ") + key);
            expectAgreement("select ", list, std::string(" from g group by ") + key + " order by c0 desc limit 2");
        }
    }
    // context by: plain columns are gathered once for all groups, other items group by group.
    for (const char* tail : {" from g context by kb", " from g where vi > 2 context by ks limit 2",
                             " from g context by ki order by vd desc", " from g context by ks, kb limit -1"}) {
        expectAgreement("select ", {"ks", "vd", "kstr", "cumsum(vi)", "vdate"}, tail);
    }
    // One item: exec gives the column itself. No rows: empty columns.
    expectAgreement("exec ", {"sum(vd)"}, " from g group by ks");
    expectAgreement("select ", {"sum(vd)"}, " from g where vi > 1000 group by ks");
    // Grouping columns among the items keep their place and one value per group.
    const Case shaped[] = {
        {"columnNames(select ks, sum(vi) as s from g group by ks)", "STRING VECTOR: [ks,s]"},
        {"exec ks from select ks, sum(vi) as s from g group by ks", "STRING VECTOR: [a,b,,c]"},
        {"exec kb from select sum(vd) as s, kb from g group by ks, kb", "BOOL VECTOR: [true,false,true,,false,true,false,]"},
        {"exec kb from select sum(vd) as s from g group by ks, kb", "BOOL VECTOR: [true,false,true,,false,true,false,]"},
    };
    for (const Case& c : shaped) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

TEST_F(SqlGroupingTest, PinnedGroupedResults) {
    const Case cases[] = {
        // Groups in order of first appearance; a null key is a group of its own.
        {"exec ks from select count(vi) from g group by ks", "STRING VECTOR: [a,b,,c]"},
        {"exec ki from select count(vi) from g group by ki", "INT VECTOR: [1,2,,3,-7]"},
        {"exec sum(vi) from g group by ks", "LONG VECTOR: [23,,9,14]"},
        {"exec count(vi) from g group by kb", "INT VECTOR: [4,2,2]"},
        {"exec avg(vd) from g group by ki", "DOUBLE VECTOR: [-2.466666666666667,,1.9,4.6,1e+300]"},
        {"exec max(vdate) from g group by ks", "DATE VECTOR: [2024.02.08,2024.02.05,,2024.03.01]"},
        // -0.0 and 0.0 are different keys, as before.
        {"size(select count(vi) from g group by kf)", "INT SCALAR: 5"},
        {"exec sum(vi) from g where vi > 1000 group by ks", "LONG VECTOR: []"},
        {"columnNames(select sum(vi) as s, count(vd) from g group by ks, kb)", "STRING VECTOR: [ks,kb,s,count_vd]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

// Decimals group by their exact value: two a double cannot tell apart are two keys.
TEST_F(SqlGroupingTest, DecimalKeysByExactValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"decimal64([\"1.000000000000000001\", \"1.000000000000000002\", \"1.000000000000000001\"], 18)", "INT VECTOR: [2,1]"},
        {"decimal128([\"1.00000000000000000001\", \"1.00000000000000000002\", \"\"], 20)", "INT VECTOR: [1,1,1]"},
        {"decimal128([\"1180591620717411303424\", \"1180591620717411303425\", \"1180591620717411303424\"], 0)",
         "INT VECTOR: [2,1]"},
        {"decimal32([\"1.5\", \"1.50\", \"2.5\"], 2)", "INT VECTOR: [2,1]"},
    };
    for (const auto& [keys, expected] : cases) {
        defineTable("dk", {{"k", keys}, {"v", "[1, 2, 3]"}});
        EXPECT_EQ(text("exec count(v) from dk group by k"), expected) << keys;
    }
}

TEST_F(SqlGroupingTest, ManyGroupsAndLongGroups) {
    Lcg random;
    const std::size_t n = 6000;
    std::vector<long long> sparse(n), big(n);
    std::vector<int> small(n);
    std::vector<double> values(n);
    std::vector<std::string> names(n);
    for (std::size_t i = 0; i < n; ++i) {
        sparse[i] = i % 7 == 0 ? hcx::NULL_LONG : static_cast<long long>(random.next() % 1500) * 1000003LL - (1LL << 40);
        big[i] = i < 3000 ? 1 : static_cast<long long>(random.next() % 3);  // one group far past a 1024-row block
        small[i] = static_cast<int>(random.next() % 400);
        values[i] = i % 11 == 0 ? hcx::NULL_DOUBLE : (random.uniform() - 0.3) * std::pow(10.0, static_cast<double>(i % 9));
        // Short texts live inline, long ones on the heap; both kinds repeat.
        names[i] = (i % 3 == 0 ? "a-name-too-long-to-be-stored-inline-" : "n") + std::to_string(random.next() % 2500);
    }
    hcx::ConstantSP table(hcx::Util::createTable(
        {"sparse", "big", "small", "v", "name"},
        std::vector<hcx::ConstantSP>{typedColumn(hcx::DT_LONG, sparse), typedColumn(hcx::DT_LONG, big),
                                     typedColumn(hcx::DT_INT, small), typedColumn(hcx::DT_DOUBLE, values),
                                     textColumn(names)}));
    session->setVariable("m", table);
    for (const char* key : {"sparse", "big", "small", "name", "big, small", "name, sparse"}) {
        expectAgreement("select ", {"sum(v)", "avg(v)", "count(v)", "min(v)", "max(v)", "first(v)", "last(v)", "sum(small)"},
                        std::string(" from m group by ") + key);
    }
    EXPECT_EQ(text("size(select count(v) from m group by big)"), "INT SCALAR: 3");
    // Rows put in group order, long texts among them; windows over many short and a few long groups.
    for (const char* key : {"small", "big", "name", "sparse, big"}) {
        expectAgreement("select ", {"name", "mavg(v, 3)", "mmax(sparse, 50)", "mstd(v, 5000)", "big", "small"},
                        std::string(" from m context by ") + key);
        expectAgreement("select ", {"name", "msum(v, 4)"}, std::string(" from m where small > 100 context by ") + key);
    }

    // Ordering many rows by two keys agrees with a stable sort of the same keys.
    std::vector<int> expected(n);
    for (std::size_t i = 0; i < n; ++i) expected[i] = static_cast<int>(i);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        if (small[a] != small[b]) return small[a] < small[b];
        return values[a] > values[b];
    });
    std::vector<int> rowNumbers(n);
    for (std::size_t i = 0; i < n; ++i) rowNumbers[i] = static_cast<int>(i);
    session->setVariable("rowNo", typedColumn(hcx::DT_INT, rowNumbers));
    run("numbered = select small, v, rowNo as id from m");
    hcx::ConstantSP sorted = run("exec id from numbered order by small, v desc");
    ASSERT_EQ(sorted->size(), static_cast<hcx::INDEX>(n));
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(sorted->getInt(static_cast<hcx::INDEX>(i)), expected[i]) << "row " << i;
}

TEST_F(SqlGroupingTest, OrderByKeepsTiesInInputOrder) {
    defineTable("s", {{"sym", "[`b, `a, `b, NULL, `a, `c]"},
                      {"qty", "[2, 2, 1, NULL, 5, 2]"},
                      {"px", "[1.5, -0.0, 0.0, NULL, 1.5, 0.0]"},
                      {"day", "[2024.01.02, 2024.01.01, 2024.01.02, NULL, 2024.01.01, 2024.01.03]"},
                      {"name", "[\"bb\", \"a\", \"b\", NULL, \"a\", \"ab\"]"},
                      {"id", "[0, 1, 2, 3, 4, 5]"}});
    const Case cases[] = {
        {"exec id from s order by qty", "INT VECTOR: [3,2,0,1,5,4]"},
        {"exec id from s order by qty desc", "INT VECTOR: [4,0,1,5,2,3]"},
        {"exec id from s order by px", "INT VECTOR: [3,1,2,5,0,4]"},
        {"exec id from s order by px desc", "INT VECTOR: [0,4,1,2,5,3]"},
        {"exec id from s order by day", "INT VECTOR: [3,1,4,0,2,5]"},
        {"exec id from s order by sym", "INT VECTOR: [3,1,4,0,2,5]"},
        {"exec id from s order by name desc", "INT VECTOR: [0,2,5,1,4,3]"},
        {"exec id from s order by sym desc, px", "INT VECTOR: [5,2,0,1,4,3]"},
        {"exec id from s order by px, qty desc", "INT VECTOR: [3,1,5,2,4,0]"},
        {"exec id from s order by day desc, name, qty", "INT VECTOR: [5,2,0,1,4,3]"},
        {"exec id from s where qty >= 2 order by px desc limit 2", "INT VECTOR: [0,4]"},
        {"(select * from s where qty > 1 order by px).id", "INT VECTOR: [1,5,0,4]"},
        {"columnNames(select name, id from s where qty > 1 order by px)", "STRING VECTOR: [name,id]"},
        {"(select name, id from s where qty > 1 order by px desc limit -1).name", "STRING VECTOR: [ab]"},
        {"exec id from s where qty > 100 order by px", "INT VECTOR: []"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

TEST_F(SqlGroupingTest, OrderByDecimalsIsExact) {
    // Values a double cannot tell apart (past 2^53, many digits), raw values whose two halves order
    // differently (the DECIMAL128 minimum, -0.001 against 0.001) and a null in every width.
    defineTable("dec", {{"d", "decimal128([\"12345678901234567.889\", \"12345678901234567.893\", \"\", "
                              "\"12345678901234567.891\", \"-0.001\", \"0.001\", "
                              "\"-170141183460469231731687303715884.105\"], 3)"},
                        {"e", "decimal64([\"92233720368547758.01\", \"92233720368547758.05\", \"\", "
                              "\"92233720368547758.03\", \"-0.01\", \"0.01\", \"-92233720368547758.07\"], 2)"},
                        {"f", "decimal32([\"1.25\", \"1.27\", \"\", \"1.26\", \"-0.01\", \"0.01\", "
                              "\"-21474836.47\"], 2)"},
                        {"tie", "decimal128([\"1\", \"1\", \"\", \"1\", \"0\", \"0\", \"0\"], 3)"},
                        {"id", "[0, 1, 2, 3, 4, 5, 6]"}});
    const Case cases[] = {
        {"exec id from dec order by d", "INT VECTOR: [2,6,4,5,0,3,1]"},
        {"exec id from dec order by d desc", "INT VECTOR: [1,3,0,5,4,6,2]"},
        {"exec id from dec order by e", "INT VECTOR: [2,6,4,5,0,3,1]"},
        {"exec id from dec order by e desc", "INT VECTOR: [1,3,0,5,4,6,2]"},
        {"exec id from dec order by f", "INT VECTOR: [2,6,4,5,0,3,1]"},
        {"exec id from dec order by f desc", "INT VECTOR: [1,3,0,5,4,6,2]"},
        {"exec id from dec order by tie, d desc", "INT VECTOR: [2,5,4,6,1,3,0]"},
        {"exec id from dec order by tie desc, id desc", "INT VECTOR: [3,1,0,6,5,4,2]"},
        {"(exec d from dec order by d desc)[0] == exec max(d) from dec", "BOOL SCALAR: true"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

TEST_F(SqlGroupingTest, MovingWindowsStayCloseToDirectSums) {
    Lcg random;
    const std::size_t n = 1000000;
    std::vector<double> prices(n);
    for (std::size_t i = 0; i < n; ++i) prices[i] = 10 + 190 * random.uniform();
    prices[500] = hcx::NULL_DOUBLE;
    session->setVariable("p", typedColumn(hcx::DT_DOUBLE, prices));
    for (int w : {3, 20}) {
        hcx::ConstantSP avg = run("mavg(p, " + std::to_string(w) + ")");
        hcx::ConstantSP sum = run("msum(p, " + std::to_string(w) + ")");
        double worstAvg = 0, worstSum = 0;
        for (std::size_t i = static_cast<std::size_t>(w) - 1; i < n; ++i) {
            double direct = 0;
            int count = 0;
            for (std::size_t j = i + 1 - static_cast<std::size_t>(w); j <= i; ++j) {
                if (prices[j] == hcx::NULL_DOUBLE) continue;
                direct += prices[j];
                ++count;
            }
            worstSum = std::max(worstSum, std::fabs(sum->getDouble(static_cast<hcx::INDEX>(i)) - direct));
            worstAvg = std::max(worstAvg, std::fabs(avg->getDouble(static_cast<hcx::INDEX>(i)) - direct / count));
        }
        EXPECT_LE(worstAvg, 1e-13) << "mavg, window " << w;
        EXPECT_LE(worstSum, 4e-12) << "msum, window " << w;  // a few ulps of sums near 4000
    }
    // Values far from zero with a small spread: the deviation does not cancel away.
    std::vector<double> offset(n);
    for (std::size_t i = 0; i < n; ++i) offset[i] = 1e9 + (i % 2 == 0 ? 0.5 : -0.5);
    session->setVariable("q", typedColumn(hcx::DT_DOUBLE, offset));
    hcx::ConstantSP deviation = run("mstd(q, 4)");
    double expected = std::sqrt(1.0 / 3.0);
    for (hcx::INDEX i : {3, 4097, 500001, static_cast<hcx::INDEX>(n - 1)}) {
        EXPECT_NEAR(deviation->getDouble(i), expected, 1e-6) << "mstd at " << i;
    }
}

TEST_F(SqlGroupingTest, ContextByWindowsAgreeWithPerGroupEvaluation) {
    // Every numeric type (and ones read as numbers), nulls, a group of one row (`d), a window
    // wider than every group, windows inside expressions and of expressions, nested windows.
    defineTable("w", {{"k", "[`a, `b, `a, `c, `a, `b, NULL, `a, `b, `d, NULL, `a]"},
                      {"kf", "[1.5, 2.5, 1.5, NULL, 1.5, 2.5, NULL, -0.0, 0.0, 1.5, 2.5, -0.0]"},
                      {"vd", "[1.5, NULL, -2.25, 3.0, 1e300, 0.5, NULL, 4.0, -1.0, 7.0, 2.0, NULL]"},
                      {"vf", "float([1.5, 2, NULL, 4, 5, 6, 7, NULL, 9, 10, 11, 12])"},
                      {"vi", "[1, NULL, 3, 4, 5, 6, NULL, 8, 9, 10, 11, 12]"},
                      {"vl", "long([10, 20, NULL, 40, 50, 60, 70, NULL, 90, 100, 110, 120])"},
                      {"vh", "short([1, 2, NULL, 4, 5, 6, 7, 8, NULL, 10, 11, 12])"},
                      {"vc", "char([1, 2, 3, NULL, 5, 6, 7, 8, 9, 10, NULL, 12])"},
                      {"vb", "[true, NULL, false, true, false, false, true, NULL, true, true, false, true]"},
                      {"vdate", "[2024.02.01, 2024.02.02, NULL, 2024.01.31, 2024.03.01, NULL, 2024.02.05, "
                                "2024.02.06, 2024.02.07, 2024.02.08, 2024.02.09, 2024.02.10]"},
                      {"vdec", "decimal64([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], 2)"},
                      {"vs", "[\"p\", \"q\", NULL, \"r\", \"s\", \"t\", \"u\", NULL, \"v\", \"w\", \"x\", \"y\"]"}});
    const char* columns[] = {"vd", "vf", "vi", "vl", "vh", "vc", "vb", "vdate", "vdec"};
    const char* windows[] = {"mavg", "msum", "mmax", "mmin", "mstd", "mcount"};
    for (const char* column : columns) {
        for (const char* width : {"1", "2", "3", "20"}) {
            std::vector<std::string> items;
            for (const char* window : windows) items.push_back(std::string(window) + "(" + column + ", " + width + ")");
            expectAgreement("select ", items, " from w context by k");
            expectAgreement("select ", items, " from w where vi > 2 context by kf");
        }
    }
    const std::vector<std::string> mixed[] = {
        {"k", "vs", "vd", "mavg(vd, 2)", "mavg(vd, 2) - vd", "mmax(vi * 2, 3)", "-msum(vl, 2) + 1", "7"},
        {"mavg(mavg(vd, 2), 2)", "mcount(vs != \"q\", 2)", "mmin(vdate, 2)", "vdate", "vb", "vdec", "vf"},
    };
    for (const auto& list : mixed) {
        for (const char* tail : {" from w context by k", " from w context by k, kf", " from w where vd > 0 context by kf",
                                 " from w context by k order by vd desc", " from w context by vi > 4"}) {
            expectAgreement("select ", list, tail);
        }
    }
    expectAgreement("exec ", {"mavg(vd, 3)"}, " from w context by k");
    expectAgreement("select ", {"mavg(vd, 3)"}, " from w where vi > 1000 context by k");
    // Items the per-group path must take: a window of texts, a window width that is not a
    // literal, an aggregate; and a per-group limit.
    const Case cases[] = {
        {"exec mavg(vd, 2) from w context by k", "DOUBLE VECTOR: [,-0.375,5e+299,5e+299,4,,0.5,-0.25,,,2,]"},
        {"exec mmax(vh, 2) from w context by k", "SHORT VECTOR: [,1,5,8,12,,6,6,,,11,]"},
        {"exec vs from select * from w context by k", "STRING VECTOR: [p,,s,,y,q,t,v,r,u,x,w]"},
        {"exec k from select k, mavg(vd, 2) as m from w context by k", "STRING VECTOR: [a,a,a,a,a,b,b,b,c,,,d]"},
        {"exec mavg(vd, 2) from w context by k limit 2", "DOUBLE VECTOR: [,-0.375,,0.5,,,2,]"},
        {"exec mavg(vd, 1 + 1) from w context by k", "DOUBLE VECTOR: [,-0.375,5e+299,5e+299,4,,0.5,-0.25,,,2,]"},
        {"exec vd - avg(vd) from w context by k", "DOUBLE VECTOR: [-2.5e+299,-2.5e+299,7.5e+299,-2.5e+299,,,0.75,-0.75,0,,0,0]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
    EXPECT_THROW(run("select mavg(vs, 2) from w context by k"), std::exception);
    EXPECT_THROW(run("select mavg(vd, 0) from w context by k"), std::exception);
}

TEST_F(SqlGroupingTest, FiltersAndWindowsOnSmallTablesWithNulls) {
    const Case cases[] = {
        // A comparison with a null holds for no row; the selection keeps input order.
        {"exec vi from g where vi > 3", "INT VECTOR: [4,5,6,8,9,10]"},
        {"exec vi from g where vd < 1", "INT VECTOR: [4,5,6,8]"},
        {"exec vi from g where isNull(vd)", "INT VECTOR: [,]"},
        {"exec vi from g where ks = `a and vd > 0", "INT VECTOR: [1,4,10]"},
        {"exec vi from g where ks != `a", "INT VECTOR: [,5,,9]"},
        {"exec vi from g where kstr = \"x\" or kb", "INT VECTOR: [1,3,4,6,,8,10]"},
        {"exec vi from g where vi > 100", "INT VECTOR: []"},
        // Windows per group, the groups one after another in order of first appearance: a window
        // not yet full is null, nulls inside a window are passed over, a null key is a group.
        {"exec mavg(vd, 2) from g context by ks", "DOUBLE VECTOR: [,0.675,-4.325,5e+299,,,,1.9,,4.6]"},
        {"exec msum(vi, 3) from g context by ks", "LONG VECTOR: [,,13,22,,,,,,]"},
        {"exec mavg(vi, 2) from g context by kl", "DOUBLE VECTOR: [,1,6,8,,4,,4,,8.5]"},
        {"exec mstd(vd, 2) from g context by kstr",
         "DOUBLE VECTOR: [,0.8131727983645296,6.257895013500946,,,,2.2627416997969525,,6.222539674441618,]"},
        {"exec mmin(vi, 2) from g context by kd", "INT VECTOR: [,1,4,8,,6,,3,,9]"},
        {"exec mcount(vd, 2) from g context by kb", "INT VECTOR: [,2,2,1,1,,1,2,,2]"},
        {"exec mavg(vd, 2) from g where vi > 3 context by kf", "DOUBLE VECTOR: [,5e+299,,4.6,,]"},
        {"exec mavg(vd, 2) from g where vi > 100 context by ks", "DOUBLE VECTOR: []"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

// A group's extreme decimal is compared exactly: unscaled digits past 2^53 would tie as doubles, and
// the group's first value would win.
TEST_F(SqlGroupingTest, DecimalExtremesOfAGroupAreExact) {
    defineTable("dx", {{"k", "[1, 1, 2, 1]"},
                       {"v", "decimal128([\"12345678901234567.889\", \"12345678901234567.893\", \"1.000\", "
                             "\"12345678901234567.891\"], 3)"}});
    EXPECT_EQ(describe(run("exec max(v) from dx group by k")), "DECIMAL128 VECTOR: [12345678901234567.893,1.000]");
    EXPECT_EQ(describe(run("exec min(v) from dx group by k")), "DECIMAL128 VECTOR: [12345678901234567.889,1.000]");
}

// With no rows left there is no group, so no output row: an item giving a vector whatever its rows
// (`[1, 2]`) gave that many made-up rows (zeros, or empty values of an ANY vector).
TEST_F(SqlGroupingTest, NoGroupsGiveNoRows) {
    const Case cases[] = {
        {"exec [1, 2] as z from g where vi > 1000 context by ks", "INT VECTOR: []"},
        {"exec [1.5, 2.5] as z from g where vi > 1000 context by ks", "DOUBLE VECTOR: []"},
        {"exec [1, `a] as z from g where vi > 1000 context by ks", "ANY VECTOR: ()"},
        {"exec [1, 2] as z from g where vi > 1000 context by ks limit 1", "INT VECTOR: []"},
        {"exec [1, 2] as z from g where vi > 1000 context by ks order by z desc", "INT VECTOR: []"},
        {"exec 1 as z from g where vi > 1000 context by ks", "INT VECTOR: []"},
        {"size(select [1, 2] as z from g where vi > 1000 context by ks)", "INT SCALAR: 0"},
        {"size(select vi, [1, 2] as z from g where vi > 1000 context by ks)", "INT SCALAR: 0"},
        {"exec [1, 2] as z from g where vi > 1000 group by ks", "INT VECTOR: []"},
        {"size(select [1, 2] as z from g where vi > 1000 group by ks)", "INT SCALAR: 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

// A grouping item must give a column: a query's table is refused in words that say so, not by a
// failure inside the grouping. A comma after `context by` goes on with its list, so the second
// query of this unionAll is a grouping item too.
TEST_F(SqlGroupingTest, AQueryIsNoGroupingColumn) {
    defineTable("pairs", {{"k", "[1, 1, 2, 2]"}});
    const char* refused = "A grouping column must be a vector with one value per row, not a table.";
    for (const char* script : {"select vi from g context by ks, (select vi from g)",
                               "exec vi from g context by (select vi from g)",
                               "select count(vi) from g group by (select vi from g)",
                               "select count(vi) from g group by ks, (select vi from g)",
                               "unionAll(select [1, `a] as z from pairs context by k, select [2, `b] as z from pairs context by k)"}) {
        EXPECT_NE(error(script).find(refused), std::string::npos) << script << ": " << error(script);
    }
}

// A query's columns, in name, order and type, do not hang on whether a group is left: each query
// runs once keeping every group (LIMIT 0) and once keeping none (LIMIT 100), by `where` or, through
// `sql`, by `having`. Over no group, grouping columns also selected came twice (k, k_1), a selected
// one moved to the front, a SYMBOL key stayed SYMBOL where groups give STRING, and a `having`
// keeping no group gave the grouping column alone, with a made-up row per input row.
TEST_F(SqlGroupingTest, ColumnsAreTheSameWhetherOrNotAGroupIsLeft) {
    defineTable("t", {{"k", "[1, 2, 2]"}, {"x", "[1.0, 2.0, 3.0]"}, {"s", "symbol([`a, `b, `c])"}, {"d", "[2024.01.04, 2024.01.05, 2024.01.05]"}});
    const char* queries[] = {
        "select k, sum(x) from t where x > LIMIT group by k",
        "select count(x), k from t where x > LIMIT group by k",
        "select k, k from t where x > LIMIT group by k",
        "select k as kk, count(x) from t where x > LIMIT group by k",
        "select k, sum(x) + 1 from t where x > LIMIT group by k",
        "select k, s from t where x > LIMIT group by k, s",
        "select first(x) as f from t where x > LIMIT group by k, s",
        "select s, count(x) from t where x > LIMIT group by s",
        "select sum(x) from t where x > LIMIT group by s",
        "select s, sum(x) from t where x > LIMIT group by s, d",
        "select s, sum(x) from t where x > LIMIT group by s order by s desc limit 1",
        "select first(s) as f, last(d) as l from t where x > LIMIT group by k",
        "exec s from t where x > LIMIT group by s",
        "exec k, count(x) from t where x > LIMIT group by k",
        "select s, x from t where x > LIMIT context by s",
        "select cumsum(x), s from t where x > LIMIT context by s limit 1",
        "eval(sql([sqlCol(`s), sqlCol(`x, sum)], t, NULL, sqlCol(`s), 1, NULL, NULL, <(sum(x) > LIMIT)>))",
        "eval(sql([sqlCol(`x, sum), sqlCol(`k)], t, NULL, sqlCol(`k), 1, NULL, NULL, <(sum(x) > LIMIT)>))",
        "eval(sql(sqlCol(`x, sum), t, NULL, [sqlCol(`k), sqlCol(`s)], 1, NULL, NULL, <(sum(x) > LIMIT)>))",
        "eval(sql([sqlCol(`s), sqlCol(`x)], t, NULL, sqlCol(`s), 0, NULL, NULL, <(sum(x) > LIMIT)>))",
    };
    for (const char* query : queries) expectSameShapeWithoutGroups(query);
}

// An item that indexes its group (`x[0]`) cannot be evaluated over no rows; with no group left
// (no rows, or `having` keeps none) it still gives its column, typed as groups type it, where it
// raised "Index 0 is out of range [0, 0)".
TEST_F(SqlGroupingTest, ItemsIndexingTheGroupAreTypedWithoutGroups) {
    defineTable("t", {{"k", "[1, 2, 2]"}, {"x", "[1.0, 2.0, 3.0]"}, {"s", "symbol([`a, `b, `c])"}, {"i", "[4, 5, 6]"}});
    const char* queries[] = {
        "select k, x[0] as o from t where x > LIMIT group by k",
        "select at(x, 0) as o, count(x) from t where x > LIMIT group by k",
        "select x[size(x) - 1] as o, i[0] as j, s[0] as f from t where x > LIMIT group by k",
        "select cumsum(x)[0] as o from t where x > LIMIT group by k, s",
        "select k, x[0] as o from t where x > LIMIT context by k",
        "select x[0] as o, cumsum(i) as c, s from t where x > LIMIT context by k",
        "eval(sql([sqlCol(`k), sqlColAlias(<x[0]>, `o)], t, NULL, sqlCol(`k), 1, NULL, NULL, <(count(x) > LIMIT)>))",
        "eval(sql([sqlColAlias(<x[0]>, `o), sqlColAlias(<s[0]>, `f)], t, NULL, sqlCol(`k), 0, NULL, NULL, "
        "<(count(x) > LIMIT)>))",
    };
    for (const char* query : queries) expectSameShapeWithoutGroups(query);
    // An item that fails over one row too still says why.
    EXPECT_NE(error("select x[1] as o from t where x > 100 group by k").find("out of range"), std::string::npos);
}

// An item only named like a grouping column (`count(x) as s`) is not that column: the column keeps
// its place and the item takes the next free name, where the item hid the keys.
TEST_F(SqlGroupingTest, AnItemNamedLikeAKeyKeepsTheKey) {
    defineTable("t", {{"k", "[1, 2, 2, 3]"}, {"x", "[1.0, 2.0, 3.0, 4.0]"}, {"s", "symbol([`a, `b, `c, `b])"}});
    const Case cases[] = {
        {"select count(x) as s from t group by s", "s STRING [a,b,c], s_1 INT [1,2,1]"},
        {"select sum(x) as k from t group by k", "k INT [1,2,3], k_1 DOUBLE [1,5,4]"},
        {"select s as k, count(x) from t group by s, k", "s STRING [a,b,c,b], k INT [1,2,2,3], k_1 STRING [a,b,c,b], count_x INT [1,1,1,1]"},
        {"select s, count(x) as k from t group by s, k", "k INT [1,2,2,3], s STRING [a,b,c,b], k_1 INT [1,1,1,1]"},
        {"eval(sql(sqlColAlias(<count(x)>, `s), t, NULL, sqlCol(`s), 1, NULL, NULL, <(count(x) > 0)>))", "s STRING [a,b,c], s_1 INT [1,2,1]"},
        // The key under its own name selects it; under another name it is an item beside it.
        {"select k, sum(x) from t group by k", "k INT [1,2,3], sum_x DOUBLE [1,5,4]"},
        {"eval(sql([sqlColAlias(<k>, `kk), sqlCol(`x, sum)], t, NULL, sqlCol(`k), 1, NULL, NULL, <(count(x) > 0)>))",
         "k INT [1,2,3], kk INT [1,2,3], sum_x DOUBLE [1,5,4]"},
    };
    for (const Case& c : cases) EXPECT_EQ(columns(c.script), c.expected) << c.script;
    // An item only named like a key gives one value per group like any other item.
    EXPECT_NE(error("eval(sql(sqlColAlias(<x>, `k), t, NULL, sqlCol(`k), 1, NULL, NULL, <(count(x) > 0)>))")
                  .find("must give one value per group"),
              std::string::npos);
    for (const char* query : {"select count(x) as s from t where x > LIMIT group by s",
                              "select s as k, count(x) from t where x > LIMIT group by s, k"}) {
        expectSameShapeWithoutGroups(query);
    }
}

// A grouping expression selected under an alias is the key, one value per group, where it was
// refused as "must give one value per group"; a key with no name of its own is then not repeated.
TEST_F(SqlGroupingTest, AnAliasedGroupingExpressionIsTheKey) {
    defineTable("t", {{"k", "[1, 2, 2, 3]"}, {"x", "[1.0, 2.0, 3.0, 4.0]"}});
    const Case cases[] = {
        {"select k % 2 as g, count(x) from t group by k % 2", "g INT [1,0], count_x INT [2,2]"},
        {"select k % 2, count(x) from t group by k % 2", "col0 INT [1,0], count_x INT [2,2]"},
        {"select k + 1 as k1, sum(x) from t group by k, k + 1", "k INT [1,2,3], k1 INT [2,3,4], sum_x DOUBLE [1,5,4]"},
        {"eval(sql([sqlColAlias(<k % 2>, `g), sqlCol(`x, sum)], t, NULL, <k % 2>, 1, NULL, NULL, <(count(x) > 0)>))",
         "g INT [1,0], sum_x DOUBLE [5,5]"},
    };
    for (const Case& c : cases) EXPECT_EQ(columns(c.script), c.expected) << c.script;
    for (const char* query : {"select k % 2 as g, count(x) from t where x > LIMIT group by k % 2",
                              "select k + 1 as k1, sum(x) from t where x > LIMIT group by k, k + 1"}) {
        expectSameShapeWithoutGroups(query);
    }
}
