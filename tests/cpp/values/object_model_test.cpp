// The object model under the scalars: default operations of Constant and their messages, typed
// casts, reference counting and the engine string.
#include <gtest/gtest.h>

#include <string>

#include "hcx/CodeBuffer.h"
#include "hcx/Constant.h"
#include "hcx/HalcyraString.h"
#include "hcx/Scalar.h"
#include "hcx/SpecialScalars.h"

using namespace hcx;

namespace {

// Runs the callable and returns the text of what it threw, copied before the exception object is
// destroyed. Anything not derived from std::exception passes through and fails the test.
template <class F>
std::string messageOf(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // No expected message equals this text, so a call that wrongly succeeds shows up as a plain
    // mismatch in the tables below.
    return "<no exception>";
}

// A point has no single number to give, so each typed read falls to the interface's default and
// throws. The messages are compared in full, down to the final full stop that some have and others
// lack.
TEST(ConstantDefaults, TypedReadsOfANonScalarThrowNamingTheKind) {
    ConstantSP p(new Point(1.5, 2.5));
    // The calls run while the array is being built. The loop afterwards only compares the texts
    // collected. In the decimal messages 35 is the type code of a point and 0 the scalar form.
    struct Case {
        std::string message;
        const char* expected;
    } cases[] = {
        {messageOf([&] { p->getBool(); }), "The object can't be converted to boolean scalar."},
        {messageOf([&] { p->getChar(); }), "The object can't be converted to char scalar."},
        {messageOf([&] { p->getShort(); }), "The object can't be converted to short scalar."},
        {messageOf([&] { p->getInt(); }), "The object can't be converted to int scalar."},
        {messageOf([&] { p->getLong(); }), "The object can't be converted to long scalar."},
        {messageOf([&] { p->getIndex(); }), "The object can't be converted to index scalar."},
        {messageOf([&] { p->getFloat(); }), "The object can't be converted to float scalar."},
        {messageOf([&] { p->getDouble(); }), "The object can't be converted to double scalar."},
        {messageOf([&] { p->getDecimal64(2); }), "Data type [35] form [0] does not implement `getDecimal64`"},
        {messageOf([&] { p->getDecimal32(0, 2); }), "Data type [35] form [0] does not implement `getDecimal32`"},
        {messageOf([&] { p->getMember(std::string("x")); }), "getMember method not supported"},
        {messageOf([&] { p->keys(); }), "keys method not supported"},
        {messageOf([&] { p->getIterator(p); }), "getIterator method not supported."},
        {messageOf([&] { Int(1).getInt128(); }), "The object can't be converted to int128 scalar."},
        {messageOf([&] { Int(1).getBinary(); }), "The object can't be converted to int128 scalar."},
        {messageOf([&] { Int(1).getStringConst(0, 1, static_cast<char**>(nullptr)); }), "getStringConst method not supported"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(ConstantDefaults, ShapeAndDefaults) {
    ConstantSP p(new Point(1.5, 2.5));
    EXPECT_EQ(p->size(), 1);
    EXPECT_EQ(p->columns(), 1);
    // A scalar ignores the position, so 5 is valid and gives an equal but separate object.
    ConstantSP got = p->get(5);
    EXPECT_NE(got.get(), p.get());
    EXPECT_TRUE(got->equal(p));
    EXPECT_TRUE(p->equal(p));
    EXPECT_FALSE(p->add(0, 1, 1LL));
    int buf[1];
    // The two buffer defaults differ: the int one returns null, the long one returns the caller's
    // buffer. A non-null result therefore does not prove that data was written.
    EXPECT_EQ(p->getIntBuffer(0, 1, buf), nullptr);
    long long lbuf[1];
    EXPECT_EQ(p->getLongBuffer(0, 1, lbuf), lbuf);
}

// An Int that reports its own destruction, so that the tests below can tell a leak (0), a proper
// release (1) and a double release (2) apart.
class Tracked : public Int {
public:
    explicit Tracked(int* destroyed) : Int(1), destroyed_(destroyed) {}
    // The pointers under test know the object only as a Constant, so this runs only if deletion
    // goes through a virtual destructor.
    ~Tracked() override { ++*destroyed_; }

private:
    // Borrowed from the test: the counter has to be declared before the pointers so that it
    // outlives the object.
    int* destroyed_;
};

TEST(ObjectPtr, ReleasesThroughTheDynamicType) {
    int destroyed = 0;
    {
        ConstantSP a(new Tracked(&destroyed));
        ConstantSP b = a;
        // Both pointers share one count. When the block ends each gives up its share, and only the
        // last may delete, hence exactly one destruction.
        EXPECT_EQ(a->refCount(), 2);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectPtr, SelfAssignmentKeepsTheObject) {
    int destroyed = 0;
    ConstantSP a(new Tracked(&destroyed));
    ConstantSP& alias = a;
    // With a single owner, releasing the old object before taking the new one would drop the count
    // from 1 to 0 and delete the very object being assigned.
    a = alias;
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(a->refCount(), 1);
    // The count is kept in the object itself, so wrapping its raw address again joins the existing
    // ownership and does not start a second count.
    a = a.get();  // the same object through a raw pointer
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(a->getInt(), 1);
    // Assigning null gives up the last share, and the object is destroyed at once, not at the end
    // of the scope.
    a = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectPtr, GetAsRefusesAnotherType) {
    ConstantSP v(new Int(3));
    EXPECT_EQ(v.getAs<Int>()->getInt(), 3);
    const std::string message = messageOf([&] { v.getAs<Long>(); });
    // The message names the declared type of the pointer, Constant, and not the Int it actually
    // holds.
    EXPECT_EQ(message, "cast from type<hcx::Constant> to type<hcx::Long> is not allowed");
}

TEST(HalcyraString, InlineUpToTwentyTwoBytes) {
    const std::string s22(22, 'a'), s23(23, 'b');
    HalcyraString in(s22);
    EXPECT_TRUE(in.isInline());
    // For inline text the last byte is 0x80 plus the length: 22 is 0x16, which gives 0x96, and the
    // empty string below gives 0x80 itself.
    EXPECT_EQ(in.lastByte(), 0x96);
    EXPECT_EQ(in.size(), 22u);
    EXPECT_EQ(in.str(), s22);
    // One byte more no longer fits inline, and size and content must read the same from the other
    // layout.
    HalcyraString out(s23);
    EXPECT_FALSE(out.isInline());
    EXPECT_EQ(out.size(), 23u);
    EXPECT_EQ(out.str(), s23);
    HalcyraString empty;
    EXPECT_TRUE(empty.isInline());
    EXPECT_EQ(empty.lastByte(), 0x80);
    // The target was in the long layout and has to change over to the inline one, not just receive
    // new bytes.
    out = in;
    EXPECT_EQ(out.str(), s22);
    EXPECT_TRUE(out.isInline());
}

// Only what every class must define: every other operation keeps the interface's default.
class BareConstant : public Constant {
public:
    // Declared as a point so that the messages below carry type code 35, although none of the
    // point's own behaviour is present.
    BareConstant() : Constant(DF_SCALAR, DT_POINT, COMPLEX, false) {}
    DATA_TYPE getRawType() const override { return DT_INT128; }
    ConstantSP getInstance() const override { return new BareConstant(); }
    ConstantSP getValue() const override { return new BareConstant(); }
    std::string getScript() const override { return "bare"; }
    std::string getString() const override { return "bare"; }
};

// Since BareConstant overrides none of these operations, each row reaches the default in Constant
// itself. A row fails if a default is changed to return quietly.
TEST(ConstantDefaults, EveryUnsupportedOperationRaisesItsMessage) {
    ConstantSP c(new BareConstant());
    // A plain reference, valid only while the pointer above holds the object.
    Constant& b = *c;
    char cs[2];
    short ss[2];
    int is[2];
    long long ls[2];
    float fs[2];
    double ds[2];
    // Room for two elements of 16 bytes, matching the getBinaryConst() call below.
    unsigned char us[32];
    HalcyraString* hs[2];
    int complete = 0, partial = 0;
    struct Case {
        std::string message;
        const char* expected;
    } cases[] = {
        {messageOf([&] { b.getBoolConst(0, 2, cs); }), "getBoolConst method not supported"},
        {messageOf([&] { b.getCharConst(0, 2, cs); }), "getCharConst method not supported"},
        {messageOf([&] { b.getShortConst(0, 2, ss); }), "getShortConst method not supported"},
        {messageOf([&] { b.getIntConst(0, 2, is); }), "getIntConst method not supported"},
        {messageOf([&] { b.getLongConst(0, 2, ls); }), "getLongConst method not supported"},
        {messageOf([&] { b.getIndexConst(0, 2, is); }), "getIndexConst method not supported"},
        {messageOf([&] { b.getFloatConst(0, 2, fs); }), "getFloatConst method not supported"},
        {messageOf([&] { b.getDoubleConst(0, 2, ds); }), "getDoubleConst method not supported"},
        {messageOf([&] { b.getSymbolConst(0, 2, is, nullptr, false); }), "getSymbolConst method not supported"},
        {messageOf([&] { b.getStringConst(0, 2, hs); }), "getStringConst method not supported"},
        {messageOf([&] { b.getBinaryConst(0, 2, 16, us); }), "getBinaryConst method not supported"},
        {messageOf([&] { b.getDecimal128Const(0, 2, 3, nullptr); }),
         "Data type [35] form [0] does not implement `getDecimal128Const`"},
        {messageOf([&] { b.next(); }), "next method not supported."},
        {messageOf([&] { b.values(); }), "values method not supported"},
        {messageOf([&] { b.getColumnRef(0); }), "getColumnRef method not supported."},
        {messageOf([&] { b.getSlice(c, c); }), "getSlice method not supported"},
        {messageOf([&] { b.contain(c, c); }), "contain method not supported"},
        {messageOf([&] { b.serialize(SmartPointer<ByteArrayCodeBuffer>()); }), "code serialize method not supported"},
        {messageOf([&] { b.serialize(reinterpret_cast<char*>(us), 32, 0, 0, complete, partial); }),
         "serialize method not supported"},
        {messageOf([&] { b.deserialize(nullptr, 0, 1, complete); }), "deserialize method not supported"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

// These defaults do not throw. They return a neutral answer or false, so a derived class that
// forgets to override one gets no error.
TEST(ConstantDefaults, QuietDefaultsOfABareConstant) {
    ConstantSP c(new BareConstant());
    EXPECT_FALSE(c->isNull());
    // The default hash and equality go by identity: the object equals itself, while a second one
    // built in the same way does not.
    EXPECT_EQ(c->hash(), reinterpret_cast<unsigned long long>(c.get())) << "the address";
    EXPECT_TRUE(c->equal(c));
    EXPECT_FALSE(c->equal(ConstantSP(new BareConstant())));
    EXPECT_EQ(c->compare(0, c), 0);
    EXPECT_FALSE(c->assign(c));
    EXPECT_EQ(c->getAllocatedMemory(), 0);
    EXPECT_EQ(c->size(), 1);
    EXPECT_EQ(c->getString(3), "bare");
    EXPECT_TRUE(c->getRowLabel()->isNothing());
    char buf[2] = {7, 7};
    // The false result is the only sign that the range was not read. The 7s remain, so a caller
    // that ignores it would use stale data.
    EXPECT_FALSE(c->isNull(0, 2, buf));
    EXPECT_EQ(buf[0], 7) << "range reads write nothing";
}

}  // namespace
