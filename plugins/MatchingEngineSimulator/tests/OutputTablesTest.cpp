// The order-details layout (one list for the creation check and the writer) and the checks of the
// three output tables at creation.
#include <gtest/gtest.h>

#include "SimulatorTestSupport.h"

using namespace mestest;

namespace {

// Checks which column types the order-details output must have for a given configuration, and that
// creating an engine enforces them. The first test compares computed layouts with lists put
// together from named type blocks by concat(). The second passes real tables to create() and
// compares the resulting error text, or "created" on success. Both rest on the same order of
// optional columns, so a change in that order shows up in the layout cases and in the creation
// cases.
std::vector<DATA_TYPE> layout(const Config& config, const std::string& exchange = "XSHE", bool seqNum = false) {
    return typesOf(orderDetailColumns(config, exchange, seqNum));
}

std::vector<DATA_TYPE> concat(std::initializer_list<std::vector<DATA_TYPE>> parts) {
    std::vector<DATA_TYPE> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST(OrderDetailsLayout, OptionalColumnsInTheirOrder) {
    Config plain;
    Config bond;
    bond.dataType = 3;
    Config bondNoYield = bond;
    // The yield column is on by default: the bond configuration above gets it without setting the
    // flag, so leaving it out takes an explicit false.
    bondNoYield.outputYield = false;
    Config rejectAndQueue;
    rejectAndQueue.outputRejectDetails = true;
    rejectAndQueue.outputQueuePosition = 1;
    Config everything;
    everything.outputUserOrderId = true;
    everything.outputRejectDetails = true;
    // Level 2 adds the same block of queue columns as level 1 above.
    everything.outputQueuePosition = 2;
    everything.outputOrderTradeFlag = true;
    everything.outputTimeInfo = true;
    Config crypto;
    crypto.dataType = 14;
    crypto.outputQueuePosition = 1;

    struct Case {
        const char* name;
        std::vector<DATA_TYPE> actual, expected;
    } cases[] = {
        {"base", layout(plain), ORDER_DETAILS_BASE_TYPES},
        {"bond adds the yield", layout(bond), concat({ORDER_DETAILS_BASE_TYPES, {DT_DOUBLE}})},
        {"bond without the yield flag", layout(bondNoYield), ORDER_DETAILS_BASE_TYPES},
        {"CFFEX adds the quote party", layout(plain, "CFFEX"), concat({ORDER_DETAILS_BASE_TYPES, {DT_STRING}})},
        {"the exchange test is exact", layout(plain, "cffex"), ORDER_DETAILS_BASE_TYPES},
        {"reject text before the queue block", layout(rejectAndQueue),
         concat({ORDER_DETAILS_BASE_TYPES, {DT_STRING}, QUEUE_POSITION_TYPES})},
        {"timing block before seqNum", layout(everything, "CFFEX", true),
         concat({ORDER_DETAILS_BASE_TYPES, {DT_STRING, DT_LONG, DT_STRING}, QUEUE_POSITION_TYPES, {DT_INT}, TIMING_TYPES,
                 {DT_LONG}})},
        {"crypto amounts are decimals", layout(crypto), concat({CRYPTO_ORDER_DETAILS_BASE_TYPES, CRYPTO_QUEUE_POSITION_TYPES})},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure, as two lists of types would not tell which
        // configuration they came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(OutputTableChecks, CreationChecksTheThreeTables) {
    FakeFamily family;
    // Both returns build a std::string, because a lambda without a declared return type needs them
    // to agree.
    auto error = [](std::vector<ConstantSP> args) {
        try {
            create(std::move(args));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("created");
    };
    TableSP composite = tableOfTypes(COMPOSITE_TYPES);
    TableSP snapshots = tableOfTypes(SNAPSHOT_OUTPUT_TYPES);
    // The extra arguments follow the order-details table by position: first the composite table,
    // then the snapshot table.
    auto args = [&](const char* name, const ConstantSP& config, const TableSP& details, std::vector<ConstantSP> rest) {
        std::vector<ConstantSP> a = tickArgs(name, config, details);
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    };
    EXPECT_EQ(error(args("a", configDict({{"outputOrderBook", 1}}), orderDetails(), {})), "snapshotOutput is not set up. ");
    // The placeholder fills the composite position so that the snapshot table lands in its own.
    EXPECT_EQ(error(args("b", configDict({{"outputOrderBook", 1}}), orderDetails(), {nothing(), ConstantSP(snapshots)})),
              "created");
    EXPECT_EQ(error(args("c", configDict({}), orderDetails(), {new Int(1)})),
              "orderDetailsAndSnapshotOutput must be a table object.");
    EXPECT_EQ(error(args("d", configDict({}), orderDetails(), {ConstantSP(composite), new Int(1)})),
              "snapshotOutput must be a table object.");
    // One LONG too many: 12 columns against the 11 expected. The message has to list both layouts
    // in full.
    EXPECT_EQ(error(args("e", configDict({}), orderDetails({DT_LONG}), {})),
              "The column types of orderDetailsOutput must be [LONG, STRING, INT, TIMESTAMP, DOUBLE, LONG, TIMESTAMP, "
              "DOUBLE, LONG, INT, NANOTIMESTAMP], but they are [LONG, STRING, INT, TIMESTAMP, DOUBLE, LONG, TIMESTAMP, "
              "DOUBLE, LONG, INT, NANOTIMESTAMP, LONG].");
    EXPECT_EQ(error(args("f", configDict({{"outputSeqNum", 1}, {"outputTimeInfo", 1}}),
                         orderDetails(concat({TIMING_TYPES, {DT_LONG}})), {ConstantSP(composite)})),
              "created");
    // The same columns as in the accepted case before, with seqNum ahead of the timing block.
    // Using rfind from position 0 gives 0 only when the message starts with this text.
    EXPECT_EQ(error(args("g", configDict({{"outputSeqNum", 1}, {"outputTimeInfo", 1}}),
                         orderDetails(concat({{DT_LONG}, TIMING_TYPES})), {})).rfind("The column types of orderDetailsOutput", 0),
              0u);
    // The message has to name the argument at fault, here the composite table with its two
    // columns.
    EXPECT_NE(error(args("h", configDict({}), orderDetails(), {ConstantSP(tableOfTypes({DT_INT, DT_STRING}))}))
                  .find("orderDetailsAndSnapshotOutput"),
              std::string::npos);

    // Without a composite table (or with the placeholder) the composite output is off.
    ConstantSP withComposite = create(args("i", configDict({{"outputComposite", 1}}), orderDetails(), {ConstantSP(composite)}));
    ConstantSP placeholder = create(args("j", configDict({{"outputComposite", 1}}), orderDetails(), {nothing()}));
    EXPECT_TRUE(fake(withComposite)->getConfig().outputComposite);
    // The engine's own configuration is switched off although the caller asked for 1, while the
    // order-details table stays in place.
    EXPECT_FALSE(fake(placeholder)->getConfig().outputComposite);
    EXPECT_TRUE(fake(placeholder)->getOutputTables().orderDetailsOutput);
}
