// Small fixtures for the simulator core's tests: engine values built in one line, a fake engine
// family that records what reaches it, and the creation arguments of a stock tick engine.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hcx/AnyVector.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Scalar.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "mes/MatchingEngineImp.h"
#include "mes/OutputTables.h"
#include "mes/SimulatorPlugin.h"

namespace mestest {

using namespace hcx;
using namespace hcx::MatchingEnginePlugin;

// Builds the schema tables, dictionaries and vectors that engine creation needs, and puts a
// recording engine where the simulator would construct a real one. A FakeFamily registers
// FakeEngine::construct for a data type, create passes arguments such as those of tickArgs to
// createMatchEngine, and fake casts the result back so a test can read what was recorded. When the
// FakeFamily ends, the registration goes first and the engines still held are dropped after it.
// FakeEngine::instances is shared by the whole process, so a test that reads it depends on earlier
// engines being gone.
inline ConstantSP str(const std::string& s) { return new String(s); }

// The message of what f throws, or "no error".
inline std::string errorOf(const std::function<void()>& f) {
    // Only std::exception and its subclasses are turned into text; another thrown type passes
    // through to the caller.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}
inline ConstantSP nothing() { return Expression::void_; }

// Asks for room for at least one row, so an empty schema table is not created with capacity 0.
inline TableSP table(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types, INDEX rows = 0) {
    return Util::createTable(names, types, rows, rows > 0 ? rows : 1);
}

inline TableSP tableOfTypes(const std::vector<DATA_TYPE>& types) {
    std::vector<std::string> names;
    // The names c0, c1 and so on are unique but carry no meaning: such a table is meant to be read
    // by position.
    for (size_t i = 0; i < types.size(); ++i) names.push_back(std::string(1, 'c').append(std::to_string(i)));
    return table(names, types);
}

// Values are DOUBLE throughout, so a flag is given as 1 and arrives as 1.0.
inline ConstantSP configDict(std::initializer_list<std::pair<const char*, double>> entries) {
    ConstantSP dict = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_DOUBLE, SymbolBaseSP(), true);
    for (const auto& [key, value] : entries) static_cast<Dictionary*>(dict.get())->set(key, new Double(value));
    return dict;
}

inline ConstantSP stringMap(std::initializer_list<std::pair<const char*, const char*>> entries = {}) {
    ConstantSP dict = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_STRING, SymbolBaseSP(), true);
    for (const auto& [key, value] : entries) static_cast<Dictionary*>(dict.get())->set(key, new String(value));
    return dict;
}

// Starts at size 0 with the capacity reserved, because the elements are appended and would
// otherwise follow default ones.
inline VectorSP longVector(std::initializer_list<long long> values) {
    VectorSP v = Util::createVector(DT_LONG, 0, static_cast<INDEX>(values.size()));
    for (long long x : values) v->append(new Long(x));
    return v;
}

// An array-vector column, one array row per entry.
template <class T>
VectorSP arrayVector(DATA_TYPE element, const std::vector<std::vector<T>>& rows) {
    // Running end offsets, one per row: rows {1,2}, {}, {3} give ends 2, 2, 3 over the flat values
    // 1, 2, 3. An empty row repeats the end before it.
    std::vector<int> ends;
    std::vector<T> values;
    for (const auto& row : rows) {
        values.insert(values.end(), row.begin(), row.end());
        ends.push_back(static_cast<int>(values.size()));
    }
    // One spare slot keeps the capacity above 0 when there are no rows.
    VectorSP index = Util::createVector(DT_INT, 0, static_cast<INDEX>(ends.size()) + 1);
    if (!ends.empty()) index->appendInt(ends.data(), static_cast<int>(ends.size()));
    VectorSP data = Util::createVector(element, 0, static_cast<INDEX>(values.size()) + 1);
    if (!values.empty()) {
        // The append call is chosen from T at compile time, since each takes a pointer to its own
        // type; what is neither double nor int goes to appendLong. The element argument only sets
        // the type of the data vector.
        if constexpr (std::is_same_v<T, double>) data->appendDouble(values.data(), static_cast<int>(values.size()));
        else if constexpr (std::is_same_v<T, int>) data->appendInt(values.data(), static_cast<int>(values.size()));
        else data->appendLong(values.data(), static_cast<int>(values.size()));
    }
    return new FastArrayVector(index, data, true);
}

// Has no rows: it serves as the schema that gives the quote columns their names and types.
inline TableSP tickQuoteDummy() {
    return table({"symbol", "timestamp", "sourceType", "orderType", "price", "qty", "buyNo", "sellNo", "direction", "seqNum"},
                 {DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_DOUBLE, DT_LONG, DT_LONG, DT_LONG, DT_INT, DT_LONG});
}

// Also a schema without rows. The orderId at the end is what a cancel uses to name its target.
inline TableSP userOrderDummy() {
    return table({"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"},
                 {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_LONG});
}

inline TableSP orderDetails(const std::vector<DATA_TYPE>& extra = {}) {
    // A copy, so the extra columns are appended without changing the shared base list.
    std::vector<DATA_TYPE> types = ORDER_DETAILS_BASE_TYPES;
    types.insert(types.end(), extra.begin(), extra.end());
    return tableOfTypes(types);
}

