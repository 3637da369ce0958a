// The configuration keys of every backtest engine, one row per key (per group where groups read a
// key differently), and the checker that holds a configuration to them.
#include "backtest/ConfigDomains.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceRange.h"
#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"
#include "hcx/simulator/SimulatorRecords.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

using Kind = ConfigValueKind;

// Each constant is a set holding one group, so rows can join them with | and take groups away with
// & ~, and a lookup tests membership with & against groupOf(group). For example, ALL_GROUPS &
// ~(BOND | MULTI) in the first msgAsTable row leaves the bond and multi-asset groups out, so that
// row is skipped for both of them.
constexpr GroupSet STOCK = groupOf(Strategy::stock);
constexpr GroupSet CREDIT = groupOf(Strategy::securityCreditAccount);
// Futures and option are two bits although many rows name them together. Rows that name FUTURES
// alone, as futuresType and the single-number maintenanceMargin do, are skipped for an option
// configuration, so a value given there passes this checker without a look.
constexpr GroupSet FUTURES = groupOf(Strategy::futures);
constexpr GroupSet OPTION = groupOf(Strategy::option);
// One bit stands for both kinds of bond engine, the interbank one and the exchange one. A row
// therefore can't hold the two to different values; where they differ, its text says so, and for
// data types the table behind dataTypesByGroup carries a separate xshgBond mark.
constexpr GroupSet BOND = groupOf(Strategy::bond);
constexpr GroupSet CRYPTO = groupOf(Strategy::cryptocurrency);
// The multi-asset group is a bit of its own, not the union of stock, futures and option. A row
// written for STOCK does not reach a multi-asset configuration even though that engine can hold a
// stock account: the row must name MULTI too, or a second row must be written for it.
constexpr GroupSet MULTI = groupOf(Strategy::multiAsset);
// Parsing ends early for the crypto engine: it reads its own few keys.
constexpr GroupSet NOT_CRYPTO = ALL_GROUPS & ~CRYPTO;

// What the futures and crypto snapshot simulators do with the ratio: a literal, as it is joined into
// several meanings.
#define SNAPSHOT_LEVEL_GONE                                                                                      \
    "when the previous snapshot's best level on a resting limit order's side, at the order's price or behind " \
    "it, is gone from the next snapshot, the orders take this share of that level's quantity, all together "  \
    "(1.0 when not set: the whole level)"

// What enableIndicatorOptimize does, on every engine that takes it.
#define INDICATOR_BLOCKS                                                                                       \
    "true computes the subscribed indicators over each appended table at once, keeping of the earlier tables " \
    "what `dataRetentionWindow` says; an indicator then reaches an interpreted callback in its expression's own " \
    "type (`msum(volume, 2)` a LONG, `decimal64(close, 2)` a decimal), where without it every number is a "     \
    "DOUBLE; compiled callbacks get a DOUBLE either way; it needs `isBacktestMode` true (\"Can't enable "         \
    "indicator optimize when isBacktestMode is false.\")"

// An empty dictionary or set inside a context has no type the conversion could give it, on every engine.
#define CONTEXT_EMPTY_INSIDE                                                                                   \
    "an empty dictionary held inside it aside, which the conversion refuses with a `cv.DataError` (\"Empty "    \
    "Dictionary creation requires a specific type.\"), and an empty set or one of nulls only (\"Cannot "      \
    "create a Set containing only null elements.\"); an empty list is taken"

// The context entries the engine fills itself, refused on every engine.
#define CONTEXT_RESERVED                                                                                       \
    "; the names tradeTime, tradeDate, barTime and engine, which the engine fills itself, are refused unless "\
    "their value is null (None, NaN, NaT or the empty text, which the engine's own value then replaces) "     \
    "(\"Invalid config: config context dictionary should't have these keys: tradeTime, tradeDate, barTime, "  \
    "engine.\")"

// What dataRetentionWindow does on an engine that acts on it; its warning names the engine.
#define RETENTION_MEANING(engine, others)                                                                         \
    "with `enableIndicatorOptimize` true, which rows of each symbol of the tables appended before the "           \
    "subscribed indicators take in to compute a new table's rows: \"None\" none (each table starts afresh: a "    \
    "`cumcount` restarts at 1), \"ALL\" every one, a number of the last rows (\"20\"), or the rows dated from "   \
    "that many days before the date of the last row already taken in (\"5d\": the rows of six calendar days; "    \
    "\"0d\" keeps none, as \"None\"); without `enableIndicatorOptimize` the indicators take in every row and the " \
    "key changes nothing: a value other than \"None\" is taken with a warning (\"config key "                    \
    "'dataRetentionWindow' is not read by the " engine " without enableIndicatorOptimize and is ignored.\"" others \
    "). " RETENTION_REFUSALS

// The refusals of dataRetentionWindow, on every engine that reads it.
#define RETENTION_REFUSALS                                                                                       \
    "Any other text is refused (\"Invalid config: dataRetentionWindow must be ..., not \"5m\".\"), and so is " \
    "a value of another type (\"Invalid config: dataRetentionWindow must be a STRING scalar.\"); it bars no "  \
    "`isBacktestMode` false (`enableIndicatorOptimize`, which it acts under, does)"

// The refusal of snapshot bars longer than the day that closes them, on every engine that builds them.

// The engine holds NaN, None and the infinities given from Python alike as its null value.
const char* const NULL_GIVEN = "null (NaN, None or an infinity)";

constexpr double INT_LOW = static_cast<double>(INT_MIN + 1);  // INT_MIN is the engine's null INT
// A double holds 2147483647 exactly, so the largest INT is itself inside a closed range that ends
// here. Rows use it as the upper end where the value's type is the real limit, as for latency and
// for the wider of the two frequency rows.
constexpr double INT_HIGH = static_cast<double>(INT_MAX);

// Both ends belong to the range: from(0, 1) takes 0 and 1 themselves. Without a second argument
// the upper end is infinity, which means no upper limit, as no finite number exceeds it; an
// infinity given as the value is still refused, because inRange turns away non-finite numbers
// before it looks at the ends.
NumberRange from(double low, double high = std::numeric_limits<double>::infinity()) { return {low, high, false, false}; }
// The lower end is left out and the upper one kept: above(0, 1) refuses 0 and takes 1, as a share
// of volume needs, and above(0) takes any finite number greater than 0, as cash needs. Use from
// instead where the lower end itself is a usable value.
NumberRange above(double low, double high = std::numeric_limits<double>::infinity()) { return {low, high, true, false}; }

// Present means that the dictionary gave a value at all, be it a null one. A typed null such as
// NaN must count as present, or checkNumber and checkFlag would not get to refuse it. The pointer
// is tested first because the second test dereferences it.
bool isPresent(const ConstantSP& value) { return !value.isNull() && !value->isNothing(); }

// This is the single test of a number against a row's range, shared by checkNumber for one value
// and by checkNumberVector for each element. It only answers yes or no; the callers build the
// message, so the same range also feeds describeDomain.
bool inRange(double value, const NumberRange& range) {
    // This has to come before the comparisons. Each comparison with NaN is false, so NaN would
    // pass both bounds below, and a positive infinity would pass a range whose upper end is
    // infinity, such as from(0).
    if (!std::isfinite(value)) return false;
    // An open end refuses the bound itself, a closed one takes it. With above(0, 1) a value of 0
    // gives 0 <= 0 and is refused; with from(0, 1) it gives 0 < 0, which is false, and goes on to
    // the upper bound.
    if (range.lowOpen ? value <= range.low : value < range.low) return false;
    // With an infinite upper end neither comparison can be true for a finite value, so no separate
    // case for "no limit" is needed. With from(0, 2) a value of 2 passes, as 2 > 2 is false, and 3
    // is refused.
    if (range.highOpen ? value >= range.high : value > range.high) return false;
    return true;
}

// Numbers in messages pass through here, both the value given and the bounds that describeDomain
// prints. The non-finite values get fixed names first, so their wording does not depend on
// shownValue, which writes the finite ones.
std::string shownNumber(double value) {
    if (std::isnan(value)) return "NaN";
    // The sign must be kept, since the two infinities fail at opposite ends of a range. NaN has
    // been dealt with above, so the comparison with 0 is meaningful here.
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return shownValue(value);
}

// The one place where the row checks raise their error. It throws on each call, which [[noreturn]]
// tells the compiler, so callers put no return after it and the code following a call runs only
// when the value was not refused. The text in given must already be worded for the user: quoted if
// it is a text, named if it is a null.
[[noreturn]] void refuse(const ConfigKeyDomain& domain, const std::string& given) {
    // The message takes its allowed values from describeDomain on the same row that was checked,
    // so changing a row's range or texts changes the check and its wording together. For a null
    // callbackForSnapshot in the multi-asset group the row's form is "no value", which gives
    // "Invalid config: callbackForSnapshot must be no value, not null (NaN, None or an infinity)."
    throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: " + domain.key + " must be " +
                                                    describeDomain(domain) + ", not " + Util::namedByEnds(given) + ".");
}

// A number's value and whether it is one: a value of another type is left to the key's reader.
bool numberOf(const ConstantSP& value, Kind kind, double& number) {
    // A vector, a table or a dictionary given where one number belongs is not judged here. The
    // function returns false and leaves number as it was, so a caller may read number only after
    // true.
    if (!value->isScalar()) return false;
    // The category groups the engine's types by nature, which lets a single comparison below cover
    // several widths of whole numbers, both floating types and the decimals.
    const DATA_CATEGORY category = value->getCategory();
    // An integer key demands the INT type exactly, so a LONG 5 gives false and its range goes
    // unchecked in this function. A number key takes whole numbers, floating ones and decimals
    // alike, so cash may come as 1000000, 1e6 or a decimal.
    const bool numeric = kind == Kind::integer ? value->getType() == DT_INT
                                               : category == INTEGRAL || category == FLOATING || category == DENARY;
    // False here is not a refusal. It means that the value is of a type this checker does not
    // measure, a text for example, and that the key's reader decides about it.
    if (!numeric) return false;
    // Everything is compared as a double. An INT converts exactly, so integer keys lose nothing; a
    // decimal or a large LONG given for a number key is rounded to the nearest double before it
    // meets the range.
    number = value->getDouble();
    return true;
}

// Checks one value for both the integer and the number kinds, in an order that matters: a null is
// refused first, a value of another type is then let go to its reader, a row with a single allowed
// value is left to the engine, and only what remains is measured against the range.
void checkNumber(const ConfigKeyDomain& domain, const ConstantSP& value) {
    // A null where a number is taken (None, or NaN, which the engine holds as null): no engine can
    // use it, and reading it as the default would run what the user did not ask for.
    if (value->isNull()) {
        // A null scalar of whatever type stops here, None as much as NaN. The row need not have a
        // range for this: it is also how a null dataType or matchingMode is refused, and how the
        // multi-asset group's callbackForSnapshot turns away None.
        if (value->isScalar()) refuse(domain, NULL_GIVEN);
        // Reached when the value reports itself null without being a scalar, since refuse does not
        // return. Such a value is the wrong shape rather than a missing number, so it is left to
        // the key's reader.
        return;
    }
    // The starting 0 is never judged: numberOf either replaces it and returns true, or returns
    // false and the function ends on the next line.
    double number = 0;
    // The type test precedes the range test, so a value of the wrong type gets no message about
    // its size. A text "5" given for depth, for instance, leaves here without an error and meets
    // the code that reads depth.
    if (!numberOf(value, domain.kind, number)) return;
    // A one-value domain is the engine's own refusal, whose text says why.
    if (domain.range.low == domain.range.high) return;
    // The range is the row's own, whatever the data type; narrower limits that depend on the data
    // have been applied by checkDataKindKeys by then. For outputQueuePosition with from(0, 2), a 2
    // passes and a 3 is refused; for latency, which starts at -1, a -1 passes this line and a -2
    // does not.
    if (!inRange(number, domain.range)) refuse(domain, shownNumber(number));
}

