// The common part of the engine's stream engines: argument readers, the engine lock, row counts,
// status and the statistics columns every kind reports.
#pragma once

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "../StatRows.h"
#include "../StreamingSupport.h"
#include "hcx/FunctionDef.h"
#include "hcx/Heap.h"
#include "hcx/Mutex.h"
#include "hcx/StreamEngine.h"

namespace hcx {
namespace streaming {

[[noreturn]] void refuseEngine(const std::string& function, const std::string& message);
// The engine name (argument 0): a non-empty text without a NUL.
std::string engineName(const std::vector<ConstantSP>& args, const char* function);
// Refuses a name (of an engine or a column) holding a NUL, shown whole: "<function>: the name
// 'a\x00b' holds a NUL character: ...".
void refuseNulInName(const std::string& name, const char* function);
TableSP tableArg(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what);
// The output table at args[i]: one shared read-only, or an engine already dropped, is refused now,
// as every write would be.
TableSP outputTableArg(const std::vector<ConstantSP>& args, size_t i, const char* function);
// Column names from a STRING scalar or vector; each must be a column of `table` and hold no NUL.
std::vector<std::string> columnNames(const ConstantSP& value, const Table& table, const char* function, const char* what);
// columnNames for columns that tell rows apart (keys, a context): an array column is refused, naming it.
std::vector<std::string> keyColumnNames(const ConstantSP& value, const Table& table, const char* function, const char* what);
// `base`, lengthened with '_' until no column of `table` starts with it (in any case): a name, or a
// prefix of names, for the engine's own columns that never meets one of the user's.
std::string nameNotIn(const Table& table, std::string base);
// Metric code: a CODE scalar (one listing metrics in brackets gives each), or a tuple or vector of them;
// a metric holding a call that fails whatever the rows is refused.
std::vector<ConstantSP> metricList(const ConstantSP& value, const char* function);
std::string metricText(const std::vector<ConstantSP>& metrics);
std::string creatorOf(Heap* heap);
// The functions defined in the heap's session (none without a session), for metrics that call them
// by name after the engine was created.
std::vector<FunctionDefSP> sessionFunctions(Heap* heap);
// A positive INTEGRAL scalar argument, else "<what> must be a positive integer.".
long long positiveInteger(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what);
// A truth-value argument: a BOOL scalar, or an integer 0 or 1; `absent` when not given or null (a
// typed null reads as one not given, like NULL). Any other value (0.5, a text, a vector) is refused
// as "<what> must be true or false.".
bool truthArg(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what,
              bool absent = false);
// Refuses an argument the engine takes in its place but does not implement, when given.
void refuseIfGiven(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what);
// The snapshot statistics every computing kind reports (snapshots are not taken): their columns
// and values.
std::vector<std::pair<std::string, DATA_TYPE>> snapshotStatColumns();
std::vector<ConstantSP> snapshotStatValues();
// Registers the engine under its name and returns it.
ConstantSP registerEngine(AbstractStreamEngine* engine);

class ComputingEngine : public AbstractStreamEngine {
public:
    ComputingEngine(const std::string& engineType, const std::string& name, const std::string& creator, const TableSP& dummy);

