// The multi-asset engine's order routing: each order tuple is completed and sent to the account of
// its asset (named, or found by symbol), and option exercises are delivered on the futures account.
#include <string>
#include <vector>

#include "Engine/CashTexts.h"
#include "backtest/BacktestStatus.h"
#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
#include "backtest/UserOrderCheck.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

// From an option order's check to its futures delivery, the futures cash an exercise's check takes is
// held, so that the callbacks of the options' closing (a futures order, another exercise) cannot
// spend it first. An exercise sent from those callbacks holds its own on top and gives it back
// first; the hold is given back whatever happens in between.
class ExerciseCashHold {
public:
    explicit ExerciseCashHold(MultiBacktestEngine& engine)
        : engine_(engine),
          account_(engine.futuresAccount != nullptr ? engine.futuresAccount->accountInfo.get() : nullptr),
          saved_(account_ != nullptr ? account_->exerciseHeld : 0) {
        ++engine_.openExercises;
    }
    ExerciseCashHold(const ExerciseCashHold&) = delete;
    ExerciseCashHold& operator=(const ExerciseCashHold&) = delete;
    ~ExerciseCashHold() { release(); }

    void release() {
        if (released_) return;
        released_ = true;
        --engine_.openExercises;
        if (account_ != nullptr) account_->exerciseHeld = saved_;
    }

private:
    MultiBacktestEngine& engine_;
    AccountInfo* account_;
    double saved_;
    bool released_ = false;
};

struct OrderField {
    const char* name;
    DATA_TYPE type;
};

constexpr OrderField ORDER_FIELDS[12] = {
    {"symbol", DT_STRING},    {"symbolSource", DT_STRING}, {"timestamp", DT_TIMESTAMP}, {"orderType", DT_INT},
    {"price", DT_DOUBLE},     {"stopLossPrice", DT_DOUBLE}, {"takeProfitPrice", DT_DOUBLE}, {"orderQty", DT_INT},
    {"direction", DT_INT},    {"slippage", DT_DOUBLE},     {"timeInForce", DT_INT},       {"expireTime", DT_TIMESTAMP}};

// Required positions: a stock order, a futures or option order, an option exercise.
constexpr bool STOCK_REQUIRED[12] = {true, false, true, true, true, false, false, true, true, false, false, false};
constexpr bool CONTRACT_REQUIRED[12] = {true, true, true, true, true, false, false, true, true, false, false, false};
constexpr bool EXERCISE_REQUIRED[12] = {true, true, true, false, false, false, false, false, true, false, false, false};

// What a tuple of the wrong length is told: how many fields, and which.
std::string expectedFields(INDEX given) {
    std::string text = " The multi-asset engine takes 12 fields, given " + std::to_string(given) + ":";
    for (const OrderField& field : ORDER_FIELDS) text += std::string(text.back() == ':' ? " " : ", ") + field.name;
    return text + ".";
}

// An option order of direction 5 given as an INT: an exercise (a LONG 5 is an ordinary order).
bool isExercise(Strategy strategy, const ConstantSP& direction) {
    return strategy == Strategy::option && !direction.isNull() && direction->isScalar() &&
           direction->getType() == DT_INT && !direction->isNull() && direction->getInt() == 5;
}

}  // namespace

Strategy MultiBacktestEngine::fillOrderParam(const ConstantSP& msg, const std::string& account) const {
    if (msg.isNull() || msg->getForm() != DF_VECTOR || msg->getType() != DT_ANY) {
        fail("Only support tuple data form to submit order in multi backtest.");
    }
    if (msg->size() != 12) fail("Invalid num of order tuple." + expectedFields(msg->size()));
    // Before an empty price (which an infinity converts to) is called left out.
    refuseInfiniteOrderCellAt(firstInfiniteOrderCell({{4, "price"}}), 0, 1, "");
    ConstantSP symbol = msg->get(0);
    if (symbol.isNull() || !symbol->isScalar() || symbol->getType() != DT_STRING) {
        fail("Symbol field shoule be a string scalar.");
    }
    Strategy strategy = Strategy::stock;
    if (!account.empty()) {
        strategy = parseAccountName(account, false);
    } else if (auto found = symbolAssets.find(symbol->getString()); found != symbolAssets.end()) {
        strategy = found->second;
    } else if (stockAccount == nullptr) {
        fail("Can't get assetType from security reference data and there's no stock asset, please specify the "
             "assetType argument.");
    }
    const bool exercise = isExercise(strategy, msg->get(8));
    const bool* required = exercise ? EXERCISE_REQUIRED : strategy == Strategy::stock ? STOCK_REQUIRED : CONTRACT_REQUIRED;
    const char* where = exercise ? " in exercise option in option account ."
                        : strategy == Strategy::stock ? " in stock account."
                                                      : " in futures or option account.";
    for (int i = 0; i < 12; ++i) {
        ConstantSP value = msg->get(i);
        if (!value.isNull() && !value->isNothing() && !value->isNull()) continue;
        if (required[i]) fail(std::string("Can't ignore param ") + ORDER_FIELDS[i].name + where);
        msg->set(i, getDefaultValue(ORDER_FIELDS[i].type));
    }
    return strategy;
}

