// The configuration keys the simulator engines read, one row per key with what it takes; the
// checker of a creation's configuration; and the log line of a key no engine reads.
#include "mes/ConfigDomains.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"
#include "hcx/simulator/SimulatorRecords.h"
#include "hcxplugin/Alternatives.h"
#include "hcxplugin/AskedNames.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "mes/EngineCreation.h"
#include "mes/MESExtraType.h"
#include "mes/SimulatorLog.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// Both int bounds are held exactly by a double, so comparing against them loses nothing.
constexpr double INT_HIGH = static_cast<double>(INT_MAX);
// One above INT_MIN, so the lowest value taken is -2147483647 and INT_MIN itself is refused.
constexpr double INT_LOW = static_cast<double>(INT_MIN + 1);

// Stands in a refusal where the number would be, since a null value has no digits to show.
const char* const NULL_GIVEN = "null (NaN, None or an infinity)";

// Packs data types into a bit set, one bit per type: engines({1, 6, 13}) is 2 + 64 + 8192 = 8258.
// Each type must lie from 0 to 31, because shifting the 32-bit 1u any further is undefined.
EngineSet engines(std::initializer_list<int> dataTypes) {
    EngineSet set = NO_ENGINE;
    for (int dataType : dataTypes) set |= 1u << dataType;
    return set;
}

// A row that takes 0 or 1. The initialiser is positional (key, whole, low, high, open low bound,
// fallback, meaning, engines), so its order must follow the fields of SimulatorKeyDomain. Without
// a set of engines, every engine is taken to read the key.
SimulatorKeyDomain flag(const char* key, const char* fallback, const char* meaning, EngineSet acts = ALL_ENGINES) {
    return {key, true, 0, 1, false, fallback, meaning, acts};
}
// A row that takes whole numbers with both bounds included, as the false for the open low bound
// says.
SimulatorKeyDomain whole(const char* key, double low, double high, const char* fallback, const char* meaning,
                         EngineSet acts = ALL_ENGINES) {
    return {key, true, low, high, false, fallback, meaning, acts};
}

// A value exactly as held: a whole one in all its digits (a bound of 2^62 printed to 15 digits
// would be a value the domain refuses), another in the fewest digits that read back as it.
std::string shown(double value) {
    // NaN and the infinities are answered first, since the digit search below is meant for finite
    // values only.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Also catches negative zero, which would otherwise print as "-0".
    if (value == 0) return "0";
    std::ostringstream text;
    // Whole values from 1e19 up go on to the loop and come out in exponent form, 1e20 as "1e+20".
    if (value == std::trunc(value) && std::fabs(value) < 1e19) {
        // Fixed notation without decimals prints every digit: the upper bound of outputInterval,
        // rounded to a double, is 2^62 and shows as 4611686018427387904.
        text << std::fixed << std::setprecision(0) << value;
        return text.str();
    }
    // Tries 15, 16 and then 17 significant digits and keeps the first text that reads back as the
    // same double. 0.1 passes at 15; the sum 0.1 + 0.2 reads as 0.3 at 15 and 16 digits, so it is
    // shown as 0.30000000000000004.
    for (int digits = 15;; ++digits) {
        // Empties the stream of the previous try; without this the attempts would be joined into
        // one text.
        text.str("");
        text << std::setprecision(digits) << value;
        const std::string shownText = text.str();
        // At max_digits10 (17 for a double) the text identifies the value, so the loop ends there
        // without a further comparison.
        if (digits >= std::numeric_limits<double>::max_digits10 || std::strtod(shownText.c_str(), nullptr) == value)
            return shownText;
    }
}

}  // namespace

// Words the range for a refusal, following the same fields that takes() tests, so the two must
// change together. orderBookMatchingRatio gives "a finite number above 0 and at most 1",
// matchingRatio "a finite number from 0 to 1", and outputQueuePosition "a whole number from 0 to
// 2".
std::string describeSimulatorDomain(const SimulatorKeyDomain& d) {
    // Rows made by flag() end here, as "0 or 1" reads better than a range of two values.
    if (d.whole && d.low == 0 && d.high == 1) return "0 or 1";
    const std::string what = d.whole ? "a whole number" : "a finite number";
    if (d.lowOpen) return what + " above " + shown(d.low) + " and at most " + shown(d.high);
    return what + " from " + shown(d.low) + " to " + shown(d.high);
}

