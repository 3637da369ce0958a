// The block loops against the scalar path: for every pair of numeric types and every binary
// operator, vector (op) vector, vector (op) scalar and scalar (op) vector must agree element by
// element with scalar (op) scalar, across block boundaries and with nulls scattered through.
#include <gtest/gtest.h>

#include <random>

#include "OperatorTestValues.h"
#include "hcx/OperatorImp.h"
#include "hcx/ScalarFactory.h"

using namespace hcx;
using namespace optest;

namespace {

using BinaryOp = ConstantSP (*)(Heap*, const ConstantSP&, const ConstantSP&);

// An element type with the scale its decimals use; the types without decimals carry scale 0.
struct TypeCase {
    DATA_TYPE type;
    int scale;
};

// n random small values of the type, about one in twenty null.
VectorSP randomVector(const TypeCase& t, int n, std::mt19937& rng) {
    VectorSP v = Util::createVector(t.type, n, n, true, t.scale);
    // The range is narrow so that results stay small, 40 * 40 = 1600 fitting even a SHORT, and it
    // includes zero, so divide, ratio and mod also meet zero divisors.
    std::uniform_int_distribution<int> value(-40, 40);
    std::uniform_int_distribution<int> nullDraw(0, 19);
    for (int i = 0; i < n; ++i) {
        if (nullDraw(rng) == 0) {
            v->setNull(i);
            continue;
        }
        const int x = value(rng);
        switch (t.type) {
            // The lowest bit gives 0 or 1 for negative draws as well: -3 & 1 is 1.
            case DT_BOOL: v->setBool(i, static_cast<char>(x & 1)); break;
            // Quarters here and eighths below are exact in binary, so the inputs carry no
            // rounding: x = -7 gives -1.75.
            case DT_FLOAT: v->setFloat(i, x / 4.0f); break;
            case DT_DOUBLE: v->setDouble(i, x / 8.0); break;
            // The draw is stored as a raw value: with scale 2, x = 40 gives 280, which reads as
            // 2.80.
            case DT_DECIMAL32: v->setDecimal32(i, t.scale, x * 7); break;
            case DT_DECIMAL64: v->setDecimal64(i, t.scale, static_cast<long long>(x) * 13); break;
            default: v->setInt(i, x); break;
        }
    }
    // The flag is set even if no null was drawn. That is allowed: true means there may be nulls,
    // whereas false with a null present would break the promise that readers of the flag rely on.
    v->setContainsNull(true);
    return v;
}

// Gives nulls a visible marker so that a null can't match a value that prints as empty. Values are
// compared as printed, which lets one check serve all the types.
std::string text(const ConstantSP& c) { return c->isNull() ? std::string("<null>") : c->getString(); }

TEST(Consistency, BlockLoopsAgreeWithScalars) {
    const TypeCase types[] = {{DT_BOOL, 0},  {DT_SHORT, 0},  {DT_INT, 0},       {DT_LONG, 0},
                              {DT_FLOAT, 0}, {DT_DOUBLE, 0}, {DT_DECIMAL32, 2}, {DT_DECIMAL64, 3}};
    const struct {
        const char* name;
        BinaryOp op;
    } ops[] = {
        {"add", OperatorImp::add},     {"sub", OperatorImp::sub},       {"multiply", OperatorImp::multiply},
        {"ratio", OperatorImp::ratio}, {"divide", OperatorImp::divide}, {"mod", OperatorImp::mod},
        {"lt", OperatorImp::lt},       {"le", OperatorImp::le},         {"equal", OperatorImp::equal},
        {"ne", OperatorImp::ne},       {"gt", OperatorImp::gt},         {"ge", OperatorImp::ge},
    };
    // A fixed seed repeats the same draws on each run with the same standard library, so a failing
    // element can be found again.
    std::mt19937 rng(20251023);
    // Two full blocks and 37 more elements make the loops cross block boundaries and finish on a
    // partly filled block.
    const int n = 2 * Util::BUF_SIZE + 37;
    for (const TypeCase& ta : types) {
        for (const TypeCase& tb : types) {
            VectorSP a = randomVector(ta, n, rng);
            VectorSP b = randomVector(tb, n, rng);
            // This element may itself be null, in which case the pair of types is tested against a
            // null scalar.
            ConstantSP scalarB = b->get(5);
            for (const auto& op : ops) {
                SCOPED_TRACE(std::string(op.name) + " " + Util::getDataTypeString(ta.type) + " " +
                             Util::getDataTypeString(tb.type));
                const ConstantSP both = op.op(nullptr, a, b);
                const ConstantSP left = op.op(nullptr, a, scalarB);
                // The sizes are asserted before the loop because it reads both results by index up
                // to n.
                ASSERT_EQ(both->size(), n);
                ASSERT_EQ(left->size(), n);
                bool anyNull = false;
                int mismatches = 0;
                // Stopping at three mismatches keeps a broken loop from printing thousands of
                // failures.
                for (int i = 0; i < n && mismatches < 3; ++i) {
                    // The scalar results are the reference. Nulls are also noted from them, not
                    // from the block result, so the flag check below doesn't depend on the loop
                    // under test.
                    const ConstantSP expected = op.op(nullptr, a->get(i), b->get(i));
                    const ConstantSP expectedLeft = op.op(nullptr, a->get(i), scalarB);
                    anyNull |= expected->isNull();
                    if (text(both->get(i)) != text(expected) || both->getType() != expected->getType() ||
                        text(left->get(i)) != text(expectedLeft)) {
                        ++mismatches;
                        ADD_FAILURE() << "element " << i << ": " << text(both->get(i)) << " vs " << text(expected)
                                      << " (scalar right: " << text(left->get(i)) << " vs " << text(expectedLeft)
                                      << ")";
                    }
                }
                // The null flag is a promise: false only when there is no null.
                if (anyNull) {
                    // Checked in one direction only: a set flag without a null is no error.
                    EXPECT_TRUE(both->containsNull());
                }
            }
        }
    }
}

}  // namespace

