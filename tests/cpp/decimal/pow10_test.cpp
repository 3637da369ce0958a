/*
 * Checks the table of powers of ten behind pow10Int128: its values, where it ends, how exponents
 * outside it are refused, and its use in constant expressions.
 */
#include <gtest/gtest.h>

#include <string>

#include "decimal/DecimalText.h"
#include "hcx/Decimal128.h"
#include "hcx/DecimalMath.h"
#include "hcx/Exceptions.h"

using decimal_test::digits;

TEST(Pow10Int128, EveryEntryIsTenToItsIndex) {
    for (int n = 0; n <= hcx::MAX_POW10_INT128_EXPONENT; ++n)
        EXPECT_EQ(digits(hcx::pow10Int128(n)), "1" + std::string(n, '0')) << "n=" << n;
}

TEST(Pow10Int128, LastEntryIsTheLargestPowerBelowTheDecimalMaximum) {
    EXPECT_EQ(hcx::MAX_POW10_INT128_EXPONENT, 38);
    EXPECT_LT(hcx::pow10Int128(38), hcx::decimal128::MAX_RAW);
    // If 10^38 exceeds a tenth of the maximum, 10^39 cannot fit, so the table cannot be extended.
    EXPECT_GT(hcx::pow10Int128(38), hcx::decimal128::MAX_RAW / 10);
}

TEST(Pow10Int128, ExponentOutsideTheTableIsRefused) {
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int.
    for (int exponent : {-1, 39, -2147483647 - 1, 2147483647}) {
        try {
            hcx::pow10Int128(exponent);
            ADD_FAILURE() << "no exception for " << exponent;
        } catch (const hcx::IllegalArgumentException& e) {
            EXPECT_EQ(e.getFunctionName(), "pow10Int128");
            EXPECT_NE(std::string(e.what()).find(std::to_string(exponent)), std::string::npos) << e.what();
        }
    }
}

TEST(Pow10Int128, TableIsUsableAtCompileTime) {
    static_assert(hcx::POW10_INT128_TABLE[0] == 1);
    static_assert(hcx::POW10_INT128_TABLE[8] == 100000000);
}
