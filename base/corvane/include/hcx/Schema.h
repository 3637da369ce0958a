// hcx::Schema: the record layout of a table (a name and ordered fields, with a JIT class of the same
// shape) and its binding to a table: each field's column is found, checked, converted to the
// field's type and given a typed iterator. Rows are then read field by field through the
// iterators, from currentRow and currentIterator. A schema belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hcx/Field.h"
#include "hcx/OOClass.h"
#include "hcx/Table.h"
#include "hcx/VectorIterator.h"

namespace hcx {

class Schema {
public:
    Schema() = default;

    // Sets the name and fields and builds the schema's JIT class from them (createJitClass), which
    // it returns. A bound table and its iterators stay as they are.
    HalcyraClassSP setFields(const std::vector<Field>& fields, const std::string& name);
    // Binds the table and rewinds to row 0 and the first field. IllegalArgumentException
    // ("setTable") with "[PLUGIN::BACKTEST] Invalid table for <schema>: column [<field>] is
    // missing." / "must be array vector." / "has invalid type, should be <TYPE>." for the first
    // field that fails; fields of a type or form without an iterator get an empty entry and a line
    // on stderr.
    void setTable(const ObjectPtr<Table>& table);
    // The checks of setTable, with its errors, for a table read by other means: nothing is bound
    // and numeric columns are checked block by block instead of converted whole.
    void checkTable(const ObjectPtr<Table>& table) const;
    std::vector<std::string> getNames() const;

    const std::string& getName() const { return name_; }
    const std::vector<Field>& getFields() const { return fields_; }
    const ObjectPtr<Table>& getTable() const { return table_; }
    const HalcyraClassSP& getJitClass() const { return jitClass_; }
    // One entry per field, in field order; empty for a field without an iterator.
    std::vector<std::shared_ptr<HCXIterator>>& getIterators() { return iterators_; }
    const std::vector<std::shared_ptr<HCXIterator>>& getIterators() const { return iterators_; }
    std::uint32_t getRowCount() const { return rowCount_; }

    // Reading position: the next row, and the position in getIterators() of the next field.
    std::int32_t currentRow = 0;
    std::size_t currentIterator = 0;

private:
    std::string name_;
    ObjectPtr<Table> table_;
    std::vector<Field> fields_;
    std::vector<std::shared_ptr<HCXIterator>> iterators_;
    HalcyraClassSP jitClass_;
    std::uint32_t rowCount_ = 0;
};

}  // namespace hcx
