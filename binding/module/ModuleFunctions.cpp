// The module-level functions: the runtime life-cycle, engine settings and directories, script work
// in the calling thread's current context, and the server information texts.
#include <climits>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
#include "hcx/Utf8Text.h"
#include "module/Registration.h"
#include "plugins/LoadedPlugins.h"
#include "runtime/Lifecycle.h"
#include "runtime/RuntimeKeyWarnings.h"
#include "runtime/RuntimeState.h"
#include "session/Connections.h"
#include "session/ContextStack.h"
#include "session/Contexts.h"
#include "session/SessionOperations.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

// Runs `operation` on the session the current context's connection lends, for one call.
template <class Operation>
auto inCurrentSession(Operation&& operation) {
    std::shared_ptr<CorvaneConnection> connection = ContextStack::top().getConnectionShared();
    SessionGuard guard = connection->getSessionGuard();
    hcx::SmartPointer<hcx::Session> session = guard.session();
    return operation(session);
}

std::string runtimeDirectory(const std::string& directory) {
    checkRuntimeInitialized();
    return directory;
}

void setDynamicConfig(const std::string& key, const py::object& value) {
    // Stored while stopped, it would be read by the next start, which takes only its own arguments.
    checkRuntimeInitialized();
    hcx::ConstantSP engineValue;
    // A bool is no number here, as anywhere else: it goes to the conversion, which makes it a BOOL.
    if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow != 0) {
            const std::string shownKey = hcx::Util::isUtf8(key) ? key : hcx::Util::bytesText(key);
            const auto bits = value.attr("bit_length")().cast<long long>();
            // Python refuses to write very long numbers as text: those are named by their size.
            const std::string shown = bits <= 256 ? py::str(value).cast<std::string>()
                                                  : "an integer of " + std::to_string(bits) + " bits";
            throw hcx::RuntimeException("setDynamicConfig: Invalid value of " + shownKey + ": " + shown +
                                        ". A number must fit in a LONG.");
        }
        if (number >= INT_MIN && number <= INT_MAX)
            engineValue = new hcx::Int(static_cast<int>(number));
        else
            engineValue = new hcx::Long(number);
    } else {
        engineValue = converter::Converter::toConstant(value);
    }
    std::vector<hcx::ConstantSP> args{hcx::ConstantSP(new hcx::String(key)), engineValue};
    hcx::OperatorImp::setDynamicConfig(ContextStack::currentHeap(), args);
    warnUnreadDynamicKey(key);
}

std::string serverInfo() {
    return hcx::OperatorImp::version(ContextStack::currentHeap(), hcx::ConstantSP(), hcx::ConstantSP())->getString();
}

std::string serverVersion() {
    std::vector<std::string> pieces = hcx::Util::split(serverInfo(), ' ');
    return pieces.empty() ? std::string() : pieces.front();
}

}  // namespace

void registerModuleFunctions(py::module_& m) {
    m.def("pyobjs_init", &pyobjsInit);
    // The plugins gate their lines by a level copied when the module loaded: give them -logLevel.
    m.def("cv_init", [](const std::vector<std::string>& args) {
        cvInit(args);
        adoptEngineLogLevel();
    });
    m.def("cv_uninit", &cvUninit);
    m.def("cv_check", &cvCheck);
    m.def("cv_info", &cvInfo);
    m.def("set_dynamic_config", &setDynamicConfig);
    m.def("get_home_dir", [] { return runtimeDirectory(hcx::Util::HOME_DIR); });
    m.def("get_working_dir", [] { return runtimeDirectory(hcx::Util::WORKING_DIR); });
    m.def("get_exec_dir", [] { return runtimeDirectory(hcx::Util::EXEC_DIR); });
    m.def(
        "_global_exec",
        [](const std::string& script, const py::object& vars) {
            return inCurrentSession([&](const hcx::SmartPointer<hcx::Session>& session) {
                return execInSession(session, script, vars);
            });
        },
        py::arg("script"), py::arg("vars") = py::none());
    m.def("_global_call", [](const std::string& name, const py::args& args) {
        return inCurrentSession([&](const hcx::SmartPointer<hcx::Session>& session) {
            return callInSession(session, name, args);
        });
    });
    m.def("_global_vars", [](const py::dict& vars) {
        return inCurrentSession([&](const hcx::SmartPointer<hcx::Session>& session) {
            return setVarsInSession(session, vars);
        });
    });
    m.def("_global_undef", [](const std::string& name) {
        inCurrentSession([&](const hcx::SmartPointer<hcx::Session>& session) {
            undefInSession(session, name);
            return 0;
        });
    });
    m.def("_global_sql", [](const std::string& sql, const py::object& vars) {
        // The context's connection stays alive for the call even if the script changes the stack.
        std::shared_ptr<CorvaneConnection> connection = ContextStack::top().getConnectionShared();
        return connection->sql(sql, vars);
    });
    registerFastConvert(m);
}

void registerServerInformation(py::module_& m) {
    m.def("get_server_info", &serverInfo);
    m.def("get_server_version", &serverVersion);
}

}  // namespace pybind_halcyra
