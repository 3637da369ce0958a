// Runs scripts in a fresh session and describes results as text, so tests are tables of
// (script, expected text).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hcx/ContainerFactory.h"
#include "hcx/Table.h"
#include "hcx/VectorFactory.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/TypeNames.h"

namespace script_eval {

// "TYPE FORM: value" for a result, e.g. "INT SCALAR: 2", "DOUBLE VECTOR: [1,2]".
inline std::string describe(const hcx::ConstantSP& value) {
    if (value.isNull()) return "<null>";
    return hcx::Util::getDataTypeString(value->getType()) + " " + hcx::Util::getDataFormString(value->getForm()) + ": " +
           value->getString();
}

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { session = hcx::HalcyraLib::createSession(); }

    hcx::ConstantSP run(const std::string& script) { return hcx::HalcyraLib::execute(session, script); }
    std::string text(const std::string& script) { return describe(run(script)); }
    // The message of the failure the script raises ("<no error>" when it succeeds).
    std::string error(const std::string& script) {
        try {
            run(script);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "<no error>";
    }

    // A table whose columns are the values of the scripts, defined as the session variable `name`.
    hcx::ConstantSP defineTable(const std::string& name, const std::vector<std::pair<std::string, std::string>>& columns) {
        std::vector<std::string> names;
        std::vector<hcx::ConstantSP> values;
        for (const auto& column : columns) {
            names.push_back(column.first);
            values.push_back(run(column.second));
        }
        hcx::ConstantSP table(hcx::Util::createTable(names, values));
        session->setVariable(name, table);
        return table;
    }

    hcx::SessionSP session;
};

struct Case {
    const char* script;
    const char* expected;
};

}  // namespace script_eval
