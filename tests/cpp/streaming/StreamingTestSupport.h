// Fixtures of the streaming suites: shared stream tables, function handlers backed by C++
// lambdas, and waiting for delivery with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hcx/ContainerFactory.h"
#include "hcx/FunctionDef.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/SharedObjects.h"
#include "hcx/StreamTable.h"
#include "hcx/StringScalar.h"
#include "hcx/Subscriptions.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace streamtest {

using namespace hcx;

// A function definition whose body is a C++ callable.
class LambdaFunction : public FunctionDef {
public:
    using Body = std::function<ConstantSP(std::vector<ConstantSP>&)>;
    LambdaFunction(const std::string& name, Body body)
        : FunctionDef(SYSFUNC, name, 1, 2, true, false, false, false), body_(std::move(body)) {}
    using FunctionDef::call;
    ConstantSP call(Heap*, std::vector<ConstantSP>& args) override { return body_(args); }

private:
    Body body_;
};

// A shared stream table (id INT, sym SYMBOL, px DOUBLE) named `name`.
inline ObjectPtr<StreamTable> sharedTable(const std::string& name) {
    std::vector<ConstantSP> args{Util::createPair(new Int(0), new Int(0)), nullptr, nullptr};
    VectorSP names(Util::createVector(DT_STRING, 0, 3));
    VectorSP types(Util::createVector(DT_INT, 0, 3));
    for (auto [n, t] : std::vector<std::pair<const char*, int>>{{"id", DT_INT}, {"sym", DT_SYMBOL}, {"px", DT_DOUBLE}}) {
        names->append(new String(n));
        types->append(new Int(t));
    }
    args[1] = names;
    args[2] = types;
    ConstantSP table = OperatorImp::streamTable(nullptr, args);
    std::vector<ConstantSP> shareArgs{table, new String(name)};
    OperatorImp::share(nullptr, shareArgs);
    return ObjectPtr<StreamTable>(static_cast<StreamTable*>(table.get()));
}

// Appends rows ids [first, first + count), symbol "s<id % 3>", price id / 2.
inline void appendRows(StreamTable& table, int first, int count) {
    VectorSP ids(Util::createVector(DT_INT, 0, count));
    VectorSP syms(Util::createVector(DT_SYMBOL, 0, count));
    VectorSP pxs(Util::createVector(DT_DOUBLE, 0, count));
    for (int i = first; i < first + count; ++i) {
        ids->append(new Int(i));
        syms->append(new String("s" + std::to_string(i % 3)));
        pxs->append(new Double(i / 2.0));
    }
    std::vector<ConstantSP> values{ids, syms, pxs};
    INDEX inserted = 0;
    std::string errMsg;
    ASSERT_TRUE(table.append(values, inserted, errMsg)) << errMsg;
}

// The 18 subscription arguments with defaults; the caller changes what it needs.
inline std::vector<ConstantSP> subscribeArgs(const std::string& table, const std::string& action, const ConstantSP& handler,
                                             long long offset = -1) {
    std::vector<ConstantSP> args(18, Expression::void_);
    args[1] = new String(table);
    args[2] = new String(action);
    args[3] = new Long(offset);
    args[4] = handler;
    return args;
}

inline std::string subscribe(std::vector<ConstantSP> args) { return OperatorImp::subscribeTable(nullptr, args)->getString(); }

inline void unsubscribe(const std::string& table, const std::string& action, bool removeOffset = true) {
    std::vector<ConstantSP> args{new String(""), new String(table), new String(action), new Bool(removeOffset)};
    OperatorImp::unsubscribeTable(nullptr, args);
}

// Waits (at most 10 s) until done() holds.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The row count, under the table's lock when it has one (handler tables do).
inline INDEX sizeOf(const TableSP& table) {
    LockGuard<Mutex> guard(table->getLock());
    return table->size();
}

// The INT column `id` of a table as numbers.
inline std::vector<int> ids(const Table& table) {
    LockGuard<Mutex> guard(table.getLock());
    std::vector<int> result;
    ConstantSP column = table.getColumn(0);
    for (INDEX i = 0; i < column->size(); ++i) result.push_back(column->getInt(i));
    return result;
}

inline std::vector<int> range(int first, int count) {
    std::vector<int> result;
    for (int i = first; i < first + count; ++i) result.push_back(i);
    return result;
}

// Every test starts and ends without subscriptions or shared objects.
class StreamingTest : public ::testing::Test {
protected:
    void TearDown() override {
        Subscriptions::stopAll(2.0);
        SharedObjects::clear();
    }
};

}  // namespace streamtest