// Holds each element of a vector key to the row's range, as checkNumber does for a single value.
// Elements are not compared with each other and the length is not tested, so the rule in the rows'
// texts that each is at most the one before is not established by this function.
void checkNumberVector(const ConfigKeyDomain& domain, const ConstantSP& value) {
    // Vectors of doubles are examined and other values pass untouched. A scalar, null or not,
    // leaves here too; for a null one the caller's following call to checkNoneOnly decides.
    if (!value->isVector() || value->getType() != DT_DOUBLE) return;
    // An empty vector runs no turn and passes. The walk ends at the first bad element because
    // refuse throws, so the message speaks of that element and not of later ones.
    for (INDEX i = 0; i < value->size(); ++i) {
        ConstantSP element = value->get(i);
        // The null test comes before the number is read, so the message calls the element null
        // instead of printing a number for it. std::string is needed around the literal because
        // two character pointers can't be joined with +.
        if (element->isNull()) refuse(domain, std::string("a vector holding ") + NULL_GIVEN);
        const double number = element->getDouble();
        // With a lower bound of 0, as longConcentration has, a vector of 0.5, -0.1 and 0.2 passes
        // its first element and is refused at the second. The words "a vector holding" tell the
        // user that one element is at fault, not the vector's type or shape.
        if (!inRange(number, domain.range)) refuse(domain, "a vector holding " + shownNumber(number));
    }
}

// An indicator history: "None", "ALL", or a count of rows ("20") or of days ("5d") that an INT holds.
// Read as the digits it starts with, "5m" or "1.5" would keep rows the user did not ask for.
bool isRetentionWindow(const std::string& text) {
    // The two words are matched exactly, letter case included. "none" or "all" falls through to
    // the digit tests and fails there.
    if (text == "None" || text == "ALL") return true;
    // One trailing d marks days and is cut off, so "5d" and "5" meet the same tests: "5d" leaves
    // "5", "5dd" leaves "5d", which the digit test refuses, and "d" leaves nothing. The test for
    // an empty text has to come first, as back() on an empty string is undefined.
    const std::string digits = !text.empty() && text.back() == 'd' ? text.substr(0, text.size() - 1) : text;
    // No digits means "" or "d". The limit of ten is the length of 2147483647, and it keeps stoll
    // below from throwing on a number too long for its type. It counts leading zeros too, so
    // "00000000005", with eleven characters, is refused although its value is small.
    if (digits.empty() || digits.size() > 10) return false;
    // Each character must be a digit before stoll sees the text, because stoll skips leading
    // blanks, takes a sign and stops quietly at the first character it can't use: it would read
    // "1.5" as 1. So "-5", " 5" and "1.5" end here. Comparing with '0' and '9' also keeps the
    // locale out of it.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // Ten digits can still exceed an INT, so the value is compared as well: "2147483647" passes
    // and "2147483648" does not. The largest ten-digit number, 9999999999, fits the 64 bits that
    // stoll returns, so the conversion itself can't overflow. Zero is taken, as "0" and as "0d".
    return std::stoll(digits) <= INT_MAX;
}

// A text key is held in one of three ways, depending on its row: by a function that judges the
// text, by a list of texts, or by neither, which leaves the text free. The caller runs
// checkNoneOnly afterwards, which settles the nulls that this function lets pass.
void checkText(const ConfigKeyDomain& domain, const ConstantSP& value) {
    // This branch serves rows with a judging function, as dataRetentionWindow has. A value that is
    // not a STRING scalar skips it and leaves at the next test, since that row has no list; a NaN
    // given for the key is then refused by checkNoneOnly.
    if (domain.textTaken != nullptr && value->isScalar() && value->getType() == DT_STRING) {
        const std::string text = value->getString();
        // An empty STRING gets here as well and is judged like another text. For
        // dataRetentionWindow isRetentionWindow says no to it, so the user reads that the key must
        // not be "", although "" would pass for a free text key.
        if (!domain.textTaken(text)) refuse(domain, "\"" + text + "\"");
        // A text that the function takes is settled. The list of texts must not be consulted after
        // it, as the two ways of describing a key are alternatives.
        return;
    }
    // Free text keys such as benchmark and strategyGroup leave here because their rows list no
    // texts: what their text must be is not judged in this function. A value that is not a scalar
    // leaves too, whatever the row lists.
    if (domain.texts.empty() || !value->isScalar()) return;
    // "" is the engine's null text: read as absent it would run the default.
    if (value->isNull()) refuse(domain, value->getType() == DT_STRING ? "\"\"" : NULL_GIVEN);
    // The null test stands before this one on purpose: None and NaN are not of type STRING, so
    // with the order reversed they would slip out here and be read as if the key had not been
    // given. A non-null number given for futuresType does leave here, for its reader to judge.
    if (value->getType() != DT_STRING) return;
    const std::string text = value->getString();
    // The comparison is exact: for futuresType "commodity" passes while "Commodity" and "commodity
    // " do not. The order of the listed texts has no effect on what is taken, but describeDomain
    // prints them in that order.
    for (const std::string& taken : domain.texts) {
        if (text == taken) return;
    }
    // Reached when no listed text matched. The given text is put in quotes so that blanks or an
    // odd case show in the message, beside the full list that describeDomain writes.
    refuse(domain, "\"" + text + "\"");
}

// A flag read only to refuse true (where its group has no use for it). A null given for a flag (None,
// or NaN) is refused as for a number: the default it would be read as is not what was given.
void checkFlag(const ConfigKeyDomain& domain, const ConstantSP& value) {
    // This stands before the test of the row's texts, so a null is refused for each flag row,
    // including those that take both true and false. In the other order a flag without texts would
    // return first and its null would be read as the default.
    if (value->isScalar() && value->isNull()) refuse(domain, NULL_GIVEN);
    // A row without texts takes both values, so nothing is left to check. A value of another type,
    // such as a number 1 given for a flag, is not judged here but by the key's reader.
    if (domain.texts.empty() || !value->isScalar() || value->getType() != DT_BOOL) return;
    // For rows whose texts are {"false"} the texts act as a mark and their content is not
    // compared: a false passes and a true is refused. Putting another text into a flag row would
    // therefore not widen what it takes.
    if (value->getBool()) refuse(domain, "true");
}

// A key whose default is "none" (a table, a dictionary, any text, a vector) takes None as none given;
// a null of another type (NaN, an infinity) is no such value, and would be read as none.
void checkNoneOnly(const ConfigKeyDomain& domain, const ConstantSP& value) {
    // Three kinds of value leave unchallenged: one that is not a scalar, such as a real table or
    // vector; a scalar that is not null; and None, whose type is DT_VOID. What goes on is a null
    // that carries a type, for instance the empty DOUBLE that a NaN becomes.
    if (!value->isScalar() || !value->isNull() || value->getType() == DT_VOID) return;
    // Listed texts have refused "" in checkText already, so this line matters for free text keys:
    // benchmark "" passes as no benchmark. For a table or a dictionary key an empty STRING is not
    // excused and goes on to the refusal.
    if (domain.kind == Kind::text && value->getType() == DT_STRING) return;  // "": the text's own empty value
    // For example, a NaN given for benchmark is no scalar of type DT_VOID and no STRING, so it
    // arrives here, while None for the same key was let go two lines above. Rows described as
    // "required" are treated the same: None passes this function, and asking for the value is not
    // its task.
    refuse(domain, "NaN or an infinity");
}

// startDate and endDate are checked as a pair: a run whose end comes before its start has no day.
// Neither may be 1970.01.01 or earlier: the engines count days from the epoch, and day 0 is their
// "no day yet".
void checkDateOrder(const DictionarySP& dict) {
    // Both values are fetched before either is judged, because the first half of the function
    // looks at each date alone and the second half at the two together. Either may be absent,
    // which is why each later use is guarded by isPresent.
    ConstantSP start = dict->getMember("startDate");
    ConstantSP end = dict->getMember("endDate");
    // Pairing each value with its key lets one body check both and still name the right key in the
    // message. startDate comes first, so when both dates are too early the user reads about
    // startDate.
    for (const auto& [key, date] : {std::pair<const char*, ConstantSP>{"startDate", start}, {"endDate", end}}) {
        // Only a present, non-null DATE scalar has a day number to judge. Skipping the others with
        // continue, not return, matters: a startDate of the wrong type must not keep endDate from
        // being checked.
        if (!isPresent(date) || !date->isScalar() || date->isNull() || date->getType() != DT_DATE) continue;
        // getInt on a DATE is the number of days since 1970.01.01. That day is 0 and earlier ones
        // are negative, so both are refused below, while 1970.01.02 is 1 and passes.
        if (date->getInt() > 0) continue;
        // The lowest day taken is written into this text by hand, apart from the comparison with 0
        // above. If the limit moves, both have to change.
        throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: " + key +
                                                        " must be 1970.01.02 or later, not " + date->getString() + ".");
    }
    // The order of two dates means something only when both are there. A missing or null one ends
    // the check quietly; whether it was required is not decided here.
    if (!isPresent(start) || !isPresent(end) || start->isNull() || end->isNull()) return;
    // Day numbers may be compared with day numbers only. Values of other time types count in other
    // units, so a TIMESTAMP beside a DATE would give a meaningless order; such values are left to
    // the keys' readers.
    if (start->getType() != DT_DATE || end->getType() != DT_DATE) return;
    // Equal dates pass, which makes a run of one day possible. With startDate 2024.03.04 and
    // endDate 2024.03.01 the end's day number is 3 smaller and the run is refused; the message
    // then shows both dates, as the user may have mistyped either one.
    if (end->getInt() < start->getInt()) {
        throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: endDate must be startDate (" +
                                                        start->getString() + ") or later, not " + end->getString() + ".");
    }
}

// A whole number given for a key, or nothing: other values are left to the key's reader.
bool integralOf(const DictionarySP& dict, const char* key, long long& given) {
    // This looks a key up by name in the whole dictionary, not through a row, because the checks
    // on data kinds need a few keys before the rows are walked. The value keeps its own type here,
    // so the caller must be content with whole numbers wider than INT.
    ConstantSP value = dict->getMember(key);
    // The category test takes whole numbers of differing widths, a LONG as well as an INT, unlike
    // numberOf, which wants an INT for integer keys. A latency given as a LONG therefore still
    // meets the rules of the data type, though its row would not measure it. On false, given is
    // left unchanged.
    if (!isPresent(value) || !value->isScalar() || value->isNull() || value->getCategory() != INTEGRAL) return false;
    // Reading the value as a 64-bit number keeps a LONG whole. Read as an INT, a large one could
    // be cut down to a small number that the following check would take.
    given = value->getLong();
    return true;
}

// The keys whose values taken depend on the data (configKeyValuesOnData): on bars (dataType 3 or 4,
// in every group) orders meet whole bars, so no delay applies, no period groups the rows and no bars
// are built from snapshots; tick data build no bars from snapshots either. A value the data have no
// use for would be taken and do nothing. Checked before the keys' rows, whose wider domains the
// refusals would otherwise print.
void checkDataKindKeys(const DictionarySP& dict, Strategy group) {
    // Snapshots read callbackForSnapshot as an INT: it is held to that on every data, not only where read,
    // and before its value, as the other INT keys are (a LONG 3 is refused for its type as a LONG 1 is).
    ConstantSP mode = dict->getMember("callbackForSnapshot");
    // Read the condition as four gates and a verdict. The key must be declared for the group, and
    // the group must not be multi-asset, whose engine refuses the key at any value. The key must
    // be given, and not as a null scalar, which is left to checkNumber so that it is named as a
    // null. What remains has to be an INT scalar.
    if (isDeclaredFor("callbackForSnapshot", group) && group != Strategy::multiAsset && isPresent(mode) &&
        !(mode->isScalar() && mode->isNull()) && (!mode->isScalar() || mode->getType() != DT_INT)) {
        // This is raised before dataType is looked at, so a callbackForSnapshot of the wrong type
        // is reported even when dataType is missing or wrong as well. The text speaks of the type
        // alone, since the value has not been judged yet.
        throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: callbackForSnapshot should be an INT scalar.");
    }
    // The limits below depend on the data, so dataType is fetched ahead of its own row. It is used
    // here and not validated: whether the group takes that data type is a question for
    // checkDataTypeOfGroup.
    ConstantSP dataType = dict->getMember("dataType");
    // Without a usable dataType there is nothing to judge the three keys by, so the function ends
    // without an error. A null dataType is still refused afterwards, when checkConfigDomains
    // reaches its row, and a missing or wrongly typed one is left to the key's reader.
    if (!isPresent(dataType) || !dataType->isScalar() || dataType->isNull() || dataType->getType() != DT_INT) return;
    // These are the keys whose allowed values change with the data. They are checked in this order
    // and the first refusal ends the run of checks, so a bad latency is reported before a bad
    // frequency.
    for (const char* key : {"latency", "frequency", "callbackForSnapshot"}) {
        // Declared inside the loop so that each key starts afresh; a number read for latency can't
        // be carried over to frequency.
        long long given = 0;
        // Both conditions must hold before the value is judged. isDeclaredFor keeps out keys that
        // the group has no row for, as frequency in the crypto group, and integralOf keeps out
        // absent, null and non-whole values. For instance, stock data of type 3 with a frequency
        // of 60000 is passed on with exactly those two numbers.
        if (isDeclaredFor(key, group) && integralOf(dict, key, given)) checkValueOnData(key, given, group, dataType->getInt());
    }
}

