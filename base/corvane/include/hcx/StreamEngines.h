// The engine's stream engines, created by name, and their statistics. All of them compute
// synchronously on the appending thread, under the engine's own lock:
//   createReactiveStateEngine(name, metrics, dummyTable, outputTable, keyColumn[, filter, ..., keepOrder])
//     per key, each row joins the key's history and every metric is evaluated over that history;
//     the last value of each gives one output row [key columns..., metrics...].
//   createTimeSeriesEngine(name, windowSize, step, metrics, dummyTable, outputTable[, timeColumn,
//     useSystemTime, keyColumn, garbageSize]) and createCrossSectionalEngine(name, metrics,
//     dummyTable, outputTable[, keyColumn, triggeringPattern, triggeringInterval]): count rows only.
//   createStreamBroadcastEngine(name, dummyTable, outputTables): copies every row to each output.
//   streamFilter(name, dummyTable, filter[, filterColumn]): filter is a dictionary (or a tuple of
//     them) with "handler" (a table or function) and optionally "condition" (code giving a BOOL per
//     row, or values of the filter column); any other key is refused. The rows that match go to
//     the handler.
// Each registers with StreamEngineManager under its name.
#pragma once

#include <vector>

#include "hcx/Constant.h"

namespace hcx {

class Heap;
class Table;

namespace OperatorImp {
// [] -> dictionary engine-type name -> table with one row per engine ("name" then its statistics).
ConstantSP getStreamEngineStat(Heap* heap, std::vector<ConstantSP>& args);
// [engine, message(, msgType)]: feeds a table, or a tuple of columns, to the engine.
ConstantSP appendMsg(Heap* heap, std::vector<ConstantSP>& args);
// [name]: unregisters and finalises the engine.
ConstantSP dropStreamEngine(Heap* heap, std::vector<ConstantSP>& args);
// [name] -> the engine registered under the name.
ConstantSP getStreamEngine(Heap* heap, std::vector<ConstantSP>& args);
}  // namespace OperatorImp

namespace streaming {
// Refuses, in createReactiveStateEngine's words, the metrics (a CODE scalar, or a tuple or vector of
// them) that engine would refuse when made over a dummy table of `columns`' columns. A metric reading
// a name that is no column of `columns` nor a function is not tried over them, as the rows it will be
// made over may carry that column; one reading a later row is refused all the same.
void refuseReactiveStateMetricsOver(Heap* heap, const ConstantSP& metrics, const Table& columns);
}  // namespace streaming

}  // namespace hcx
