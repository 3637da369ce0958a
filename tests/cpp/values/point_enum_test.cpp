// Points over two doubles and enumeration integers with labels.
#include <gtest/gtest.h>

#include <cstring>

#include "hcx/CodeBuffer.h"
#include "hcx/EnumInt.h"
#include "hcx/SpecialScalars.h"

using namespace hcx;

namespace {

// A point is stored as 16 raw bytes and reports a 128-bit raw type, but it still refuses to be
// read as a single number.
TEST(Point, Basics) {
    ConstantSP p(new Point(1.5, 2.5));
    EXPECT_EQ(p->getType(), DT_POINT);
    EXPECT_EQ(p->getRawType(), DT_INT128);
    EXPECT_EQ(p->getAllocatedMemory(), 40);
    EXPECT_EQ(p->getCategory(), COMPLEX);
    EXPECT_FALSE(p->isNull());
    EXPECT_EQ(p->getString(), "(1.5, 2.5)");
    EXPECT_EQ(p->getScript(), "(1.5, 2.5)");
    EXPECT_THROW(p->getBool(), RuntimeException);
    double x, y;
    // The first coordinate fills bytes 0 to 7 and the second bytes 8 to 15. Copying them out
    // avoids any demand on the alignment of the byte pointer, and both accessors must show the
    // same layout.
    std::memcpy(&x, p->getBinary(), 8);
    std::memcpy(&y, p->getInt128().bytes() + 8, 8);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, 2.5);
}

TEST(Point, CopiesMoveTheRawBytes) {
    ConstantSP p(new Point(1.5, 2.5));
    // getValue() copies the content, while getInstance() further down gives a null point of the
    // same class.
    ConstantSP copy = p->getValue();
    EXPECT_NE(copy.get(), p.get());
    EXPECT_EQ(std::memcmp(copy->getBinary(), p->getBinary(), 16), 0);
    EXPECT_NE(dynamic_cast<Point*>(copy.get()), nullptr);
    // The point already has a value, so the filler (9, 9) is ignored. The null instance below does
    // take its filler.
    p->nullFill(new Point(9, 9));
    EXPECT_EQ(p->getString(), "(1.5, 2.5)");
    ConstantSP empty = p->getInstance();
    EXPECT_TRUE(empty->isNull());
    EXPECT_EQ(empty->getScript(), empty->getString());
    empty->nullFill(p);
    EXPECT_EQ(empty->getString(), "(1.5, 2.5)");
    // A default-constructed point is null, and set() replaces it with the full 16 bytes, after
    // which equality and hash agree with a point built directly.
    Point q;
    EXPECT_TRUE(q.set(0, p, 0));
    EXPECT_TRUE(q.equal(p));
    EXPECT_EQ(q.hash(), Point(1.5, 2.5).hash());
    char nulls[2];
    EXPECT_TRUE(Point().isNull(0, 2, nulls));
    EXPECT_EQ(nulls[1], 1);
    EXPECT_FALSE(q.add(0, 1, 1.0));
}

// Three header bytes, with type code 35 in the middle, and the 16 raw bytes make 19.
TEST(Point, CodeFormIsNineteenBytes) {
    SmartPointer<ByteArrayCodeBuffer> buf(new ByteArrayCodeBuffer());
    Point p(1.5, 2.5);
    p.serialize(buf);
    ASSERT_EQ(buf->size(), 19u);
    EXPECT_EQ(buf->getBuffer()[0], 0);
    EXPECT_EQ(buf->getBuffer()[1], 35);
    EXPECT_EQ(buf->getBuffer()[2], 0);
    EXPECT_EQ(std::memcmp(buf->getBuffer() + 3, p.getBinary(), 16), 0);
}

// NONE and SCALAR share the value 0, so the label has to be stored with each object and cannot be
// looked up from the number.
TEST(EnumInt, LabelledInteger) {
    struct Case {
        const char* label;
        int value;
    } cases[] = {{"NONE", 0}, {"DEBUG", 1}, {"SCALAR", 0}, {"NEG", -5}};
    for (const auto& c : cases) {
        ConstantSP e(new EnumInt(c.label, c.value));
        EXPECT_EQ(e->getString(), c.label);
        EXPECT_EQ(e->getScript(), c.label);
        EXPECT_EQ(e->getInt(), c.value);
        EXPECT_EQ(e->getLong(), c.value);
        EXPECT_EQ(e->getType(), DT_INT);
        EXPECT_EQ(e->getCategory(), INTEGRAL);
        EXPECT_EQ(e->getRawType(), DT_INT);
        EXPECT_EQ(e->getAllocatedMemory(), 24);
        EXPECT_EQ(e->getFlags(), 3);
        // Both ways of copying keep the label and the value. This differs from a point, whose
        // getInstance() is null.
        for (ConstantSP copy : {e->getValue(), e->getInstance()}) {
            EXPECT_NE(copy.get(), e.get());
            EXPECT_EQ(copy->getString(), c.label);
            EXPECT_EQ(copy->getInt(), c.value);
        }
        // The label plays no part in equality: only the type and the number are compared with the
        // plain Int.
        EXPECT_TRUE(e->equal(new Int(c.value)));
    }
}

// The two script forms part ways on null: without an argument the label is returned regardless,
// while the form taking a pointer checks for null first and gives 00i. For a valid value both give
// the label.
TEST(EnumInt, NullKeepsItsLabelOnlyInThePlainScript) {
    EnumInt e("NONE", NULL_INT);
    EXPECT_TRUE(e.isNull());
    EXPECT_EQ(e.getScript(), "NONE");
    EXPECT_EQ(e.getScript(nullptr), "00i");
    EnumInt v("ONE", 1);
    EXPECT_EQ(v.getScript(nullptr), "ONE");
}

}  // namespace