// Ties one kind of engine to the data types it runs on and to the text that refuses the others.
// dataTypesOfGroup reads these rows to list what a group takes, checkDataTypeOfGroup to judge one
// value, so the two can't disagree about a type.
struct GroupDataTypes {
    Strategy group;
    // Together with group this forms the key of a row. It is false in the rows of the groups that
    // have one kind of engine, and checkDataTypeOfGroup relies on that when it picks a row.
    bool xshgBond;  // the bond group's exchange-traded kind
    // The order does not matter to either reader: one searches the list from end to end, the other
    // sorts what it collects. A type missing here is refused, so the list has to be complete.
    std::vector<int> taken;
    // The error's wording after the message prefix. It is written by hand and not built from the
    // taken list, so a change to the list needs a matching change in this text.
    const char* text;
};

// Hands out the table by reference, so callers pay for no copy. Each pair of group and xshgBond
// should stand in one row, because checkDataTypeOfGroup decides on the first row that fits and
// would not reach a second.
const std::vector<GroupDataTypes>& dataTypesByGroup() {
    // A static local is built on the first call and lives until the program ends, so references to
    // it stay valid. The language also makes that first construction happen once even when several
    // threads arrive together.
    static const std::vector<GroupDataTypes> rows{
        {Strategy::stock, false, {0, 1, 2, 3, 4, 5, 6}, "Invalid config: dataType must from 0 to 6."},
        {Strategy::securityCreditAccount, false, {1, 3, 4}, "Invalid dataType for margin engine, only support 1, 3, 4."},
        {Strategy::futures, false, {1, 3, 4}, "Invalid data type for futures or option engine."},
        {Strategy::option, false, {1, 3, 4}, "Invalid data type for futures or option engine."},
        {Strategy::bond, false, {2, 3, 4}, "bond backtest engine only support data type 2, 3 and 4."},
        {Strategy::bond, true, {2}, "Only support data type 2 for XSHG bond or 2, 3, 4 for CFETS bond."},
        {Strategy::cryptocurrency, false, {1, 2, 3, 4},
         "Invalid config: dataType must be 1, 2, 3 or 4 in cryptocurrency backtest."},
        {Strategy::multiAsset, false, {1, 3, 4}, "Only support dataType 1, 3 and 4 in multiAsset backtest."},
    };
    return rows;
}

}  // namespace

