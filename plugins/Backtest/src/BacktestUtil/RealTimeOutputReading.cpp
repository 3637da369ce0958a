// The user's real-time output tables, read from the output dictionary into one record per account.
#include "backtest/RealTimeOutputReading.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <string>

#include "backtest/CallArguments.h"
#include "backtest/BacktestConfig.h"
#include "backtest/BacktestLog.h"
#include "backtest/MessagePrefix.h"
#include "hcx/ContainerFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

namespace {

// The accounts that write an output key: of the stock, futures, option and bond engines (and the
// multiAsset engine's accounts), of the security credit engine, of the cryptocurrency engine's.
enum Writers : unsigned { ACCOUNT = 1, CREDIT = 2, CRYPTO = 4 };

// Each key, its slot and the accounts writing it; the two keys of one slot are never given together.
struct OutputSlot {
    const char* key;
    // A pointer to member, so that one loop can fill any table of a record through
    // read.*(slot.table).
    TableSP RealTimeOutputTables::*table;
    // Bits of Writers joined with |, tested one at a time with &.
    unsigned writers;
};
// Two rows naming the same member are two names for one output; partnerOf finds them by that. The
// key lists the engines accept are drawn from these rows too, so a key without a row is reported
// as unknown.
const OutputSlot SLOTS[] = {
    {"position", &RealTimeOutputTables::position, ACCOUNT | CRYPTO},
    {"totalPortfolios", &RealTimeOutputTables::totalPortfolios, ACCOUNT | CREDIT | CRYPTO},
    {"tradeDetails", &RealTimeOutputTables::tradeDetails, ACCOUNT | CREDIT | CRYPTO},
    {"dailyPosition", &RealTimeOutputTables::dailyPosition, ACCOUNT | CREDIT | CRYPTO},
    {"dailyTotalPortfolios", &RealTimeOutputTables::dailyTotalPortfolios, ACCOUNT | CREDIT | CRYPTO},
    {"snapshot", &RealTimeOutputTables::snapshotIndicators, ACCOUNT | CREDIT | CRYPTO},
    {"transaction", &RealTimeOutputTables::transactionIndicators, ACCOUNT | CREDIT},
    {"trade", &RealTimeOutputTables::tradeIndicators, ACCOUNT | CREDIT},
    {"entrust", &RealTimeOutputTables::entrustIndicators, ACCOUNT | CREDIT},
    {"tick", &RealTimeOutputTables::tickIndicators, ACCOUNT | CREDIT},
    {"kline", &RealTimeOutputTables::klineIndicators, ACCOUNT | CREDIT | CRYPTO},
    {"ohlc", &RealTimeOutputTables::klineIndicators, ACCOUNT | CREDIT | CRYPTO},
    {"snapshot_kline", &RealTimeOutputTables::snapshotKlineIndicators, ACCOUNT | CREDIT | CRYPTO},
    {"snapshot_ohlc", &RealTimeOutputTables::snapshotKlineIndicators, ACCOUNT | CREDIT | CRYPTO},
    {"secuPosition", &RealTimeOutputTables::secuPosition, CREDIT},
    {"tradingPosition", &RealTimeOutputTables::tradingPosition, CREDIT},
    {"secuLendingPosition", &RealTimeOutputTables::secuLendingPosition, CREDIT},
};

// Keeps table order. For "position" the mask is 1 | 4 = 5: 5 & 4 is nonzero, so the key is listed
// for CRYPTO, while 5 & 2 is 0 and leaves it out for CREDIT.
std::vector<std::string> keysWrittenBy(unsigned writer) {
    std::vector<std::string> keys;
    for (const OutputSlot& slot : SLOTS)
        if ((slot.writers & writer) != 0) keys.emplace_back(slot.key);
    return keys;
}

// Matches the key exactly, case included. The result points into SLOTS, so it stays valid and can
// be compared by address.
const OutputSlot* slotOf(const std::string& key) {
    for (const OutputSlot& slot : SLOTS) {
        if (key == slot.key) return &slot;
    }
    return nullptr;
}

// The other key writing the same slot ("kline" and "ohlc"), or null.
const OutputSlot* partnerOf(const OutputSlot& slot) {
    // The address test keeps a row from being its own partner. The first match is enough because
    // no member has more than two rows.
    for (const OutputSlot& other : SLOTS) {
        if (&other != &slot && other.table == slot.table) return &other;
    }
    return nullptr;
}

// The table under key, or null for None; a value that is neither fails the reading.
TableSP tableUnder(const DictionarySP& dict, const std::string& key) {
    ConstantSP value = dict->getMember(key);
    // The null returned here is still stored by readRealTimeOutputTables, so None under a key
    // clears a table bound earlier.
    if (isNullValue(value)) return TableSP();
    if (!value->isTable()) runtimeError(key + " must be a Table for setRealTimeOutputTable");
    return asType<Table>(value);
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void warnUnwritten(const std::string& key, const std::vector<std::string>& written, const std::string& engine) {
    const std::string subject = "output '" + Util::namedByEnds(key) + "' of setRealTimeOutputTable";
    // An account's dictionary given to an engine of one account: another engine reads the key, under
    // either of the account's names.
    if (multiAssetAccountSlot(key) >= 0 || cryptoAccountSlot(key) >= 0) {
        const std::string text = subject + " names an account of the multiAsset or cryptocurrency engine; the " +
                                 engine + " takes its tables without one, and ignores it.";
        backtestLog<severity_type::info>(PREFIX, text);
        hcxplugin::reportConfigKeyWarning(key, text);
        return;
    }
    // A key without a row is taken for a misspelling and reported along with the names this engine
    // writes. A key with a row that another kind of account writes, such as "secuPosition" on a
    // stock engine, falls through to the last message.
    if (slotOf(key) == nullptr) {
        backtestLog<severity_type::info>(PREFIX, "Unknown ", subject, " on the ", engine, " is ignored.");
        hcxplugin::reportUnknownName(key, written, subject + " on the " + engine);
        return;
    }
    const std::string text = subject + " is not written by the " + engine + " and is ignored.";
    backtestLog<severity_type::info>(PREFIX, text);
    hcxplugin::reportConfigKeyWarning(key, text);
}

}  // namespace

// The result is the account's index in the three-element arrays of readAccountOutputTables, and -1
// means no such account. Two names with one index are aliases, which that function refuses when
// both are given.
int multiAssetAccountSlot(const std::string& name) {
    if (name == "stock" || name == "stocks") return 0;
    if (name == "futures") return 1;
    if (name == "option" || name == "options") return 2;
    return -1;
}

// Shares only "futures" (1) and "option" (2) with multiAssetAccountSlot; the plural "options" is
// not accepted here.
int cryptoAccountSlot(const std::string& name) {
    if (name == "spot") return 0;
    if (name == "futures" || name == "perp") return 1;
    if (name == "option") return 2;
    return -1;
}

// Built on the first call and kept, so the returned reference stays valid for later callers. It
// holds every key but the three that CREDIT alone writes.
const std::vector<std::string>& accountOutputKeys() {
    static const std::vector<std::string> keys = keysWrittenBy(ACCOUNT);
    return keys;
}

// Every key but "position": this account writes the three positions of its own instead.
const std::vector<std::string>& creditOutputKeys() {
    static const std::vector<std::string> keys = keysWrittenBy(CREDIT);
    return keys;
}

// Leaves out "transaction", "trade", "entrust" and "tick" as well as the three keys of CREDIT
// alone.
const std::vector<std::string>& cryptoOutputKeys() {
    static const std::vector<std::string> keys = keysWrittenBy(CRYPTO);
    return keys;
}

// Updates tables from a dictionary of output keys. A key that is absent leaves its table as it
// was, None clears it, and a table replaces it. The checks run against a copy, so when one of them
// throws, tables is unchanged.
void readRealTimeOutputTables(RealTimeOutputTables& tables, const ConstantSP& given,
                              const std::vector<std::string>& written, const std::string& engine) {
    if (given.isNull()) return;
    DictionarySP dict = asType<Dictionary>(given);
    RealTimeOutputTables read = tables;
    // Both names of one output ("kline" and "ohlc") would leave one of their tables never written.
    for (const OutputSlot& slot : SLOTS) {
        const OutputSlot* other = partnerOf(slot);
        // Tests each pair once, at its earlier row: at "kline" the partner "ohlc" lies further on
        // and is tested, at "ohlc" the partner lies before and is skipped. The comparison holds
        // because both pointers are into SLOTS.
        if (other == nullptr || other < &slot) continue;
        // Presence alone counts, so a None under one of the two names is refused as well.
        if (dict->contains(new String(slot.key)) && dict->contains(new String(other->key))) {
            argumentError("setRealTimeOutputTable", "the " + engine + "'s " + slot.key + " output is given twice, as " +
                                                        slot.key + " and " + other->key + ".");
        }
    }
    // The warnings come before the tables are read, so a misspelt key is still named when the
    // value of another key then fails the reading.
    ConstantSP keys = dict->keys();
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        if (!contains(written, key)) warnUnwritten(key, written, engine);
    }
    for (const OutputSlot& slot : SLOTS) {
        // A key the engine does not write was said to be ignored: it is not kept either.
        if (!contains(written, slot.key) || !dict->contains(new String(slot.key))) continue;
        read.*(slot.table) = tableUnder(dict, slot.key);
    }
    // Reached only when every value was accepted.
    tables = read;
}