ConstantSP MultiBacktestEngine::submitUserOrder(Heap* heap, const std::string& label, const ConstantSP& msg,
                                                int algoType, const std::string& account) {
    if (algoType != 0) throw RuntimeException(algoOrderTypeText(algoType, engineKindName(config), "0"));
    const Strategy strategy = fillOrderParam(msg, account);
    BacktestEngine& engine = getAccountEngine(strategy, "submitOrder");
    // An exercise closes the options before it delivers the futures: refused without a futures
    // account before anything changes.
    if (isExercise(strategy, msg->get(8))) getAccountEngine(Strategy::futures, "submitOrder");
    // The strategy's day decides: an account engine is refused orders once the strategy's day ended.
    engine.summary.matchingClosed = summary.matchingClosed;
    engine.summary.closedByTrigger = summary.closedByTrigger;
    if (strategy == Strategy::option) {
        std::vector<ExerciseOptionInfo> exercises;
        ExerciseCashHold hold(*this);
        const long long begun = optionAccount->exercisesBegun;
        try {
            ConstantSP result = optionAccount->insertAccountUserOrder(heap, label, msg, 0, "", exercises);
            optionAccount->updateAccountCash();
            hold.release();
            if (!exercises.empty()) {
                auto& futures = static_cast<FutureBacktestEngine&>(getAccountEngine(Strategy::futures, "submitOrder"));
                for (const ExerciseOptionInfo& request : exercises) {
                    if (request.longQty > 0 || request.shortQty > 0) futures.insertExerciseOptionOrder(heap, request);
                }
                futures.updateAccountCash();
            }
            return result;
        } catch (const std::exception& e) {
            // A callback raised once an exercise's options began to close, before its futures were
            // delivered: the exercise is half made, so the run ends, as it does when a callback of a
            // settlement the strategy triggered raises (a strategy that catches the error is refused
            // on its next return to the engine).
            if (optionAccount->exercisesBegun != begun) {
                setEnd(true, e.what());
                endedInCallback_ = true;
            }
            throw;
        }
    }
    ConstantSP result = engine.submitUserOrder(heap, label, msg, 0, "");
    if (strategy == Strategy::futures) futuresAccount->updateAccountCash();
    return result;
}

ConstantSP MultiBacktestEngine::cancelAccountOrder(Heap* heap, const std::string& symbol,
                                                   const std::vector<long long>& orders, const std::string& label,
                                                   const std::string& account) {
    return getAccountEngine(parseAccountName(account, true), "cancelOrder").cancelOrder(heap, symbol, orders, label);
}

std::string MultiBacktestEngine::stockContractRefusal(const std::string& action, const std::string& symbol) const {
    std::string kind;
    if (auto coded = referencedContracts.find(symbol); coded != referencedContracts.end()) {
        kind = "assetType " + std::to_string(coded->second) + (coded->second == 1 ? " (futures)" : " (option)");
    } else if (auto found = symbolAssets.find(symbol);
               found != symbolAssets.end() && found->second == Strategy::futures) {
        kind = "assetType 1 (futures)";  // a futures table given by setSecurityReferenceData
    }
    if (kind.empty()) return kind;
    return "Can't " + action + " " + symbol + " in the stock account: the security reference gives it " + kind +
           ", not a stock.";
}

void MultiBacktestEngine::setPosition(const std::string& symbol, long long qty, double price, double lastPrice,
                                      const std::string& account) {
    if (indicatorInfo.resubscribing) return;
    if (!indicatorInfo.beforeFirstQuotation) fail("Invoke setPosition should before appendQuotationMsg.");
    const Strategy target = parseAccountName(account, false);
    BacktestEngine& engine = getAccountEngine(target, "setPosition");
    // A contract would be held as shares, valued without its multiplier and never marked: its
    // quotations go to its own account, built or not. The contract accounts refuse a symbol they have
    // no row of.
    if (target == Strategy::stock) {
        if (std::string refusal = stockContractRefusal("set a position of", symbol); !refusal.empty()) fail(refusal);
    }
    engine.setPosition(symbol, qty, price, lastPrice, "");
}

}  // namespace BacktestPlugin
}  // namespace hcx
