// A built-in's arguments as the running statement sees them: each shared table (one with a lock)
// given to a built-in that reads its rows becomes the statement's snapshot of it (see
// StatementSnapshots), so every read in a statement sees one moment of the table; for a table of
// transactions, the rows the running session sees (its committed rows and its own transaction).
#pragma once

#include <utility>
#include <vector>

#include "hcx/FunctionDef.h"

namespace hcx {
namespace script {

class MomentArguments {
public:
    // Replaces, in `args`, each shared table `def` reads by the statement's snapshot of it.
    MomentArguments(const FunctionDef& def, std::vector<ConstantSP>& args);
    // The call's result, with a snapshot handed back turned into its table again.
    ConstantSP result(ConstantSP value) const;

private:
    std::vector<std::pair<const Constant*, ConstantSP>> swapped_;  // snapshot, table
};

}  // namespace script
}  // namespace hcx
