// The rows of a grouped query group after group (groups in id order, rows in input order within
// each), as `context by` gives them. A column is put in that order by one pass that reads it in
// input order and sends each row to its group's next place: with few groups each group's
// place moves forward through memory, where a gather by positions would jump for every row.
#pragma once

#include <vector>

#include "Interpreter.h"
#include "hcx/script/SqlGroups.h"
#include "hcx/StringVector.h"
#include "hcx/Vector.h"

namespace hcx {
namespace script {

class GroupOrder : public RowOrder {
public:
    // `scopeRows`: the source positions of the grouped rows (null: all rows); `keys`: the
    // grouping columns the ids come from. Keeps a reference to `ids`.
    GroupOrder(const GroupIds& ids, ConstantSP scopeRows, const std::vector<ConstantSP>& keys);

    INDEX rowCount() const override { return static_cast<INDEX>(ids_.ids.size()); }
    ConstantSP rows() const override;
    ConstantSP arrange(const ConstantSP& column) const override;

private:
    // place(source position, destination) for every row.
    template <class Place>
    void forEachRow(Place place) const;
    template <class T, class Stored = T>
    bool arrangeAs(const ConstantSP& column, VectorSP& out) const;
    // A grouping column of texts: its value in each group, once per row of the group.
    ConstantSP repeatKeyTexts(const StringVector& key) const;

    const GroupIds& ids_;
    ConstantSP scopeRows_;
    std::vector<const Constant*> keys_;
    std::vector<INDEX> starts_;  // first place of each group
};

}  // namespace script
}  // namespace hcx