namespace {

// Temporal operands: shifts, differences and comparisons across units, or the same refusal.
TEST(Consistency, TemporalsAgreeWithScalars) {
    const DATA_TYPE types[] = {DT_DATE, DT_TIMESTAMP, DT_DATETIME, DT_SECOND, DT_TIME, DT_INT, DT_LONG};
    const struct {
        const char* name;
        BinaryOp op;
    } ops[] = {{"add", OperatorImp::add}, {"sub", OperatorImp::sub}, {"lt", OperatorImp::lt},
               {"equal", OperatorImp::equal}, {"ge", OperatorImp::ge}};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(-100000, 100000);
    const int n = Util::BUF_SIZE + 9;
    // Fills a vector with nulls at 3, 20, 37 and so on. Index 0 is never null, which matters
    // because the refusal check below uses element 0 of both vectors.
    auto make = [&](DATA_TYPE type) {
        VectorSP v = Util::createVector(type, n);
        for (int i = 0; i < n; ++i) {
            if (i % 17 == 3) v->setNull(i);
            else if (type == DT_TIMESTAMP || type == DT_LONG) v->setLong(i, value(rng) * 1000LL);
            else v->setInt(i, value(rng));
        }
        v->setContainsNull(true);
        return v;
    };
    for (DATA_TYPE ta : types) {
        for (DATA_TYPE tb : types) {
            VectorSP a = make(ta), b = make(tb);
            for (const auto& op : ops) {
                SCOPED_TRACE(std::string(op.name) + " " + Util::getDataTypeString(ta) + " " + Util::getDataTypeString(tb));
                // The two calls are caught separately so that their outcomes can be compared. A
                // refusal is expected to depend on the types, so a single pair of elements is
                // enough for the scalar side. Any other exception escapes and fails the test.
                bool scalarRefused = false, vectorRefused = false;
                ConstantSP both;
                try {
                    both = op.op(nullptr, a, b);
                } catch (const IncompatibleTypeException&) {
                    vectorRefused = true;
                }
                try {
                    op.op(nullptr, a->get(0), b->get(0));
                } catch (const IncompatibleTypeException&) {
                    scalarRefused = true;
                }
                ASSERT_EQ(scalarRefused, vectorRefused);
                // When both sides refused, both holds no result, so the element checks must be
                // skipped.
                if (vectorRefused) continue;
                // Samples every 97th element to keep the run short. As 97 and 17 share no factor,
                // the samples can still reach null slots: 1261 is 13 * 97 and also 74 * 17 + 3,
                // provided the vector is that long.
                for (int i = 0; i < n; i += 97) {
                    const ConstantSP expected = op.op(nullptr, a->get(i), b->get(i));
                    ASSERT_EQ(text(both->get(i)), text(expected)) << "element " << i;
                    ASSERT_EQ(both->getType(), expected->getType());
                }
            }
        }
    }
}

}  // namespace