// The arguments of a stock tick engine (data type 0) over `config`.
inline std::vector<ConstantSP> tickArgs(const std::string& name, const ConstantSP& config,
                                        const TableSP& details = orderDetails()) {
    // Arguments go by position: name, exchange, config, quote schema and its map, order schema and
    // its map, details table. The default details table is built anew at each call, so two engines
    // share one only when a test passes it.
    return {str(name), str("XSHE"), config, tickQuoteDummy(), stringMap(), userOrderDummy(), stringMap(), details};
}

// An engine that records what reaches it. onUserOrder runs inside handleUserOrder, under the
// engine mutex, as a family's callbacks into the simulator would.
class FakeEngine : public MatchingEngineImp {
public:
    explicit FakeEngine(EngineCreation& c)
        : MatchingEngineImp("MATCHING_ENGINE_TICK", c.name, c.userName, c.schemaTable, c.argument, c.extra) {
        revertConfig(argument_.config);
        // Counted after the base constructor, so a creation that throws there leaves the count
        // unchanged; the destructor does not run in that case.
        ++instances;
    }
    ~FakeEngine() override { --instances; }

    // Stored as 1 or 0, so the initial -1 still means that reset was not called.
    void reset(bool cancelOrders) override { lastReset = cancelOrders ? 1 : 0; resetCounters(); }
    // A fixed answer that does not depend on the messages received.
    ConstantSP getAllSymbol() override {
        VectorSP v = Util::createVector(DT_STRING, 0, 3);
        for (const char* s : {"600001", "000002", "300003"}) v->append(new String(s));
        return v;
    }
    void stopMatchEngine(const std::string& symbol) override { stopped.push_back(symbol); }
    ConstantSP getOpenOrders(const std::string& symbol) override { return str("open:" + symbol); }
    void setLimitDataWithSymbol(const std::string& symbol, double up, double down) override {
        // std::to_string prints six decimals, so limits 11 and 9 for 000001 read
        // 000001:11.000000:9.000000.
        limits.push_back(symbol + ":" + std::to_string(up) + ":" + std::to_string(down));
    }
    void handleQuote(const ConstantSP& msg) override {
        LockGuard<Mutex> guard(&engineMutex_);
        // Keeps the converted table, not the raw message, and only the latest one.
        lastQuote = createTableWithDataExtra(msg, argument_.quoteColumnNames);
    }
    ConstantSP handleUserOrder(const ConstantSP& msg, bool) override {
        LockGuard<Mutex> guard(&engineMutex_);
        // Conversion comes first: if it throws, the callback does not run and no order id is used
        // up.
        TableSP orders = getTableForStockFuturesUserOrder(msg, argument_);
        if (onUserOrder) onUserOrder();
        // With intIds the Long scalars below go into an INT vector, so callers can be tested
        // against the narrower type.
        VectorSP ids = Util::createVector(intIds ? DT_INT : DT_LONG, 0, orders->size());
        // One new id per row whatever its order type. The bool argument is ignored, so ids are
        // returned even when not asked for.
        for (INDEX i = 0; i < orders->size(); ++i) ids->append(new Long(takeOrderId()));
        return ids;
    }
    void clearHandlers() override {
        ++cleared;
        // Runs after the count is raised, so the callback already sees this call in cleared.
        if (onClear) onClear();
    }

    static MatchEngine* construct(EngineCreation& c) { return new FakeEngine(c); }

    static inline int instances = 0;
    int lastReset = -1;
    int cleared = 0;
    std::vector<std::string> stopped;
    std::vector<std::string> limits;
    TableSP lastQuote;
    std::function<void()> onUserOrder;
    std::function<void()> onClear;
    bool intIds = false;  // answer the ids as INT, as an engine might
};

// Drops every engine the simulator holds: a test's engines never outlive it.
inline void dropAllEngines() {
    for (const MatchEngineSP& engine : MatchingEngineSimulatorPlugin::getInstance()->listEngines()) {
        std::vector<ConstantSP> args{ConstantSP(engine.get())};
        MatchingEngineSimulatorPlugin::getInstance()->dropMatchEngine(nullptr, args);
    }
}

// Installs the fake engine for a data type for the length of a test.
class FakeFamily {
public:
    explicit FakeFamily(int dataType = 0) {
        // Goes in at the front, ahead of the families already in this list.
        extraEngineFamilies().insert(extraEngineFamilies().begin(), EngineFamily{dataType, &FakeEngine::construct});
    }
    ~FakeFamily() {
        // Removes the front entry, not a remembered one, so nested FakeFamily objects must end in
        // reverse order of their creation, as scoped locals do.
        extraEngineFamilies().erase(extraEngineFamilies().begin());
        // Engines a test left behind are dropped as at shut-down.
        dropAllEngines();
    }
};

inline ConstantSP create(std::vector<ConstantSP> args) { return createMatchEngine(nullptr, args); }

// Gives null when the engine is not a FakeEngine, and does not keep the engine alive.
inline FakeEngine* fake(const ConstantSP& engine) { return dynamic_cast<FakeEngine*>(engine.get()); }

}  // namespace mestest
