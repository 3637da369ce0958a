// The bounds the domain texts print are the bounds checked: every finite end of a configuration
// key's range and of a reference column's range reads back, from the text, as exactly that end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "backtest/ConfigDomains.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/ReferenceRange.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

// Picks every decimal number out of a text, with its sign, fraction and exponent. A hyphen
// directly before a digit is read as a minus, so a range written 1-5 would yield 1 and -5.
std::vector<double> numbersIn(const std::string& text) {
    static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?(e[-+]?[0-9]+)?)");
    std::vector<double> values;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
        values.push_back(std::strtod(it->str().c_str(), nullptr));
    }
    return values;
}

// The comparison is exact on purpose. A bound of 1234567 printed with six digits as 1.23457e+06
// reads back as 1234570 and must fail.
bool printed(const std::vector<double>& numbers, double end) {
    for (double number : numbers) {
        if (number == end) return true;
    }
    return false;
}

}  // namespace

TEST(PrintedBounds, ConfigurationKeysPrintTheirEndsExactly) {
    for (const ConfigKeyDomain& domain : backtestConfigDomains()) {
        const std::string text = describeDomain(domain);
        const std::vector<double> numbers = numbersIn(text);
        for (double end : {domain.range.low, domain.range.high}) {
            // An infinite end means no limit on that side, and numbersIn could not read it back
            // from the text anyway.
            if (!std::isfinite(end)) continue;
            EXPECT_TRUE(printed(numbers, end)) << domain.key << ": \"" << text << "\" does not print " << end;
        }
    }
}

TEST(PrintedBounds, ReferenceColumnsPrintTheirEndsExactly) {
    for (const ReferenceTable& table : referenceTables()) {
        for (const ReferenceColumn& column : table.columns) {
            const std::string text = describeColumnDomain(column);
            const std::vector<double> numbers = numbersIn(text);
            // Starts from the values the column lists, then adds the common upper limit for the
            // three domains that are ranges.
            std::vector<double> ends(column.values.begin(), column.values.end());
            if (column.domain == ColumnDomain::positive || column.domain == ColumnDomain::notNegative ||
                column.domain == ColumnDomain::anySign) {
                ends.push_back(MAX_REFERENCE_VALUE);
            }
            for (double end : ends) {
                EXPECT_TRUE(printed(numbers, end)) << table.name << "." << column.name << ": \"" << text << "\"";
            }
        }
    }
}

TEST(PrintedBounds, AColumnTheDeclarationLacksIsNeverRead) {
    // The record of asked columns outlives a test, so it is emptied first. Taking it both returns
    // and clears it.
    takeAskedReferenceColumns();
    EXPECT_EQ(declaredReferenceColumn("bond reference", "frequency").type, DT_INT);
    EXPECT_EQ(takeAskedReferenceColumns(), (std::vector<std::string>{"bond reference.frequency"}));
    try {
        declaredReferenceColumn("bond reference", "coupon");
        // Reached only if the call above does not throw. It records the failure without throwing,
        // so the handler is skipped.
        ADD_FAILURE() << "an undeclared column was read";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "[PLUGIN::BACKTEST] The engine reads column coupon of the bond reference, which the "
                               "reference declaration lacks.");
    }
    // A refused request leaves no entry in the record.
    EXPECT_TRUE(takeAskedReferenceColumns().empty());
}
