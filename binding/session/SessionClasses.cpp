// Registers Session, the connection classes and the context classes, in the module's order, the
// remote session and connection in their places among them.
#include "session/SessionClasses.h"

#include "module/Registration.h"
#include "session/Connections.h"
#include "session/CorvaneSession.h"
#include "session/RemoteConnection.h"

namespace py = pybind11;

namespace pybind_halcyra {

// Binds the C++ session, connection and context classes to Python names. pybind11 must know a base
// class before a class derived from it, so the order is a dependency: ConnectionImpl comes before
// BaseConnectionImpl and then DefaultSessionConnectionImpl, and ContextImpl before the two
// contexts built on it. Connections and contexts are held by shared_ptr, and a derived class must
// keep the same kind of holder as its base.
void registerSessionClasses(py::module_& m) {
    // Of the two factories pybind11 runs the first for Session itself and the second for a Python
    // subclass, whose overrides need the PyCorvaneSession object.
    py::class_<CorvaneSession, PyCorvaneSession>(m, "Session")
        .def(py::init([] { return std::make_unique<CorvaneSession>(); },
                      [] { return std::make_unique<PyCorvaneSession>(); }))
        .def("exec", &CorvaneSession::exec, py::arg("scripts"), py::arg("vars") = py::none())
        .def("call", &CorvaneSession::call)
        .def("undef", &CorvaneSession::undef)
        .def("variable", &CorvaneSession::vars);
    registerRemoteSessionClass(m);

    py::class_<CorvaneConnection, PyCorvaneConnection, std::shared_ptr<CorvaneConnection>>(m, "ConnectionImpl")
        .def("__enter__", &CorvaneConnection::__enter__)
        .def("__exit__", &CorvaneConnection::__exit__)
        .def("session", &CorvaneConnection::session)
        .def("sql", &CorvaneConnection::sql, py::arg("sql"), py::kw_only(), py::arg("vars") = py::none());

    // Adds no methods: Python finds those of ConnectionImpl by inheritance.
    py::class_<BaseConnection, CorvaneConnection, std::shared_ptr<BaseConnection>>(m, "BaseConnectionImpl");
    registerRemoteConnectionClass(m);

    py::class_<CorvaneContext, PyCorvaneContext, std::shared_ptr<CorvaneContext>>(m, "ContextImpl")
        .def("__enter__", &CorvaneContext::__enter__)
        .def("__exit__", &CorvaneContext::__exit__);

    py::class_<DefaultSessionConnection, BaseConnection, std::shared_ptr<DefaultSessionConnection>>(
        m, "DefaultSessionConnectionImpl")
        .def_static("create", &DefaultSessionConnection::create);

    // Kept in a variable because the builders are added to this same class object after its
    // factory.
    MetaCodeContextClass metaCodeContext(m, "MetaCodeContextImpl");
    metaCodeContext.def_static("create", &MetaCodeContext::create);
    registerMetaCodeContextBuilders(metaCodeContext);

    py::class_<EmptyContext, CorvaneContext, std::shared_ptr<EmptyContext>>(m, "EmptyContextImpl")
        .def_static("create", &EmptyContext::create);
}

}  // namespace pybind_halcyra
