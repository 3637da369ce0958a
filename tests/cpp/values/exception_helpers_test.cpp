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
