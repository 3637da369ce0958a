// The wrapper family: every engine value handed to Python is an object of one class rooted in
// CorvaneConstant, holding one reference-counted engine constant (never a copy of the value).
// All behaviour lives in one set of virtual operations whose order is fixed for the whole family;
// the Python bindings and the trampolines for Python subclasses call them in this order.
// CorvaneConstant::wrap is the one road from an engine constant to a Python object.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "hcx/Constant.h"

namespace pybind_halcyra {

namespace py = pybind11;

class CorvaneConstant {
public:
    // An empty wrapper: only the no-argument Python constructors make one; it raises
    // "Invalid Reference of Object." from every operation that needs its constant.
    CorvaneConstant() = default;
    // Takes a new reference and clears the constant's temporary mark.
    explicit CorvaneConstant(const hcx::ConstantSP& value);
    // Copies and moves share the constant; the flag word is left alone.
    CorvaneConstant(const CorvaneConstant&) = default;
    CorvaneConstant(CorvaneConstant&&) = default;
    CorvaneConstant& operator=(const CorvaneConstant&) = default;
    CorvaneConstant& operator=(CorvaneConstant&&) = default;
    virtual ~CorvaneConstant();

    // ---- virtual operations, in the family's fixed order ----
    virtual bool isNull() const;                         // is_null()
    virtual py::object getDataForm() const = 0;          // property form (a DataForm)
    virtual py::object getDataType() const = 0;          // property type (a DataType)
    virtual bool OperatorBool() const;                   // __bool__: refuses
    virtual py::object OperatorInt() const;              // __int__: refuses
    virtual std::string OperatorStr() const = 0;         // __str__
    virtual std::string OperatorRepr() const = 0;        // __repr__
    virtual py::object OperatorGetItem(const py::object& key) const;
    virtual void OperatorSetItem(const py::object& key, const py::object& value) const;
    virtual py::object OperatorContains(const py::object& value) const;
    virtual py::object OperatorNeg() const;
    virtual py::object OperatorAbs() const;
    virtual py::object OperatorAdd(const py::object& other) const;
    virtual py::object OperatorAddR(const py::object& other) const;
    virtual py::object OperatorSub(const py::object& other) const;
    virtual py::object OperatorSubR(const py::object& other) const;
    virtual py::object OperatorMul(const py::object& other) const;
    virtual py::object OperatorMulR(const py::object& other) const;
    virtual py::object OperatorTrueDiv(const py::object& other) const;
    virtual py::object OperatorTrueDivR(const py::object& other) const;
    virtual py::object OperatorFloorDiv(const py::object& other) const;
    virtual py::object OperatorFloorDivR(const py::object& other) const;
    virtual py::object OperatorMod(const py::object& other) const;
    virtual py::object OperatorModR(const py::object& other) const;
    virtual py::object OperatorPow(const py::object& other) const;
    virtual py::object OperatorPowR(const py::object& other) const;
    virtual py::object OperatorLT(const py::object& other) const;
    virtual py::object OperatorLE(const py::object& other) const;
    virtual py::object OperatorEQ(const py::object& other) const;
    virtual py::object OperatorNE(const py::object& other) const;
    virtual py::object OperatorGT(const py::object& other) const;
    virtual py::object OperatorGE(const py::object& other) const;
    virtual py::object OperatorAnd(const py::object& other) const;
    virtual py::object OperatorAndR(const py::object& other) const;
    virtual py::object OperatorOr(const py::object& other) const;
    virtual py::object OperatorOrR(const py::object& other) const;
    virtual py::object OperatorXor(const py::object& other) const;
    virtual py::object OperatorXorR(const py::object& other) const;

    // ---- plain (non-virtual) protocol methods of Constant ----
    py::int_ OperatorLen() const;                        // __len__ (scalars answer 1)
    py::int_ OperatorHash() const;                       // __hash__ (unsigned 64-bit)
    py::object OperatorCopy() const;                     // __copy__
    py::object OperatorDeepCopy(const py::dict& memo) const;  // __deepcopy__(memo)

    // The held constant; raises BindInterfaceException "Invalid Reference of Object." when empty.
    const hcx::ConstantSP& getConstant() const;
    // The engine's text of the held constant with invalid UTF-8 escaped; raises as getConstant.
    std::string getString() const;
    // True when the wrapper holds a constant (never raises).
    bool holdsConstant() const { return !constant_.isNull(); }
    // What every read of the wrapper works on (text, items, membership, length, operators, copies,
    // conversions): the held constant, except for a table of transactions (CorvaneTable). Raises
    // as getConstant; writes and the object's identity use getConstant.
    virtual hcx::ConstantSP readable() const;
    // The size of readable(): a table of transactions counts its rows without a copy.
    virtual long long readableSize() const;
    // The item `index` reads when it is a column that can be read without readable(); else null.
    virtual hcx::ConstantSP readColumn(const hcx::ConstantSP& index) const;

