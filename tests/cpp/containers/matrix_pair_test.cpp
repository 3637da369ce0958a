// Matrices (column-major layout, labels, the MATRIX/VECTOR form flip) and pairs.
#include <gtest/gtest.h>

#include "containers/ContainerTestValues.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Matrix.h"
#include "hcx/Void.h"

using namespace hcx;
using namespace containertest;

// Columns come before rows in the factory arguments, so 3, 2 gives a matrix of three columns and
// two rows. The test pins how a (column, row) pair maps onto the flat element order.
TEST(Matrix, ElementsAreColumnMajor) {
    MatrixSP m = Util::createMatrix(DT_INT, 3, 2, 3);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getForm(), DF_MATRIX);
    EXPECT_EQ(m->columns(), 3);
    EXPECT_EQ(m->rows(), 2);
    EXPECT_EQ(m->size(), 6);
    // (column, row) -> flat position column * rows + row
    struct Cell { int column, row, value, flat; };
    // With two rows, cell (2, 1) lands at 2 * 2 + 1 = 5, the last of the six elements.
    for (Cell c : {Cell{0, 0, 10, 0}, Cell{0, 1, 11, 1}, Cell{1, 0, 20, 2}, Cell{2, 1, 31, 5}}) {
        ASSERT_TRUE(m->set(c.column, c.row, new Int(c.value)));
        EXPECT_EQ(m->getInt(c.flat), c.value) << c.column << "," << c.row;
        EXPECT_EQ(m->get(c.column, c.row)->getInt(), c.value);
    }
    // Column 1 covers flat positions 2 and 3. Cell (1, 1) was never written, so the 0 shows that a
    // new INT matrix starts out zeroed.
    EXPECT_EQ(longsOf(m->getColumn(1)), (std::vector<long long>{20, 0}));
    // Column 3 and row 2 are each one past the end. Row 2 of column 0 needs its own check, because
    // its flat position 2 is a valid one that belongs to cell (1, 0). A bad cell makes set return
    // false, while getColumn throws.
    EXPECT_FALSE(m->set(3, 0, new Int(1)));
    EXPECT_FALSE(m->set(0, 2, new Int(1)));
    EXPECT_THROW(m->getColumn(3), RuntimeException);
}