namespace {

// Tests finiteness, then the bounds, then wholeness. The upper bound always belongs to the range;
// the lower one does unless lowOpen is set.
bool takes(const SimulatorKeyDomain& d, double value) {
    if (!std::isfinite(value) || value > d.high) return false;
    // With an open bound the low value itself is refused: 0 fails for orderBookMatchingRatio but
    // passes for matchingRatio.
    if (d.lowOpen ? value <= d.low : value < d.low) return false;
    // Truncation changes any number with a fraction, so 1.5 is refused for matchingMode while 2.0
    // is taken as 2.
    return !d.whole || value == std::trunc(value);
}

// Any dictionary of string keys: the type of its values follows what the caller put beside a key
// (ints, floats, None), and a key's refusal must not.
const Dictionary* stringKeyed(const ConstantSP& config) {
    // A null result makes checkConfigDomains return without checking anything, so a missing
    // configuration is not refused here.
    if (!config || config->getForm() != DF_DICTIONARY) return nullptr;
    const auto* dict = static_cast<const Dictionary*>(config.get());
    // Only the key type is tested; each value is judged on its own in refusedBy.
    if (dict->getKeyType() != DT_STRING) return nullptr;
    return dict;
}

// Whether the value is one the key's domain takes; a value of no number type is left to the
// dictionary's type check.
bool refusedBy(const SimulatorKeyDomain& domain, const ConstantSP& value) {
    // True means refused. The first test asks whether the pointer itself is empty, the later one
    // whether the value it points to is null. An empty pointer or a value that is not a scalar
    // passes this check.
    if (value.isNull() || !value->isScalar()) return false;
    // A key given as null is refused, although declaredConfigValue would read it as not given.
    if (value->isNull()) return true;
    const DATA_CATEGORY category = value->getCategory();
    // Text, dates and other categories that are not numbers pass here, so this check raises no
    // range error for them.
    if (category != LOGICAL && category != INTEGRAL && category != FLOATING && category != DENARY) return false;
    return !takes(domain, value->getDouble());
}

}  // namespace