// Builds the table that drives both the checks and the descriptions. A row holds the key, its
// kind, the groups that read it, its default as text, a number range, the listed texts and the
// meanings by group; two optional columns follow, a function that judges a text and a wording for
// the allowed values. The default is there to be shown, and nothing in the checker applies it. A
// key may have several rows, but their group sets must not overlap, as checkConfigDomains applies
// each row that names the group.
const std::vector<ConfigKeyDomain>& backtestConfigDomains() {
    // Rows of one key differ where the groups' defaults or domains do; every group a row names
    // lists the key in its guide, with the row's meaning for that group (the option group shares
    // the futures guide). A flag whose texts are {"false"} is read there to refuse true.
    static const std::vector<ConfigKeyDomain> rows{
        // what every engine reads
        {"startDate", Kind::date, ALL_GROUPS, "required", {}, {},
         {{STOCK | CREDIT | BOND | MULTI,
            "the first trading day, 1970.01.02 or later (else refused: \"Invalid config: startDate must be "
            "1970.01.02 or later, not 1970.01.01.\"); data before it is skipped"},
          {FUTURES | OPTION | CRYPTO,
            "the first trading day (the quotation's `tradingDay`), 1970.01.02 or later (else refused: \"Invalid "
            "config: startDate must be 1970.01.02 or later, not 1970.01.01.\"); data before it is skipped"}}},
        {"endDate", Kind::date, ALL_GROUPS, "required", {}, {},
         {{STOCK,
            "the last trading day, startDate or later (else refused: \"Invalid config: endDate must be startDate "
            "(2024.03.04) or later, not 2024.03.01.\"); data after it is skipped"},
          {CREDIT,
            "the last trading day, startDate or later, as in the [stock guide](backtest.md#configuration-keys); every "
            "weekday from startDate to the last day of quotes (endDate at the latest) is a day of the account (interest "
            "accrues per calendar day); weekdays after the last quote are not reached"},
          {FUTURES | OPTION | CRYPTO,
            "the last trading day (the quotation's `tradingDay`), startDate or later, as in the [stock "
            "guide](backtest.md#configuration-keys); data after it is skipped"},
          {BOND | MULTI,
            "the last trading day, startDate or later, as in the [stock guide](backtest.md#configuration-keys); data "
            "after it is skipped"}}},
        {"strategyGroup", Kind::text, ALL_GROUPS, "required", {}, {},
         {{STOCK,
            "\"stock\" (\"stocks\" is the same); the other engines are in the table at the top"},
          {CREDIT,
            "\"securityCreditAccount\""},
          {FUTURES | OPTION,
            "\"futures\", \"universal\", \"option\" or \"options\""},
          {BOND,
            "\"CFETSBond\", \"cfets_bond\" or \"XSHGBond\""},
          {CRYPTO,
            "\"cryptocurrency\""},
          {MULTI,
            "\"multiAsset\""}}},
        {"dataType", Kind::integer, ALL_GROUPS, "required", {}, {},
         {{STOCK,
            "the market data: 0 text messages, 1 snapshots, 2 snapshots with interval trades, 3 minute bars, 4 day "
            "bars, 5 ticks, 6 ticks with snapshots"},
          {CREDIT,
            "1 snapshots, 3 minute bars, 4 day bars; others, 7 and -1 alike, are refused (\"Invalid dataType for "
            "margin engine, only support 1, 3, 4.\")"},
          {FUTURES | OPTION,
            "1 snapshots, 3 minute bars, 4 day bars; any other (0, 2, 7, -1 alike) is refused (\"Invalid data type "
            "for futures or option engine.\"), leaving it out too (\"Invalid config: dataType must be an INT "
            "scalar.\")"},
          {BOND,
            "2 quotes; 3 minute bars, 4 day bars (interbank only); leaving it out is refused (\"Invalid config: "
            "dataType must be an INT scalar.\"), and so is any other value, one text whatever the value: \"bond "
            "backtest engine only support data type 2, 3 and 4.\" for interbank engines, \"Only support data type 2 "
            "for XSHG bond or 2, 3, 4 for CFETS bond.\" for XSHGBond"},
          {CRYPTO,
            "1 snapshots, 2 snapshots with the interval's trades, 3 minute bars, 4 day bars; any other is refused "
            "(\"Invalid config: dataType must be 1, 2, 3 or 4 in cryptocurrency backtest.\"; \"Invalid config: "
            "dataType must be an INT scalar.\" without it); give it as `np.int32`: a Python int or `np.int64` is "
            "refused with the same text"},
          {MULTI,
            "1 snapshots, 3 minute bars, 4 day bars; any other (tick data 0, 5, 6 and 2 alike) is refused (\"Only "
            "support dataType 1, 3 and 4 in multiAsset backtest.\")"}}},
        {"latency", Kind::integer, ALL_GROUPS, "0", from(-1, INT_HIGH), {},
         {{STOCK,
            "milliseconds from an order to the book (snapshot and tick data); an order it carries to 15:00 or later "
            "is refused as outside the trading hours (its hours are those of its arrival), at the close's quote: on "
            "the stock and credit engines its acknowledgement (status 4) and refusal (-1, \"User orders must be "
            "placed during trading hours.\") are stamped with that quote's time, the time onOrder's context shows, "
            "never after the day's last quote (sent at 14:59:57 with a `latency` of 5000 and met by a 15:00:00 "
            "quote, both rows at 15:00:00); on snapshot and tick data a day whose last quote comes before the order "
            "arrives (no 15:00:00 snapshot or record) gives the same two rows at the day's end, stamped with that "
            "last quote's time "
            "(14:59:57), not a -3 row; an order arriving inside the hours but after its own symbol's last quote "
            "of the day, which another symbol's later quote meets, is acknowledged (status 4) at the first quote "
            "of any symbol at or after its arrival and then ends with the day, open (-3) at its last quote, and "
            "one no later quote meets is acknowledged and left open at that last quote, or at its own time when "
            "stamped after it; an order stamped at 15:00 or later, or before the open, is refused alike with a "
            "`latency` of 0; a cancellation that no quote of its order's symbol meets is answered at the first "
            "quote of any symbol at or after its arrival: the order cancelled (status 2), or the cancellation "
            "refused (-2) in [14:57, 15:00]; on bars only 0 is taken, any other value "
            "is refused (\"Invalid config: latency must be 0 on bars (dataType 3 or 4), not -1.\"); this holds on "
            "bars in every strategy group but the bond one"},
          {CREDIT | MULTI,
            "snapshot data: milliseconds from an order to the book, as in the [stock "
            "guide](backtest.md#configuration-keys); on bars only 0 is taken, any other value is refused (\"Invalid "
            "config: latency must be 0 on bars (dataType 3 or 4), not -1.\")"},
          {FUTURES | OPTION,
            "snapshot data: milliseconds from an order to the book; on bars any other value than 0 is refused at "
            "creation (\"Invalid config: latency must be 0 on bars (dataType 3 or 4), not 5.\"); `frequency` on bars "
            "is refused alike unless 0"},
          {BOND,
            "interbank quotes and the exchange stream: milliseconds from an order to the book (150,000 moves a fill at 10:00 to 10:03); "
            "-1, no latency, stamps as 0 does an order stamped with the callback's time: acknowledged at the quote "
            "being read (one stamped ahead of it is acknowledged at its own stamp under -1, at its bond's first quote "
            "after that stamp under 0), a cancel with `immediateCancel` at the time of the callback that made it; a "
            "cancel without it ends there too, where 0 ends it at the bond's first quote at or after the cancel's "
            "time (at once when the callback is that bond's own quote, else at the bond's next quote); on "
            "bars any value is taken with a warning that it is not read there (orders fill at once under "
            "matchingMode 3)"},
          {CRYPTO,
            "snapshots: milliseconds from an order to its account's book; on bars only 0 is taken, any other value is "
            "refused (\"Invalid config: latency must be 0 on bars (dataType 3 or 4), not -1.\")"}}},
        {"matchingMode", Kind::integer, ALL_GROUPS, "1", {}, {},
         {{STOCK,
            "simulator matching mode (see the simulator guide; on bars see [Orders](#orders)): 2 is for bars only, as "
            "the simulator's stock tick engine has no mode 2 and the snapshot one none the backtest runs (\"Invalid "
            "config: matchingMode must be 1 or 3 on tick data (dataType 0, 5 or 6), not 2.\"); 3 fills every order at "
            "once at its price, without the simulator, and rejects an order stamped ahead of the callback's time; on "
            "tick data without snapshots (`dataType` 5) 3 is taken with a warning that no order can fill there "
            "(\"config key 'matchingMode' 3 lets no order fill on the stock engine on tick data without snapshots "
            "(dataType 5): ...\"): the records reach no book and carry no price, so no snapshot is made, onSnapshot "
            "is never called (nor needed) and an order is rejected or raises \"Market data for symbol 000001.XSHE has "
            "not been received yet, and its last price is unavailable.\"; onTick (needed there, with "
            "`enableSubscriptionToTickQuotes`: without the key the engine is refused, \"Must set onTick with "
            "enableSubscriptionToTickQuotes in tick data type when no snapshot is made.\", and with the key but "
            "without onTick, \"Invalid config: enableSubscriptionToTickQuotes is true but onTick is not set.\") "
            "and the entrust, trade and tick indicators still run"},
          {CREDIT,
            "as for stocks: 2 on bars only (\"Invalid config: matchingMode must be 1 or 3 on snapshots (dataType 1), not "
            "2.\"); 3 fills every order at once at its price, without the simulator, and rejects an order stamped "
            "ahead of the callback's time"},
          {FUTURES | OPTION,
            "the simulator matches the orders: on minute bars a limit order is matched, 1 from the next bar on, 2 "
            "from the bar it was sent on, where only that bar's close is compared (a buy at or above it fills at once "
            "at its own price; one below it waits, though the bar's low reached it), then from the next bar on as 1 "
            "(a market order fills at once at the close of its bar, up to the bar's volume share, and the rest is "
            "cancelled); on day bars an order is matched at once against the day's bar: a limit order fills at its "
            "own price when the close (1) or open (2) is at or below a buy's price, at or above a sell's, a market "
            "order at the close (1) or open (2), and what does not fill is cancelled (status 2); 3: every order fills "
            "at once, in full (the volume share does not apply), a limit order at its price, a market order at the "
            "bar's close or the snapshot's last price, except an order at or beyond the day's limits, which is "
            "rejected (status -1) as the stock engine rejects it: a buy at or over the limit up or a sell over it, "
            "\"The order price is greater than or equal to the limit up price.\"; a sell at or under the limit down "
            "or a buy under it, \"The order price is less than or equal to the limit down price.\" (limits 3600 to "
            "4000: a sell at 4200 and a buy at 3500 are rejected, a sell at 4000 fills), and an order stamped ahead "
            "of the callback's time, which is rejected too (see the [stock guide](backtest.md#orders)); on snapshots "
            "(`dataType` 1) 2 is refused (\"Invalid config: matchingMode must be 1 or 3 on snapshots (dataType 1), not "
            "2.\"), and on bars any value other than 1, 2 or 3 (\"Invalid config: matchingMode must be 1, 2 or 3 on "
            "bars (dataType 3 or 4), not 4.\")"},
          {BOND,
            "1: the simulator matches orders against the quotes; 3 (CFETSBond only: an XSHGBond engine takes 1 alone, "
            "\"Invalid config: matchingMode must be 1 on XSHGBond quotes (dataType 2), not 3.\"; required for bars: \"Invalid config: matchingMode must be 3 on bars (dataType "
            "3 or 4), not 1.\"): "
            "every order fills at once, in full: a priced order (orderType 1, 7, 8) at its own price, whatever the "
            "bar's, a market order (3, 4) at the bond's last price; an order stamped ahead of the callback's time is "
            "rejected (see the [stock guide](backtest.md#orders)); orderType 5 is rejected as under 1 (\"appendMsg:: "
            "UserOrder wrong order Type 5\"); a quantity of 0 is rejected: \"The order qty does not match the "
            "requirements.\"; a negative one raises at `submitOrder`: \"Bid or ask qty can't less than 0.\"); any "
            "other value is refused (\"Invalid config: matchingMode must be 1 or 3 on CFETSBond quotes (dataType 2), not 2.\"; on "
            "bars as above)"},
          {CRYPTO,
            "this engine's own modes, described below the table: 1 or 2 on bars, 1 or 4 on snapshots (on snapshots "
            "with trades 4 runs as 1, with a warning: \"config key 'matchingMode' 4 runs as 1 on the cryptocurrency "
            "engine on snapshots with trades (dataType 2): ...\"); any other is refused (\"Invalid config: "
            "matchingMode must be 1 or 4 on snapshots (dataType 1 or 2), not 3.\")"},
          {MULTI,
            "as for stocks, 1 on snapshots, 1 or 2 on bars; 3 is not taken here (\"Invalid config: matchingMode must be 1 "
            "on snapshots (dataType 1), not 3.\")"}}},
        // The multi-asset engine hands its callbacks its own messages.
        {"msgAsTable", Kind::flag, ALL_GROUPS & ~(BOND | MULTI), "false", {}, {},
         {{ALL_GROUPS,
            "quotation callbacks receive tables instead of dictionaries (`createBacktestEngine` only); "
            "`createBacktester` hands dictionaries whatever it is given, and says so of a true (\"config key "
            "'msgAsTable' is ignored: createBacktester hands the quotation callbacks dictionaries; "
            "createBacktestEngine takes it.\")"}}},
        {"msgAsTable", Kind::flag, BOND, "false", {}, {"false"},
         {{ALL_GROUPS,
            "quotes are handed as dictionaries: true is refused (\"StrategyGroup CCFX_bond only support msgAsTable is "
            "false.\")"}}},
        {"msgAsPiecesOnSnapshot", Kind::flag, ALL_GROUPS, "false", {}, {},
         {{CRYPTO,
            "snapshot data, both creation forms: false calls onSnapshot once per symbol's row, with a dictionary of "
            "that one symbol to its row (`msg[symbol]`); true once per snapshot time, with a dictionary of every "
            "symbol's row; on bars true is taken with a warning that it is not read there"},
          {STOCK | CREDIT | FUTURES | OPTION,
            "`createBacktester`, snapshot data: false calls onSnapshot once per symbol's row, with that row's "
            "dictionary; true once per snapshot time, with a dictionary of every symbol's row; under "
            "`createBacktestEngine`, which hands every callback the whole snapshot time, with JIT callbacks, which are "
            "called once per symbol's row whatever it says, and with other data (bars, tick data) true is taken with "
            "a warning that it is not read there"},
          {MULTI,
            "snapshot data, both creation forms: false calls onSnapshot once per symbol's row, with that row's "
            "dictionary; true once per snapshot time, with a dictionary of every symbol's row; on bars true is taken "
            "with a warning that it is not read there"},
          {BOND,
            "snapshot data under `createBacktester` (the only form an XSHGBond engine is made by): false calls "
            "onSnapshot once per symbol's row, with that row's dictionary; true once per snapshot time, with a "
            "dictionary of every symbol's row (XSHGBond: once per step, with every book the step closed, of one or "
            "more times, at the step's time); JIT callbacks are not affected; with other data true is taken with a "
            "warning that it is not read there"}}},
        {"enableAlgoOrder", Kind::flag, STOCK | FUTURES | OPTION, "false", {}, {},
         {{STOCK,
            "orders with stop-loss and take-profit prices"},
          {FUTURES,
            "orders with stop-loss and take-profit prices, as in the [stock guide](backtest.md#configuration-keys)"},
          {OPTION,
            "algorithm order types 8 and 9 only, not the stop-loss and take-profit orders of the stock and futures "
            "engines: types 5 and 6 are refused (\"Option backtest only support type 8 and 9 algorithm order.\"); "
            "type 8 is a two-sided quote order of thirteen fields (\"Algorithm user order msg need symbol, "
            "symbolSource, timestamp, orderType, bidOffsetFlag, bidPrice, bidQty, askOffsetFlag, askPrice, askQty, "
            "bidDifftolerance, askDifftolerance and quantityAllowed these thirteen fields.\"); type 9 an automatic "
            "open-or-close order: a buy (direction 1) becomes a sell-close (3) when the long side's closable "
            "quantity covers it, a sell (2) a buy-close (4) when the short side's does; otherwise it opens"}}},
        {"enableAlgoOrder", Kind::flag, ALL_GROUPS & ~(STOCK | FUTURES | OPTION), "false", {}, {"false"},
         {{ALL_GROUPS,
            "not taken here: true is refused (\"Invalid config: only support enableAlgoOrder in stock, futures, and "
            "option type.\")"}}},
        {"context", Kind::dictionary, ALL_GROUPS, "empty", {}, {},
         {{STOCK,
            "your own entries for JIT callbacks (`ctx.name`), and in the `context` of Python callbacks under either "
            "creation form: any dictionary with text keys, under a key whose text is \"context\" however the key "
            "shows itself (a `(str, Enum)` member too), its values of any types, " CONTEXT_EMPTY_INSIDE
            " (see [JIT mode](#jit-mode); a value refused inside it has the note \"in the value of config key "
            "'context'\"); "
            "another value is refused by both forms (\"Invalid context type, must be a dictionary with string -> any "
            "type.\")" CONTEXT_RESERVED},
          {CREDIT,
            "your own entries for JIT callbacks: any dictionary with text keys" CONTEXT_RESERVED},
          {FUTURES | OPTION,
            "your own entries, read from `context` by the callbacks: any dictionary with text keys (`{}` too), its "
            "values of any types, " CONTEXT_EMPTY_INSIDE "; other keys are refused (\"Invalid context type, "
            "must be a dictionary with string -> any type.\")" CONTEXT_RESERVED},
          {BOND,
            "your own entries, read in every callback as `context[\"key\"]`: any dictionary with text keys, its "
            "values of any types, " CONTEXT_EMPTY_INSIDE "; keys all of another type are refused (\"Invalid "
            "context type, must be a dictionary with string -> any type.\"), and keys of mixed types by the "
            "conversion, with a `cv.DataError` (\"Cannot create a Dictionary key with mixing incompatible types.\")"
            CONTEXT_RESERVED},
          {CRYPTO,
            "your own entries, found in the `context` of every callback, under either creation form "
            "(`createBacktestEngine` takes and refuses what `createBacktester` does): any dictionary with text keys, "
            "itself `{}` too, its values of any types (`{\"a\": 1.0, \"b\": 2.0}`), " CONTEXT_EMPTY_INSIDE
            "; keys all of another type are refused (\"Invalid context type, must be a dictionary with string -> any "
            "type.\"), and keys of mixed types by the conversion, with a `cv.DataError` (\"Cannot create a "
            "Dictionary key with mixing incompatible types.\")" CONTEXT_RESERVED},
          {MULTI,
            "your own entries, read from `context` by the callbacks: any dictionary with text keys" CONTEXT_RESERVED}}},
        // Only the stock tick engine keeps a book of its own to take levels of (configKeysOnSomeDataTypes).
        {"depth", Kind::integer, STOCK, "10", from(0, MatchingEnginePlugin::MAX_CONFIG_DEPTH), {},
         {{STOCK,
            "book levels of the snapshots the simulator builds from text messages and tick data (`dataType` 0, 5); "
            "from text messages it builds them only with a `frequency` above 0, and with none the key changes "
            "nothing and is taken with a warning (\"config key 'depth' is not read by the stock engine on text "
            "messages (dataType 0) without a frequency and is ignored.\"); with other data the key is taken with a warning (\"config key 'depth' is not read by the stock engine "
            "on snapshots (dataType 1) and is ignored.\")"}}},
        {"benchmark", Kind::text, ALL_GROUPS, "\"\"", {}, {},
         {{STOCK,
            "a symbol of the data whose net value the summary compares with; each settled day values it at its price, "
            "so a table that would end a day before any row of it with a price (above 0; an empty or 0 price gives "
            "none) came is refused before any row runs (\"The "
            "benchmark 000300.XSHG has no quotation on the first day of the table, which ends at row 1 (600000.XSHG): "
            "each settled day values the benchmark at its price.\"); its first row must come on the first day given, "
            "which may be a day an earlier table left open (\"...on the first day given (by an earlier table), which "
            "ends at row 0 ...\"); rows outside the backtest window end no day"},
          {CREDIT,
            "a symbol of the data whose net value the summary compares with"},
          {FUTURES | OPTION,
            "a symbol of the data; the daily rows get benchmarkClosePrice and benchmarkNetValue"},
          {BOND,
            "a bond of the data: the daily rows get benchmarkClosePrice, its last price at the day's end (once it has "
            "traded, its last trade's), and benchmarkNetValue, that price over its first traded price; its start "
            "price is its first trade, so it must trade (a trade in its quote rows, a bar, an exchange trade row) on "
            "the first day of the table: one quoted without a trade that day is refused with the table, before any "
            "row runs (\"The benchmark BM has no trade on the first day of the table, which ends at row 6 (B1): each "
            "settled day values the benchmark at its price.\")"},
          {CRYPTO,
            "a symbol whose net value (its price over its first price) the summary compares with: the beta, alpha and "
            "annualExcessReturn of the account that holds it are taken against it (the crypto summary has no "
            "benchmarkReturn column); a symbol of no account is refused at creation (\"Invalid config: benchmark "
            "ETHUSDT is not a symbol of the security reference.\")"},
          {MULTI,
            "a symbol whose net value the summary compares with (benchmarkReturn, beta, alpha); its quotes go to the "
            "account of its kind, which must be built: a future without a futures account, an option without an "
            "option account, a symbol the reference holds no contract of without a stock account is refused "
            "(\"Invalid config: the benchmark IF2401 can't be quoted: the security reference makes it a futures "
            "contract, and the multiAsset engine has no futures account; the first day's settlement would stop "
            "without its price.\"); each settled day values it at its price, so tables that would end the first day "
            "before any row of it with a price (above 0) came are refused before any row runs, given as one table "
            "(\"The benchmark NOPE.XSHG has no quotation on the first day of the table, which ends at row 1 "
            "(600000.XSHG): each settled day values the benchmark at its price.\") or one per account (\"... on "
            "the first day of the tables, ...\", and the table's key: '... In the table given as \"stock\".'); "
            "only the "
            "shared-cash summary row "
            "fills them: with separate cash, or one "
            "account alone, the account rows keep them at 0 and the key fills the strategy's daily benchmark columns "
            "only, said with a warning, which with separate cash proposes the built accounts' shared cash (\"config "
            "key 'benchmark' fills only the strategy's daily rows (benchmarkClosePrice, benchmarkNetValue) of the "
            "multiAsset engine with separate cash: ...\", \"... "
            "of the multiAsset engine with the futures account alone: the return summary's account rows keep beta, "
            "alpha, annualExcessReturn and benchmarkReturn at 0.\")"}}},
        {"matchingRatio", Kind::number, STOCK, "1.0", from(0, 1), {},
         {{ALL_GROUPS,
            "snapshots (`dataType` 1): share of the opposite side's total quantity that may fill a resting order (see "
            "the simulator guide); on snapshots with trades (2), which match the interval's trades, with tick data "
            "or bars it is taken with a warning that it is not read there (\"config key "
            "'matchingRatio' is not read by the stock engine on minute bars (dataType 3) and is ignored.\")"}}},
        // The bond simulator fills a resting order from each trade whole, whatever the share.
        {"matchingRatio", Kind::number, ALL_GROUPS & ~(STOCK | BOND), "not set", from(0, 1), {},
         {{CREDIT | MULTI,
            "snapshots: the share of the opposite side's total quantity (totalOfferQty for a buy) that a resting "
            "order may fill once a new snapshot's last price reaches its price (as in the [simulator "
            "guide](simulator.md)); for shares, less what is queued ahead of the order at its price and rounded down "
            "to whole lots of 100 (a multi-asset run's futures and option accounts take the share of the whole "
            "total); not set, the simulator's own; on bars it is taken with a warning that it is not read there"},
          {FUTURES | OPTION,
            "snapshots only (as in the [simulator guide](simulator.md)): the share of the opposite side's whole total "
            "quantity (totalOfferQty for a buy), rounded down to whole lots, that a resting order may fill once a new "
            "snapshot's last price reaches its price; on bars it is taken with a warning that it is not read there"},
          {CRYPTO,
            "on snapshots, caps what a resting order takes at the last price in one snapshot (see \"Fees\"); on bars "
            "it is taken with a warning that it is not read there"}}},
        {"orderBookMatchingRatio", Kind::number, STOCK | CREDIT | MULTI, "1.0; 0.2 on bars", above(0, 1), {},
         {{STOCK,
            "share of each book level your orders may take; on bars, the share of each bar's volume (see "
            "[Orders](#orders))"},
          {CREDIT,
            "the share of each book level your orders may take; on bars, the share of each bar's volume that all the "
            "orders it fills take together (0.2 when not set: a buy of 3,000 on bars of volume 4,000 fills 800 a bar)"},
          {MULTI,
            "on snapshots, the stock account's share of a book level (1.0 when not set); in the futures and option "
            "accounts, as on their engines: " SNAPSHOT_LEVEL_GONE ". On bars, each account's share of each bar's "
            "volume, all orders together (0.2 when not set: an order of 100 lots filled 40 + 40 + 20 fills at once "
            "with 0.5)"}}},
        {"orderBookMatchingRatio", Kind::number, FUTURES | OPTION, "0.2 on bars; 1.0 on snapshots", above(0, 1), {},
         {{ALL_GROUPS,
            "bars (minute and day): the share of each bar's `volume` that all the orders it fills take together "
            "([below](#creating-an-engine)). Snapshots: " SNAPSHOT_LEVEL_GONE}}},
        {"orderBookMatchingRatio", Kind::number, CRYPTO, "1.0", above(0, 1), {},
         {{ALL_GROUPS,
            "on bars, the share of the bar's volume your orders may take in one bar, all together, not each on its "
            "own (0.5 of a volume of 2: two orders of 1 sent at once fill 1 on the next bar and 1 on the bar after). "
            "On snapshots: " SNAPSHOT_LEVEL_GONE}}},
        // The crypto accounts' trade details keep their own columns: the queue positions never reach them.
        {"outputQueuePosition", Kind::integer, STOCK | FUTURES | OPTION | MULTI, "0", from(0, 2), {},
         {{STOCK,
            "snapshot and tick data: 1 or 2 adds the five queue-position columns of the [simulator "
            "guide](simulator.md) to the trade details. On tick data 1 counts the exchange record being applied in "
            "the position at once, 2 only once the book has taken it; on snapshots they act alike. Refused on bars (\"Invalid config: not support the "
            "outputQueuePosition config in minute or day frequency mode.\") and with `enableAlgoOrder` (\"Not support "
            "outputQueuePosition when enableAlgoOrder is true yet. \"); refused under `matchingMode` 3"},
          {FUTURES | OPTION,
            "1 or 2 (alike here) adds the five queue-position columns of the [simulator guide](simulator.md) to the "
            "trade details; snapshot data only: on bars it is refused (\"Invalid config: not support the outputQueuePosition "
            "in minute or day frequency mode.\")"},
          {MULTI,
            "1 or 2 (alike here) adds the five queue-position columns of the [simulator guide](simulator.md) to the "
            "trade details; snapshot data only: on bars it is refused, with a stock account in the text of the stock engine "
            "(\"Invalid config: not support the outputQueuePosition config in minute or day frequency mode.\"), "
            "without one in that of the futures engine (\"Invalid config: not support the outputQueuePosition in "
            "minute or day frequency mode.\")"}}},
        // A one-value domain: the engine refuses any other value itself, with its own text.
        {"outputQueuePosition", Kind::integer, CREDIT | BOND, "0", from(0, 0), {},
         {{CREDIT,
            "not taken here: any other value is refused, on bars and snapshots alike (\"Invalid config: not support "
            "outputQueuePosition in margin backtest.\")"},
          {BOND,
            "not taken here: any other value is refused, on quotes and bars alike (\"Invalid config: not support "
            "outputQueuePosition in bond backtest.\")"}}},
        {"mutualTrigger", Kind::flag, ALL_GROUPS, "false", {}, {},
         {{STOCK,
            "tick and snapshot data: the simulator's `mutualTrigger` (see the [simulator guide](simulator.md)): "
            "another symbol's quote moves time on for every symbol, acknowledging the orders that have become due; "
            "on snapshots it also lifts the trading-hours rule: quotes and orders outside the trading hours are "
            "taken; the other groups' data are refused by the matching engine (\"mutualTrigger only supports stock "
            "tick and stock snapshot.\")"},
          {CREDIT | FUTURES | OPTION | BOND | CRYPTO | MULTI,
            "the simulator's `mutualTrigger` (see the [simulator guide](simulator.md)): stock tick and stock snapshot "
            "data only, where another symbol's quote moves time on for every symbol; with any other data the matching "
            "engine refuses it (\"mutualTrigger only supports stock tick and stock snapshot.\")"}}},
        {"immediateOrderConfirmation", Kind::flag, ALL_GROUPS, "false", {}, {},
         {{BOND,
            "the simulator's `immediateOrderConfirmation` (see the [simulator guide](simulator.md)): orders are "
            "acknowledged when they arrive, stamped with the latest quote time of the order's bond (empty before that bond's first "
            "quote, even when other bonds have quoted), not the "
            "send time plus any `latency`, and not at the next quote; on interbank quotes and the exchange stream; on bars "
            "(matchingMode 3, no simulator) true is taken with a warning that it is not read there"},
          {ALL_GROUPS,
            "the simulator's `immediateOrderConfirmation` (see the [simulator guide](simulator.md)): orders are "
            "acknowledged when they arrive; stock tick, stock snapshot and bond quote data only, the matching engine "
            "refuses it with any other (\"immediateOrderConfirmation only supports stock tick, stock snapshot, and "
            "XBond snapshot.\")"}}},
        // Only the bond simulator holds a cancel until the next quote.
        {"immediateCancel", Kind::flag, BOND, "false", {}, {},
         {{ALL_GROUPS,
            "the simulator's `immediateCancel` (see the [simulator guide](simulator.md)): a cancel (`cancelOrder`) "
            "takes effect at once, when it is called, and its status-2 row is stamped with the time of the callback "
            "that made it (on interbank quotes the quote being read, another bond's included, on the exchange stream "
            "the book the callback is handed, its `context[\"tradeTime\"]`), never before it, "
            "with no `latency` added; false: when the first quote of its time or later comes; on bars (matchingMode 3, no simulator) true is taken with a warning that it is not "
            "read there"}}},
        // The crypto engine cuts no period: its accounts' simulators take each row as it comes.
        {"frequency", Kind::integer, STOCK | FUTURES | OPTION, "0", from(0, INT_HIGH), {},
         {{STOCK,
            "milliseconds, text messages and tick data: call onSnapshot once per period instead of per message; "
            "a day change closes the open period too, so a period longer than the night holds the messages of one "
            "day only, and its snapshot is stamped no earlier than that day's midnight; required for `dataType` 5 (left out: \"Invalid mode of data type 5, frequency should be set.\"; 0: \"Invalid "
            "config: frequency must be a whole number from 1 to 2147483647 on tick data without snapshots (dataType 5), "
            "not 0.\"), refused for 6 (\"Invalid config: frequency must be 0 on tick data with snapshots (dataType 6), "
            "not 3000.\"); on snapshots, 1 and 2, the length of the bars of `callbackForSnapshot` 1 or 2, at most "
            "86400000 (one day), as the day's end closes every bar (\"Invalid config: frequency must be a whole number "
            "from 0 to 86400000 on snapshots (dataType 1 or 2), not 172800000.\"), and refused without them (\"Can not set frequency when "
            "callbackForSnapshot is zero.\"); on bars (`dataType` 3, 4) any value but 0 is refused, naming it "
            "(\"Invalid config: frequency must be 0 on bars (dataType 3 or 4), not 60000.\")"},
          {FUTURES | OPTION,
            "snapshots: the length in milliseconds of the bars of `callbackForSnapshot` 1 or 2, at most 86400000 (one "
            "day) as on stock snapshots (\"Invalid config: frequency must be a whole number from 0 to 86400000 on snapshots "
            "(dataType 1), not 172800000.\"), refused without them "
            "(\"Can not set frequency when callbackForSnapshot is zero.\"); on bars only 0 is taken (\"Invalid config: "
            "frequency must be 0 on bars (dataType 3 or 4), not 3.\")"}}},
        // Only engines that build bars from snapshots have a use for a period.
        {"frequency", Kind::integer, CREDIT | BOND | MULTI, "0", from(0, 0), {},
         {{CREDIT,
            "0 only: any other is refused (\"Invalid config: frequency must be 0 on snapshots (dataType 1), not "
            "3000.\"; on bars \"Invalid config: frequency must be 0 on bars (dataType 3 or 4), not 3.\")"},
          {BOND,
            "0 only: any other is refused (\"Invalid config: frequency must be 0 on quotes (dataType 2), not 3000.\"; "
            "on bars \"Invalid config: frequency must be 0 on bars (dataType 3 or 4), not 3.\")"},
          {MULTI,
            "0 only: it sets the bars of `callbackForSnapshot`, which is refused here; any other is refused "
            "(\"Invalid config: frequency must be 0 on snapshots (dataType 1), not 3000.\"; on bars \"Invalid "
            "config: frequency must be 0 on bars (dataType 3 or 4), not 3.\")"}}},
        // The values taken by data type are declared in configKeyValuesOnData.
        {"callbackForSnapshot", Kind::integer, NOT_CRYPTO & ~MULTI, "0", {}, {},
         {{STOCK,
            "snapshots (`dataType` 1, 2): 0 calls onSnapshot once per snapshot time; 1 does so and also calls onBar "
            "as each bar of `frequency` milliseconds built from the snapshots closes; 2 calls only onBar, once per "
            "bar. Each bar covers (end - `frequency`, end] on the grid of `frequency` from 1970: a snapshot stamped "
            "on a boundary belongs to the bar ending there, so snapshots every 20 s at `frequency` 20000 are a bar "
            "each. `barTime` is the bar's end, which may lie after its last snapshot (a one-day bar ends on the next "
            "midnight), and the day's end closes its open bar. The next day's bars end after it: a first snapshot "
            "inside that bar's span or on its end (one at midnight after a day whose bar ended there) starts the bar "
            "ending next on the grid, so no two bars of a symbol share a `barTime`. A bar of half a day or more "
            "(`frequency` 43200000 and up) that holds a day's close reaches over the next night session, so under such "
            "bars a day's first bar is the one ending first after the midnight that begins its trade date: its night "
            "session, stamped on an earlier evening (over a weekend too), and a snapshot on that midnight are in it, "
            "on every day, the first included; shorter bars follow the grid from the day's first snapshot. A one-day "
            "bar (`frequency` 86400000) is so one whole trade day, ending on the midnight after its trade date; where "
            "the engine reads `tradingDay`, a row stamped after that midnight would be a second bar of its day and "
            "is refused before any row runs (\"The quotation time 2024.03.05T00:30:00.000 at row 6 (IF2403) is after "
            "its trade date 2024.03.04 ended: a one-day bar (frequency 86400000) ends on the midnight after its "
            "trade date.\"). With 1 or 2 `frequency` is required (\"Must set frequency when callbackForSnapshot is not zero.\") "
            "and the snapshot table must also have the columns \"open\", \"close\", \"low\", \"high\" (DOUBLE) and "
            "\"volume\" (LONG) (\"Can't get quotation column: open.\"); another value is refused (\"Invalid "
            "config: callbackForSnapshot must be 0, 1 or 2 on snapshots (dataType 1 or 2), not 3.\"), and so is a LONG (\"Invalid config: "
            "callbackForSnapshot should be an INT scalar.\"); on bars (`dataType` 3, 4) any value but 0 is refused, "
            "naming it (\"Invalid config: callbackForSnapshot must be 0 on bars (dataType 3 or 4), not 1.\"), and so "
            "on tick data (`dataType` 0, 5, 6), which build no bars from snapshots (\"Invalid config: "
            "callbackForSnapshot must be 0 on tick data (dataType 0, 5 or 6), not 1.\")"},
          {CREDIT,
            "snapshots: 0 only; any other value is refused (\"Invalid config: callbackForSnapshot must be 0 on "
            "snapshots (dataType 1), not 1.\"); on bars "
            "only 0 is taken (\"Invalid config: callbackForSnapshot must be 0 on bars (dataType 3 or 4), not 1.\")"},
          {FUTURES | OPTION,
            "snapshots, as in the [stock guide](backtest.md#configuration-keys): 0 calls onSnapshot once per snapshot "
            "time (under `createBacktester` once per row, unless `msgAsPiecesOnSnapshot`); 1 also calls onBar as each "
            "bar of `frequency` milliseconds built from the snapshots closes; 2 calls only onBar. With 1 or 2 "
            "`frequency` is required (\"Must set frequency when callbackForSnapshot is not zero.\"); another value is "
            "refused (\"Invalid config: callbackForSnapshot must be 0, 1 or 2 on snapshots (dataType 1), not 3.\"); "
            "on bars only 0 is taken (\"Invalid config: callbackForSnapshot must be 0 on bars (dataType 3 or 4), not "
            "1.\")"},
          {BOND,
            "quotes: 0 only; any other value is refused (\"Invalid config: callbackForSnapshot must be 0 on quotes "
            "(dataType 2), not 1.\"); on bars only 0 is taken (\"Invalid config: callbackForSnapshot must be 0 on "
            "bars (dataType 3 or 4), not 1.\")"}}},
        // The multi-asset engine builds no bars from snapshots and refuses the key at any value, 0 too.
        {"callbackForSnapshot", Kind::integer, MULTI, "not set", {}, {},
         {{MULTI,
            "not taken here: any value is refused, 0 too (\"Not support callbackForSnapshot in multiAsset backtest "
            "yet.\"), and None or NaN as well (\"Invalid config: callbackForSnapshot must be no value, not null "
            "(NaN, None or an infinity).\"): leave the key out"}},
         nullptr, "no value"},
        {"enableIndicatorOptimize", Kind::flag, ALL_GROUPS & ~CRYPTO, "false", {}, {},
         {{STOCK,
            INDICATOR_BLOCKS "; on text messages (dataType 0) true is refused (\"Can't "
            "enable indicator optimize in data type 0.\")"},
          {CREDIT | FUTURES | OPTION,
            INDICATOR_BLOCKS},
          {BOND,
            INDICATOR_BLOCKS "; an XSHGBond engine refuses true (\"Can't enable indicator "
            "optimize in cffex bond backtest.\")"},
          {MULTI,
            "not taken here: true is refused (\"Not support enableIndicatorOptimize in multiAsset backtest yet.\")"}}},
        {"isBacktestMode", Kind::flag, ALL_GROUPS & ~CRYPTO, "true", {}, {},
         {{ALL_GROUPS,
            "false lets the strategy call `triggerDailySettlement` (refused while true: \"Not support to invoke "
            "triggerDailySettlement when isBacktestMode is true.\"), which first hands the day's last quote time to "
            "the strategy (its onBar or onSnapshot waits until a later time comes; the simulator matched the quotes "
            "when they were appended), then settles the day; it is taken from the day's last quote time and "
            "between appends, and refused before the first quotation, from initialize or before any append "
            "(\"No trading day is open yet: ...\"; the run goes on), from `beforeTrading` (\"The trading day 2024.03.04 "
            "can't be settled from beforeTrading: ...\") and while rows of the day still follow in the table being "
            "appended (\"The trading day 2024.03.04 can't be settled yet: ...\"), and from a callback that "
            "`submitOrder` runs or that reports fills, onOrder or onTrade (\"Not support to invoke "
            "triggerDailySettlement when handling trade orders.\"); a row of the settled day appended "
            "after it is refused "
            "(\"The trading day 2024.03.04 is settled already: ...\"), which ends the run: every later call that "
            "feeds the engine (an append, the end marker, `submitOrder`, `cancelOrder`) raises \"The engine was terminated due to "
            "receiving an error.(Error msg: ...\"; a day the strategy does not settle is settled by the day change "
            "or the end, once: a trigger from its `afterTrading` is refused as settled already, one from the day's last quote time "
            "it hands on settles the day then, once (at the end both are refused as appends are), and `setSimulatorTradingMode` back to true goes on under the "
            "same rule; `triggerDailySettlement` after the end is refused as appends are (\"The engine was "
            "terminated due to receiving the END quotation.\"); an error raised by a callback the trigger runs (at "
            "the last quote time it hands on, in `afterTrading`, in the onOrder of an order it ends) ends the run as "
            "one under an append does, also when the strategy calls the trigger from its own callback and catches "
            "the error: its next call that feeds the engine (`submitOrder`, `triggerDailySettlement`), and the "
            "append running it once the callback returns, raise "
            "\"The engine was terminated due to receiving an error.(Error msg: ...\"; "
            "`enableIndicatorOptimize` needs true (and so `dataRetentionWindow`, which acts under it only). "
            "`setSimulatorTradingMode` sets it after creation under the same rules: false is refused with "
            "`enableIndicatorOptimize` true (\"Can't enable indicator optimize when isBacktestMode is false.\"), "
            "a `dataRetentionWindow` without it left as it is, unread; "
            "the cryptocurrency engine, which reads no such key, refuses the call"}}},
        {"dataRetentionWindow", Kind::text, ALL_GROUPS & ~CRYPTO, "\"None\"", {}, {},
         {{STOCK, RETENTION_MEANING("stock engine", "")},
          {BOND, RETENTION_MEANING("CFETSBond engine", ", \"XSHGBond\" on an XSHGBond one")},
          {CREDIT, RETENTION_MEANING("securityCreditAccount engine", "")},
          {FUTURES | OPTION, RETENTION_MEANING("futures engine",
                                                  ", \"universal\" on the universal engine, \"option\" on the option engine")},
          {MULTI,
            "changes nothing here: the multi-asset engine refuses `enableIndicatorOptimize`, the only setting it "
            "acts under, so a value other than \"None\" is taken with a warning (\"config key "
            "'dataRetentionWindow' is not read by the multiAsset engine without enableIndicatorOptimize and is "
            "ignored.\"). " RETENTION_REFUSALS}},
         isRetentionWindow,
         "\"None\", \"ALL\", or a whole number of rows (\"20\") or of days (\"5d\") up to 2147483647"},
        // every engine but the crypto one, whose accounts take their own cash and fees
        {"cash", Kind::number, NOT_CRYPTO & ~MULTI, "required", above(0), {},
         {{ALL_GROUPS,
            "initial cash; 0 or less is refused (\"Initial cash must greater than zero.\")"}}},
        {"cash", Kind::dictionary, CRYPTO | MULTI, "required", {}, {},
         {{CRYPTO,
            "the cash of each account: `{\"spot\": …, \"futures\": …, \"option\": …}` (\"perp\" names the futures "
            "account too, as at every call; both names at once are refused: \"Invalid config: the cash of account futures "
            "is given twice, as futures and perp.\"), all three, each an int, a "
            "float or a `Decimal`, 0 or more and at most 1e+20, so that the equity and position values at eight decimal "
            "places hold (a run whose equity or one position's value passes about 1.7e22 still ends there); a "
            "negative one is judged at its own precision, a larger one rounded to eight places (a negative one, -0.000000004 too, is refused: \"Invalid config: the "
            "cash of account spot is -1, should be 0 or above.\"; a larger one, a `Decimal` of "
            "100000000000000000000.00000001 too: \"Invalid config: the cash of account spot is 1e+21, too large: at "
            "most 1e+20, so that the equity and position values at eight decimal places hold.\"; each value "
            "is converted on its own, whatever the others are: an int stays exact beside a float or a "
            "`np.float32`, a FLOAT is the eighth place it stands for (`np.float32(0.3)` is 0.3, one between two "
            "places, `np.float32(5e-9)`, its shortest decimal rounded half away from 0, 0.00000001), a `Decimal` "
            "keeps its value; a value the conversion cannot hold, an int "
            "beyond 9223372036854775807, or a `Decimal` no DECIMAL128 holds (its digits, "
            "read without the point, beyond 2**127-1, about 1.7e38, `Decimal(\"1E+40\")` too; or more than 38 places), is refused before by the conversion's own "
            "text; \"please set cash for spot\" for a missing spot entry, and so on, naming the first such "
            "account; None, an infinity or NaN (the conversion makes them empty) said as null (\"Invalid config: the "
            "cash of account futures is null, should be 0 or above.\"), a value of another type by its type "
            "('Invalid config: the cash of account futures is \"1e4\", a STRING, should be a number of 0 or above.'); "
            "\"Invalid config: cash must be a dict type in "
            "cryptocurrency.\" for anything but a dictionary; a key naming no account: \"Invalid account string "
            "margin.\")"},
          {MULTI,
            "the accounts and their initial cash: keys \"stock\" (or \"stocks\"), \"futures\", \"option\" (or "
            "\"options\"), numbers (ints or floats) of 0 or above, each converted on its own (an int beside a "
            "`np.float32` stays that int); an account of 0 cash, or not listed, is not built. "
            "One key naming several accounts, `{\"stock,futures\": 2e6}`, makes them share one cash (then every "
            "account must be in that key: \"When account sharing is exists, all asset types must share the same "
            "account.\"). Every space in a key is dropped before it is read, inside a name too (`\"st ock\"` is read "
            "as \"stock\"), and a comma at its end ends the list (`\"stock,\"` is \"stock\"); an empty name elsewhere "
            "is refused (`\",stock\"`: \"Argument account can't be empty.\"), and other white space stays part of "
            "the name (`\"stock\\t\"` is refused as an account string it does not know)"}}},
        // Contracts pay the fees of their reference rows (the multi-asset engine's stock account reads these).
        {"commission", Kind::number, NOT_CRYPTO & ~(FUTURES | OPTION), "0", from(0, 1), {},
         {{STOCK,
            "commission rate on the traded value, both sides"},
          {CREDIT,
            "commission rate on the traded value"},
          {BOND,
            "commission rate on price × quantity, both sides"},
          {MULTI,
            "the stock account's commission rate, as for the stock engine (futures and options pay their contract's "
            "commission)"}}},
        {"tax", Kind::number, NOT_CRYPTO & ~(FUTURES | OPTION), "0", from(0, 1), {},
         {{STOCK,
            "stamp duty rate, charged on sells (direction 3) and on buys to cover a short (direction 4)"},
          {CREDIT,
            "stamp duty rate, charged with the commission on directions 2, 6 and 8, twice on 7 (see \"Orders\")"},
          {BOND,
            "tax rate on price × quantity, sells only"},
          {MULTI,
            "the stock account's tax rate, as for the stock engine"}}},
        {"enableSubscriptionToTickQuotes", Kind::flag, STOCK, "false", {}, {},
         {{ALL_GROUPS,
            "tick data: the strategy sees the tick records, in \"onTick\"; true on snapshots or bars is kept and does "
            "nothing, with a warning (\"config key 'enableSubscriptionToTickQuotes' is not read by the stock engine on "
            "minute bars (dataType 3) and is ignored.\")"}}},
        {"addTimeColumnInIndicator", Kind::flag, NOT_CRYPTO, "false", {}, {},
         {{BOND,
            "the subscribed indicators' output gets a time column: timestamp on quotes, tradeDate on bars; a "
            "metric of that name is refused at subscribeIndicator, its values would give way to the time (as one named "
            "symbol is, with the key or without; another time name, or another case, is a metric like any other)"},
          {ALL_GROUPS,
            "the subscribed indicators' output gets a time column: tradeTime on bars, timestamp otherwise; a "
            "metric of that name is refused at subscribeIndicator, its values would give way to the time (as one named "
            "symbol is, with the key or without; another time name, or another case, is a metric like any other)"}}},
        {"outputOrderInfo", Kind::flag, NOT_CRYPTO, "false", {}, {},
         {{STOCK,
            "trade details get an orderInfo column (the reason of a rejection)"},
          {CREDIT | MULTI,
            "trade details get an orderInfo column: the reason of a rejection"},
          {FUTURES | OPTION | BOND,
            "the trade details get an orderInfo column: the reason of a rejection"}}},
        {"tradeInLots", Kind::flag, BOND, "true", {}, {},
         {{ALL_GROUPS,
            "interbank lot rule, above; an XSHGBond engine, or an interbank one under `matchingMode` 3 (bars "
            "included), has no use for it: the key is then taken with a warning, as an unknown key is (\"config key "
            "'tradeInLots' is not read by the CFETSBond engine under matchingMode 3 and is ignored.\": any quantity "
            "above 0 fills there; for XSHGBond, which keeps the exchange's lots, \"config key 'tradeInLots' is not "
            "read by the XSHGBond engine and is ignored.\")"}}},
        {"outputSeqNum", Kind::flag, NOT_CRYPTO, "false", {}, {},
         {{MULTI,
            "the trade details get a seqNum column (LONG): the rows' order within each account, each account counting "
            "from 1"},
          {ALL_GROUPS,
            "the trade details get a seqNum column (LONG): the rows' order, engine-wide"}}},
        {"outputTradeSeqNum", Kind::flag, NOT_CRYPTO, "false", {}, {},
         {{ALL_GROUPS,
            "the trade details get a tradeSeqNum column (LONG)"}}},
        {"multiAssetQuoteUnifiedInput", Kind::flag, MULTI, "true", {}, {},
         {{ALL_GROUPS,
            "true: one table of every account's rows with an assetType column; false: a table per account (below)"}}},
        {"enableMinimumPerTransactionFee", Kind::flag, STOCK, "false", {}, {},
         {{ALL_GROUPS,
            "a trade's fee, commission and tax together, is at least 5.0: a lower one is raised to 5.0. The minimum "
            "is of the two together, not of the commission alone: a sell of 8,800 at a commission of 0.0002 and a tax "
            "of 0.001 pays 1.76 + 8.80"}}},
        {"enableMinimumPerTransactionFee", Kind::flag, NOT_CRYPTO & ~STOCK, "false", {}, {"false"},
         {{ALL_GROUPS,
            "stock only: true is refused (\"Invalid config: only stock support enableMinimumPerTransactionFee.\")"}}},
        {"enableSellCloseRestrict", Kind::flag, STOCK, "false", {}, {},
         {{ALL_GROUPS,
            "T+1: shares bought today cannot be sold today"}}},
        {"enableSellCloseRestrict", Kind::flag, NOT_CRYPTO & ~STOCK, "false", {}, {"false"},
         {{ALL_GROUPS,
            "stock only: true is refused (\"Invalid config: only stock support enableSellCloseRestrict.\")"}}},
        // Read in every group but the crypto one: the groups with no such table refuse one.
        {"setLastDayPosition", Kind::table, NOT_CRYPTO, "none", {}, {},
         {{STOCK,
            "positions held before startDate: symbol STRING, longPosition LONG, costPrice DOUBLE, closePrice DOUBLE"},
          {CREDIT,
            "positions held before startDate (below)"},
          {FUTURES | OPTION | MULTI,
            "initial positions are for the stock, bond and credit engines: a table is refused (\"Invalid config: "
            "initialPosition only support bond, stock and margin.\")"},
          {BOND,
            "positions held before startDate: symbol STRING, longPosition LONG, longPositionAvgPrice DOUBLE"}}},
        {"prevClosePrice", Kind::table, NOT_CRYPTO, "none", {}, {},
         {{STOCK,
            "tick data (`dataType` 0, 5, 6): previous closes, columns symbol STRING, tradeDate DATE, prevClose DOUBLE. "
            "Before a symbol's first trade of the day a holding is valued at the day's previous close given here, "
            "without one at its last price of an earlier day, or before any at the price `setPosition` or "
            "`setLastDayPosition` set, never at 0. The snapshots keep their own lastPrice: those the simulator "
            "builds from the records (`dataType` 5, and 0 with a `frequency`) show 0 before the symbol's first "
            "trade of the run and after it the book's last trade, an earlier day's too; exchange snapshots "
            "(`dataType` 6, and 0 without a `frequency`) show the lastPrice they carry"},
          {CREDIT | FUTURES | OPTION | BOND | MULTI,
            "tick data only, which this group does not take: a table is refused (\"Invalid config: prevClosePrice "
            "must be set in dataType 0.\")"}}},
        {"stockDividend", Kind::table, STOCK | CREDIT | MULTI, "none", {}, {},
         {{STOCK,
            "dividends, a row per event: symbol STRING; endDate, annDate, recordDate, exDate, payDate, divListDate "
            "DATE; bonusRatio, capitalConversion, afterTaxCashDiv, allotPrice, allotRatio DOUBLE (per share); see "
            "frozenFunds under [Results](#results)"},
          {CREDIT,
            "cash dividends and bonus or conversion shares, a row per event: symbol STRING; endDate, annDate, "
            "recordDate, exDate, payDate, divListDate DATE; bonusRatio, capitalConversion, afterTaxCashDiv, "
            "allotPrice, allotRatio DOUBLE (per share). An allotment (a rights issue) is not taken by the collateral "
            "and margin-bought shares of the run: for them allotPrice and allotRatio change nothing. The initial "
            "positions' long shares take it: bottomNetValue counts the allotted shares from exDate, less allotPrice "
            "paid for each, whole shares only (2,000 at an allotRatio of 0.1234 take and pay for 246, 1 at 0.5 "
            "none). Bonus, converted or allotted shares that would carry a position of any kind past the range of "
            "LONG end the run on exDate before any position takes them, naming the columns of that step: for "
            "bonus and converted shares both, whichever of them is above 0 (\"[PLUGIN::BACKTEST] "
            "stockDividend: the row of 600000.XSHG with exDate 2024.03.05 would carry its position past the range "
            "of LONG (capitalConversion, bonusRatio).\", or (allotRatio) for allotted shares). A short (borrowed shares, initial or sold in the run) pays the lender the rights' worth "
            "out of the cash on exDate, what the cash lacks owed: shares short × allotRatio × (the ex-rights price "
            "− allotPrice), the ex-rights price being (the close on the record date + allotRatio × allotPrice − "
            "afterTaxCashDiv) ÷ (1 + bonusRatio + allotRatio), nothing when allotPrice is at or above it (1,000 short "
            "at a close of 10 with 0.3 allotted at 8 pay 461.54)"},
          {MULTI,
            "the stock account's dividends, as for the stock engine; the futures and option accounts beside it "
            "never see the table"}}},
        // futures and options, alone or as accounts of the multi-asset engine
        // Options always match on the "commodity" exchange; the "universal" group is fixed to its own.
        {"futuresType", Kind::text, FUTURES, "\"commodity\"; \"universal\" under strategyGroup \"universal\", whatever is given",
         {}, {"commodity", "equity", "universal"},
         {{FUTURES,
            "futures: the simulator exchange, \"commodity\" or \"equity\" (prices to three decimals) or \"universal\" "
            "(five decimals); any other text, \"\" included, is refused at creation ('Invalid config: futuresType "
            "must be one of \"commodity\", \"equity\", \"universal\", not \"\".')"}}},
        {"futuresType", Kind::text, MULTI, "\"commodity\"", {}, {"commodity", "equity", "universal"},
         {{MULTI,
            "the futures account's exchange, as for the futures engine: \"universal\" keeps five decimals "
            "(3300.12345) where \"commodity\" keeps three (3300.123); the option account keeps five whatever is "
            "given. A limit price between two of its points is rejected, not rounded (accepted, status 4, then "
            "rejected, status -1: \"The order price 3300.1234 is not on the price grid 0.001 of IF2403.\")"}}},
        {"maintenanceMargin", Kind::number, FUTURES, "0.75", from(0), {},
         {{ALL_GROUPS,
            "futures: while the margin of the open positions at their opening prices, times this, exceeds equity, "
            "\"Maintainance margin has exceeded.\" is raised by every `submitOrder` (the callback may catch it and go "
            "on; orders are taken again once equity is back above the line) and, under matching modes 1 and 2, by the "
            "simulator's next report on an order (a fill, say; an open order dropped at the day's end does not "
            "count), which ends the run once that report's rows are recorded in the trade details and told to onOrder "
            "and onTrade: before the error leaves, every order still open ends with status -3, one trade-detail row "
            "each and told to onOrder once, as at a day's end but with no settlement, afterTrading or finalize, and a "
            "later `submitOrder` (one the strategy sends from that onOrder included) raises the stop. The option engine "
            "has no such check: given there, the key is said to be unread and is ignored"}}},
        // the credit account
        {"maintenanceMargin", Kind::numberVector, CREDIT, "required", from(0), {},
         {{ALL_GROUPS,
            "[caution line, margin call line, bottom line], each at most the one before; when the maintenance margin "
            "ratio is below the margin call line as an order arrives (equal to it is taken), the run stops with an "
            "error (\"maintenanceMargin is 1.149700, which is less than margin call line 1.300000 at 2024.01.05.\"); "
            "a day's close is not checked. The caution line and the bottom line are only checked to be in this order: "
            "nothing else uses them. Any numbers are taken, as by a number key (`[2, 2, 1]`, a float32 array, "
            "`Decimal`s of one scale or several, numbers of several types in one list), and kept as DOUBLE, here "
            "and in `longConcentration` and `shortConcentration`"}}},
        {"lineOfCredit", Kind::number, CREDIT, "required", from(0), {},
         {{ALL_GROUPS,
            "the credit line: the debt with its interest and fees, plus a new margin buy or short sale, may not "
            "exceed it"}}},
        {"marginTradingInterestRate", Kind::number, CREDIT, "required", from(0), {},
         {{ALL_GROUPS,
            "yearly interest on margin debt, accrued per calendar day as rate × debt ÷ 360"}}},
        {"secuLendingInterestRate", Kind::number, CREDIT, "required", from(0), {},
         {{ALL_GROUPS,
            "yearly fee on borrowed shares, accrued per calendar day as rate × their value at the last price ÷ 360"}}},
        {"repayWithoutMarginBuy", Kind::flag, CREDIT, "false", {}, {},
         {{ALL_GROUPS,
            "direction 7 returns borrowed shares from collateral shares only"}}},
        {"longConcentration", Kind::numberVector, CREDIT, "not set: no check", from(0), {},
         {{ALL_GROUPS,
            "the largest share of one symbol in the long exposure (see \"Concentration\" under \"Orders\"): the first "
            "value while the maintenance ratio is above 2.4, the second while it is in (1.8, 2.4], the third at or "
            "below 1.8; each at most the one before"}}},
        {"shortConcentration", Kind::numberVector, CREDIT, "not set: no check", from(0), {},
         {{ALL_GROUPS,
            "the same for the symbol's share of the short exposure"}}},
        // the crypto engine
        {"fundingRate", Kind::table, CRYPTO, "required", {}, {},
         {{ALL_GROUPS,
            "the funding settlements of perpetual contracts (below); an empty table when there are none (\"Invalid "
            "config: fundingRate must be a table.\")"}}},
    };
    // The table is a static local, so it is built once and the reference stays valid for the
    // program's life, as do the text pointers that meaningIn returns. When a row is added, the
    // columns are positional: a row that needs a wording but no judging function must write
    // nullptr before it, as the multi-asset callbackForSnapshot row does.
    return rows;
}