TEST(Matrix, SetWithAVectorFillsColumnMajorFromTheCell) {
    MatrixSP m = Util::createMatrix(DT_DOUBLE, 2, 3, 2);
    ASSERT_TRUE(m->set(0, 0, doubles({1, 2, 3, 4, 5, 6})));
    EXPECT_EQ(longsOf(m->getColumn(0)), (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(longsOf(m->getColumn(1)), (std::vector<long long>{4, 5, 6}));
    // The write starts at flat position 1 * 3 + 1 = 4, so 9 and 8 take positions 4 and 5, and the
    // 4 at position 3 stays.
    ASSERT_TRUE(m->set(1, 1, doubles({9, 8})));
    EXPECT_EQ(longsOf(m->getColumn(1)), (std::vector<long long>{4, 9, 8}));
    EXPECT_FALSE(m->set(1, 2, doubles({1, 2})));   // would run past the last cell
}

TEST(Matrix, LabelsAreVoidUntilSet) {
    MatrixSP m = Util::createMatrix(DT_LONG, 2, 2, 2);
    EXPECT_EQ(m->getRowLabel()->getType(), DT_VOID);
    EXPECT_EQ(m->getColumnLabel()->getType(), DT_VOID);
    VectorSP rows = strings({"a", "b"});
    m->setRowLabel(rows);
    // The same pointer comes back, so the matrix shares the caller's label vector and does not
    // copy it.
    EXPECT_EQ(m->getRowLabel().get(), rows.get());
    m->setColumnLabel(ints({7, 8}));
    EXPECT_EQ(m->getColumnLabel()->getInt(1), 8);
    // Two rows need two labels; a label of another length throws.
    EXPECT_THROW(m->setRowLabel(strings({"only one"})), RuntimeException);
    // Setting void takes the label off again, which the first expected text below relies on.
    m->setRowLabel(Expression::void_);
    EXPECT_EQ(m->getRowLabel()->getType(), DT_VOID);
    EXPECT_EQ(m->getString(), "7 8\n- -\n0 0\n0 0\n");
    m->setRowLabel(strings({"r1", "r2"}));
    // Row labels add a column on the left, so the header and dash lines are indented by three
    // spaces: two for the label width and one separator.
    EXPECT_EQ(m->getString(), "   7 8\n   - -\nr1 0 0\nr2 0 0\n");
}

TEST(Matrix, FormFlipsThroughTheFlagWord) {
    MatrixSP m = Util::createMatrix(DT_INT, 3, 2, 3);
    m->set(0, 0, ints({1, 2, 3, 4, 5, 6}));
    // The flip reinterprets the same six elements. The matrix shape must survive it, since going
    // back has to give 2 rows and 3 columns again.
    m->setForm(DF_VECTOR);
    EXPECT_TRUE(m->isVector());
    EXPECT_EQ(m->rows(), 6);
    EXPECT_EQ(m->columns(), 1);
    EXPECT_EQ(m->getString(), ints({1, 2, 3, 4, 5, 6})->getString());
    m->setForm(DF_MATRIX);
    EXPECT_EQ(m->rows(), 2);
    EXPECT_EQ(m->columns(), 3);
    EXPECT_EQ(m->get(2, 1)->getInt(), 6);
}

TEST(Matrix, CopiesKeepShapeScaleAndLabels) {
    // The last argument, 3, is the decimal scale, read back through getExtraParamForType.
    MatrixSP m = Util::createMatrix(DT_DECIMAL64, 2, 2, 4, 3);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getExtraParamForType(), 3);
    m->setColumnLabel(strings({"x", "y"}));
    ConstantSP copy = m->getValue();
    ASSERT_EQ(copy->getForm(), DF_MATRIX);
    EXPECT_EQ(copy->columns(), 2);
    EXPECT_EQ(copy->getExtraParamForType(), 3);
    EXPECT_EQ(copy->getColumnLabel()->getString(1), "y");
    EXPECT_NE(copy.get(), m.get());
}

// An unsupported element type gives a null pointer, but a negative column count throws, so a
// caller has to expect both.
TEST(Matrix, FactoryRefusals) {
    EXPECT_EQ(Util::createMatrix(DT_ANY, 2, 2, 2), nullptr);
    EXPECT_EQ(Util::createMatrix(static_cast<DATA_TYPE>(DT_NONE_GIVEN), 2, 2, 2), nullptr);
    EXPECT_EQ(Util::createMatrix(static_cast<DATA_TYPE>(DT_INT + ARRAY_TYPE_BASE), 2, 2, 2), nullptr);
    EXPECT_THROW(Util::createMatrix(DT_INT, -1, 2, 2), RuntimeException);
}

TEST(Pair, TwoElementVectorOfFormPair) {
    // The pair takes the wider type of its two elements, e.g. Short with Double gives DOUBLE. A
    // void element takes the other's type and becomes its null.
    struct Case { ConstantSP a, b; DATA_TYPE type; bool secondNull; };
    Case cases[] = {
        {new Int(1), new Int(5), DT_INT, false},
        {new Int(1), new Long(5), DT_LONG, false},
        {new Short(1), new Double(2.5), DT_DOUBLE, false},
        {new Long(3), Expression::void_, DT_LONG, true},
        {new String("a"), new String("b"), DT_STRING, false},
    };
    for (const Case& c : cases) {
        VectorSP pair = Util::createPair(c.a, c.b);
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->getForm(), DF_PAIR);
        EXPECT_EQ(pair->size(), 2);
        EXPECT_EQ(pair->getType(), c.type);
        EXPECT_EQ(pair->isNull(1), c.secondNull);
    }
    // Text and a number have no common type here, and a vector is refused as an element even when
    // it holds a single value.
    EXPECT_THROW(Util::createPair(new String("a"), new Int(1)), RuntimeException);
    EXPECT_THROW(Util::createPair(ints({1}), new Int(1)), RuntimeException);
}