// The one table behind the range check, the reading of values and the messages about unread keys.
// Row order matters: of several bad values, checkConfigDomains refuses the one whose row comes
// first. A new key needs a row here before declaredConfigValue will read it, and its set of
// engines decides where it is said to be ignored.
const std::vector<SimulatorKeyDomain>& simulatorConfigDomains() {
    // Bit 3 alone, shared by the rows that only the bond engine reads.
    const EngineSet bond = engines({3});
    static const std::vector<SimulatorKeyDomain> rows{
        // the matching configuration
        whole("dataType", INT_LOW, INT_HIGH, "0",  // the families' table names the ones built
              "the table above; a configuration without it, `{}` included, makes a tick engine"),
        whole("latency", -1, INT_HIGH, "0",  // -1: no latency
              "milliseconds between an order's `timestamp` and the moment it reaches the book. Only tick, snapshot, "
              "bond, futures-snapshot and crypto-snapshot engines take a latency other than 0 or -1; the bar engines "
              "refuse it (\"latency only support tick, snapshot, x_bond, future snapshot, generic snapshot, crypto "
              "snapshot\"), and every engine refuses a value below -1 (\"The value of config latency is out of range: "
              "-2 given, …\"). -1: no latency at all (every engine takes it); the stock tick and snapshot engines "
              "then match an order as it arrives (the stock tick engine only outside its calls, 09:15 to 09:30 and "
              "from 14:57, where it holds orders whatever the latency, an order stamped in a call after a record "
              "from before it too), against the last quote received, whatever its time; the futures snapshot engine "
              "likewise holds an order stamped in a call auction. Its fills, "
              "and a cancellation that takes effect, carry the request's own time (never earlier than the latest "
              "quote's); an order or cancellation refused as it arrives carries the latest quote "
              "time of its symbol (empty before the first), its acknowledgement too, also with "
              "`immediateOrderConfirmation` 1. That time may be earlier than the request's own and than the rows "
              "of the order it names: after a quote at 10:00:00, an order sent at 10:00:30 is acknowledged at "
              "10:00:30, and a cancel of it sent at 10:00:30 too (not later than the order, so refused) is "
              "refused at 10:00:00"),
        whole("matchingMode", INT_LOW, INT_HIGH, "1",
              "how resting orders are reached between two quotes. Stock snapshots (1, 2, 3 or 4): 1 by the new "
              "snapshot's last price and the opposite side's total quantity, at the order's own price (a resting buy "
              "at 10.50 fills at 10.50 when the new last price is 10.00 and its total offer is above 0, whatever its "
              "levels hold), then by its levels (the total and the "
              "levels are the same resting shares: what an order takes on the last price is gone from the levels and "
              "the other way round, so one quote never fills more than it offers); 2 by the trades of the interval "
              "(the quotes then need `tradePrice` and `tradeQty` array columns), then by the levels; 3 by the levels "
              "only; 4 as 3, with the quotes needing four more array columns, `orderBookBidPrice` DOUBLE[], "
              "`orderBookBidQty` LONG[], `orderBookOfferPrice` DOUBLE[] and `orderBookOfferQty` LONG[], a second "
              "picture of each side's levels (prices and quantities, best first) that is checked as the levels are "
              "(types, prices, as many quantities as prices) but not matched against: what fills under 4 is what "
              "fills under 3. Bars, stock, futures and crypto (1 or 2): 1 an order meets the first bar stamped after "
              "it (a buy fills if its price is at or above that bar's low, a sell at or below its high), and a "
              "day-bar order fills if its price reaches the bar's close (a buy at or above it, a sell at or below); 2 "
              "an order stamped at the current bar's time fills at once if its price reaches that bar's close; a "
              "later one, and one that did not reach the close, wait for the next bar, which fills them as under 1 "
              "(by its low or high); and a day-bar order fills if its price reaches the bar's open. Either way a bar "
              "fills an order at the order's own price, not at the bar's: a buy at 10.20 against a bar of 9.90 to "
              "10.10 fills at 10.20. Crypto snapshots (1, 2 or 3): every quote fills resting orders at its last "
              "price when that reaches them, then by its levels; 1 then also fills a limit order at its own price "
              "when the quote's `lowPrice` is a new low (below the previous quote's) at or below a buy's price, or "
              "its `highPrice` a new high at or above a sell's; 3 does so before the levels whenever the low (high) "
              "reaches the price, new or not; 2 has neither step (a buy at 99.20 sent under a quote whose best bid is "
              "99.50 and low 99, then quotes whose lows are 99 and 98: 1 fills it on the second of these, 3 on the "
              "first, 2 not at all). "
              "Bond quotes take 1 or 2 (the same matching either way), the tick and futures-snapshot engines only "
              "1. Any other value is refused when the engine is created (\"matchingMode 99 is not supported for "
              "stock snapshot engines (data type 1): use 1, 2, 3 or 4.\"; a value that is not a whole number, 1.5, "
              "\"The value of config matchingMode is out of range: 1.5 given, a whole number from -2147483647 to "
              "2147483647 taken.\")"),
        // 0 would let nothing of a level fill, above 1 more than the level holds
        {"orderBookMatchingRatio", false, 0, 1, true, "1.0",
         "the share of each level of a quote that your orders may take, together: all the orders matched against one "
         "quote share the one share of each level, first come first served, so four buys at 0.5 against an offer of "
         "1,000 fill 500 in all (example below). The stock tick, stock snapshot and bond engines apply it to every "
         "level (on the tick engines, to what your orders take from the book when they arrive: an exchange order "
         "that comes later meets a resting order of yours in full, as the exchange's own matching would); the "
         "futures and crypto snapshot engines let a new order take whole levels, and a resting order at a level the "
         "next quote no longer shows fills up to the share of that level's quantity. On "
         "the bar engines (stock, futures, crypto), the share of a bar's volume that the orders it fills take "
         "together (below)"},
        // 0: nothing fills on the last price alone, the levels still match
        {"matchingRatio", false, 0, 1, false, "1.0",
         "snapshot engines (stock ones with `matchingMode` 1, futures, crypto): the share of the opposite side's "
         "total quantity that the resting orders may take once a new snapshot's last price reaches their price. They "
         "share it: what the first takes is gone for the next (two buys of 1,000 at 0.5 against a total offer of "
         "1,000 fill 500 together). On every snapshot engine the total and the levels are the same resting quantity: "
         "what an order takes by the last price is gone from the levels and the other way round, so one quote never "
         "fills more than it offers (a resting buy of 1,000 at 10.06, then a quote whose last price is 10.05 and "
         "whose only offer is 10.02 x 500: 500 fill, not 1,000). No effect on the tick and bar engines, nor with "
         "stock `matchingMode` 2, 3 or 4, where it is said to be ignored as on an engine that does not read it",
         engines({1, 6, 13})},
        // the book snapshots only the tick engines write
        whole("depth", 0, MAX_CONFIG_DEPTH, "10",
              "levels of the book snapshots that `outputOrderBook` 1 writes; without it the key is said to be "
              "ignored", engines({0})),
        whole("outputInterval", 1, static_cast<double>(std::numeric_limits<long long>::max() / 2), "1000",
              "milliseconds between two book snapshots that `outputOrderBook` 1 writes; without it the key is said "
              "to be ignored", engines({0})),
        whole("outputQueuePosition", 0, 2, "0",
              "1 or 2 adds the five queue-position columns (see Output tables); on the tick engines 1 counts "
              "the exchange record being applied in the position at once, 2 only once the book has taken it; on the "
              "other engines they act alike"),
        flag("outputOrderBook", "0",
             "write book snapshots into `snapshotOutput` (tick engines; without that table a tick engine is refused: "
             "\"snapshotOutput is not set up. \"). The other engines write nothing there, table or not, and say the key "
             "is ignored", engines({0})),
        flag("outputComposite", "0",
             "write one record per result row into `compositeOutput` (kind 1, the row as a serialised one-row table): "
             "the stock snapshot engine, the futures and crypto engines (snapshots and bars alike: 6, 7, 8, 13, 14, "
             "15) and the bond engine do; the stock tick engine and the stock bar engines (4, 5) write nothing there, "
             "flag or not. How to read a record: [Output tables](#output-tables). Without the flag (or without the "
             "table) the table stays empty", engines({1, 3, 6, 7, 8, 13, 14, 15})),
        flag("outputTimeInfo", "0",
             "add insertTime (the latest quote time of the order's symbol when the engine took the order in; empty "
             "for an order taken in before its symbol's first quote; under `mutualTrigger` the Shanghai tick engine "
             "writes the engine's latest quote time), startMatchTime, endMatchTime: the machine's "
             "clock when the engine began and ended the match that wrote a fill row, so they differ from run to run "
             "and are empty on every other row (acknowledgements, cancellations, refusals)"),
        flag("registerByName", "1",
             "1: the engine holds its name in the set of names the simulators share with the stream engines (see "
             "`name` above); 0: it does not, so a stream engine may take the same name. Either way the engine is "
             "listed by `cv.MatchingEngineSimulator.list()`"),
        flag("outputAcknowledgement", "1",
             "write each order's acknowledgement row (status 4); 0 leaves those rows out"),
        flag("outputRejectDetails", "0",
             "add a STRING column with the reason of each rejection"),
        flag("outputYield", "1",
             "bond engines: the quotes have a `yield` column and the order details a twelfth column, yield; 0: "
             "neither", bond),
        flag("outputOrderTradeFlag", "0",
             "add an INT column saying how the row came about (see Output tables)"),
        flag("outputUserOrderId", "0",
             "add a LONG column with the `orderId` of your order row. A cancellation's `orderId` names an engine "
             "id, not one of yours: the status-2 row of a cancel that takes effect is its target's and carries the "
             "target's value, a refused cancel's row carries 0, on every engine"),
        flag("bondPriceQuote", "1",
             "bond engines: the quote columns are prices (`bidMDEntryPx`, `askMDEntryPx`, `tradePrice`) and so are "
             "the orders' (`bidPrice`, `askPrice`); 0: yields, in the quotes' `bidYield`, `askYield` and `yield` and "
             "the orders' `bidYield` and `askYield`, matched as prices are; a yield of 0 or below is taken, in quotes "
             "and orders, and a market sell (`orderType` 3 or 4) reaches a bid of any yield", bond),
        // the extra options and the bond options
        flag("outputSeqNum", "0",
             "add a LONG sequence number, engine-wide, as the last column; `reset()` numbers the rows from 1 again, "
             "as it does the order ids, while the output table keeps the rows written before; the cancellation rows "
             "of `reset(cancel_order=True)` are the old run's last and go on with its numbers, so the first row "
             "after the reset is 1"),
        flag("mutualTrigger", "0",
             "stock tick and stock snapshot engines (the others refuse it: \"mutualTrigger only supports stock tick "
             "and stock snapshot.\"): another symbol's quote moves time on for every symbol. It acknowledges the "
             "orders that have become due and runs their due cancels, and no row is stamped before the engine's "
             "latest quote time; the orders fill only at their own symbol's next quote (after 15:00 on the stock snapshot engine by the close step, once, as the close table says). "
             "With it on, an order is not held to the trading hours (\"User orders must be placed during "
             "trading hours.\") nor a cancel to the windows it may not be sent in. On the stock tick engine an order "
             "or cancel whose time (its `timestamp` plus the latency) is 15:00 or later, or arriving after a quote "
             "of 15:00 or later, is refused at once "
             "(\"In mutualTrigger mode, user orders cannot be placed after 15:00. \", \"... cannot be canceled "
             "after 15:00. \", or \"... after the quote at 15:00. \", each ending with a space), stamped with the engine's latest quote time, not its "
             "own; the stock snapshot engine holds such an order. Not with latency -1: refused "
             "(\"mutualTrigger cannot be set to true when latency is -1.\")", engines({0, 1})),
        flag("immediateOrderConfirmation", "0",
             "stock tick, stock snapshot and bond engines: acknowledge orders when they arrive. An order that does "
             "not reach the book at once is acknowledged with its symbol's latest quote time (under `mutualTrigger` "
             "the engine's latest quote time; empty before the first quote), not its own `timestamp` plus the "
             "latency; the other engines "
             "refuse it (\"immediateOrderConfirmation only supports stock tick, stock snapshot, and XBond "
             "snapshot.\")", engines({0, 1, 3})),
        flag("immediateCancel", "0",
             "bond engines: a cancel (`orderType` 6) takes effect when it arrives, and its status-2 row carries the "
             "symbol's latest quote time (empty before its first quote), not the cancel's own later time; an order "
             "still waiting for its time is acknowledged first (unless it was when it arrived), at that same "
             "time, which may be before the order's own, as `reset(cancel_order=True)` stamps it; 0: when "
             "the first quote of its time or later comes", bond),
        flag("tradeInLots", "1",
             "bond engines (not `\"CFFEX\"`): 1 an order's quantity is at least 100,000 and a multiple of 50,000; 0 "
             "at least 10,000,000 and a multiple of 10,000,000; an engine created on `\"CFFEX\"` keeps its own lot "
             "rule (any quantity above 0, a buy in multiples of 100) and says the key is not read there", bond),
        // sent by the backtest engines to every engine; no matching rule depends on it
        flag("detectionInList", "0",
             "taken from the backtest engines, which send it to every engine; no engine acts on it, and one given is "
             "said to be ignored (below)", NO_ENGINE),
    };
    // The rows are built on the first call and never changed afterwards, so references and
    // pointers into them stay valid for later callers.
    return rows;
}

