/*
 * Checks the version text against one exact, fully spelled-out string.
 */
#include <gtest/gtest.h>

#include <string>

#include "hcx/Version.h"

TEST(Version, TextStartsWithServerVersion) {
    EXPECT_EQ(std::string(hcx::versionText()), "3.00.4.3 2025.10.23");
}
