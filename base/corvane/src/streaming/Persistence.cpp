// Persistence and cache-purge settings of stream tables, recorded on the table and reported back.
#include "StreamingSupport.h"
#include "hcx/StreamTablePersistence.h"

#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Logger.h"
#include "hcx/Scalar.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StreamTable.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"

namespace hcx {

namespace {

using streaming::isGiven;

// Declared noreturn, so the checks below can call it as a plain statement and the code after them
// may rely on the tested condition. That holds only as long as streaming::refuseArgument never
// returns.
[[noreturn]] void refuse(const std::string& function, const std::string& message) { streaming::refuseArgument(function, message); }

// Checks the argument count and the table argument in one go, so a caller may index args[0] freely
// afterwards. The reference points into the object held by args[0] and stays usable only while
// something keeps that table alive.
StreamTable& streamTableArg(const std::vector<ConstantSP>& args, const char* function, size_t least, size_t most) {
    if (args.size() < least || args.size() > most)
        refuse(function, "takes " + std::to_string(least) + (least == most ? "" : " to " + std::to_string(most)) + " arguments.");
    // The order of the tests matters: presence comes before the dereference, and isTable before
    // the cast to Table that getTableType needs.
    if (!isGiven(args, 0) || !args[0]->isTable() || static_cast<Table&>(*args[0]).getTableType() != STREAMTBL)
        refuse(function, "the first argument must be a stream table.");
    return static_cast<StreamTable&>(*args[0]);
}

// Reads an optional switch. A missing or null argument yields the fallback, so callers can skip a
// position by passing null. Scalars outside the LITERAL category are read through getBool.
bool flag(const std::vector<ConstantSP>& args, size_t i, bool fallback, const char* function) {
    if (!isGiven(args, i) || args[i]->isNull()) return fallback;
    if (!args[i]->isScalar() || args[i]->getCategory() == LITERAL) refuse(function, "a flag must be a boolean scalar.");
    return args[i]->getBool() != 0;
}

// Reads an optional whole number, with missing and null both giving the fallback; a null fourth
// argument of enableTablePersistence therefore means a cache size of 0. Only the kind of value is
// checked here, so range limits are up to the caller.
long long integer(const std::vector<ConstantSP>& args, size_t i, long long fallback, const char* function, const char* what) {
    if (!isGiven(args, i) || args[i]->isNull()) return fallback;
    if (!args[i]->isScalar() || (args[i]->getCategory() != INTEGRAL && args[i]->getCategory() != LOGICAL))
        refuse(function, std::string(what) + " must be an integer.");
    return args[i]->getLong();
}

// Returns the name of an existing column, or an empty string unchecked. The callers decide what
// empty means: the two setters record it, which clears their setting, while readPurge refuses it.
std::string columnArg(const StreamTable& table, const ConstantSP& value, const char* function) {
    if (!value->isScalar() || value->getCategory() != LITERAL) refuse(function, "the column name must be a string.");
    const std::string name = value->getString();
    // An empty result means the name passed; otherwise the returned text completes the error
    // message. This runs before the lookup, whose message would repeat the name itself.
    if (const std::string nul = Util::nulInText(name, "name"); !nul.empty()) refuse(function, "the column name " + nul);
    if (!name.empty() && table.getColumnIndex(name) < 0)
        refuse(function, "the column " + name + " doesn't exist in the table " + table.getName() + ".");
    return name;
}

// Only a column of times (or counts of a time unit, as the engines' time columns) holds the times
// rows are stamped or kept by.
void requireTimeColumn(const StreamTable& table, const std::string& column, const char* function, const char* role) {
    // The column must already be known to exist, because a negative index is not handled here.
    // Callers pass only non-empty names that columnArg has accepted.
    const DATA_TYPE type = table.getColumnType(table.getColumnIndex(column));
    const DATA_CATEGORY category = Util::getCategory(type);
    if ((category != TEMPORAL && category != INTEGRAL) || type == DT_BOOL)
        refuse(function, "the column " + column + " (" + Util::getDataTypeString(type) + ") holds no time: the " + role +
                             " must be temporal or integral.");
}

// Accepts a strictly positive DURATION scalar and hands the same value back, so the caller can
// store it directly. The type is tested before getLong, and null before the sign, so a null is
// never compared as a number.
ConstantSP durationArg(const ConstantSP& value, const char* function, const char* what) {
    if (value->getType() != DT_DURATION || !value->isScalar()) refuse(function, std::string(what) + " must be a DURATION.");
    if (value->isNull() || value->getLong() <= 0) refuse(function, std::string(what) + " must be a positive duration.");
    return value;
}

// The three cache-purge arguments at positions first .. first + 2, all given and valid.
void readPurge(StreamTablePersistence& p, const StreamTable& table, const std::vector<ConstantSP>& args, size_t first,
               const char* function) {
    // All three positions are checked before any field is written. With first = 6 these are
    // arguments 6, 7 and 8; with first = 2 they are 2, 3 and 4. The record being filled is the
    // caller's own copy, so a later refusal doesn't reach the table.
    for (size_t i = first; i < first + 3; ++i)
        if (!isGiven(args, i) || args[i]->isNull())
            refuse(function, "the cache purge time column, purge interval and retention time must be given together.");
    p.cachePurgeTimeColumn = columnArg(table, args[first], function);
    // columnArg lets an empty name through, and requireTimeColumn can't look one up, so it has to
    // stop here.
    if (p.cachePurgeTimeColumn.empty()) refuse(function, "the cache purge time column can't be empty.");
    requireTimeColumn(table, p.cachePurgeTimeColumn, function, "cache purge time column");
    p.cachePurgeInterval = durationArg(args[first + 1], function, "the cache purge interval");
    p.cacheRetentionTime = durationArg(args[first + 2], function, "the cache retention time");
    p.cachePurgeEnabled = true;
}

// A null counts as not given. This is what lets enableTableCachePurge take a null cache size
// followed by the three purge settings.
bool givenValue(const std::vector<ConstantSP>& args, size_t i) { return isGiven(args, i) && !args[i]->isNull(); }

// A cache size and purge settings are one or the other: setting one forgets the other.
void forgetPurgeSettings(StreamTablePersistence& p) {
    // Only the three purge values are reset. cachePurgeEnabled and cacheSize are left alone, so
    // the caller must set those itself.
    p.cachePurgeTimeColumn.clear();
    p.cachePurgeInterval = nullptr;
    p.cacheRetentionTime = nullptr;
}

// The settings are recorded only: said in the log, so a cache that keeps growing is not a surprise.
void sayRowsStay(const char* function, const StreamTable& table) {
    if (log_inst.wants(severity_type::info))
        log_inst.print<severity_type::info>(function, ": the cache purge settings of ", table.getName(),
                                            " are recorded; no row is purged from memory.");
}

// Gives the property dictionary a typed null DURATION where no duration is recorded, instead of an
// empty pointer.
ConstantSP nullDuration() { return new Duration(DurationUnit::SECOND, NULL_INT); }

ConstantSP dictionary(const std::vector<std::pair<const char*, ConstantSP>>& members) {
    // The value type is DT_ANY, so each member keeps its own type: strings, booleans, longs and
    // durations sit side by side.
    ConstantSP result(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    for (const auto& member : members) result->set(new String(member.first), member.second);
    return result;
}

}  // namespace

ConstantSP OperatorImp::enableTablePersistence(Heap*, std::vector<ConstantSP>& args) {
    const char* fn = "enableTablePersistence";
    StreamTable& table = streamTableArg(args, fn, 1, 10);
    // Works on a copy of the current record, so the timestamp and filter columns survive. Options
    // left out of the call are not kept but return to their defaults: calling with the table alone
    // sets the retention back to 1440 minutes.
    StreamTablePersistence p = table.persistence();
    p.persisted = true;
    p.asynWrite = flag(args, 1, true, fn);
    p.compress = flag(args, 2, true, fn);
    p.cacheSize = integer(args, 3, 0, fn, "the cache size");
    if (p.cacheSize < 0) refuse(fn, "the cache size can't be negative.");
    p.retentionMinutes = integer(args, 4, 1440, fn, "the retention time");
    if (p.retentionMinutes <= 0) refuse(fn, "the retention time must be positive.");
    p.flushMode = integer(args, 5, 0, fn, "the flush mode");
    if (p.flushMode != 0 && p.flushMode != 1) refuse(fn, "the flush mode must be 0 (async) or 1 (sync).");
    // Giving any one of the three purge arguments commits the caller to all of them, since
    // readPurge refuses a partial set. A cache size of 0, explicit or by default, doesn't conflict
    // with them.
    if (isGiven(args, 6) || isGiven(args, 7) || isGiven(args, 8)) {
        if (p.cacheSize != 0) refuse(fn, "give either a cache size or the cache purge settings, not both.");
        readPurge(p, table, args, 6, fn);
    } else if (p.cacheSize != 0) {
        // Reached only with a positive cache size. With neither a size nor purge arguments, purge
        // settings recorded earlier stay in place.
        forgetPurgeSettings(p);
    }
    p.preCache = integer(args, 9, 0, fn, "the pre-cache size");
    if (p.preCache < 0) refuse(fn, "the pre-cache size can't be negative.");
    // The table is changed only here, after every check has passed, so a refused argument leaves
    // its settings as they were.
    table.changePersistence([&](StreamTablePersistence& current) { current = p; });
    if (p.cacheSize > 0 || p.cachePurgeEnabled) sayRowsStay(fn, table);
    return args[0];
}

ConstantSP OperatorImp::enableTableCachePurge(Heap*, std::vector<ConstantSP>& args) {
    const char* fn = "enableTableCachePurge";
    StreamTable& table = streamTableArg(args, fn, 2, 5);
    StreamTablePersistence p = table.persistence();
    if (givenValue(args, 1)) {
        // Trailing nulls are tolerated beside a cache size: (t, 1000, null, null, null) is
        // accepted, but a real value in any of the last three positions is refused.
        if (givenValue(args, 2) || givenValue(args, 3) || givenValue(args, 4))
            refuse(fn, "give either a cache size or the cache purge settings, not both.");
        p.cacheSize = integer(args, 1, 0, fn, "the cache size");
        if (p.cacheSize <= 0) refuse(fn, "the cache size must be positive.");
        p.cachePurgeEnabled = true;
        forgetPurgeSettings(p);
    } else {
        // Without a cache size the full form is needed: table, null, time column, purge interval,
        // retention time. The exact count is checked first; readPurge then refuses nulls among the
        // last three.
        if (args.size() != 5) refuse(fn, "give a cache size, or the cache purge time column, purge interval and retention time.");
        readPurge(p, table, args, 2, fn);
        // Drops a size recorded earlier, so that a size and purge settings are never both in
        // force.
        p.cacheSize = 0;
    }
    table.changePersistence([&](StreamTablePersistence& current) { current = p; });
    sayRowsStay(fn, table);
    return args[0];
}

ConstantSP OperatorImp::disableTablePersistence(Heap*, std::vector<ConstantSP>& args) {
    StreamTable& table = streamTableArg(args, "disableTablePersistence", 1, 1);
    // Only the switch is turned off; the other recorded settings remain visible through the two
    // reporting functions.
    table.changePersistence([](StreamTablePersistence& p) { p.persisted = false; });
    return args[0];
}

ConstantSP OperatorImp::clearTablePersistence(Heap*, std::vector<ConstantSP>& args) {
    StreamTable& table = streamTableArg(args, "clearTablePersistence", 1, 1);
    table.changePersistence([](StreamTablePersistence& p) {
        // Starts from a default record and carries over only the two columns that have setters of
        // their own, so every other setting returns to its default.
        StreamTablePersistence cleared;
        cleared.timestampColumn = p.timestampColumn;
        cleared.filterColumn = p.filterColumn;
        p = cleared;
    });
    return args[0];
}

ConstantSP OperatorImp::setStreamTableTimestamp(Heap*, std::vector<ConstantSP>& args) {
    StreamTable& table = streamTableArg(args, "setStreamTableTimestamp", 2, 2);
    const std::string column = columnArg(table, args[1], "setStreamTableTimestamp");
    // An empty name skips the type check and is recorded as it is, which removes the timestamp
    // column.
    if (!column.empty()) requireTimeColumn(table, column, "setStreamTableTimestamp", "timestamp column");
    table.changePersistence([&](StreamTablePersistence& p) { p.timestampColumn = column; });
    return args[0];
}

ConstantSP OperatorImp::setStreamTableFilterColumn(Heap*, std::vector<ConstantSP>& args) {
    StreamTable& table = streamTableArg(args, "setStreamTableFilterColumn", 2, 2);
    const std::string column = columnArg(table, args[1], "setStreamTableFilterColumn");
    // Unlike the timestamp column, a filter column may have any type. An empty name removes the
    // setting.
    table.changePersistence([&](StreamTablePersistence& p) { p.filterColumn = column; });
    return args[0];
}

ConstantSP OperatorImp::getStreamTableProperty(Heap*, std::vector<ConstantSP>& args) {
    StreamTable& table = streamTableArg(args, "getStreamTableProperty", 1, 1);
    const StreamTablePersistence p = table.persistence();
    // The row count is read once, so rowsInMemory and totalRows agree even if rows arrive while
    // the dictionary is being built.
    const long long rows = table.lockedSize();
    return dictionary({{"name", new String(table.getName())},
                       {"shared", new Bool(table.isShared())},
                       {"persisted", new Bool(p.persisted)},
                       {"cachePurgeEnabled", new Bool(p.cachePurgeEnabled)},
                       {"filterColumn", new String(p.filterColumn)},
                       {"timeStampColumn", new String(p.timestampColumn)},
                       {"cacheSize", new Long(p.cacheSize)},
                       {"cachePurgeTimeColumn", new String(p.cachePurgeTimeColumn)},
                       {"cachePurgeInterval", p.cachePurgeInterval.isNull() ? nullDuration() : p.cachePurgeInterval},
                       {"cacheRetentionTime", p.cacheRetentionTime.isNull() ? nullDuration() : p.cacheRetentionTime},
                       {"columns", new Long(table.columns())},
                       {"rowsInMemory", new Long(rows)},
                       {"totalRows", new Long(rows)},
                       {"memoryUsed", new Long(table.getAllocatedMemory())}});
}

ConstantSP OperatorImp::getPersistenceMeta(Heap*, std::vector<ConstantSP>& args) {
    StreamTable& table = streamTableArg(args, "getPersistenceMeta", 1, 1);
    const StreamTablePersistence p = table.persistence();
    // One reading serves both sizes, so they always match. The offsets, the disk size and the hash
    // value are constants, not measurements of the table.
    const long long rows = table.lockedSize();
    return dictionary({{"sizeInMemory", new Long(rows)},
                       {"asynWrite", new Bool(p.asynWrite)},
                       {"totalSize", new Long(rows)},
                       {"compress", new Bool(p.compress)},
                       {"memoryOffset", new Long(0)},
                       {"sizeOnDisk", new Long(0)},
                       {"retentionMinutes", new Long(p.retentionMinutes)},
                       {"persistenceDir", new String("")},
                       {"hashValue", new Long(0)},
                       {"diskOffset", new Long(0)}});
}

}  // namespace hcx