// Exact, case-sensitive lookup; null when the table has no such key. The pointer leads into the
// static table, so callers may keep it and must not free it.
const SimulatorKeyDomain* declaredSimulatorKey(const std::string& key) {
    const std::vector<SimulatorKeyDomain>& rows = simulatorConfigDomains();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const SimulatorKeyDomain& d) { return key == d.key; });
    return row == rows.end() ? nullptr : &*row;
}

// Tells whether the row's set holds the engine's bit: matchingRatio acts in data type 6 but not in
// 0. The range test comes before the shift, which would be undefined outside 0 to 31. Conditions
// set by other keys are not looked at, so matchingRatio counts as acting in data type 1 whatever
// the matchingMode.
bool simulatorKeyActsIn(const std::string& key, int dataType) {
    const SimulatorKeyDomain* row = declaredSimulatorKey(key);
    return row != nullptr && dataType >= 0 && dataType < 32 && (row->acts & (1u << dataType)) != 0;
}

namespace {

// An empty type that only gives AskedNames an instantiation of its own, distinct from one made
// with another tag.
struct SimulatorKeysTag {};
using AskedKeys = hcxplugin::AskedNames<SimulatorKeysTag>;

}  // namespace

// Reads one key for an engine and notes that it was asked for. A key without a table row throws,
// so an engine cannot start reading a key that the range check and the messages know nothing of.
// The result is an empty pointer when the key is absent or null, and callers must test it before
// use.
ConstantSP declaredConfigValue(const Dictionary& config, const std::string& key) {
    if (declaredSimulatorKey(key) == nullptr)
        throw RuntimeException("The simulator reads config key " + key + ", which its key table does not declare.");
    // Recorded before the lookup, so a key counts as asked for even when this configuration does
    // not hold it.
    AskedKeys::record(key);
    ConstantSP value = config.getMember(key);
    // Absent, nothing and null all become one empty pointer, which leaves callers a single test
    // before they apply their own default.
    if (!value || value->isNothing() || value->isNull()) return ConstantSP();
    return value;
}

