// What each configuration key of the simulator takes, declared once per key, and the checker that
// holds a creation's configuration to it before anything is read from it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Dictionary.h"

namespace hcx {
namespace MatchingEnginePlugin {

// The data types of the engines a key acts in, one bit per data type (1u << dataType).
using EngineSet = unsigned;
constexpr EngineSet ALL_ENGINES = ~0u;
constexpr EngineSet NO_ENGINE = 0u;

struct SimulatorKeyDomain {
    const char* key;
    bool whole;         // a whole number (else any finite number)
    double low, high;   // the values taken, both ends included unless lowOpen
    bool lowOpen = false;
    // What an engine does without the key, as the guide's key table shows it; null for a key the
    // guide does not list (read, but never suggested for an unknown key).
    const char* fallback = nullptr;
    // What the key does, as the guide's key table says it.
    const char* meaning = nullptr;
    // The engines whose matching or output the key changes; given to another engine it is taken
    // (callers may send it to every engine) and said to be ignored.
    EngineSet acts = ALL_ENGINES;
};

// Every key some simulator engine reads. The data types and matching modes a family builds are the
// factory's table (EngineFamilies.cpp), checked after the output tables as creation has it.
const std::vector<SimulatorKeyDomain>& simulatorConfigDomains();

// The declared row of `key`, or null.
const SimulatorKeyDomain* declaredSimulatorKey(const std::string& key);
// Whether `key` is declared to act in the engines of `dataType`: elsewhere it is only said to be
// ignored, so nothing may depend on it there, a refusal included.
bool simulatorKeyActsIn(const std::string& key, int dataType);

// The value under `key` in a creation's configuration, or null when absent or null. The one way
// the plugin reads a key: a key its table does not declare is a fault of the reader, raised as such.
// Each key asked is recorded for the tests (takeAskedSimulatorKeys).
ConstantSP declaredConfigValue(const Dictionary& config, const std::string& key);
// The keys asked of declaredConfigValue on this thread since the last call, which forgets them.
// The first call starts the recording on its thread (nothing is kept before).
std::vector<std::string> takeAskedSimulatorKeys();

// "all" or the data types of the set ("0, 1 and 3").
std::string describeEngines(EngineSet engines);

// What the domain takes, in words ("0 or 1", "a whole number from -1 to 2147483647").
std::string describeSimulatorDomain(const SimulatorKeyDomain& domain);

// Refuses the first key whose value lies outside its domain, null (None, NaN) and infinities
// included, with "The value of config <key> is out of range: " and the value given and what is
// taken. A configuration that is not a STRING -> DOUBLE dictionary is left to the reader that
// refuses it.
void checkConfigDomains(const ConstantSP& config);

// A value as the caller gave it where the double in the configuration does not say it: an integer,
// judged as given (a double past 2^53 rounds it) and named by its own digits, or a bool, which no
// key takes as a number.
struct GivenConfigValue {
    bool taken;        // whether the key's domain takes the value as given
    std::string text;  // the value as given: "9007199254740993", "True"
};
// As above, in the same one walk in the table's order, a key found in `given` judged and named by it.
void checkConfigDomains(const ConstantSP& config, const std::unordered_map<std::string, GivenConfigValue>& given);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
