// Runs scripts in a fresh session and describes results as text, so tests are tables of
// (script, expected text).
#pragma once

#include <gtest/gtest.h>

#include <string>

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

    hcx::SessionSP session;
};

struct Case {
    const char* script;
    const char* expected;
};

}  // namespace script_eval
