// The hooks of the trampolines: take the interpreter lock (through the gate), look up the Python
// method named like the operation on the object's class, call it and convert its result; no method
// raises the pure-virtual failure naming the operation.
#include "wrappers/Trampolines.h"

#include <optional>

#include "runtime/PythonGate.h"

namespace pybind_halcyra {

namespace {

// The override of `name` on the Python object owning `self`, or an empty function.
template <class Base>
py::function findOverride(const Base* self, const char* name) {
    return py::get_override(self, name);
}

[[noreturn]] void pureVirtual(const char* qualifiedName) {
    py::pybind11_fail(std::string("Tried to call pure virtual function \"") + qualifiedName + "\"");
}

// No method to call. A bare wrapper of the module's own class (`Constant.__new__(Constant)`) is
// no Python subclass and holds no constant: it fails as every empty wrapper does.
template <class Base>
[[noreturn]] void missingHook(const Base* self, const char* qualifiedName) {
    const py::handle owner = py::detail::get_object_handle(self, py::detail::get_type_info(typeid(Base)));
    const py::handle ownClass = py::detail::get_type_handle(typeid(Base), false);
    if (owner && ownClass && Py_TYPE(owner.ptr()) == reinterpret_cast<PyTypeObject*>(ownClass.ptr())) {
        self->getConstant();
    }
    pureVirtual(qualifiedName);
}

template <class Base, class... Args>
py::object callHook(const Base* self, const char* name, const char* qualifiedName, Args&&... args) {
    py::function override = findOverride(self, name);
    if (!override) missingHook(self, qualifiedName);
    py::tuple arguments = py::make_tuple(std::forward<Args>(args)...);
    PyObject* result = callOrWait(override.ptr(), arguments.ptr());
    if (result == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

bool asBool(const py::object& result) {
    if (PyBool_Check(result.ptr())) return result.ptr() == Py_True;
    int truth = PyObject_IsTrue(result.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
}

py::object asInt(const py::object& result) {
    if (PyLong_Check(result.ptr())) return result;
    return py::int_(result);
}

// Runs a hook holding the interpreter lock, taken through the gate: the engine may call a hook on
// any thread, also while the interpreter exits, when the lock must no longer be taken.
template <class Hook>
auto throughGate(Hook&& hook) -> decltype(hook()) {
    std::optional<decltype(hook())> result;
    if (!withPython([&] { result.emplace(hook()); })) {
        throw hcx::RuntimeException("A method of a Python subclass can't run: the Python interpreter has shut down.");
    }
    return std::move(*result);
}

}  // namespace

// ---- PyCorvaneConstant ----

#define CONSTANT_HOOK(Name) callHook<CorvaneConstant>(this, #Name, "CorvaneConstant::" #Name)

bool PyCorvaneConstant::isNull() const {
    return throughGate([&] { return CONSTANT_HOOK(isNull).cast<bool>(); });
}

py::object PyCorvaneConstant::getDataForm() const {
    return throughGate([&] { return CONSTANT_HOOK(getDataForm); });
}

py::object PyCorvaneConstant::getDataType() const {
    return throughGate([&] { return CONSTANT_HOOK(getDataType); });
}

bool PyCorvaneConstant::OperatorBool() const {
    return throughGate([&] { return asBool(CONSTANT_HOOK(OperatorBool)); });
}

py::object PyCorvaneConstant::OperatorInt() const {
    return throughGate([&] { return asInt(CONSTANT_HOOK(OperatorInt)); });
}

std::string PyCorvaneConstant::OperatorStr() const {
    return throughGate([&] { return CONSTANT_HOOK(OperatorStr).cast<std::string>(); });
}

std::string PyCorvaneConstant::OperatorRepr() const {
    return throughGate([&] { return CONSTANT_HOOK(OperatorRepr).cast<std::string>(); });
}

py::object PyCorvaneConstant::OperatorNeg() const {
    return throughGate([&] { return CONSTANT_HOOK(OperatorNeg); });
}

py::object PyCorvaneConstant::OperatorAbs() const {
    return throughGate([&] { return CONSTANT_HOOK(OperatorAbs); });
}

#define CONSTANT_BINARY_HOOK(Name)                                                            \
    py::object PyCorvaneConstant::Name(const py::object& other) const {                       \
        return throughGate(                                                                   \
            [&] { return callHook<CorvaneConstant>(this, #Name, "CorvaneConstant::" #Name, other); }); \
    }

CONSTANT_BINARY_HOOK(OperatorAdd)
CONSTANT_BINARY_HOOK(OperatorAddR)
CONSTANT_BINARY_HOOK(OperatorSub)
CONSTANT_BINARY_HOOK(OperatorSubR)
CONSTANT_BINARY_HOOK(OperatorMul)
CONSTANT_BINARY_HOOK(OperatorMulR)
CONSTANT_BINARY_HOOK(OperatorTrueDiv)
CONSTANT_BINARY_HOOK(OperatorTrueDivR)
CONSTANT_BINARY_HOOK(OperatorFloorDiv)
CONSTANT_BINARY_HOOK(OperatorFloorDivR)
CONSTANT_BINARY_HOOK(OperatorMod)
CONSTANT_BINARY_HOOK(OperatorModR)
CONSTANT_BINARY_HOOK(OperatorPow)
CONSTANT_BINARY_HOOK(OperatorPowR)
CONSTANT_BINARY_HOOK(OperatorLT)
CONSTANT_BINARY_HOOK(OperatorLE)
CONSTANT_BINARY_HOOK(OperatorEQ)
CONSTANT_BINARY_HOOK(OperatorNE)
CONSTANT_BINARY_HOOK(OperatorGT)
CONSTANT_BINARY_HOOK(OperatorGE)
CONSTANT_BINARY_HOOK(OperatorAnd)
CONSTANT_BINARY_HOOK(OperatorAndR)
CONSTANT_BINARY_HOOK(OperatorOr)
CONSTANT_BINARY_HOOK(OperatorOrR)
CONSTANT_BINARY_HOOK(OperatorXor)
CONSTANT_BINARY_HOOK(OperatorXorR)

#undef CONSTANT_BINARY_HOOK
#undef CONSTANT_HOOK

// ---- PyCorvaneScalar: the failure names the class that declares the operation ----

py::object PyCorvaneScalar::getDataType() const {
    return throughGate([&] { return callHook<CorvaneScalar>(this, "getDataType", "CorvaneScalar::getDataType"); });
}

std::string PyCorvaneScalar::OperatorStr() const {
    return throughGate([&] {
        return callHook<CorvaneScalar>(this, "OperatorStr", "CorvaneConstant::OperatorStr").cast<std::string>();
    });
}

std::string PyCorvaneScalar::OperatorRepr() const {
    return throughGate([&] {
        return callHook<CorvaneScalar>(this, "OperatorRepr", "CorvaneConstant::OperatorRepr").cast<std::string>();
    });
}

py::object PyCorvaneScalar::toPython() const {
    return throughGate([&] { return callHook<CorvaneScalar>(this, "toPython", "CorvaneScalar::toPython"); });
}

// ---- PyCorvaneVector ----

std::string PyCorvaneVector::OperatorRepr() const {
    return throughGate([&] {
        return callHook<CorvaneVector>(this, "OperatorRepr", "CorvaneVector::OperatorRepr").cast<std::string>();
    });
}

py::object PyCorvaneVector::toNumpy() const {
    return throughGate([&] { return callHook<CorvaneVector>(this, "toNumpy", "CorvaneVector::toNumpy"); });
}

py::object PyCorvaneVector::toList() const {
    return throughGate([&] { return callHook<CorvaneVector>(this, "toList", "CorvaneVector::toList"); });
}

}  // namespace pybind_halcyra
