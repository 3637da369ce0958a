// A configuration written with values of another type than DOUBLE (a script's dictionary literal,
// an ANY dictionary from Python) read as the Python door reads a dict of numbers.
#include "mes/ConfigOfNumbers.h"

#include <string>

#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/TypeNames.h"
#include "mes/ConfigDomains.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

const char* const CREATE = "createMatchEngine";
const std::string TYPE_REFUSAL = "The config dictionary must be <STRING, double>";

// Whether the key's domain takes the whole number as given (compared wider than a double, so one
// past 2^53 is not judged by the double nearest it).
bool takesWhole(const SimulatorKeyDomain& domain, long long whole) {
    const long double x = static_cast<long double>(whole);
    return x <= static_cast<long double>(domain.high) &&
           (domain.lowOpen ? x > static_cast<long double>(domain.low) : x >= static_cast<long double>(domain.low));
}

}  // namespace

ConstantSP configOfNumbers(const ConstantSP& config, std::unordered_map<std::string, GivenConfigValue>& given) {
    if (!config || config->getForm() != DF_DICTIONARY) return config;
    const auto& dict = static_cast<const Dictionary&>(*config);
    if (dict.getKeyType() != DT_STRING || dict.getType() == DT_DOUBLE) return config;
    DictionarySP numbers(Util::createDictionary(DT_STRING, nullptr, DT_DOUBLE, nullptr));
    const ConstantSP keys = dict.keys();
    // Refused as the dictionary's type, after the keys' domains are walked, as from Python.
    bool noNumber = false;
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string name = keys->getString(k);
        const ConstantSP value = dict.getMember(keys->get(k));
        const SimulatorKeyDomain* domain = declaredSimulatorKey(name);
        const int category = value->isScalar() ? value->getCategory() : -1;
        double number = NULL_DOUBLE;
        // A null truth value is null too, no truth value (never true), as None is.
        if (value->getType() == DT_VOID ||
            ((category == LOGICAL || category == INTEGRAL || category == FLOATING) && value->isNull())) {
            number = NULL_DOUBLE;
        } else if (category == LOGICAL) {
            // A truth value is no number: under a key of the table it is refused by that key.
            if (domain != nullptr) given[domain->key] = {false, value->getBool() ? "true" : "false"};
            noNumber = noNumber || domain == nullptr;
            number = 0;
        } else if (category == INTEGRAL) {
            const long long whole = value->getLong();
            if (domain != nullptr) given[domain->key] = {takesWhole(*domain, whole), std::to_string(whole)};
            number = static_cast<double>(whole);
        } else if (category == FLOATING) {
            number = value->getDouble();
        } else if (category == LITERAL || category == DENARY) {
            noNumber = true;  // a text or a decimal, whatever its value
            continue;
        } else {
            const std::string type = value->isScalar() ? Util::getDataTypeString(value->getType())
                                                       : Util::getDataFormString(value->getForm());
            throw IllegalArgumentException(CREATE,
                                           TYPE_REFUSAL + ": the value of config " + name + " is a " + type + ".");
        }
        numbers->set(keys->get(k), ConstantSP(new Double(number)));
    }
    checkConfigDomains(numbers, given);
    if (noNumber) throw IllegalArgumentException(CREATE, TYPE_REFUSAL);
    return numbers;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
