// Python registration of the constant base classes (Constant, Iterator, Scalar, the enumeration
// classes) and of the container classes (Vector ... Table). Special methods are plain methods:
// NotImplemented comes only from the operations themselves.
#include "converter/NameText.h"
#include "module/Registration.h"
#include "wrappers/Containers.h"
#include "wrappers/Enumerations.h"
#include "wrappers/StaticValues.h"
#include "wrappers/Trampolines.h"

namespace pybind_halcyra {

// Fills the module with the class the others derive from, then with Iterator, Scalar and the
// enumeration classes. The order is fixed: pybind11 throws when a class names a base that is not
// registered yet, so Constant comes before its children and EnumInt before DataType and the rest.
// For the same reason this function has to run before registerContainerClasses, whose classes
// derive from Constant.
void registerConstantClasses(py::module_& m) {
    py::class_<CorvaneConstant, PyCorvaneConstant> constant(m, "Constant");
    // init_alias builds the trampoline PyCorvaneConstant for Constant() itself as well as for
    // Python subclasses. Scalar does the same, while Vector uses py::init, which tells the two
    // cases apart.
    constant.def(py::init_alias<>());
    constant.def("__str__", &CorvaneConstant::OperatorStr);
    constant.def("__repr__", &CorvaneConstant::OperatorRepr);
    // Python's truth test prefers __bool__ to __len__, so the length has no say in `if c:`.
    constant.def("__bool__", &CorvaneConstant::OperatorBool);
    constant.def("__int__", &CorvaneConstant::OperatorInt);
    constant.def("__len__", &CorvaneConstant::OperatorLen);
    // Registered before __eq__ so that the class keeps it and stays hashable.
    constant.def("__hash__", &CorvaneConstant::OperatorHash);
    // Without this method Python would answer `x in c` by iterating over the object.
    constant.def("__contains__", &CorvaneConstant::OperatorContains);
    constant.def("__neg__", &CorvaneConstant::OperatorNeg);
    constant.def("__abs__", &CorvaneConstant::OperatorAbs);
    constant.def("__add__", &CorvaneConstant::OperatorAdd);
    constant.def("__radd__", &CorvaneConstant::OperatorAddR);
    constant.def("__sub__", &CorvaneConstant::OperatorSub);
    // In the reflected forms self is the right operand: for 5 - c Python tries int first, gets
    // NotImplemented, then calls this with c as self and 5 as the argument. The order matters for
    // -, /, //, % and **, so swapping a method with its R partner would give wrong results without
    // any error.
    constant.def("__rsub__", &CorvaneConstant::OperatorSubR);
    constant.def("__mul__", &CorvaneConstant::OperatorMul);
    constant.def("__rmul__", &CorvaneConstant::OperatorMulR);
    constant.def("__truediv__", &CorvaneConstant::OperatorTrueDiv);
    constant.def("__rtruediv__", &CorvaneConstant::OperatorTrueDivR);
    constant.def("__floordiv__", &CorvaneConstant::OperatorFloorDiv);
    constant.def("__rfloordiv__", &CorvaneConstant::OperatorFloorDivR);
    constant.def("__mod__", &CorvaneConstant::OperatorMod);
    constant.def("__rmod__", &CorvaneConstant::OperatorModR);
    constant.def("__pow__", &CorvaneConstant::OperatorPow);
    constant.def("__rpow__", &CorvaneConstant::OperatorPowR);
    // Comparisons need no reflected partners, because Python mirrors them itself: 5 < c becomes
    // c.__gt__(5), and 5 == c becomes c.__eq__(5).
    constant.def("__lt__", &CorvaneConstant::OperatorLT);
    constant.def("__le__", &CorvaneConstant::OperatorLE);
    constant.def("__eq__", &CorvaneConstant::OperatorEQ);
    constant.def("__ne__", &CorvaneConstant::OperatorNE);
    constant.def("__gt__", &CorvaneConstant::OperatorGT);
    constant.def("__ge__", &CorvaneConstant::OperatorGE);
    // These serve &, | and ^. The keywords `and` and `or` can't be overloaded; they go through
    // __bool__.
    constant.def("__and__", &CorvaneConstant::OperatorAnd);
    constant.def("__rand__", &CorvaneConstant::OperatorAndR);
    constant.def("__or__", &CorvaneConstant::OperatorOr);
    constant.def("__ror__", &CorvaneConstant::OperatorOrR);
    constant.def("__xor__", &CorvaneConstant::OperatorXor);
    constant.def("__rxor__", &CorvaneConstant::OperatorXorR);
    constant.def_property_readonly("type", &CorvaneConstant::getDataType);
    constant.def_property_readonly("form", &CorvaneConstant::getDataForm);
    constant.def("is_null", &CorvaneConstant::isNull);
    constant.def("__copy__", &CorvaneConstant::OperatorCopy);
    // copy.deepcopy passes its memo dict as the one argument. Without __copy__ and __deepcopy__
    // the copy module would fall back to pickling, which a pybind11 class without pickle support
    // refuses.
    constant.def("__deepcopy__", &CorvaneConstant::OperatorDeepCopy, py::arg("memo"));

    // No constructor is registered and pybind11 does not inherit a base's, so Iterator() raises
    // TypeError in Python; iterators are handed out by C++ code.
    py::class_<CorvaneIterator, CorvaneConstant> iterator(m, "Iterator");
    // pybind11 looks up the Python object that already wraps this address and returns it, so
    // `iter(it) is it` holds and a loop resumes where the iterator stands. The policy rules out
    // the copy that a returned reference gets by default.
    iterator.def("__iter__", [](CorvaneIterator& self) -> CorvaneIterator& { return self; },
                 py::return_value_policy::reference_internal);
    iterator.def("__next__", &CorvaneIterator::OperatorNext);

    py::class_<CorvaneScalar, PyCorvaneScalar, CorvaneConstant> scalar(m, "Scalar");
    scalar.def(py::init_alias<>());
    scalar.def("to_python", &CorvaneScalar::toPython);

    // dynamic_attr gives the instances a __dict__, so Python code can set attributes of its own on
    // them.
    py::class_<CorvaneEnumInt, CorvaneScalar> enumInt(m, "EnumInt", py::dynamic_attr());
    enumInt.def(py::init<const std::string&, int, int>());
    // Replaces the __int__ inherited from Constant for this class and those below it. pybind11
    // chains overloads only within one class; the same name in a derived class hides the base's.
    enumInt.def("__int__", &CorvaneEnumInt::OperatorInt);
    enumInt.def("__getitem__", &CorvaneEnumInt::OperatorGetItem);
    enumInt.def("set_function", &CorvaneEnumInt::setFunction);
    // Item access answers every key (None without a function), so Python's fallback iteration over
    // __getitem__ would never end: enumerations are not iterable.
    enumInt.attr("__iter__") = py::none();

    // These five add no methods and no constructor. Calling DataType(...) from Python therefore
    // raises TypeError, although EnumInt(...) works; instances come from C++, for example through
    // create_type_enum or the module constants.
    py::class_<CorvaneDataType, CorvaneEnumInt>(m, "DataType", py::dynamic_attr());
    py::class_<CorvaneDataForm, CorvaneEnumInt>(m, "DataForm", py::dynamic_attr());
    py::class_<CorvaneObjectType, CorvaneEnumInt>(m, "ObjectType", py::dynamic_attr());
    py::class_<CorvaneLogLevel, CorvaneEnumInt>(m, "LogLevel", py::dynamic_attr());
    py::class_<CorvanePartitionType, CorvaneEnumInt>(m, "PartitionType", py::dynamic_attr());
}

// The containers take their operators, hash, length, membership test, type and form from Constant,
// so only what differs is registered here. Base classes again come first: Vector before AnyVector,
// ArrayVector and Matrix.
void registerContainerClasses(py::module_& m) {
    py::class_<CorvaneVector, PyCorvaneVector, CorvaneConstant> vector(m, "Vector");
    // Exactly Vector builds the plain class; a Python subclass gets the trampoline.
    vector.def(py::init<>());
    // Item access is implemented in CorvaneConstant but not registered on Constant, so each family
    // that supports it has to opt in. Vector's subclasses inherit it from here; Set does not
    // register it, and s[0] on a Set raises TypeError.
    vector.def("__getitem__", &CorvaneConstant::OperatorGetItem);
    vector.def("__setitem__", &CorvaneConstant::OperatorSetItem);
    vector.def("__iter__", &CorvaneVector::OperatorIter);
    // After kw_only the type has to be named: from_list(data, type=t) is accepted, from_list(data,
    // t) raises TypeError. An omitted type arrives as None.
    vector.def_static("from_list", &CorvaneVector::fromList, py::arg("data"), py::kw_only(), py::arg("type") = py::none());
    vector.def_static("from_tuple", &CorvaneVector::fromTuple, py::arg("data"), py::kw_only(), py::arg("type") = py::none());
    vector.def_static("from_numpy", &CorvaneVector::fromNumpy, py::arg("data"), py::kw_only(), py::arg("type") = py::none());
    vector.def("to_numpy", &CorvaneVector::toNumpy);
    vector.def("to_list", &CorvaneVector::toList);

    py::class_<CorvaneAnyVector, CorvaneVector> anyVector(m, "AnyVector");
    anyVector.def(py::init<>());
    // Hides Vector.from_list instead of overloading it, so AnyVector.from_list(data, type=t)
    // raises TypeError.
    anyVector.def_static("from_list", &CorvaneAnyVector::fromList, py::arg("data"));
    anyVector.def_static("from_tuple", &CorvaneAnyVector::fromTuple, py::arg("data"));
    anyVector.def_static("from_numpy", &CorvaneAnyVector::fromNumpy, py::arg("data"));
    anyVector.def("to_numpy", &CorvaneVector::toNumpy);
    anyVector.def("to_list", &CorvaneVector::toList);

    py::class_<CorvaneArrayVector, CorvaneVector> arrayVector(m, "ArrayVector");
    arrayVector.def(py::init<>());
    arrayVector.def_static("from_list", &CorvaneArrayVector::fromList, py::arg("data"), py::kw_only(), py::arg("type") = py::none());
    arrayVector.def_static("from_tuple", &CorvaneArrayVector::fromTuple, py::arg("data"), py::kw_only(), py::arg("type") = py::none());
    arrayVector.def_static("from_numpy", &CorvaneArrayVector::fromNumpy, py::arg("data"), py::kw_only(), py::arg("type") = py::none());
    arrayVector.def("to_numpy", &CorvaneVector::toNumpy);
    arrayVector.def("to_list", &CorvaneVector::toList);

    // Derives from Constant and not from Vector: isinstance(pair, Vector) is false, and none of
    // Vector's from_ builders are inherited.
    py::class_<CorvanePair, CorvaneConstant> pair(m, "Pair");
    pair.def(py::init<>());
    pair.def("__getitem__", &CorvaneConstant::OperatorGetItem);
    pair.def("__setitem__", &CorvaneConstant::OperatorSetItem);
    pair.def("__iter__", &CorvanePair::OperatorIter);
    pair.def("to_list", &CorvanePair::toList);

    py::class_<CorvaneMatrix, CorvaneVector> matrix(m, "Matrix");
    matrix.def(py::init<>());
    // Only from_numpy is replaced. Matrix.from_list and Matrix.from_tuple are still Vector's
    // static methods and run CorvaneVector's code, with no knowledge that they were called through
    // Matrix.
    matrix.def_static("from_numpy", &CorvaneMatrix::fromNumpy, py::arg("data"), py::kw_only(), py::arg("type") = py::none());
    matrix.def("to_numpy", &CorvaneVector::toNumpy);

    py::class_<CorvaneSet, CorvaneConstant> set(m, "Set");
    set.def(py::init<>());
    set.def("__iter__", &CorvaneSet::OperatorIter);
    set.def_static("from_set", &CorvaneSet::fromSet, py::arg("data"), py::kw_only(), py::arg("type") = py::none());
    set.def("to_set", &CorvaneSet::toSet);

    py::class_<CorvaneDictionary, CorvaneConstant> dictionary(m, "Dictionary");
    dictionary.def(py::init<>());
    dictionary.def("__getitem__", &CorvaneConstant::OperatorGetItem);
    dictionary.def("__setitem__", &CorvaneConstant::OperatorSetItem);
    dictionary.def("__iter__", &CorvaneDictionary::OperatorIter);
    dictionary.def("items", &CorvaneDictionary::items);
    // Both types are keyword-only and independent, so either may be given while the other stays
    // None.
    dictionary.def_static("from_dict", &CorvaneDictionary::fromDict, py::arg("data"), py::kw_only(),
                          py::arg("key_type") = py::none(), py::arg("val_type") = py::none());
    dictionary.def("to_dict", &CorvaneDictionary::toDict);

    // The two helper classes stand outside the Constant family, so they have none of its
    // operators, and without a constructor Python code can't create them.
    py::class_<CorvaneDictionaryItems>(m, "DictionaryItems").def("__iter__", &CorvaneDictionaryItems::OperatorIter);
    py::class_<CorvaneDictionaryItemsIterator>(m, "DictionaryItemsIterator")
        .def("__next__", &CorvaneDictionaryItemsIterator::OperatorNext);

    py::class_<CorvaneTable, CorvaneConstant> table(m, "Table");
    table.def(py::init<>());
    table.def("__getitem__", &CorvaneConstant::OperatorGetItem);
    table.def("__setitem__", &CorvaneConstant::OperatorSetItem);
    table.def("__iter__", &CorvaneTable::OperatorIter);
    // Python calls __getattr__ only after ordinary lookup has failed. Registered names such as
    // name, types or share therefore win, and a method added to this class later takes its name
    // away from this hook.
    table.def("__getattr__", &CorvaneTable::OperatorGetAttr);
    // One empty dict, made at registration, is the default of every call that omits `types`.
    table.def_static("from_pandas", &CorvaneTable::fromPandas, py::arg("data"), py::kw_only(), py::arg("types") = py::dict());
    table.def("to_pandas", &CorvaneTable::toPandas);
    table.def_property_readonly("name", &CorvaneTable::getName);
    table.def_property_readonly("types", &CorvaneTable::getTypes);
    // The name is taken as a bare handle so that nameText, and not pybind11's string conversion,
    // decides what counts as a name. The returned table is passed on by reference and not copied;
    // where it is the table itself, the caller gets the same Python object back.
    table.def(
        "share",
        [](CorvaneTable& self, py::handle name, bool readonly) -> CorvaneTable& {
            return self.share(converter::nameText(name, "table name"), readonly);
        },
        py::arg("name"), py::kw_only(), py::arg("readonly") = false,
              py::return_value_policy::reference_internal);
    table.def_property_readonly("is_shared", &CorvaneTable::isShared);
}

namespace {

// A new Python object holding a copy of an enumeration constant, of the constant's own class (the
// copy shares the engine value).
py::object copyEnumeration(const CorvaneEnumInt& constant) {
    // The casts matter because py::cast takes the copy constructor from the static type: passed as
    // CorvaneEnumInt, a DataType would lose its derived part in the copy. Each kind has to match
    // the real class of the object, since static_cast does not check it. A new enumeration class
    // needs a case here, or it falls to the default and is copied as a plain EnumInt.
    switch (constant.kind()) {
        case CorvaneEnumInt::DATA_TYPE: return py::cast(static_cast<const CorvaneDataType&>(constant));
        case CorvaneEnumInt::DATA_FORM: return py::cast(static_cast<const CorvaneDataForm&>(constant));
        case CorvaneEnumInt::OBJECT_TYPE: return py::cast(static_cast<const CorvaneObjectType&>(constant));
        case CorvaneEnumInt::LOG_LEVEL: return py::cast(static_cast<const CorvaneLogLevel&>(constant));
        case CorvaneEnumInt::PARTITION_TYPE: return py::cast(static_cast<const CorvanePartitionType&>(constant));
        default: return py::cast(constant);
    }
}

}  // namespace

// Run this after registerConstantClasses, since copyEnumeration can only convert classes pybind11
// already knows. The three functions name no arguments, so they accept positional ones only.
void registerEnumerations(py::module_& m) {
    m.def("create_type_enum", [](int type, int scale) { return makeDataType(type, scale); });
    m.def("create_array_type_enum", [](const CorvaneDataType& type) { return createArrayTypeEnum(type); });
    m.def("create_form_enum", [](int form) { return makeDataForm(form); });
    for (const auto& constant : enumerationConstants()) {
        // A name already on the module, be it a class, a function or an earlier constant of this
        // loop, ends registration with an exception, so that nothing is silently replaced.
        // Constants added before the clash stay on the module.
        if (py::hasattr(m, constant.attribute.c_str()))
            throw std::runtime_error("Error during initialization: multiple incompatible definitions with name \"" +
                                     constant.attribute + "\"");
        m.add_object(constant.attribute.c_str(), copyEnumeration(*constant.object));
    }
}

}  // namespace pybind_halcyra