// Returns a copy with its seven indicator tables unset, leaving portfolios, trades and positions;
// the record passed in keeps its own.
RealTimeOutputTables accountTablesOf(const RealTimeOutputTables& tables) {
    RealTimeOutputTables account = tables;
    for (TableSP* indicators : {&account.snapshotIndicators, &account.klineIndicators, &account.snapshotKlineIndicators,
                                &account.entrustIndicators, &account.tradeIndicators, &account.tickIndicators,
                                &account.transactionIndicators}) {
        *indicators = TableSP();
    }
    return account;
}

// The kind is the output's key, and the warning is reported under it.
void warnIndicatorOutputUnsubscribed(const std::string& kind, const std::string& engine) {
    const std::string text = "output '" + kind + "' of setRealTimeOutputTable is taken unchecked: the " + engine +
                             " has no " + kind + " indicator subscribed to write to it.";
    backtestLog<severity_type::info>(PREFIX, text);
    hcxplugin::reportConfigKeyWarning(kind, text);
}

// Warns of each indicator table newly given for a kind without a subscription. A record does not
// hold the key used, so a table given as "ohlc" is reported as "kline".
void sayIndicatorOutputsUnsubscribed(const RealTimeOutputTables& given, const RealTimeOutputTables& kept,
                                     const std::function<bool(int)>& subscribed, const std::string& engine) {
    // In IndicatorKind's order.
    static const std::pair<const char*, TableSP RealTimeOutputTables::*> KINDS[] = {
        {"snapshot", &RealTimeOutputTables::snapshotIndicators},
        {"snapshot_kline", &RealTimeOutputTables::snapshotKlineIndicators},
        {"kline", &RealTimeOutputTables::klineIndicators},
        {"tick", &RealTimeOutputTables::tickIndicators},
        {"entrust", &RealTimeOutputTables::entrustIndicators},
        {"trade", &RealTimeOutputTables::tradeIndicators},
        {"transaction", &RealTimeOutputTables::transactionIndicators}};
    // The index itself is what subscribed receives, 2 for "kline" for instance, so reordering
    // KINDS would ask about the wrong indicator.
    for (int kind = 0; kind < static_cast<int>(std::size(KINDS)); ++kind) {
        const TableSP& table = given.*(KINDS[kind].second);
        // Skips outputs not given, and those where kept holds the very same table object, which is
        // compared by pointer and not by content.
        if (table.isNull() || table->isNull() || table.get() == (kept.*(KINDS[kind].second)).get()) continue;
        if (!subscribed(kind)) warnIndicatorOutputUnsubscribed(KINDS[kind].first, engine);
    }
}

