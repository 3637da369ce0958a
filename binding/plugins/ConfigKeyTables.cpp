// The engines' configuration keys as their domain tables declare them, for the script that writes
// the guides' key tables (and the test that holds the guides to it): one source for both.
#include <cmath>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "hcx/RuntimeKeys.h"
#include "mes/ConfigDomains.h"
#include "module/Registration.h"
#ifdef CORVANE_WITH_BACKTEST
#include "backtest/ConfigDomains.h"
#endif

namespace pybind_halcyra {

namespace py = pybind11;

namespace {

py::list runtimeKeys() {
    py::list rows;
    for (const hcx::RuntimeKey& declared : hcx::runtimeKeys()) {
        py::dict row;
        row["key"] = declared.key;
        row["takes"] = declared.takes;
        row["default"] = declared.fallback;
        row["readLater"] = declared.readLater;
        row["meaning"] = declared.meaning;
        rows.append(row);
    }
    return rows;
}

py::list simulatorKeys() {
    py::list rows;
    for (const auto& domain : hcx::MatchingEnginePlugin::simulatorConfigDomains()) {
        if (domain.fallback == nullptr) continue;
        py::dict row;
        row["key"] = domain.key;
        row["takes"] = hcx::MatchingEnginePlugin::describeSimulatorDomain(domain);
        row["default"] = domain.fallback;
        row["engines"] = hcx::MatchingEnginePlugin::describeEngines(domain.acts);
        row["meaning"] = domain.meaning == nullptr ? py::object(py::none()) : py::object(py::str(domain.meaning));
        rows.append(row);
    }
    return rows;
}

#ifdef CORVANE_WITH_BACKTEST
namespace bt = hcx::BacktestPlugin;

// Every strategy group (numbered from 0 to multiAsset) with the backtest's name for it, in order.
const std::vector<std::pair<bt::Strategy, const char*>>& groupNames() {
    static const std::vector<std::pair<bt::Strategy, const char*>> names = [] {
        std::vector<std::pair<bt::Strategy, const char*>> out;
        for (int g = 0; g <= static_cast<int>(bt::Strategy::multiAsset); ++g)
            out.emplace_back(static_cast<bt::Strategy>(g), bt::groupName(static_cast<bt::Strategy>(g)));
        return out;
    }();
    return names;
}

const char* kindName(bt::ConfigValueKind kind) {
    switch (kind) {
        case bt::ConfigValueKind::date: return "DATE";
        case bt::ConfigValueKind::integer: return "INT";
        case bt::ConfigValueKind::number: return "number";
        case bt::ConfigValueKind::numberVector: return "DOUBLE vector";
        case bt::ConfigValueKind::flag: return "BOOL";
        case bt::ConfigValueKind::text: return "STRING";
        case bt::ConfigValueKind::table: return "table";
        case bt::ConfigValueKind::dictionary: return "dictionary";
    }
    return "";
}

// What the key takes beyond its type; "" where the type says it all.
std::string takenBy(const bt::ConfigKeyDomain& domain) {
    const bool bounded = !domain.texts.empty() || domain.textForm != nullptr || std::isfinite(domain.range.low) ||
                         std::isfinite(domain.range.high);
    const bool numeric = domain.kind == bt::ConfigValueKind::integer || domain.kind == bt::ConfigValueKind::number ||
                         domain.kind == bt::ConfigValueKind::numberVector;
    return bounded || (numeric && domain.kind != bt::ConfigValueKind::integer) ? bt::describeDomain(domain) : "";
}

const std::vector<int> XSHG_BOND_DATA_TYPES{2};

// {dataType: [values]} or {dataType: {from, to}}: what the key takes on each data type that declares it.
py::dict valuesByDataType(const std::string& key, bt::Strategy group, const std::vector<int>& dataTypes, bool xshgBond) {
    py::dict byDataType;
    for (int dataType : dataTypes) {
        const bt::ConfigKeyValuesOnData* taken = bt::valuesOnData(key, group, dataType, xshgBond);
        if (taken == nullptr) continue;
        if (taken->values.empty()) {
            py::dict range;
            range["from"] = taken->low;
            range["to"] = taken->high;
            byDataType[py::int_(dataType)] = range;
        } else {
            byDataType[py::int_(dataType)] = taken->values;
        }
    }
    return byDataType;
}

py::dict backtestKeys() {
    py::list rows;
    for (const bt::ConfigKeyDomain& domain : bt::backtestConfigDomains()) {
        py::list groups;
        py::dict meanings;  // of the groups that have one
        for (const auto& [group, name] : groupNames()) {
            if ((domain.readBy & bt::groupOf(group)) == 0) continue;
            groups.append(name);
            if (const char* meaning = bt::meaningIn(domain, group)) meanings[name] = meaning;
        }
        py::dict row;
        row["key"] = domain.key;
        row["type"] = kindName(domain.kind);
        row["takes"] = takenBy(domain);
        // "" for a key without a default: the row's cells are all texts.
        row["default"] = domain.fallback == nullptr ? "" : domain.fallback;
        row["groups"] = groups;
        row["meanings"] = meanings;
        // the domain itself, for the tests drawn from it (None: no bound)
        const bt::NumberRange& range = domain.range;
        row["low"] = std::isfinite(range.low) ? py::object(py::float_(range.low)) : py::object(py::none());
        row["high"] = std::isfinite(range.high) ? py::object(py::float_(range.high)) : py::object(py::none());
        row["lowOpen"] = range.lowOpen;
        row["highOpen"] = range.highOpen;
        row["texts"] = domain.texts;
        // the data types the key acts on, in the groups where it acts on some only
        py::dict actsOn;
        for (const auto& [group, name] : groupNames()) {
            if ((domain.readBy & bt::groupOf(group)) == 0) continue;
            const std::vector<int> dataTypes = bt::dataTypesKeyActsOn(domain.key, group);
            if (!dataTypes.empty()) actsOn[name] = dataTypes;
        }
        row["dataTypes"] = actsOn;
        // what the key takes in the groups where some data types take less than the row:
        // {group: text}, and {group: {dataType: [values]}}
        py::dict takesIn, valuesOnData;
        for (const auto& [group, name] : groupNames()) {
            if ((domain.readBy & bt::groupOf(group)) == 0) continue;
            const std::string text = bt::describeDomainIn(domain, group);
            if (text.empty()) continue;
            takesIn[name] = text;
            valuesOnData[name] = valuesByDataType(domain.key, group, bt::dataTypesOfGroup(group), false);
        }
        row["takesIn"] = takesIn;
        row["valuesOnData"] = valuesOnData;
        // The bond group's rows are its default engine's; the exchange-traded one takes less.
        if ((domain.readBy & bt::groupOf(bt::Strategy::bond)) != 0) {
            py::dict xshg = valuesByDataType(domain.key, bt::Strategy::bond, XSHG_BOND_DATA_TYPES, true);
            if (py::len(xshg) != 0) row["xshgBondValuesOnData"] = xshg;
        }
        rows.append(row);
    }
    py::dict dataTypes;
    for (const auto& [group, name] : groupNames()) dataTypes[name] = bt::dataTypesOfGroup(group);
    py::dict tables;
    tables["keys"] = rows;
    tables["dataTypes"] = dataTypes;
    tables["xshgBondDataTypes"] = XSHG_BOND_DATA_TYPES;
    return tables;
}

py::dict backtestKeysAsked() {
    py::dict asked;
    for (const auto& [group, keys] : bt::takeConfigKeysAsked()) asked[bt::groupName(group)] = keys;
    return asked;
}
#endif

}  // namespace

void registerConfigKeyTables(py::module_& m) {
    m.def("_config_key_tables", [] {
        py::dict tables;
        tables["runtime"] = runtimeKeys();
        tables["simulator"] = simulatorKeys();
#ifdef CORVANE_WITH_BACKTEST
        tables["backtest"] = backtestKeys();
#endif
        return tables;
    }, "The configuration keys the guides list, as the engines' domain tables declare them: {\"runtime\": [{key, "
       "takes, default, readLater: also read after the start (set_dynamic_config), meaning}], \"simulator\": "
       "[{key, takes, default, engines, meaning}], \"backtest\": {\"keys\": [{key, type, takes, default, groups, "
       "meanings: {group: meaning}, dataTypes: {group: [the data types it acts on, where some only]}, "
       "takesIn: {group: what it takes there, where some data types take less}, valuesOnData: {group: {dataType: "
       "[the values taken there] or {from, to}: the whole numbers from one to the other}}}], "
       "\"dataTypes\": {group: [dataType]}}}; a meaning left undeclared is None (or no entry of meanings). Used by "
       "scripts/config_key_tables.py.");
#ifdef CORVANE_WITH_BACKTEST
    m.def("_backtest_config_keys_asked", &backtestKeysAsked,
          "The configuration keys the backtest engines asked for since the last call, by the group the configuration "
          "named ({group: {key}}), and forgets them: what the tests hold to the declaration of each group's keys.");
#endif
}

}  // namespace pybind_halcyra
