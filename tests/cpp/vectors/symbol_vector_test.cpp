// SYMBOL vectors: INT codes over a pool shared between vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcx/StringScalar.h"
#include "hcx/SymbolBase.h"
#include "hcx/SymbolVector.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

// Covers SYMBOL vectors, which store an INT code for each element and keep the texts in a pool
// that several vectors can refer to. The tests follow texts on their way in, through appends,
// scalars and indexed writes, and codes on their way out, either as stored or translated for
// another pool. Codes can be compared directly only between vectors over the same pool. The helper
// reads every element back as text, so results can be checked without relying on code numbers.
std::vector<std::string> texts(const Vector& v) {
    std::vector<std::string> out;
    for (INDEX i = 0; i < v.size(); ++i) out.push_back(v.getString(i));
    return out;
}

TEST(SymbolVector, VectorsSharingABaseShareCodes) {
    SymbolBaseSP base(new SymbolBase());
    VectorSP a(Util::createSymbolVector(base, 0));
    VectorSP b(Util::createSymbolVector(base, 0));
    const std::string first[] = {"AAPL", "MSFT", "AAPL"};
    const std::string second[] = {"MSFT", "IBM"};
    ASSERT_TRUE(a->appendString(first, 3));
    ASSERT_TRUE(b->appendString(second, 2));
    EXPECT_EQ(a->getSymbolBase().get(), base.get());
    // Five texts were appended through two vectors, but only three are distinct.
    EXPECT_EQ(base->size(), 3);

    int buf[3];
    const int* ca = a->getIntConst(0, 3, buf);
    EXPECT_EQ(ca[0], ca[2]);
    EXPECT_EQ(b->getInt(0), ca[1]);
    // Codes follow the order in which texts first arrive: AAPL 0, MSFT 1, IBM 2, whichever vector
    // brought them.
    EXPECT_EQ(b->getInt(1), 2);
    // Every code names a text of the pool.
    for (int i = 0; i < 3; ++i) EXPECT_LT(ca[i], base->size());

    // A same-pool code read is the storage itself; another pool gets translated codes.
    EXPECT_EQ(a->getSymbolConst(0, 3, buf, base.get(), false), static_cast<const int*>(a->getDataArray()));
    SymbolBase other;
    // The other pool starts empty, so the texts have to be added to it and the codes written to
    // buf. The storage cannot be returned here, because its codes belong to a different pool.
    const int* translated = a->getSymbolConst(0, 3, buf, &other, true);
    EXPECT_EQ(translated, buf);
    EXPECT_EQ(other.getString(translated[0]).str(), "AAPL");
    EXPECT_EQ(other.getString(translated[1]).str(), "MSFT");
    // Only the texts read from a are added, and IBM was used by b alone. A missing text gives -1,
    // whereas the empty text gives NULL_INT.
    EXPECT_EQ(other.find("IBM"), -1);

    // Appending one symbol vector to another over the same pool copies codes.
    ASSERT_TRUE(a->append(ConstantSP(b.get())));
    EXPECT_EQ(texts(*a), (std::vector<std::string>{"AAPL", "MSFT", "AAPL", "MSFT", "IBM"}));
    EXPECT_EQ(base->size(), 3);
}

TEST(SymbolVector, EmptyTextIsTheNullCode) {
    VectorSP v(Util::createVector(DT_SYMBOL, 0));
    const char* in[] = {"x", "", nullptr, "y"};
    ASSERT_TRUE(v->appendString(in, 4));
    EXPECT_EQ(v->getInt(1), NULL_INT);
    EXPECT_EQ(v->getInt(2), NULL_INT);
    EXPECT_TRUE(v->isNull(1));
    EXPECT_TRUE(v->getNullFlag());
    EXPECT_EQ(v->getString(1), "");
    // Only x and y take up places. The empty string and the null pointer both become the null code
    // and add nothing to the pool.
    EXPECT_EQ(v->getSymbolBase()->size(), 2);
    EXPECT_EQ(v->getSymbolBase()->find(""), NULL_INT);
    HalcyraString* buf[4];
    EXPECT_TRUE(v->getStringConst(0, 4, buf)[1]->empty());
}

