// The symbols of each exchange whose order books tick rows changed since that exchange's
// snapshot was last taken, and the snapshot of exactly those books. Together with the base
// engine's tick index (rows by kind, carried rows) it is the stock engine's tick bookkeeping.
#pragma once

#include <string>
#include <unordered_set>

#include "hcx/Table.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

class TouchedSymbols {
public:
    // Shanghai rows carry symbol-source code 0, Shenzhen rows code 1.
    void touch(bool xshg, const std::string& symbol) { (xshg ? xshg_ : xshe_).insert(symbol); }

    // The touched symbols of one exchange, ascending, as a STRING vector; the set is emptied.
    ConstantSP getSymbols(bool xshg);

    // The simulator's snapshot of the books of the symbols touched on one exchange, every row
    // stamped with `time`; `engine` is that exchange's simulator engine. The set is emptied.
    TableSP getSnapshot(Heap* heap, const ConstantSP& engine, bool xshg, long long time);

    // One table of a closed period: the Shanghai snapshot's rows, then the Shenzhen ones, all
    // stamped with `time`. Both sets are emptied.
    TableSP getPeriodSnapshot(Heap* heap, const ConstantSP& xshgEngine, const ConstantSP& xsheEngine, long long time);

private:
    std::unordered_set<std::string> xshg_;
    std::unordered_set<std::string> xshe_;
};

// Writes `time` into every row of a TIMESTAMP column, in blocks of 32.
void stampTimestamps(const ConstantSP& column, long long time);

}  // namespace BacktestPlugin
}  // namespace hcx