// Finds what a key means to one group. The result is a pointer into the table's literals, which
// the caller must not free, or nullptr when the row has nothing to say to that group, which the
// caller has to test for.
const char* meaningIn(const ConfigKeyDomain& domain, Strategy group) {
    // This test can't be left to the meanings, whose sets may be wider than the row's own. The
    // tradeInLots row is read by the bond group alone, yet its one meaning is marked ALL_GROUPS;
    // without this line each group would be told about a key it does not read.
    if ((domain.readBy & groupOf(group)) == 0) return nullptr;
    // The first meaning that names the group wins, so the order inside a row counts.
    // immediateOrderConfirmation lists BOND first and ALL_GROUPS second: the bond group gets its
    // own text and the rest the common one. With the two swapped, the bond text could not be
    // reached.
    for (const KeyMeaning& meaning : domain.meanings) {
        if (meaning.groups & groupOf(group)) return meaning.text;
    }
    // Reached when the row names the group but none of its meanings does. It marks a gap in a
    // row's texts; the checks are unaffected, as they use the row's own set.
    return nullptr;
}

// Turns a group into a fixed name. The names are literals, so the pointer stays valid and belongs
// to nobody. They are not in each case a value the user may give: "bond" is absent from the texts
// that the strategyGroup row describes, which names "CFETSBond", "cfets_bond" and "XSHGBond"
// instead.
const char* groupName(Strategy group) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a group is added to Strategy. A default would silence that.
    switch (group) {
        case Strategy::stock: return "stock";
        case Strategy::securityCreditAccount: return "securityCreditAccount";
        case Strategy::futures: return "futures";
        case Strategy::option: return "option";
        case Strategy::bond: return "bond";
        case Strategy::cryptocurrency: return "cryptocurrency";
        case Strategy::multiAsset: return "multiAsset";
    }
    // An enum variable can hold a number that no enumerator has, and the function must return
    // something then. The empty text is a valid pointer, so a caller may put it into a string
    // without a null test, unlike the result of meaningIn.
    return "";
}