// Hands over the names that declaredConfigValue recorded.
std::vector<std::string> takeAskedSimulatorKeys() { return AskedKeys::take(); }

// Turns a set of engines into words. The two special sets are answered by name; any other is
// listed by data type in ascending order, whatever order engines() was given.
std::string describeEngines(EngineSet set) {
    if (set == ALL_ENGINES) return "all";
    if (set == NO_ENGINE) return "none";
    std::vector<int> dataTypes;
    // Covers the 32 bits that engines() can set.
    for (int dataType = 0; dataType < 32; ++dataType) {
        if (set & (1u << dataType)) dataTypes.push_back(dataType);
    }
    return hcxplugin::alternatives(dataTypes, "and");
}

// With no separate record of the values as given, every value is judged by its domain alone.
void checkConfigDomains(const ConstantSP& config) { checkConfigDomains(config, {}); }

// Throws for a value outside its key's range and otherwise does nothing. An entry in `given` takes
// precedence over the value in the dictionary: its `taken` flag decides, and its text is what the
// refusal shows. With latency -2 and matchingMode 1.5 both present, latency is refused whichever
// comes first in the dictionary, because its row is earlier.
void checkConfigDomains(const ConstantSP& config, const std::unordered_map<std::string, GivenConfigValue>& given) {
    const Dictionary* dict = stringKeyed(config);
    if (dict == nullptr) return;
    // The given keys are walked once (a configuration names a few of the keys); of several values
    // out of range the one refused is the first in the table's order, as a walk of the table would.
    const std::vector<SimulatorKeyDomain>& domains = simulatorConfigDomains();
    const ConstantSP keys = dict->keys();
    // The number of rows stands for "nothing refused yet"; it only goes down as refusals with
    // earlier rows are found.
    size_t refused = domains.size();
    ConstantSP refusedValue;
    const GivenConfigValue* refusedAsGiven = nullptr;
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        const auto domain = std::find_if(domains.begin(), domains.end(),
                                         [&](const SimulatorKeyDomain& d) { return key == d.key; });
        // A key without a row gives the number of rows, one past the last valid position.
        const size_t position = static_cast<size_t>(domain - domains.begin());
        // Skips two cases at once: an unknown key, whose position is never below `refused`, and a
        // key whose row comes after the refusal already found. Unknown keys are left to
        // logUnknownConfigKeys.
        if (position >= refused) continue;
        const ConstantSP value = dict->getMember(keys->get(k));
        const auto asGiven = given.find(key);
        // The domain is consulted only for a key without an entry in `given`; where there is one,
        // its verdict stands even if the dictionary's value would be judged otherwise.
        if (asGiven != given.end() ? asGiven->second.taken : !refusedBy(*domain, value)) continue;
        refused = position;
        refusedValue = value;
        // Points into the caller's map, which does not change during the call; null sends the
        // message to the dictionary's own value.
        refusedAsGiven = asGiven != given.end() ? &asGiven->second : nullptr;
    }
    // This must come before the row is fetched, since the position would otherwise lie past the
    // end of the table.
    if (refused == domains.size()) return;
    const SimulatorKeyDomain& domain = domains[refused];
    // The engine holds NaN, None and the infinities given from Python alike as its null double.
    // A whole number is named by its own digits, which a double past 2^53 would round.
    const std::string shownGiven = refusedAsGiven != nullptr                 ? refusedAsGiven->text
                                   : refusedValue->isNull()                  ? NULL_GIVEN
                                   : refusedValue->getCategory() == INTEGRAL ? std::to_string(refusedValue->getLong())
                                                                             : shown(refusedValue->getDouble());
    // For a latency of -2 the text reads "The value of config latency is out of range: -2 given, a
    // whole number from -1 to 2147483647 taken."
    throw IllegalArgumentException("createMatchEngine", "The value of config " + std::string(domain.key) +
                                                            " is out of range: " + shownGiven + " given, " +
                                                            describeSimulatorDomain(domain) + " taken.");
}