    // The Python object of the most specific wrapper class for value (not empty). A new Python
    // object on every call; two wraps of one constant share it.
    static py::object wrap(const hcx::ConstantSP& value);
    // The same for a value a script of session `reader` gives or passes on: a table of
    // transactions reads as that session sees it (CorvaneTable::readFor).
    static py::object wrapFor(const hcx::ConstantSP& value, long long reader);

protected:
    // The engine's text of value with invalid UTF-8 escaped.
    static std::string textOf(const hcx::ConstantSP& value);

    hcx::ConstantSP constant_;
};

// The scalar branch: the form is always SCALAR; toPython is the branch's own operation.
class CorvaneScalar : public CorvaneConstant {
public:
    CorvaneScalar() = default;
    explicit CorvaneScalar(const hcx::ConstantSP& value) : CorvaneConstant(value) {}

    py::object getDataForm() const override;
    virtual py::object toPython() const = 0;             // to_python()

    // Dispatch for a constant of form SCALAR, by its data type.
    static py::object wrap(const hcx::ConstantSP& value);
};

// The vector branch (Vector, AnyVector, ArrayVector, Matrix).
class CorvaneVector : public CorvaneConstant {
public:
    CorvaneVector() = default;
    explicit CorvaneVector(const hcx::ConstantSP& value) : CorvaneConstant(value) {}

    py::object getDataForm() const override;
    py::object getDataType() const override;
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;
    virtual py::object toNumpy() const;                  // to_numpy()
    virtual py::object toList() const;                   // to_list()

    py::object OperatorIter() const;                     // __iter__: an Iterator
    static py::object fromList(const py::object& data, const py::object& type);
    static py::object fromTuple(const py::object& data, const py::object& type);
    static py::object fromNumpy(const py::object& data, const py::object& type);

    // Dispatch for a constant of form VECTOR: ArrayVector (type >= 64), AnyVector (ANY), Vector.
    static py::object wrap(const hcx::ConstantSP& value);
};

// The table branch (Table, StreamTable, the stream engines).
class CorvaneTable : public CorvaneConstant {
public:
    CorvaneTable() = default;
    // Names an unnamed table (a four-character prefix of a UUID that the engine accepts as a
    // variable name) before it reaches Python.
    explicit CorvaneTable(const hcx::ConstantSP& table);

    py::object getDataForm() const override;
    py::object getDataType() const override;
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;

    py::object OperatorIter() const;                     // __iter__
    py::object OperatorGetAttr(const std::string& name) const;  // __getattr__
    static py::object fromPandas(const py::object& data, const py::dict& types);
    py::object toPandas() const;
    py::object getName() const;                          // property name: str or None
    py::object getTypes() const;                         // property types
    CorvaneTable& share(const std::string& name, bool readonly);
    bool isShared() const;                               // property is_shared

    // The session the table is read for: a table of a transactional database shows that session's
    // uncommitted changes, and no other session's. A table no session's script gave is read
    // outside every session: committed rows only.
    void readFor(long long session) { reader_ = session; }
    // A table of transactions: the rows its reader sees (hcx::seenRows), read-only: every read
    // derives values of its own from them.
    hcx::ConstantSP readable() const override;
    long long readableSize() const override;
    // t["col"] of a table of transactions: the column alone (hcx::seenColumn).
    hcx::ConstantSP readColumn(const hcx::ConstantSP& index) const override;
    // The rows to convert or write: a copy for a table others change, else null.
    hcx::ConstantSP readCopy() const;

    // Dispatch for a constant of form TABLE, by its table type (1 stream table, 19 stream engine).
    static py::object wrap(const hcx::ConstantSP& value);

private:
    long long reader_ = -1;  // hcx::NO_READER
};

// A plain function building the Python wrapper of a stream engine.
using StreamEngineFactory = py::object (*)(const hcx::ConstantSP&);
using StreamEnginePredicate = bool (*)(const hcx::ConstantSP&);

// The stream-engine branch: abstract; the engine classes and their factories belong to the
// streaming bindings, which fill the two tables below.
class CorvaneStreamingEngine : public CorvaneTable {
public:
    CorvaneStreamingEngine() = default;
    explicit CorvaneStreamingEngine(const hcx::ConstantSP& engine) : CorvaneTable(engine) {}

    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;
    virtual int getEngineType() const = 0;               // property engine_type
    virtual py::object getStat() const = 0;              // stat

    // Dispatch for a stream engine: by engine-type name in streamEngineFactories(), then the
    // predicates of streamEngineMatchers() in order; else RuntimeError
    // "Unsupported StreamEngine: " + the name.
    static py::object wrap(const hcx::ConstantSP& value);
};

// Engine-type name (as the engine reports it) -> factory. Filled during static initialisation
// or module import, read-only afterwards.
std::unordered_map<std::string, StreamEngineFactory>& streamEngineFactories();
// (predicate, factory) pairs tried in order after the map; appended at class registration.
std::vector<std::pair<StreamEnginePredicate, StreamEngineFactory>>& streamEngineMatchers();

// The engine's name of a stream engine type number (0..5); ProgrammingError
// "Unrecongnized engine type." otherwise.
std::string getEngineTypeName(int engineType);

}  // namespace pybind_halcyra