// Collects the data types that at least one engine of the group takes. For the bond group this
// joins two rows, so a type in the result may still be refused by one of the two kinds of bond
// engine: 3 is listed, but checkDataTypeOfGroup refuses it for the exchange kind. A group without
// a row gives an empty list.
std::vector<int> dataTypesOfGroup(Strategy group) {
    std::vector<int> taken;
    for (const GroupDataTypes& row : dataTypesByGroup()) {
        // Only the group is compared and xshgBond is ignored, which is what merges the two bond
        // rows. The loop goes on after a match because a group may have more than one row.
        if (row.group != group) continue;
        for (int dataType : row.taken) {
            // Keeps a type from appearing twice when rows overlap. For bond the first row adds 2,
            // 3 and 4, and the 2 of the second row is found and passed over, which leaves 2, 3, 4.
            // A linear search is enough for lists this short.
            if (std::find(taken.begin(), taken.end(), dataType) == taken.end()) taken.push_back(dataType);
        }
    }
    // Sorting at the end gives callers ascending order whatever the order of the rows and of the
    // types within them, so neither has to be kept sorted in the table.
    std::sort(taken.begin(), taken.end());
    return taken;
}

// Words a row's allowed values so that they fit after "must be" in the message that refuse builds.
// The tests run from the special to the general, and each returns, so their order decides which
// wording a row gets; moving one can change messages without breaking a check.
std::string describeDomain(const ConfigKeyDomain& domain) {
    // Flags come first because their texts only mark that true is refused. Were they to reach the
    // list below, such a row would read as one of "false", which sounds like a text and not a
    // flag.
    if (domain.kind == Kind::flag) return domain.texts.empty() ? "true or false" : "false only";
    // A wording given by the row replaces the ones built below. It has to stand before the free
    // text case: dataRetentionWindow is a text key with no listed texts, and the next line would
    // call it any text although isRetentionWindow refuses most of them.
    if (domain.textForm != nullptr) return domain.textForm;
    // A text key with no list takes any text as far as this checker goes. None is mentioned
    // because checkNoneOnly lets it pass as nothing given.
    if (domain.kind == Kind::text && domain.texts.empty()) return "a text, or None for none";
    // Tables and dictionaries are answered by kind, as their rows have neither a range nor texts
    // that could describe them. The wording agrees with checkNoneOnly, which refuses typed nulls
    // for them and takes None.
    if (domain.kind == Kind::table) return "a table, or None for none";
    if (domain.kind == Kind::dictionary) return "a dictionary, or None for none";
    // After the lines above, what can still have texts is a text key with a list. The list is
    // printed in the row's order and in quotes, so the user can copy a value straight from the
    // message.
    if (!domain.texts.empty()) {
        std::string text = "one of ";
        // The separator goes before each text except the first, which avoids a trailing comma. For
        // futuresType the result is: one of "commodity", "equity", "universal".
        for (std::size_t i = 0; i < domain.texts.size(); ++i) text += (i > 0 ? ", \"" : "\"") + domain.texts[i] + "\"";
        return text;
    }
    const NumberRange& r = domain.range;
    // The noun tells the user the type as well as the size: a whole number for integer keys, which
    // numberOf accepts as INT. The word finite matters for the others, as inRange refuses
    // infinities even where the row sets no upper limit.
    std::string what = domain.kind == Kind::integer ? "a whole number"
                       : domain.kind == Kind::numberVector ? "a vector of three finite numbers"
                                                           : "a finite number";
    // An infinite end stands for no limit and must not be printed. These two flags decide which of
    // the forms below applies; when both are false, the noun alone is returned.
    const bool hasLow = std::isfinite(r.low), hasHigh = std::isfinite(r.high);
    // A closed range whose ends are equal allows one value, so from(0, 0) reads "0 only" and not
    // "from 0 to 0". It must precede the next line, which would match such a range too.
    if (hasLow && hasHigh && !r.lowOpen && !r.highOpen && r.low == r.high) return shownNumber(r.low) + " only";
    // Two closed ends get the short form: from(0, 2) on an integer key gives "a whole number from
    // 0 to 2". An open end can't be said this way, as "from 0" would promise that 0 is taken.
    if (hasLow && hasHigh && !r.lowOpen && !r.highOpen) return what + " from " + shownNumber(r.low) + " to " + shownNumber(r.high);
    // From here the sentence is put together piece by piece, for ranges with an open end or with
    // one limit. The words follow the open mark, so from(0) gives "a finite number of at least 0"
    // and above(0) "a finite number above 0".
    if (hasLow) what += (r.lowOpen ? " above " : " of at least ") + shownNumber(r.low);
    // The joining word belongs only between two limits. With above(0, 1) the pieces become "a
    // finite number above 0 and of at most 1"; with above(0) there is no second limit and no
    // "and".
    if (hasLow && hasHigh) what += " and";
    // The upper limit has the same pair of wordings: "below" leaves the bound out, "of at most"
    // keeps it in. This mirrors the two comparisons in inRange, so a change to one side needs the
    // other.
    if (hasHigh) what += (r.highOpen ? " below " : " of at most ") + shownNumber(r.high);
    return what;
}