namespace {

// The number given for a key, or `fallback` for a key not given or given as null.
double givenNumber(const Dictionary& config, const std::string& key, double fallback) {
    const ConstantSP value = config.getMember(key);
    // A value that is not a scalar also falls back, and the pointer is tested before anything is
    // called on it.
    if (!value || value->isNothing() || value->isNull() || !value->isScalar()) return fallback;
    return value->getDouble();
}

// For a key the engine reads only under another key's value, what in the configuration leaves it
// unread ("with matchingMode 3"); empty when the key acts.
std::string unreadUnder(const std::string& key, int dataType, const Dictionary& config) {
    // The ratio is a stock snapshot matter only here: the other engines in its row read it without
    // regard to matchingMode.
    if (dataType == 1 && key == "matchingRatio") {
        // Only matching mode 1 fills by the last price; a mode no engine takes is refused anyway.
        const double mode = givenNumber(config, "matchingMode", 1);
        if (mode == 2 || mode == 3 || mode == 4) return "with matchingMode " + shown(mode);
    }
    // Both shape the book snapshots, which only outputOrderBook has written.
    if (dataType == 0 && (key == "depth" || key == "outputInterval") && givenNumber(config, "outputOrderBook", 0) == 0)
        return "without outputOrderBook";
    // The caller takes the empty text as "this key is read" and stays silent.
    return {};
}

}  // namespace