    using AbstractStreamEngine::append;
    // Reads the rows as the dummy table's columns and computes under the engine lock; a failure
    // is reported in errMsg and kept as the last error.
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) final;
    void finalize() override;
    bool isDropped() const override { return dropped_.load(); }
    // The clock says `now` (milliseconds since the epoch): an engine on system time acts under its
    // lock as a row arriving then would make it; a failure is kept as the last error.
    void clockPassed(long long now);

protected:
    // The appended rows, as a table of the dummy table's layout.
    virtual void process(const TableSP& rows) = 0;
    virtual void onClock(long long now) {}
    // "name", "user", "status", "lastErrMsg" then the kind's own columns.
    std::vector<std::pair<std::string, DATA_TYPE>> statColumns(std::vector<std::pair<std::string, DATA_TYPE>> own) const;
    std::vector<ConstantSP> statValues(std::vector<ConstantSP> own) const;
    long long rowCount() const { return rows_.load(); }
    // Counts the current append's rows, once process() has returned: a failed append keeps none.
    void countRowsTaken() { rows_ += pendingRows_; pendingRows_ = 0; }
    Heap& heap() { return heap_; }
    Mutex mutex_;

private:
    Heap heap_;
    std::atomic<long long> rows_{0};
    INDEX pendingRows_ = 0;  // the rows of the append being processed, not counted yet
    std::string lastErr_;
    std::atomic<bool> dropped_{false};
};

// Appends a table's rows to a table or calls a function with it.
void deliverTo(Heap* heap, const ConstantSP& target, const TableSP& rows);
// Evaluates code with the table's columns as variables of a private heap, which has no session: the
// creating session's `functions` are found there as variables (a column of the same name wins).
ConstantSP evaluateOver(const TableSP& columns, const ConstantSP& code, const std::vector<FunctionDefSP>& functions = {});

// Why column `c` of `table` can never take the values of the dummy's column `d`, by the rule an
// append uses (a type it takes for some values, a TIMESTAMP into a DATE, stays taken): "<whose>
// column x (INT) can't take the dummy table's column y (SYMBOL)."; empty when it can.
std::string whyColumnRefuses(const Table& table, int c, const Table& dummy, int d, const std::string& whose);

// Why `table` can never take rows of `layout`'s columns, by the same rule: a different count of
// columns, or a column of a type no value of the layout's column fits. `whose` names the table
// ("the handler table h's"), `layoutName` the layout ("the stream table st"); empty when it can.
std::string whyLayoutRefused(const Table& table, const Table& layout, const std::string& whose, const std::string& layoutName);

// The same for the times an engine writes, of type `timeType` (its time column's, or TIMESTAMP on
// the system clock): "<whose> column t (SECOND) can't take <times> (TIMESTAMP)."; empty when it
// can take some of them (a DATE column takes the midnights of TIMESTAMP times).
std::string whyTimeColumnRefuses(const Table& table, int c, int timeType, const std::string& whose, const std::string& times);

// A name code reads that evaluation would not find; empty when there is none.
struct UnknownName {
    std::string name;
    bool columnOnly = false;  // named by sqlCol, which reads a column and nothing else

    bool empty() const { return name.empty(); }
    // "nope is no column of the dummy table and no function.", or for a sqlCol name "... table."
    std::string text() const;
};

// The first name code reads that is no column of `columns`, function or shared object: an
// evaluation that fails for it fails with any rows. Code built from parts (makeCall, sqlCol) reads
// what its parsed parts read, and the columns sqlCol names, which must be columns: a function or a
// shared object of that name is not read.
UnknownName unknownNameIn(const ConstantSP& code, const Table& columns);
// As unknownNameIn, for the names read as values only: a callee nothing knows yet is not counted.
UnknownName unknownValueNameIn(const ConstantSP& code, const Table& columns);

// Refuses a metric that fails over the dummy's columns whatever their rows (tried with none, a row
// of nulls and a row of plain values): a name it reads as a value that is no column, function or
// shared object, sqlCol("*"), or a column of a type its function refuses (`sum(sym)` of a SYMBOL
// column). A metric calling a function nothing knows (script::unknownFunctionIn, with the creating
// `heap`) is refused, naming it; one calling a session's function, or one not tried because it
// would act or read a shared object (mayTryBeforeRows), is left to each append.
void refuseMetricsFailingOver(const std::vector<ConstantSP>& metrics, const Table& dummy, const char* function,
                              Heap* heap);

// A filter's result that selects rows of a batch of `rows` rows: one BOOL, or a BOOL vector of the
// batch's length; else RuntimeException "A filter must give one BOOL per row.".
void requireRowMask(const ConstantSP& mask, INDEX rows);

}  // namespace streaming
}  // namespace hcx