// Holds a whole configuration to the table. First come the keys whose values depend on the data,
// then each row that the group reads, then the two dates as a pair. The first violation throws, so
// the user learns of one problem at a time, and the dictionary itself is not changed. Missing
// required keys and keys unknown to the table are not reported from here, as the walk goes over
// the table and not over the dictionary.
void checkConfigDomains(const DictionarySP& dict, Strategy group) {
    // The group as a one-member set, computed once for the membership test that each row makes.
    const GroupSet bit = groupOf(group);
    checkDataKindKeys(dict, group);
    // Rows are visited in table order, which therefore decides which of several bad keys is
    // reported first. Moving a row changes no verdict, only that order.
    for (const ConfigKeyDomain& domain : backtestConfigDomains()) {
        // Skipping rows of other groups is what lets one key have several forms. maintenanceMargin
        // has a row for futures with a single number and one for credit with a vector; a credit
        // configuration must meet only the second, as the first would find no number in it.
        if ((domain.readBy & bit) == 0) continue;
        ConstantSP value = dict->getMember(domain.key);
        // A key that was not given passes, even when its row's default says "required". That word
        // is text for the reader of the table, and asking for the value falls to the code that
        // reads the key.
        if (!isPresent(value)) continue;
        // The kind picks the checks. Several of them let a value of the wrong type pass on
        // purpose, so the end of this loop means that no value broke its row's domain, not that
        // each value has its key's type.
        switch (domain.kind) {
            // Both kinds share one check; the difference between them, INT alone or numbers of
            // several types, is made inside numberOf from the row's kind.
            case Kind::integer:
            case Kind::number: checkNumber(domain, value); break;
            case Kind::numberVector:
                // The two calls divide the work by shape: this one looks at real vectors and
                // ignores scalars, the next looks at null scalars and ignores vectors. Together
                // they refuse a bad element as well as a NaN given in place of the vector, and let
                // None through.
                checkNumberVector(domain, value);
                checkNoneOnly(domain, value);
                break;
            case Kind::text:
                // The stricter check goes first. For a key with listed texts it refuses "" and
                // None before checkNoneOnly, which would have let both pass; for a free text key
                // it does nothing and checkNoneOnly alone judges the nulls.
                checkText(domain, value);
                checkNoneOnly(domain, value);
                break;
            // checkNoneOnly is not called for flags: a flag has no "none" among its values, so
            // checkFlag refuses None along with the other null scalars.
            case Kind::flag: checkFlag(domain, value); break;
            case Kind::table:
            // Just the nulls are judged. Columns of a table and entries of a dictionary, the
            // accounts in a cash dictionary for instance, are not opened by this checker.
            case Kind::dictionary: checkNoneOnly(domain, value); break;
            // Date keys end up here. Their rows carry no range to test, and the rules for them are
            // applied to both at once after the loop.
            default: break;
        }
    }
    // This stands outside the loop because it concerns two keys and must run once, not once per
    // date row. Coming last, it speaks up only when the rows have found nothing to refuse.
    checkDateOrder(dict);
}

// Judges one data type for one kind of engine and throws that engine's own text when it is not
// taken; otherwise it returns without a word. checkConfigDomains does not call it, so a
// configuration that passed there has not had its dataType held to the group by this table.
void checkDataTypeOfGroup(int dataType, Strategy group, bool xshgBond) {
    for (const GroupDataTypes& row : dataTypesByGroup()) {
        // The mark is masked with the group, so a true passed for a group other than bond counts
        // as false. Without the mask, a stock engine with the mark set would match no row, the
        // loop would run out and any data type would pass.
        if (row.group != group || row.xshgBond != (xshgBond && group == Strategy::bond)) continue;
        for (int taken : row.taken) {
            // Returning from inside both loops means that the value is taken. The throw below is
            // thus reached only after the whole list of the matching row has been searched in
            // vain.
            if (taken == dataType) return;
        }
        // For an exchange bond engine and data type 3, the first bond row is passed over because
        // its mark is false, the second holds only 2, and its text is thrown. The same type on an
        // interbank engine meets the first row and is taken. Throwing inside the row loop is
        // right, since one row speaks for each kind of engine.
        throw IllegalArgumentException("checkDataTypeInvalid", PREFIX + row.text);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
