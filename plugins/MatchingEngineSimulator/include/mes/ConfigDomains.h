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
};

// Every key some simulator engine reads. The data types and matching modes a family builds are the
// factory's table (EngineFamilies.cpp), checked after the output tables as creation has it.
const std::vector<SimulatorKeyDomain>& simulatorConfigDomains();

// Refuses the first key whose value lies outside its domain, null (None, NaN) and infinities
// included, with "The value of config <key> is out of range: " and the value given and what is
// taken. A configuration that is not a STRING -> DOUBLE dictionary is left to the reader that
// refuses it.
void checkConfigDomains(const ConstantSP& config);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