// Logs and reports the given keys that will have no effect, without refusing any. A key falls into
// one of three groups: not in the table, in the table but not for this engine, or for this engine
// but left unread by another setting or by the exchange.
void logUnknownConfigKeys(const ConstantSP& config, int dataType, const std::string& exchange) {
    if (!config || config->getForm() != DF_DICTIONARY) return;
    // Only the keys the guide lists are suggested in place of an unknown one.
    static const std::vector<std::string> listed = [] {
        // Built once and shared by later calls, which works because the table it is drawn from
        // never changes.
        std::vector<std::string> names;
        for (const SimulatorKeyDomain& domain : simulatorConfigDomains()) {
            // A row without fallback text is still a declared key but is never offered as a
            // suggestion.
            if (domain.fallback != nullptr) names.emplace_back(domain.key);
        }
        return names;
    }();
    // A plugin's own configuration (a backtest's) sends its keys to every engine on purpose.
    const bool known = dataType >= 0 && dataType < 32 && !hcxplugin::InternalConfigScope::active();
    // Null for a data type without a description, and inside an internal scope. Both branches
    // about unread keys are then skipped, and only unknown keys are still spoken of.
    const char* description = known ? dataTypeDescription(dataType) : nullptr;
    const std::string engine = std::string(description ? description : "this") + " engine (data type " +
                               std::to_string(dataType) + ")";
    ConstantSP keys = static_cast<const Dictionary&>(*config).keys();
    bool logged = false;
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        const SimulatorKeyDomain* domain = declaredSimulatorKey(key);
        // This branch does not depend on `known`, so an undeclared key is logged for a plugin's
        // own configuration as well.
        if (domain == nullptr) {
            mesLog<severity_type::info>("Unknown config key " + Util::namedByEnds(key) + " is ignored.");
            hcxplugin::reportIgnoredConfigKey(key, listed);
            logged = true;
        } else if (known && description != nullptr && (domain->acts & (1u << dataType)) == 0) {
            // A row with NO_ENGINE, such as detectionInList, comes here for every described
            // engine, because its set holds no bit at all.
            mesLog<severity_type::info>("Config key " + key + " is not read by the " + engine + " and is ignored.");
            hcxplugin::reportConfigKeyUnreadByEngine(key, engine);
            logged = true;
        } else if (known && description != nullptr) {
            // The CFFEX bond engine keeps its own lot rule.
            const std::string under = key == "tradeInLots" && exchange == "CFFEX"
                                          ? std::string("on exchange CFFEX")
                                          : unreadUnder(key, dataType, static_cast<const Dictionary&>(*config));
            // The key is read as configured, so there is nothing to say and `logged` stays as it
            // was.
            if (under.empty()) continue;
            // For data type 1 with matchingMode 3 and a matchingRatio given, this is the engine's
            // name followed by "with matchingMode 3".
            const std::string unreadBy = engine + " " + under;
            mesLog<severity_type::info>("Config key " + key + " is not read by the " + unreadBy + " and is ignored.");
            hcxplugin::reportConfigKeyUnreadByEngine(key, unreadBy);
            logged = true;
        }
    }
    // Written out now, so that the line comes before any error the ignored key leads to.
    if (logged) Logger::flush();
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
