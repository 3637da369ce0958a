// What each configuration key of the simulator takes, declared once per key, and the checker that
// holds a creation's configuration to it before anything is read from it.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {
namespace MatchingEnginePlugin {

struct SimulatorKeyDomain {
    const char* key;
    bool whole;         // a whole number (else any finite number)
    double low, high;   // the values taken, both ends included unless lowOpen
    bool lowOpen = false;
    // What an engine does without the key, as the guide's key table shows it; null for a key the
    // guide does not list (read, but never suggested for an unknown key).
    const char* fallback = nullptr;
};

// Every key some simulator engine reads. The data types and matching modes a family builds are the
// factory's table (EngineFamilies.cpp), checked after the output tables as creation has it.
const std::vector<SimulatorKeyDomain>& simulatorConfigDomains();

// What the domain takes, in words ("0 or 1", "a whole number from -1 to 2147483647").
std::string describeSimulatorDomain(const SimulatorKeyDomain& domain);

// Refuses the first key whose value lies outside its domain, null (None, NaN) and infinities
// included, with "The value of config <key> is out of range: " and the value given and what is
// taken. A configuration that is not a STRING -> DOUBLE dictionary is left to the reader that
// refuses it.
void checkConfigDomains(const ConstantSP& config);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
