#include "session/SessionOperations.h"

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "converter/Converter.h"
#include "converter/TextsHoldingNul.h"
#include "errors/BindExceptions.h"
#include "functions/AppendedRows.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/TextUtil.h"
#include "hcx/VariableNames.h"
#include "plugins/ConfigWarnings.h"
#include "runtime/Interrupts.h"
#include "session/SessionCall.h"
#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace {

// A name as the refusals show it: a str in double quotes, with the escapes Python writes; a bytes as
// Python writes it.
std::string shownName(py::handle name) {
    // A subclass (np.str_, np.bytes_) is shown by its text, not by its own repr.
    if (PyBytes_Check(name.ptr()))
        return py::repr(py::bytes(PyBytes_AS_STRING(name.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(name.ptr()))))
            .cast<std::string>();
    const std::string written = py::repr(py::str(name)).cast<std::string>();
    return "\"" + written.substr(1, written.size() - 2) + "\"";
}

// A str and a bytes key of one text name one variable: of the two values one would be dropped without
// a word, which one depending on the door. Refused, naming both places, before any is set.
void refuseNamesGivenTwice(const py::dict& vars) {
    std::map<std::string, std::pair<std::size_t, py::handle>> seen;
    std::size_t position = 0;
    for (const auto& item : vars) {
        const auto [at, added] = seen.emplace(item.first.cast<std::string>(), std::make_pair(position, item.first));
        if (!added) {
            throw hcx::RuntimeException("The variable name " + shownName(item.first) + " at position " +
                                        std::to_string(position) + " names the same variable as " +
                                        shownName(at->second.second) + " at position " +
                                        std::to_string(at->second.first) + ": give it once.");
        }
        ++position;
    }
}

// A variable is named by a text (str or bytes); any other key is refused in the same words by every
// door that sets variables from a dict, before any of them is set.
// A str with a lone surrogate has no UTF-8 form, so no script can name it: refused at its place, as
// the other names no script reads are.
void refuseNonTextKeys(const py::dict& vars) {
    for (const auto& item : vars) {
        if (!PyUnicode_Check(item.first.ptr()) && !PyBytes_Check(item.first.ptr()))
            throw BindProgrammingException("non-string key in upload dictionary is not allowed.");
    }
    std::size_t position = 0;
    for (const auto& item : vars) {
        if (PyUnicode_Check(item.first.ptr()) && PyUnicode_AsUTF8AndSize(item.first.ptr(), nullptr) == nullptr) {
            PyErr_Clear();
            throw hcx::RuntimeException("The variable name " + shownName(item.first) + " at position " + std::to_string(position) +
                                        " is not a name a script can read: it holds a lone surrogate, which no "
                                        "UTF-8 text holds.");
        }
        ++position;
    }
    refuseNamesGivenTwice(vars);
}

// A name no script can read is refused at its place in the dict, as Session.variable places it,
// before the engine sets any of the variables.
void refuseUnreadableNames(const py::dict& vars) {
    std::size_t position = 0;
    for (const auto& item : vars) {
        const std::string why = hcx::whyNoVariableName(item.first.cast<std::string>(), position++);
        if (!why.empty()) throw hcx::RuntimeException(why);
    }
}

}  // namespace

py::object execInSession(const hcx::SmartPointer<hcx::Session>& session, const std::string& script,
                         const py::object& vars) {
    // A script may create engines through the plugins: the configuration keys they kept are shown
    // as warnings of this call, as the Python doors show them (before the engine commits).
    hcx::ConstantSP result;
    if (vars.is_none()) {
        result = showingIgnoredConfigKeys(
            [&] { return interruptibly([&] { return hcx::HalcyraLib::execute(session, script); }); });
    } else {
        // Byte-wise key order; two keys that read alike are refused above.
        std::map<std::string, py::object> ordered;
        if (PyDict_Check(vars.ptr())) refuseNonTextKeys(py::reinterpret_borrow<py::dict>(vars));
        try {
            ordered = vars.cast<std::map<std::string, py::object>>();
        } catch (const py::cast_error&) {
            throw py::cast_error(std::string("Unable to cast Python instance of type ") + Py_TYPE(vars.ptr())->tp_name +
                                 ": vars must be None or a dict whose keys are str or bytes.");
        }
        refuseVariablesHoldingNul(vars);
        std::unordered_map<std::string, hcx::ConstantSP> variables;
        variables.reserve(ordered.size());
        for (const auto& entry : ordered)
            variables.emplace(entry.first, converter::Converter::toConstant(entry.second));
        refuseUnreadableNames(vars);
        result = showingIgnoredConfigKeys(
            [&] { return interruptibly([&] { return hcx::HalcyraLib::execute(session, script, variables); }); });
    }
    // A table of transactions in the result reads as the session sees it.
    return CorvaneConstant::wrapFor(result, session->getSessionId());
}

py::object callInSession(const hcx::SmartPointer<hcx::Session>& session, const std::string& name,
                         const py::tuple& args) {
    std::vector<hcx::ConstantSP> arguments;
    arguments.reserve(args.size());
    refuseArgumentsHoldingNul(name, args);
    const bool appends = appendsToFirstArgument(name);
    for (const py::handle arg : args) {
        arguments.push_back(appends && arguments.size() == 1 ? toAppendedRows(arguments[0], arg)
                                                             : converter::Converter::toConstant(arg));
    }
    if (session.isNull()) throw hcx::RuntimeException("Can't execute in a null session.");

    // A function called by name may be a plugin's engine creation: its kept keys are shown as for a script.
    hcx::ConstantSP result = showingIgnoredConfigKeys([&] {
        return interruptibly([&] {
            hcx::SmartPointer<hcx::Session> held(session);
            return callByName(*held, name, arguments);
        });
    });
    return CorvaneConstant::wrapFor(result, session->getSessionId());
}

bool setVarsInSession(const hcx::SmartPointer<hcx::Session>& session, const py::dict& vars) {
    std::vector<std::string> names;
    std::vector<hcx::ConstantSP> values;
    names.reserve(vars.size());
    values.reserve(vars.size());
    refuseNonTextKeys(vars);
    refuseVariablesHoldingNul(vars);
    for (const auto& item : vars) {
        names.push_back(item.first.cast<std::string>());
        values.push_back(converter::Converter::toConstant(item.second));
    }
    if (session.isNull()) throw hcx::RuntimeException("Can't execute in a null session.");
    // Refused as a whole, as the vars of an exec are: none of the variables is set.
    if (!session->upload(names, values)) throw hcx::RuntimeException(session->getLastErrorMessage());
    return true;
}

void undefInSession(const hcx::SmartPointer<hcx::Session>& session, const std::string& name) {
    if (session.isNull()) throw hcx::RuntimeException("Can't execute in a null session.");
    if (!session->contains(name)) return;
    hcx::ConstantSP value = session->getVariable(name);
    int objectType = value.isNull() ? hcx::CONSTOBJ : value->getObjectType();
    session->undefine(name, objectType, 0);
}

}  // namespace pybind_halcyra
