// The small engine helpers beside the scalars: the argument exception's text, the counted string
// arrays, typed casts of empty pointers and strings made from no data.
#include <gtest/gtest.h>

#include <string>

#include "hcx/Constant.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/Scalar.h"

using namespace hcx;

namespace {

TEST(IllegalArgumentException, WhatIsTheMessageAlone) {
    const IllegalArgumentException e("setRealTimeOutputTable",
                                     "[PLUGIN::BACKTEST] output must be a <string, any> dictionary.");
    EXPECT_STREQ(e.what(), "[PLUGIN::BACKTEST] output must be a <string, any> dictionary.");
    EXPECT_EQ(e.getFunctionName(), "setRealTimeOutputTable");
    const MemoryException oom;
    EXPECT_STREQ(oom.what(), "Out of memory");
}

// what() is read as a C string (by Python, by a message quoting another): a raw NUL of a quoted
// text would end the message there, losing the rest. Each is kept as \x00.
TEST(EngineExceptions, AMessageQuotingATextHoldingANulIsKeptWhole) {
    const std::string key("a\0b", 3);
    const std::string whole = "Duplicate primary key [a\\x00b] of the table [t].";
    const RuntimeException runtime("Duplicate primary key [" + key + "] of the table [t].");
    const IllegalArgumentException argument("temporalAdd", "Duplicate primary key [" + key + "] of the table [t].");
    struct Case {
        const char* label;
        const char* what;
        const std::string& message;
    };
    const Case cases[] = {{"runtime", runtime.what(), runtime.getMessage()},
                          {"argument", argument.what(), argument.getMessage()}};
    for (const Case& c : cases) {
        EXPECT_STREQ(c.what, whole.c_str()) << c.label;
        EXPECT_EQ(c.message, whole) << c.label;
    }
    // Quoted by another, as a script's position is put before it, it is still whole.
    EXPECT_EQ(RuntimeException(std::string("Error at line 1: ") + runtime.what()).getMessage(), "Error at line 1: " + whole);
    EXPECT_STREQ(RuntimeException(std::string("\0", 1)).what(), "\\x00");
}

TEST(DeallocMemory, NullArrayIsIgnored) {
    EXPECT_NO_THROW(deallocMemory<std::string>(nullptr));
}

// Strings too long for the small-string buffer own heap blocks: the sanitizer build reports any
// element the release misses, and any block freed twice.
TEST(DeallocMemory, ReleasesEveryElementAndTheCountedBlock) {
    for (long long n : {0LL, 1LL, 7LL}) {
        std::string* array = allocStringArray(n);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(reinterpret_cast<long long*>(array)[-1], n);
        for (long long i = 0; i < n; ++i) {
            EXPECT_TRUE(array[i].empty());
            array[i] = std::string(100 + static_cast<std::size_t>(i), 'x');
        }
        deallocMemory(array);
    }
}

TEST(ObjectPtr, GetAsOfAnEmptyPointerRaisesTheCastMessage) {
    ConstantSP empty;
    try {
        empty.getAs<Int>();
        FAIL() << "no exception";
    } catch (const RuntimeException& e) {
        EXPECT_EQ(std::string(e.what()), "cast from type<hcx::Constant> to type<hcx::Int> is not allowed");
    }
}

TEST(HalcyraString, NoDataGivesZeroBytesOfTheLength) {
    for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{22}, std::size_t{23}, std::size_t{40}}) {
        HalcyraString s(nullptr, n);
        EXPECT_EQ(s.size(), n);
        EXPECT_EQ(s.str(), std::string(n, '\0'));
        EXPECT_EQ(s.isInline(), n <= HalcyraString::INLINE_CAPACITY);
    }
}

}  // namespace
