// Group ids of a query's rows, computed once per query from the grouping columns: SYMBOL columns by
// their codes, integer, temporal and floating columns by their values, STRING columns hashed in
// place, several columns combined. Groups are numbered in order of first appearance.
#pragma once

#include <vector>

#include "hcx/script/ScratchBuffer.h"
#include "hcx/Constant.h"

namespace hcx {
namespace script {

struct GroupIds {
    ScratchVector<int> ids;    // group of each row
    std::vector<INDEX> first;  // first row of each group
    std::vector<INDEX> sizes;  // rows of each group

    int count() const { return static_cast<int>(first.size()); }
    // Row positions of each group, in input order.
    std::vector<std::vector<INDEX>> rowsOfEach() const;
};

// Ids of the n rows by the keys (each a vector of n values); nulls form a group of their own.
GroupIds groupIds(const std::vector<ConstantSP>& keys, INDEX n);

}  // namespace script
}  // namespace hcx
