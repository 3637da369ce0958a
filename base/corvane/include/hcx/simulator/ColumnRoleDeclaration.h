// The roles of the column maps each simulator engine looks up, with the setting under which it does:
// one declaration, from which the engine's reading of the maps takes the roles it looks up and the
// plugin says the keys an engine does not read, refuses two roles sharing a column and writes the
// guide's list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hcx/simulator/SimulatorRecords.h"

namespace hcx {

class Dictionary;

namespace MatchingEnginePlugin {

enum class ColumnMap { QUOTES, USER_ORDERS };

// The data types of the simulator's engine families.
inline constexpr int SIMULATOR_DATA_TYPES[] = {0, 1, 3, 4, 5, 6, 7, 8, 13, 14, 15};

// Under which configuration an engine looks a role up.
enum class RoleSetting {
    ALWAYS,
    MATCHING_MODE_TWO,          // the stock snapshot engine's trades of the interval
    MATCHING_MODE_ONE_OR_THREE,  // the crypto snapshot engine's low and high steps
    MATCHING_MODE_FOUR,          // the stock snapshot engine's second picture of the book
    PRICE_QUOTES,        // bond quotes and orders of prices (bondPriceQuote 1)
    YIELD_QUOTES,        // bond quotes and orders of yields (bondPriceQuote 0)
    YIELDS_READ,         // the bond trade yields: the trades of a yields engine, or written out (outputYield)
    EXCHANGE_CFFEX,      // the bond quoting parties
};

struct DeclaredColumnRole {
    std::string role;
    RoleSetting readWhen;
    // False for a role looked up and checked but never acted on (symbolSource where the engine does
    // not read it, a bar's amount, timeInForce or stopPrice where only a value in it is said, the
    // stock snapshot engine's second picture of the book): its column may also serve another role.
    bool actedOn;
};

// The roles of `map` the engine of `dataType` looks up, each with the setting under which it does.
std::vector<DeclaredColumnRole> declaredColumnRoles(ColumnMap map, int dataType);

// The declared row of `role` among them, if any.
std::optional<DeclaredColumnRole> declaredColumnRole(ColumnMap map, int dataType, const std::string& role);

// The matching mode as the user gave it: while an engine is created, a 2 of any engine but the
// stock snapshot one is held as 6.
int givenMatchingMode(const Config& config);

// Whether a role of `setting` is looked up under `config` (as converted at creation) on `exchange`.
bool roleReadUnder(RoleSetting setting, const Config& config, const std::string& exchange);

// The setting as the guide lists it ("matchingMode 4").
const char* describeRoleSetting(RoleSetting setting);

// Whether the engine of `dataType` takes the order role (timeInForce, stopPrice) without acting on
// it, saying a value in its column instead.
bool saidOnlyOrderRole(int dataType, const std::string& role);

// While one is alive, the roles looked up on this thread in a column map (by
// SimulatorManager::getColumnIndexFromDummyTable and optionalColumnIndex), each with its map: what
// an engine's creation reads, to be held to the declaration.
class ColumnLookupRecorder {
public:
    struct Lookup {
        const Dictionary* map;
        std::string role;
    };
    ColumnLookupRecorder();
    ~ColumnLookupRecorder();
    ColumnLookupRecorder(const ColumnLookupRecorder&) = delete;
    ColumnLookupRecorder& operator=(const ColumnLookupRecorder&) = delete;
    const std::vector<Lookup>& lookups() const { return lookups_; }
    // Kept by the innermost recorder alive on this thread, if any.
    static void record(const Dictionary* map, const std::string& role);

private:
    std::vector<Lookup> lookups_;
    ColumnLookupRecorder* outer_;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
