// Reading a configuration written with values of another type than DOUBLE.
#pragma once

#include <string>
#include <unordered_map>

#include "hcx/Constant.h"
#include "mes/ConfigDomains.h"

namespace hcx {
namespace MatchingEnginePlugin {

// A STRING-keyed dictionary whose values are not DOUBLE (a script's {"dataType": 3.0}, an ANY
// dictionary) as the STRING -> DOUBLE configuration the engines read, by the rules a Python dict
// of numbers is read by: integers and floats as their numbers, a null as the null double; an
// integer or a bool under a key of the table is judged by that key as given (recorded in `given`),
// a bool elsewhere, a text and a decimal are refused as the dictionary's type, any other value
// naming its key and type ("...: the value of config latency is a DATE."). Values out of their
// key's domain are refused as checkConfigDomains refuses them. Any other configuration is returned
// as it is.
ConstantSP configOfNumbers(const ConstantSP& config, std::unordered_map<std::string, GivenConfigValue>& given);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
