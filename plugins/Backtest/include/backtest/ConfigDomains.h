// What each configuration key of the backtest engines takes, declared once per key: its kind, the
// strategy groups whose engines read it and, for numbers and texts, the values taken. One checker
// holds a configuration to the declarations when an engine is created, so that no engine runs with
// a value it cannot use (a NaN latency, a negative commission) read as a default or a 0.
#pragma once

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backtest/BacktestTypes.h"
#include "hcx/Dictionary.h"

namespace hcx {
namespace BacktestPlugin {

enum class ConfigValueKind {
    date,          // a DATE scalar
    integer,       // an INT scalar (whole numbers)
    number,        // any number (INT, LONG, DOUBLE, DECIMAL...): integers and floats alike
    numberVector,  // a DOUBLE vector of three values
    flag,          // a BOOL scalar
    text,          // a STRING scalar
    table,
    dictionary,
};

// Strategy groups as a bit set.
using GroupSet = unsigned;
constexpr GroupSet groupOf(Strategy group) { return 1u << static_cast<int>(group); }
constexpr GroupSet ALL_GROUPS = 0x7fu;

struct NumberRange {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    bool lowOpen = false;   // low itself is refused
    bool highOpen = false;  // high itself is refused
};

// What a key does in some groups of its row, as their guides' key tables say it.
struct KeyMeaning {
    GroupSet groups;  // ALL_GROUPS: every group of the row
    const char* text;
};

struct ConfigKeyDomain {
    const char* key;
    ConfigValueKind kind;
    GroupSet readBy;               // the groups whose engines read the key (and whose guides list it)
    const char* fallback;          // what those engines do without the key, as their guides show it
    NumberRange range{};           // numbers and each value of a number vector; always finite
    // texts: the values taken (empty: any text); flags: {"false"} where true is refused
    std::vector<std::string> texts{};
    // One text for the row's groups, or one per set of groups where they read the key differently.
    std::vector<KeyMeaning> meanings{};
    // texts of a form rather than a list: whether a text is taken, and the form in words
    bool (*textTaken)(const std::string&) = nullptr;
    const char* textForm = nullptr;
};

// Every key some engine reads, with its domain: the only keys an engine reads, each only in the
// groups of its rows. A key given to a group none of its rows names is said to be ignored.
const std::vector<ConfigKeyDomain>& backtestConfigDomains();

// The key's meaning in the group: the first of the row's texts whose groups hold it, or null.
const char* meaningIn(const ConfigKeyDomain& domain, Strategy group);

// Whether a row of the declaration gives the key to the group.
bool isDeclaredFor(const std::string& key, Strategy group);

// The keys that act in a group on some of its data types only: given with another data type, a key
// is taken and said to be ignored (a flag only when given true).
struct ConfigKeyDataTypes {
    const char* key;
    GroupSet groups;
    std::vector<int> dataTypes;  // the data types the key acts on
};
const std::vector<ConfigKeyDataTypes>& configKeysOnSomeDataTypes();
// The data types the key acts on in the group; empty where it acts on every data type the group takes.
std::vector<int> dataTypesKeyActsOn(const std::string& key, Strategy group);

// The values an INT key takes in some groups on some of their data types, where its row takes
// more, or names none: the domain in effect there. A value outside it is refused naming the key, the
// values, the data and the value given ("Invalid config: matchingMode must be 1 or 3 on snapshots
// (dataType 1 or 2), not 2."), so that no refusal prints a value that is refused itself.
// The bond group's engines, where they take different values: a row of one of them, or of both.
enum class BondEngine { both, cfets, xshg };
struct ConfigKeyValuesOnData {
    const char* key;
    GroupSet groups;
    std::vector<int> dataTypes;
    std::vector<int> values;  // the values taken there
    const char* data;         // the data types in words: "bars (dataType 3 or 4)"
    BondEngine bondEngine = BondEngine::both;
    // With no values listed, the whole numbers from `low` to `high` are taken.
    long long low = 0;
    long long high = -1;
};
const std::vector<ConfigKeyValuesOnData>& configKeyValuesOnData();
// The row in effect for the key in the group on the data type (for the bond group, of the
// exchange-traded engine when `xshgBond`), or null where the key's row holds.
const ConfigKeyValuesOnData* valuesOnData(const std::string& key, Strategy group, int dataType, bool xshgBond = false);
// "1 or 3 on snapshots (dataType 1 or 2)", "a whole number from 1 to 2147483647 on tick data without
// snapshots (dataType 5)"
std::string describeValuesOnData(const ConfigKeyValuesOnData& row);
// What the key takes in the group, per data type where it takes less than its row: "" where the row
// holds on every data type of the group; else the row's domain (where some data type keeps it)
// followed by each of those rows, "; " between.
std::string describeDomainIn(const ConfigKeyDomain& domain, Strategy group);
// Whether the row takes `value`.
bool takesValue(const ConfigKeyValuesOnData& row, long long value);
// Refuses `given` for the key where the group (the bond group's engine named by `xshgBond`) takes
// less on the data type.
void checkValueOnData(const char* key, long long given, Strategy group, int dataType, bool xshgBond = false);

// The group's name in the guides and in the warnings ("stock", "cryptocurrency", ...).
const char* groupName(Strategy group);

// Every key an engine asked BacktestConfig::given for, by the group the configuration named,
// since the last call (which forgets them): what the test holding the engines' reads to the
// declaration compares with it. Recording is a set insertion per key at creation, never per row.
void recordConfigKeyAsked(Strategy group, const std::string& key);
std::map<Strategy, std::set<std::string>> takeConfigKeysAsked();

// The data types a group's engines take (the bond group's of either kind).
std::vector<int> dataTypesOfGroup(Strategy group);

// What the domain takes, in words ("a finite number from 0 to 1", "one of commodity, equity, universal").
std::string describeDomain(const ConfigKeyDomain& domain);

// Refuses the first key the group reads whose value lies outside its domain, naming the key, the
// value given and what is taken; a key given as null (None, NaN) where a number is taken is
// refused too. Absent keys pass (their readers apply defaults or refuse required ones). Types are
// the typed readers' to check; this runs after them.
void checkConfigDomains(const DictionarySP& dict, Strategy group);

// The data types a group's engines take (for bonds, of the exchange-traded kind when xshgBond),
// checked at the place of the data-type check: one text per group, whatever the value.
void checkDataTypeOfGroup(int dataType, Strategy group, bool xshgBond);

}  // namespace BacktestPlugin
}  // namespace hcx
