// The key slots of a stream engine: the keys a refused batch brought are forgotten, so the next new
// key takes the first free slot with its own values, a forgotten key given again is new again, and
// the keys given before keep their slots; a key of every kind of column, nulls among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../base/corvane/src/streaming/engines/KeySlots.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

// The key numbered `i` in a column of `type`: 0 is the null key.
ConstantSP keyValue(int type, int i) {
    if (i == 0) return Util::createNullConstant(type);
    switch (type) {
        case DT_INT: return new Int(i * 1000);
        case DT_DOUBLE: return new Double(i + 0.5);
        default: return new String(std::string("key").append(std::to_string(i)));
    }
}

// A batch of the keys numbered `keys`, one row each, in columns of `types`.
TableSP batch(const std::vector<int>& types, const std::vector<int>& keys) {
    std::vector<std::string> names;
    for (size_t c = 0; c < types.size(); ++c) names.push_back(std::string("k").append(std::to_string(c)));
    TableSP rows(Util::createTable(names, types, 0, 8));
    for (int key : keys) {
        std::vector<ConstantSP> row;
        // A second column numbers its keys the other way round, so that a pair is told apart by both.
        for (size_t c = 0; c < types.size(); ++c) row.push_back(keyValue(types[c], c == 0 ? key : (key == 0 ? 0 : 10 - key)));
        INDEX added = 0;
        std::string error;
        if (!rows->append(row, added, error)) throw RuntimeException(error);
    }
    return rows;
}

std::vector<int> slotsOf(streaming::KeySlots& slots, const std::vector<int>& types, const std::vector<int>& keys) {
    std::vector<int> given;
    slots.assign(*batch(types, keys), given);
    return given;
}

}  // namespace

TEST(KeySlots, KeysOfARefusedBatchAreForgottenAndTheirSlotsGivenAnew) {
    const std::vector<std::vector<int>> layouts = {
        {DT_INT}, {DT_DOUBLE}, {DT_SYMBOL}, {DT_STRING}, {DT_SYMBOL, DT_INT}, {DT_STRING, DT_DOUBLE}};
    for (const auto& types : layouts) {
        std::vector<int> keyColumns;
        std::string trace = "key columns of types";
        for (size_t c = 0; c < types.size(); ++c) {
            keyColumns.push_back(static_cast<int>(c));
            trace.append(" ").append(std::to_string(types[c]));
        }
        SCOPED_TRACE(trace);
        streaming::KeySlots slots(batch(types, {}), keyColumns);
        EXPECT_EQ(slotsOf(slots, types, {1, 2, 1}), (std::vector<int>{0, 1, 0}));
        // The refused batch: new keys 3, 0 (the null key) and 4 among a known one.
        EXPECT_EQ(slotsOf(slots, types, {3, 0, 1, 4}), (std::vector<int>{2, 3, 0, 4}));
        slots.truncate(2);
        EXPECT_EQ(slots.count(), 2);
        // A key never seen takes the first free slot; the forgotten ones are new again.
        EXPECT_EQ(slotsOf(slots, types, {5, 0, 2, 3}), (std::vector<int>{2, 3, 1, 4}));
        EXPECT_EQ(slots.count(), 5);
        EXPECT_EQ(slotsOf(slots, types, {3, 5, 1, 0, 2}), (std::vector<int>{4, 2, 0, 3, 1}));
        // Each slot gives back its own key's values.
        ConstantSP all(Util::createIndexVector(0, 5));
        const std::vector<ConstantSP> values = slots.values(all);
        ASSERT_EQ(values.size(), types.size());
        const std::vector<int> expected = {1, 2, 5, 0, 3};
        for (size_t c = 0; c < types.size(); ++c) {
            for (INDEX s = 0; s < 5; ++s) {
                const int key = c == 0 ? expected[s] : (expected[s] == 0 ? 0 : 10 - expected[s]);
                EXPECT_EQ(values[c]->getString(s), keyValue(types[c], key)->getString()) << "slot " << s << ", column " << c;
                EXPECT_EQ(values[c]->isNull(s), key == 0) << "slot " << s << ", column " << c;
            }
        }
        // Nothing to forget: the slots stay.
        slots.truncate(7);
        EXPECT_EQ(slots.count(), 5);
    }
}

// Only kept rows give keys: a new key's slot follows its first kept row, a row left out of a key not
// known yet gets -1 and leaves no key, and a row left out of a known key gets its slot.
TEST(KeySlots, RowsLeftOutGiveNoKey) {
    const std::vector<int> types = {DT_SYMBOL};
    streaming::KeySlots slots(batch(types, {}), {0});
    std::vector<int> given;
    const std::vector<char> first = {0, 1, 1, 0};
    slots.assign(*batch(types, {3, 1, 3, 2}), given, &first);
    EXPECT_EQ(given, (std::vector<int>{1, 0, 1, -1}));
    EXPECT_EQ(slots.count(), 2);
    const std::vector<char> second = {0, 0, 1};
    slots.assign(*batch(types, {1, 4, 2}), given, &second);
    EXPECT_EQ(given, (std::vector<int>{0, -1, 2}));
    EXPECT_EQ(slots.count(), 3);
    const ConstantSP all(Util::createIndexVector(0, 3));
    const ConstantSP keys = slots.values(all)[0];
    EXPECT_EQ(keys->getString(0), "key1");
    EXPECT_EQ(keys->getString(1), "key3");
    EXPECT_EQ(keys->getString(2), "key2");
}
