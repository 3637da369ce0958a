// The container wrappers beside the vector and table branches of CorvaneConstant.h: any, array
// and matrix vectors, pairs, sets, dictionaries with their item view, iterators, stream tables
// and Unknown, the wrapper of every value without a class of its own.
#pragma once

#include <string>

#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

class CorvaneAnyVector : public CorvaneVector {
public:
    CorvaneAnyVector() = default;
    explicit CorvaneAnyVector(const hcx::ConstantSP& value) : CorvaneVector(value) {}
    std::string OperatorRepr() const override;           // no ", type=" part

    static py::object fromList(const py::object& data);
    static py::object fromTuple(const py::object& data);
    static py::object fromNumpy(const py::object& data);
};

class CorvaneArrayVector : public CorvaneVector {
public:
    CorvaneArrayVector() = default;
    explicit CorvaneArrayVector(const hcx::ConstantSP& value) : CorvaneVector(value) {}
    std::string OperatorRepr() const override;

    static py::object fromList(const py::object& data, const py::object& type);
    static py::object fromTuple(const py::object& data, const py::object& type);
    static py::object fromNumpy(const py::object& data, const py::object& type);
};

class CorvaneMatrix : public CorvaneVector {
public:
    CorvaneMatrix() = default;
    explicit CorvaneMatrix(const hcx::ConstantSP& value) : CorvaneVector(value) {}
    py::object getDataForm() const override;
    std::string OperatorRepr() const override;
    py::object toNumpy() const override;                 // shape (rows, columns)
    py::object toList() const override;                  // one list per column

    static py::object fromNumpy(const py::object& data, const py::object& type);
};

class CorvanePair : public CorvaneConstant {
public:
    CorvanePair() = default;
    explicit CorvanePair(const hcx::ConstantSP& value) : CorvaneConstant(value) {}
    py::object getDataForm() const override;
    py::object getDataType() const override;
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;

    py::object OperatorIter() const;
    py::object toList() const;
};

class CorvaneSet : public CorvaneConstant {
public:
    CorvaneSet() = default;
    explicit CorvaneSet(const hcx::ConstantSP& value) : CorvaneConstant(value) {}
    py::object getDataForm() const override;
    py::object getDataType() const override;
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;
    virtual py::object toSet() const;                    // to_set()

    py::object OperatorIter() const;                     // over the members
    static py::object fromSet(const py::object& data, const py::object& type);
};

class CorvaneDictionary : public CorvaneConstant {
public:
    CorvaneDictionary() = default;
    explicit CorvaneDictionary(const hcx::ConstantSP& value) : CorvaneConstant(value) {}
    py::object getDataForm() const override;
    py::object getDataType() const override;             // always DICTIONARY
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;
    virtual py::object toDict() const;                   // to_dict()

    py::object OperatorIter() const;                     // over the keys
    py::object items() const;                            // a DictionaryItems view
    static py::object fromDict(const py::object& data, const py::object& keyType, const py::object& valType);
};

// A view of a dictionary's items; shares the engine dictionary.
class CorvaneDictionaryItems {
public:
    explicit CorvaneDictionaryItems(hcx::ConstantSP dictionary) : dictionary_(std::move(dictionary)) {}
    const hcx::ConstantSP& dictionary() const { return dictionary_; }
    // A new iterator from the first key; `self` is this object's Python object.
    static py::object OperatorIter(const py::object& self);

private:
    hcx::ConstantSP dictionary_;
};

class CorvaneDictionaryItemsIterator {
public:
    CorvaneDictionaryItemsIterator(py::object itemsObject, const CorvaneDictionaryItems& items, hcx::ConstantSP keyIterator)
        : itemsObject_(std::move(itemsObject)), items_(items), keyIterator_(std::move(keyIterator)) {}
    // The next (key, value) as a two-element AnyVector; StopIteration at the end.
    py::object OperatorNext();

private:
    py::object itemsObject_;                   // keeps the view (and its dictionary) alive
    const CorvaneDictionaryItems& items_;
    hcx::ConstantSP keyIterator_;
};

class CorvaneIterator : public CorvaneConstant {
public:
    explicit CorvaneIterator(const hcx::ConstantSP& iterator) : CorvaneConstant(iterator) {}
    py::object getDataForm() const override;
    py::object getDataType() const override;
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;

    py::object OperatorNext() const;                     // the next element wrapped; StopIteration

    // A new Python Iterator over the engine iterator of `over` (a vector, pair, key vector, table).
    static py::object iterate(const hcx::ConstantSP& over);
};

class CorvaneStreamingTable : public CorvaneTable {
public:
    CorvaneStreamingTable() = default;
    explicit CorvaneStreamingTable(const hcx::ConstantSP& table) : CorvaneTable(table) {}
    std::string OperatorRepr() const override;
};

class CorvaneUnknown : public CorvaneConstant {
public:
    explicit CorvaneUnknown(const hcx::ConstantSP& value) : CorvaneConstant(value) {}
    py::object getDataForm() const override;
    py::object getDataType() const override;
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;
};

}  // namespace pybind_halcyra