void refuseSharedAccountOutputs() {
    runtimeError("Not support setRealTimeOutputTable interface when share the same account.");
}

// Reads a dictionary of accounts, each holding its own dictionary of outputs. The slotOf parameter
// hides the function of that name above: it maps an account name to the index shared by keys,
// records and built. An empty built skips the test for missing accounts.
void readAccountOutputTables(const DictionarySP& output, const char* const (&keys)[3], int (*slotOf)(const std::string&),
                             RealTimeOutputTables (&records)[3], const std::vector<std::string>& written,
                             const std::string& engine, const std::function<bool(int)>& built) {
    const std::vector<std::string> accounts(std::begin(keys), std::end(keys));
    std::string named[3];  // the key each account is given under
    ConstantSP given = output->keys();
    for (INDEX k = 0; k < given->size(); ++k) {
        const std::string key = given->getString(k);
        const int slot = slotOf(key);
        if (slot >= 0) {
            // Two aliases of one account, such as "stock" and "stocks", both land in slot 0. They
            // are refused here, before the second loop changes any record.
            if (!named[slot].empty()) {
                // Ordering the two names with min and max makes the message the same whichever key
                // the dictionary lists first.
                argumentError("setRealTimeOutputTable", "the " + engine + "'s " + keys[slot] +
                                                            " account is given twice, as " + std::min(named[slot], key) +
                                                            " and " + std::max(named[slot], key) + ".");
            }
            named[slot] = key;
            continue;
        }
        const std::string subject = "account '" + Util::namedByEnds(key) + "' of setRealTimeOutputTable on the " + engine;
        backtestLog<severity_type::info>(PREFIX, "Unknown ", subject, " is ignored.");
        hcxplugin::reportUnknownName(key, accounts, subject);
    }
    for (int i = 0; i < 3; ++i) {
        // An account left out keeps the tables it had, unlike one given as None, which loses them
        // all below.
        if (named[i].empty()) continue;
        ConstantSP account = output->getMember(named[i]);
        if (isNullValue(account)) {
            // Comes before the built test, so None for an account the engine lacks passes without
            // a warning.
            records[i] = RealTimeOutputTables();
            continue;
        }
        // No such account writes to them: taken in silence, they would look bound.
        if (built && !built(i)) {
            // Names the account by its entry in keys, whichever alias the user wrote.
            warnUnreadBy(std::string("account '") + keys[i] + "' of setRealTimeOutputTable",
                         engine + ", which has no " + keys[i] + " account,");
            continue;
        }
        // Checked before the call below, which converts its argument to a Dictionary straight
        // away, so that the message can name the account.
        if (!account->isDictionary()) {
            argumentError("setRealTimeOutputTable", std::string("the output tables of account ") + keys[i] +
                                                        " must be given as a dictionary.");
        }
        // The account is added to the engine's name, so that warnings and errors from the reading
        // tell which account's dictionary they concern.
        readRealTimeOutputTables(records[i], account, written, engine + "'s " + keys[i] + " account");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
