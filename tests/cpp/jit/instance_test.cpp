// JIT object instances: initial cells, attribute writes by index and name, member reads, copies,
// text form and the refused operations.
#include "JitTestSupport.h"
#include "hcx/JITHalcyraInstance.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/ScalarFactory.h"

namespace {

using namespace jit_test;
using namespace hcx::Velocore;
using hcx::ConstantSP;

hcx::ObjectPtr<JITHalcyraInstance> instanceOf(const hcx::HalcyraClassSP& cls) { return new JITHalcyraInstance(cls); }

// One attribute for each kind of storage. Some time types, such as MONTH and DATETIME, have no
// cell type of their own and are kept as counted objects, as are texts and decimals. The last two
// fields differ in their third member, which makes even DOUBLE and INT attributes counted objects.
hcx::HalcyraClassSP everyTypeClass() {
    return makeClass("Quote", {{"flag", hcx::DT_BOOL, 0},
                               {"side", hcx::DT_CHAR, 0},
                               {"lots", hcx::DT_SHORT, 0},
                               {"qty", hcx::DT_INT, 0},
                               {"volume", hcx::DT_LONG, 0},
                               {"day", hcx::DT_DATE, 0},
                               {"month", hcx::DT_MONTH, 0},
                               {"time", hcx::DT_TIME, 0},
                               {"minute", hcx::DT_MINUTE, 0},
                               {"second", hcx::DT_SECOND, 0},
                               {"datetime", hcx::DT_DATETIME, 0},
                               {"ts", hcx::DT_TIMESTAMP, 0},
                               {"nanotime", hcx::DT_NANOTIME, 0},
                               {"nanots", hcx::DT_NANOTIMESTAMP, 0},
                               {"ratio", hcx::DT_FLOAT, 0},
                               {"price", hcx::DT_DOUBLE, 0},
                               {"symbol", hcx::DT_SYMBOL, 0},
                               {"text", hcx::DT_STRING, 0},
                               {"amount", hcx::DT_DECIMAL128, 0},
                               {"prices", hcx::DT_DOUBLE, 1},
                               {"odd", hcx::DT_INT, 2}});
}

TEST(JitInstance, NewInstanceReadsNullsAndCounterAttributesReadAsVoid) {
    hcx::HalcyraClassSP cls = everyTypeClass();
    auto obj = instanceOf(cls);
    EXPECT_EQ(obj->getClassId(), cls->getClassId());
    EXPECT_EQ(obj->getRawType(), hcx::DT_OBJECT);
    EXPECT_EQ(obj->getObjectType(), hcx::SYSOBJ_TYPE);
    // The instance itself is not null, although nothing has been assigned to its attributes yet.
    EXPECT_FALSE(obj->isNull());
    struct Case {
        std::string name;
        ValueType cell;
    };
    const std::vector<Case> cases = {
        {"flag", VT_BOOL},      {"side", VT_CHAR},      {"lots", VT_SHORT},       {"qty", VT_INT},
        {"volume", VT_LONG},    {"day", VT_DATE},       {"month", VT_COUNTER},    {"time", VT_TIME},
        {"minute", VT_COUNTER}, {"second", VT_SECOND},  {"datetime", VT_COUNTER}, {"ts", VT_TIMESTAMP},
        {"nanotime", VT_COUNTER}, {"nanots", VT_COUNTER}, {"ratio", VT_FLOAT},    {"price", VT_DOUBLE},
        {"symbol", VT_COUNTER}, {"text", VT_COUNTER},   {"amount", VT_COUNTER},   {"prices", VT_COUNTER},
        {"odd", VT_COUNTER}};
    for (const Case& c : cases) {
        const int index = cls->getAttributeIndex(c.name);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(obj->getAttribute(index).type, c.cell) << c.name;
        ConstantSP value = obj->getMember(c.name);
        // An unset object attribute has no constant to return, so the member reads as VOID, while
        // its cell is not flagged as null. Code that looks for unset attributes can't rely on the
        // flag for these.
        if (c.cell == VT_COUNTER) {
            EXPECT_EQ(value->getType(), hcx::DT_VOID) << c.name;
            EXPECT_FALSE(obj->getAttribute(index).isNull()) << c.name;
        } else {
            EXPECT_TRUE(value->isNull()) << c.name;
            // A plain cell reads as a null that still carries the attribute's declared type.
            EXPECT_EQ(value->getType(), hcx::Util::createNullConstant(cls->getAttributeType(index)->getType())->getType());
        }
    }
}

TEST(JitInstance, AttributesBeyondEightLiveInTheOverflow) {
    std::vector<hcx::Field> fields;
    // Ten attributes put two past the eight that fit in the object, at indices 8 and 9.
    for (int i = 0; i < 10; ++i) fields.push_back({"a" + std::to_string(i), hcx::DT_INT, 0});
    auto obj = instanceOf(makeClass("Wide", fields));
    for (int i = 0; i < 10; ++i) obj->setAttribute(i, intCell(i * 11));
    // The address just past attribute 7, where attribute 8 would begin if the inline cells simply
    // went on.
    const auto* inlineEnd = reinterpret_cast<const char*>(&obj->getAttribute(7)) + sizeof(VelocoreValue);
    const auto* ninth = reinterpret_cast<const char*>(&obj->getAttribute(8));
    EXPECT_NE(ninth, inlineEnd) << "attribute 8 is not in the object";
    // The overflow cells are contiguous, so 9 directly follows 8.
    EXPECT_EQ(&obj->getAttribute(9), &obj->getAttribute(8) + 1);
    // Reads by name what was written by index, 0 to 99 in steps of 11, so both ways must agree on
    // where an attribute lives on either side of the boundary.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(obj->getMember("a" + std::to_string(i))->getInt(), i * 11);
}

TEST(JitInstance, SetByIndexOrNameConvertsToTheAttributeType) {
    hcx::HalcyraClassSP cls = makeClass("Order", {{"qty", hcx::DT_INT, 0},
                                                   {"price", hcx::DT_DOUBLE, 0},
                                                   {"lots", hcx::DT_SHORT, 0},
                                                   {"ts", hcx::DT_TIMESTAMP, 0},
                                                   {"text", hcx::DT_STRING, 0}});
    auto obj = instanceOf(cls);
    struct Case {
        ConstantSP key;
        ConstantSP value;
        std::string member;
        std::string text;
        bool isNull;
    };
    // Conversions follow C++ rules: 3.9 and -3.9 are cut towards zero to 3 and -3, and 70000 wraps
    // in a SHORT to 70000 - 65536 = 4464. A DATE of 3 becomes a TIMESTAMP with count 3, not three
    // days in milliseconds. A numeric key is an index even as a DOUBLE, so 1.0 selects price.
    const std::vector<Case> cases = {
        {new hcx::Int(0), new hcx::Double(3.9), "qty", "3", false},
        {new hcx::String("qty"), new hcx::Double(-3.9), "qty", "-3", false},
        {new hcx::String("lots"), new hcx::Int(70000), "lots", "4464", false},
        {new hcx::Double(1.0), new hcx::Int(7), "price", hcx::Double(7).getString(), false},
        {new hcx::String("ts"), new hcx::Date(3), "ts", hcx::Timestamp(3).getString(), false},
        {new hcx::String("price"), hcx::Util::createNullConstant(hcx::DT_DOUBLE), "price", "", true},
        {new hcx::Int(4), new hcx::String("hello"), "text", "hello", false},
    };
    // The cases share one instance and run in order: price is set to 7 before the null is written,
    // so the null has to replace a real value.
    for (const Case& c : cases) {
        EXPECT_TRUE(obj->set(c.key, c.value));
        ConstantSP read = obj->getMember(c.member);
        EXPECT_EQ(read->isNull(), c.isNull) << c.member;
        if (!c.isNull) {
            EXPECT_EQ(read->getString(), c.text) << c.member;
        }
    }
}

TEST(JitInstance, ReferencedConstantsAreCountedAndReleased) {
    auto obj = instanceOf(makeClass("Holder", {{"text", hcx::DT_STRING, 0}}));
    ConstantSP first(new hcx::String("one"));
    // Marks the constant as temporary to show that storing it clears the mark, since the instance
    // now holds it for longer.
    first->setTemporary(true);
    obj->set(ConstantSP(new hcx::String("text")), first);
    // One reference is the test's and the other the instance's.
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_FALSE(first->isTemporary());
    // A member read returns the stored constant itself and not a copy, so changing it would change
    // the attribute too.
    EXPECT_EQ(obj->getMember("text").get(), first.get());

    ConstantSP second(new hcx::String("two"));
    obj->set(ConstantSP(new hcx::Int(0)), second);
    // Overwriting must give up the old reference, or each write to an object attribute would leak
    // a constant.
    EXPECT_EQ(first->refCount(), 1) << "the previous constant is released";
    // Drops the last handle, which destroys the instance and with it its reference to the second
    // constant.
    obj = hcx::ObjectPtr<JITHalcyraInstance>();
    EXPECT_EQ(second->refCount(), 1) << "the instance releases what it holds";
}

TEST(JitInstance, WritesTheAttributeCannotTakeAreRefused) {
    hcx::HalcyraClassSP cls = makeClass("Bar", {{"close", hcx::DT_DOUBLE, 0}, {"text", hcx::DT_STRING, 0}});
    auto obj = instanceOf(cls);
    struct Case {
        ConstantSP key;
        ConstantSP value;
        std::string message;
    };
    // The class has two attributes, so index 2 is the first one out of range. An empty key is
    // reported as a member with an empty name. The mismatch message depends on the attribute: an
    // INT for the STRING attribute names attribute and class, while a STRING or an empty value for
    // the DOUBLE attribute raises the internal error.
    const std::vector<Case> cases = {
        {new hcx::String("x"), new hcx::Int(1), "JIT: member 'x' not found in 'Backtest::Bar'."},
        {new hcx::Int(2), new hcx::Int(1), "JIT: member '2' not found in 'Backtest::Bar'."},
        {new hcx::Int(-1), new hcx::Int(1), "JIT: member '-1' not found in 'Backtest::Bar'."},
        {new hcx::String("text"), new hcx::Int(1),
         "JIT: Data type does not match when assign value to attribute 'text' in class 'Bar'."},
        {new hcx::String("close"), new hcx::String("abc"), "JIT internal error"},
        {ConstantSP(), new hcx::Int(1), "JIT: member '' not found in 'Backtest::Bar'."},
        {new hcx::String("close"), ConstantSP(), "JIT internal error"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { obj->set(c.key, c.value); }), c.message);
    // Writing a cell straight by index is checked against the range as well, with the same message
    // as a write by key.
    EXPECT_EQ(errorOf([&] { obj->setAttribute(5, intCell(1)); }), "JIT: member '5' not found in 'Backtest::Bar'.");
    EXPECT_EQ(errorOf([&] { obj->getMember("x"); }), "JIT: member 'x' not found in 'Backtest::Bar'.");
    EXPECT_EQ(errorOf([&] { obj->getMember(ConstantSP(new hcx::String("nope"))); }),
              "JIT: member 'nope' not found in 'Backtest::Bar'.");
    EXPECT_EQ(errorOf([&] { obj->getMember(ConstantSP()); }), "JIT: member '' not found in 'Backtest::Bar'.");
    // Raises even with null arguments, so the refusal comes before they are used.
    EXPECT_EQ(errorOf([&] { obj->serialize(nullptr, hcx::SmartPointer<hcx::ByteArrayCodeBuffer>()); }),
              "serialize for OOP instance is not supported in JIT.");
}

TEST(JitInstance, CopiesOwnTheirCellsAndShareReferencedConstants) {
    auto obj = instanceOf(makeClass("Pos", {{"qty", hcx::DT_INT, 0}, {"sym", hcx::DT_SYMBOL, 0}}));
    ConstantSP sym(new hcx::String("AAPL"));
    obj->set(ConstantSP(new hcx::String("qty")), ConstantSP(new hcx::Int(5)));
    obj->set(ConstantSP(new hcx::String("sym")), sym);
    // Makes a second instance with its own cells. An object cell holds a pointer, so the copy must
    // add a reference, or both instances would release the same one.
    ConstantSP copy = obj->getValue();
    auto* twin = dynamic_cast<JITHalcyraInstance*>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_NE(twin, obj.get());
    EXPECT_EQ(twin->getClassId(), obj->getClassId());
    EXPECT_EQ(twin->getMember("sym").get(), sym.get());
    // Three holders: the test, the original and the copy. The constant read in the line above was
    // a temporary and no longer counts.
    EXPECT_EQ(sym->refCount(), 3);
    obj->set(ConstantSP(new hcx::String("qty")), ConstantSP(new hcx::Int(9)));
    // Plain values lie in the cells, so changing qty to 9 in the original leaves 5 in the copy.
    EXPECT_EQ(twin->getMember("qty")->getInt(), 5);
    EXPECT_EQ(obj->getInstance()->getMember("qty")->getInt(), 9);
}

TEST(JitInstance, TextFormListsTheAttributes) {
    auto obj = instanceOf(makeClass("Fill", {{"qty", hcx::DT_INT, 0}, {"text", hcx::DT_STRING, 0}}));
    obj->set(ConstantSP(new hcx::String("qty")), ConstantSP(new hcx::Int(12)));
    // The text contains the object's address as a decimal number, so the expected string has to be
    // built at run time.
    const std::string address = std::to_string(reinterpret_cast<long long>(obj.get()));
    // After the heading comes one line for each attribute, in declaration order. The unset text
    // attribute still gets its line, with nothing after the colon and space.
    const std::string expected = "<Instance of Backtest::Fill " + address + ">\nqty: 12\ntext: \n";
    EXPECT_EQ(obj->getString(), expected);
    EXPECT_EQ(obj->getScript(), expected);
}

}  // namespace