TEST(SymbolVector, TakesTextsFromStringsAndScalars) {
    VectorSP v(Util::createVector(DT_SYMBOL, 2));
    EXPECT_TRUE(v->isNull(0));
    VectorSP strings(Util::createVector(DT_STRING, 0));
    const std::string s[] = {"b", "a"};
    strings->appendString(s, 2);
    ASSERT_TRUE(v->append(ConstantSP(strings.get())));
    ASSERT_TRUE(v->set(0, ConstantSP(new String("c"))));
    ASSERT_TRUE(v->append(ConstantSP(new String("a"))));
    // Element 1 is still the null it was created with and reads as an empty text; set replaced
    // only element 0.
    EXPECT_EQ(texts(*v), (std::vector<std::string>{"c", "", "b", "a", "a"}));
    EXPECT_EQ(v->get(0)->getType(), DT_SYMBOL);
    EXPECT_EQ(v->get(0)->getString(), "c");
    // Numbers are not texts.
    VectorSP ints(Util::createVector(DT_INT, 1));
    EXPECT_FALSE(v->append(ConstantSP(ints.get())));
    // Codes are only taken when they name a pooled text.
    const int bad = 99;
    // The pool holds b, a and c, so 99 names none of them. Accepting it would leave an element
    // whose text cannot be looked up.
    EXPECT_FALSE(v->appendInt(&bad, 1));
    // A copy keeps the pool.
    EXPECT_EQ(v->getValue(v->size())->getSymbolBase().get(), v->getSymbolBase().get());
    EXPECT_EQ(texts(*v->getSubVector(2, 2)), (std::vector<std::string>{"b", "a"}));
}

TEST(SymbolVector, StringVectorReadsCodesIntoAPool) {
    VectorSP strings(Util::createVector(DT_STRING, 0));
    const std::string s[] = {"p", "", "q", "p"};
    strings->appendString(s, 4);
    SymbolBase pool;
    int codes[4];
    strings->getSymbolConst(0, 4, codes, &pool, true);
    EXPECT_EQ(codes[0], codes[3]);
    EXPECT_EQ(codes[1], NULL_INT);
    // The null code for the empty text needs no entry, and p is stored once, which leaves p and q.
    EXPECT_EQ(pool.size(), 2);
}

TEST(SymbolVector, WritesAtTheElementsOfAnIndexVector) {
    VectorSP v(Util::createVector(DT_SYMBOL, 0));
    const std::string start[] = {"a", "b", "c", "d"};
    ASSERT_TRUE(v->appendString(start, 4));
    VectorSP positions(Util::createIndexVector(0, 2));
    // The index vector starts as 0, 1 and becomes 3, 1. Positions need not be in ascending order.
    positions->setInt(0, 3);  // positions 3 and 1
    VectorSP values(Util::createVector(DT_STRING, 0));
    const std::string given[] = {"x", "y"};
    values->appendString(given, 2);
    // Values are paired with positions in order: x goes to element 3 and y to element 1.
    ASSERT_TRUE(v->set(ConstantSP(positions.get()), ConstantSP(values.get())));
    EXPECT_EQ(texts(*v), (std::vector<std::string>{"a", "y", "c", "x"}));
    ASSERT_TRUE(v->set(ConstantSP(positions.get()), ConstantSP(new String("z"))));  // broadcast
    EXPECT_EQ(texts(*v), (std::vector<std::string>{"a", "z", "c", "z"}));
    VectorSP three(Util::createVector(DT_STRING, 3));
    // Three values for two positions are refused. Only a single scalar is spread over all
    // positions.
    EXPECT_FALSE(v->set(ConstantSP(positions.get()), ConstantSP(three.get()))) << "lengths differ";
    positions->setInt(1, 4);
    // The positions are now 3 and 4 in a vector of 4 elements. The first is valid, but one
    // position out of range is enough to refuse the call.
    EXPECT_FALSE(v->set(ConstantSP(positions.get()), ConstantSP(new String("w")))) << "position past the end";
}

}  // namespace
