/*
 * Holds the help texts of the simulator and backtest functions in one constant table and hands
 * them to the code that builds the Python module. Recurring passages are string macros that the
 * compiler joins into the entries, so each finished text is a single literal that lasts as long as
 * the process. Both ways out go through one lookup by exact name. Code that registers a class or
 * method asks for the bare text and passes it to pybind11, while a function object that already
 * exists is given its name, call form and text in place. A name absent from the table is no error:
 * the first way yields an empty text, the second sets the names alone. The table does not change
 * after it is built, so the calls need no particular order.
 */
#include "plugins/PluginDocstrings.h"

#include <array>

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

// Said of every backtest call that takes an engine.
#define ENGINE_ARGUMENT "  engine: the engine handle that creation returned (context[\"engine\"] in a callback).\n"
// A macro and not a constant, because only adjacent string literals are joined at compile time; a
// const char* could not be spliced into the middle of an entry. The text brings its own
// indentation, two spaces for the argument and four for its continuation, and ends in a newline,
// so the \"Returns:\" part can follow directly. Entries whose account argument follows another
// rule write their own wording, as setSecurityReferenceData does, where a multi-asset engine
// requires it. A change to the accepted account names has to be carried over to those entries by
// hand.
#define ACCOUNT_ARGUMENT                                                                               \
    "  account: str, optional; the account of a multi-asset or crypto engine; an engine of one account\n" \
    "    takes '', \"stock\" or its kind (\"futures\", \"option\", \"bond\", ...) and refuses any other.\n"
// Starts the \"Raises:\" section, so the piece before it must end in a newline. It deliberately
// stops without a newline or closing punctuation of the list: an entry goes on either with \",\\n
// ...\" and further messages of its own, or directly with CONVERSION_ERRORS, which closes the
// list. It suits only functions whose first argument is an engine handle. Entries that create an
// engine, drop one by name or take no arguments spell out their own section instead.
#define ENGINE_ERRORS                                                                              \
    "Raises: RuntimeError with the engine's message, e.g. \"[PLUGIN::BACKTEST] The first arg must be a\n" \
    "  valid backtest engine.\" (not a live engine), \"... Other threads is using this backtest engine.\""
// Closes a \"Raises:\" list that is already open: the leading semicolon ends the previous error
// and the final newline lets the guide line start by itself. For setUniverse the pieces join as
// ENGINE_ERRORS, then a comma and the symbol list message, then this semicolon and the DataError
// line, then the guide and a full stop. Put first in a \"Raises:\" section it would leave a stray
// semicolon, so an entry with no error before it must not use it.
#define CONVERSION_ERRORS ";\n  _corvanecpp.DataError when a Python argument cannot be converted.\n"
// Has neither a full stop nor a newline, since each entry finishes the line itself: with \".\"
// alone, or with the section titles in brackets, as in (\"Results\"). Leave a space between a
// string literal and the macro name next to it: without one, C++ reads the name as a suffix of the
// literal and does not expand the macro.
#define BACKTEST_GUIDE "Guide: docs/backtest.md"
// Finished by the entry in the same way as the backtest guide. convert_table points to both pages
// with sections of each, so it writes its guide line out in full, and a renamed page must be
// changed there as well as in these macros.
#define SIMULATOR_GUIDE "Guide: docs/simulator.md"
// Every engine by its strategyGroup name, with the page that guides it.
#define STRATEGY_GROUPS                                                                                     \
    "Engines (config[\"strategyGroup\"]) and their guides:\n"                                             \
    "  \"stock\": A-share cash account; docs/backtest.md\n"                                                \
    "  \"futures\", \"universal\", \"option\": futures and options; docs/backtest-futures-options.md\n"  \
    "  \"CFETSBond\", \"XSHGBond\": bonds; docs/backtest-bonds.md\n"                                      \
    "  \"cryptocurrency\": spot, perpetual and option crypto accounts; docs/backtest-crypto.md\n"                   \
    "  \"securityCreditAccount\": margin trading and short selling; docs/backtest-credit.md\n"            \
    "  \"multiAsset\": stock, futures and option accounts under one strategy; docs/backtest-multi-asset.md\n"

// Each entry gives the lookup name, the call form and the text, in that order. The array's type
// and length are deduced from the initializers, so a new entry needs no count but must be written
// as PluginDocstring{...}. Names must match what callers ask for: \"MatchingEngineSimulator.\"
// plus the method, or the full published name such as \"plugin_backtest_getConfig\". The call form
// is null where nothing is to be set. Elsewhere it must be a valid Python parameter list with
// plain defaults, such as \"(engine, symbol='', account='')\", because inspect parses it. Mind the
// commas: two literals without one between them merge silently.
const std::array PLUGIN_DOCSTRINGS{
    // ---- the matching-engine simulator ----
    PluginDocstring{
        "createMatchingEngineSimulator", nullptr,
        "createMatchingEngineSimulator(name, exchange, config, quoteSchema, quoteColMap, userOrderSchema,\n"
        "                              userOrderColMap, orderDetailsOutput, compositeOutput=None,\n"
        "                              snapshotOutput=None)\n\n"
        "Creates a matching-engine simulator that replays market data and matches your orders against it\n"
        "with the exchange's rules, writing a row per order event into orderDetailsOutput. The arguments\n"
        "may be given by position or by these names.\n\n"
        "Arguments:\n"
        "  name: str, unique among the simulator engines.\n"
        "  exchange: str; \"XSHG\" or \"XSHE\" for stocks, \"commodity\", \"equity\" or \"universal\" for futures.\n"
        "  config: dict of str -> number (ints read as floats); \"dataType\" picks the engine (0 stock\n"
        "    ticks, 1 level-2 snapshots, 3 bond quotes, 4/5 stock minute/day bars, 6 futures snapshots,\n"
        "    7/8 futures bars, 13 crypto snapshots, 14/15 crypto bars); \"latency\", \"matchingMode\",\n"
        "    \"outputRejectDetails\", ...\n"
        "  quoteSchema: engine table (may be empty) with the columns of your market data.\n"
        "  quoteColMap: dict role -> your quote column name ({c: c for c in schema} when they match).\n"
        "  userOrderSchema: engine table (may be empty) with the columns of your orders.\n"
        "  userOrderColMap: dict role -> your order column name.\n"
        "  orderDetailsOutput: engine table (convert_table of empty columns) that receives the results.\n"
        "  compositeOutput: engine table of an INT and a BLOB column, or None (orderDetailsAndSnapshotOutput).\n"
        "  snapshotOutput: engine table for the book snapshots of the tick engines, or None.\n"
        "Returns: the engine, a MatchingEngineSimulator.\n"
        "Raises: TypeError for more than ten arguments, an unknown or repeated keyword, or a required\n"
        "  argument left out of a call with keywords; RuntimeError with the engine's message (a used name,\n"
        "  \"unsupported data type 2\", a matchingMode the engine does not take, \"Can't find column\n"
        "  lastPrice in snapshot quote table\", an output table of the wrong column types, or an output\n"
        "  table that is not an engine table)" CONVERSION_ERRORS SIMULATOR_GUIDE
        " (\"Creating an engine\", \"Input columns\", \"Output tables\")."},
    PluginDocstring{
        "MatchingEngineSimulator", nullptr,
        "A matching-engine simulator made by createMatchingEngineSimulator: insert_market feeds market\n"
        "data, insert_order your orders; the results are rows of the engine's orderDetailsOutput table.\n"
        "Order status codes there: 4 accepted, 0 partly filled, 1 filled, 2 cancelled (tradeQty is the\n"
        "cancelled quantity), -1 rejected, -2 cancel rejected.\n\n" SIMULATOR_GUIDE "."},
    PluginDocstring{"MatchingEngineSimulator.list", nullptr,
                    "Lists the simulator engines.\n\n"
                    "Arguments: none.\n"
                    "Returns: a list of (name, engine type, creating user) tuples.\n"
                    "Raises: nothing of its own.\n" SIMULATOR_GUIDE "."},
    PluginDocstring{"MatchingEngineSimulator.get", nullptr,
                    "The simulator engine of a name.\n\n"
                    "Arguments:\n"
                    "  name: str, the name given at creation.\n"
                    "Returns: the MatchingEngineSimulator; an engine NULL when none has that name.\n"
                    "Raises: nothing of its own.\n" SIMULATOR_GUIDE "."},
    PluginDocstring{"MatchingEngineSimulator.reset", nullptr,
                    "Clears the engine's books, open orders and counters; the engine stays registered.\n\n"
                    "Arguments:\n"
                    "  cancel_order: bool; True first writes a cancellation row (status 2) for each open order.\n"
                    "Returns: None.\n"
                    "Raises: RuntimeError when the engine was dropped.\n" SIMULATOR_GUIDE
                    " (\"Limits, previous closes, open orders\")."},
    PluginDocstring{"MatchingEngineSimulator.drop", nullptr,
                    "Removes the engine; its name may be used again.\n\n"
                    "Arguments: none.\n"
                    "Returns: None.\n"
                    "Raises: RuntimeError when the engine was dropped already.\n" SIMULATOR_GUIDE "."},
    PluginDocstring{"MatchingEngineSimulator.get_open_orders", nullptr,
                    "The orders of yours resting in the books.\n\n"
                    "Arguments:\n"
                    "  symbol: str, or None for every symbol.\n"
                    "Returns: an engine table (.to_pandas()) of orderId, timestamp, symbol, price, totalQty,\n"
                    "  openQty, direction, isMatching (the columns of the engine family).\n"
                    "Raises: RuntimeError when the engine was dropped or symbol is not a str.\n" SIMULATOR_GUIDE
                    " (\"Limits, previous closes, open orders\")."},
    PluginDocstring{"MatchingEngineSimulator.symbol_list", nullptr,
                    "The symbols the engine has seen, ascending: an engine STRING vector (.to_list())."},
    PluginDocstring{"MatchingEngineSimulator.insert_market", nullptr,
                    "Feeds market data: matches the waiting orders against it and moves the engine's time on.\n\n"
                    "Arguments:\n"
                    "  msg_body: engine table (convert_table(frame, types)) with the columns of quoteSchema;\n"
                    "    time columns TIMESTAMP, rows in time order.\n"
                    "Returns: None.\n"
                    "Raises: RuntimeError when the columns differ from the schema or a value is refused"
                    CONVERSION_ERRORS SIMULATOR_GUIDE " (\"Input columns\")."},
    PluginDocstring{"MatchingEngineSimulator.insert_order", nullptr,
                    "Sends orders of yours (or cancel requests, orderType 6) to the engine; each event becomes\n"
                    "a row of orderDetailsOutput. An order waits for market data stamped after its time (on day\n"
                    "bars it trades at once against the latest bar).\n\n"
                    "Arguments:\n"
                    "  msg_body: engine table with the columns of userOrderSchema: symbol STRING, timestamp\n"
                    "    TIMESTAMP, orderType INT (5 limit, 6 cancel, 0-4 market kinds), price DOUBLE,\n"
                    "    orderQty LONG, direction INT (1 buy, 2 sell), orderId LONG.\n"
                    "Returns: a LONG vector of the engine's order ids, one per row (.to_list()).\n"
                    "Raises: RuntimeError when the columns differ from the schema; an order the exchange would\n"
                    "  refuse is not raised but written as a row of status -1" CONVERSION_ERRORS SIMULATOR_GUIDE
                    " (\"Orders\")."},
    PluginDocstring{"MatchingEngineSimulator.set_limit_price", nullptr,
                    "Sets the day's price limits of symbols on every engine. The tick engines have no others;\n"
                    "snapshot and bar engines also read the limits of every quote row, and the table's bind on\n"
                    "top of them and stay after later quotes: an order, a market order too, must be within both,\n"
                    "and the narrower limit wins. An empty limit (or 0) is no limit.\n\n"
                    "Arguments:\n"
                    "  data: engine table of symbol STRING, upLimitPrice DOUBLE, downLimitPrice DOUBLE, read by\n"
                    "    position (on the crypto engines DECIMAL128 limits at the engine's scale).\n"
                    "Returns: True.\n"
                    "Raises: RuntimeError \"data must be a table.\" or when the columns are not those"
                    CONVERSION_ERRORS SIMULATOR_GUIDE " (\"Limits, previous closes, open orders\")."},
    PluginDocstring{"MatchingEngineSimulator.set_prev_close", nullptr,
                    "Sets previous closes. Only the Shenzhen tick engine reads them, for ChiNext codes\n"
                    "(beginning \"3\"): from 09:30 an exchange limit order priced more than 2% beyond a reference\n"
                    "(the opposite best price, else the own side's best, else the last trade, else the previous\n"
                    "close) is kept out of the book you trade against. Only an exchange trade record from 09:30\n"
                    "brings kept-out bids back: one that moves the best offer to a new price re-admits those\n"
                    "within 2% of it, lowest first, up to the first still beyond (a trade that moves the best\n"
                    "bid does the same for kept-out offers); a new order or a cancellation re-admits nothing.\n"
                    "Such an engine refuses the first record\n"
                    "of a ChiNext code whose previous close it was not given. Every other engine and code ignores\n"
                    "them.\n\n"
                    "Arguments:\n"
                    "  prev_close: dict of str symbol -> float price.\n"
                    "Returns: True.\n"
                    "Raises: RuntimeError when the engine was dropped" CONVERSION_ERRORS SIMULATOR_GUIDE
                    " (\"Limits, previous closes, open orders\")."},
    PluginDocstring{"MatchingEngineSimulator.get_snapshot", nullptr,
                    "The current books of a tick engine (one created with a snapshotOutput table).\n\n"
                    "Arguments:\n"
                    "  symbol: str or list of str, or None for every symbol.\n"
                    "Returns: an engine table with the columns of the snapshot output.\n"
                    "Raises: RuntimeError \"getSnapshot is only be supported in tick matching.\" from the other\n"
                    "  engines, \"symbols must be a string scalar or a string vector.\"" CONVERSION_ERRORS
                    SIMULATOR_GUIDE " (\"Output tables\", \"Reading results\")."},
    PluginDocstring{"MatchingEngineSimulator.stat", nullptr, "Statistics of the engine: an empty dict."},

    // ---- values in, functions in ----
    PluginDocstring{
        "convert_table", nullptr,
        "Converts a pandas DataFrame or a dict of column lists into an engine table, with the engine types\n"
        "you give (the simulator's output tables and the backtest's quotation messages are such tables).\n\n"
        "Arguments:\n"
        "  data: pandas.DataFrame, or dict of column name -> list or array.\n"
        "  types: dict of column name -> engine type name (\"STRING\", \"TIMESTAMP\", \"DOUBLE\", \"LONG\",\n"
        "    \"INT\", \"DOUBLE[]\", ...); columns not named are typed from their values.\n"
        "Returns: an engine Table (.to_pandas() converts it back).\n"
        "Raises: _corvanecpp.DataError when a column cannot have its type.\n"
        "Guide: docs/simulator.md (\"Output tables\"), docs/backtest.md (\"Quotation columns\")."},
    PluginDocstring{
        "FunctionDef", nullptr,
        "An engine function: FunctionDef(func, name=None, aggregation=None) makes one of a Python\n"
        "callable (e.g. a backtest callback; its parameters are the callable's; its name, which the\n"
        "engine's texts show, is the callable's __name__ unless given), FunctionDef(code) one of\n"
        "script text. Calling it runs the function. Guide: docs/backtest.md (\"Creating an engine\")."},

    // ---- the backtest plugin ----
    PluginDocstring{"plugin_backtest_setUniverse", "(engine, symbols)",
                    "Restricts the engine to a set of symbols: quotation rows of other symbols are skipped.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "  symbols: list of str (a STRING vector); until it is called, every symbol is processed.\n"
                    "Returns: None.\n" ENGINE_ERRORS ",\n  \"... Symbol list must be a string vector in setUniverse.\""
                    CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{
        "plugin_backtest_createBacktestEngine",
        "(name, config, securityReference, initialize, beforeTrading, onBar, onSnapshot, onOrder, onTrade, "
        "afterTrading, finalize)",
        "Creates a backtest engine with a strategy of eight callbacks and runs initialize.\n\n"
        "Arguments:\n"
        "  name: str, unique among the backtest engines.\n"
        "  config: dict of str -> value: startDate, endDate (np.datetime64 days), strategyGroup (below),\n"
        "    cash (number), dataType (np.int32: 0 text messages, 1 snapshots, 2 snapshots with trades,\n"
        "    3 minute bars, 4 day bars, 5 ticks, 6 ticks with snapshots), commission, tax, ...; INT keys\n"
        "    take np.int32.\n"
        "  securityReference: None for stocks; a table of contract data for the other asset engines.\n"
        "  initialize, beforeTrading: FunctionDef of (context).\n"
        "  onBar, onSnapshot: FunctionDef of (context, msg, indicators) (onBar: dataType 3, 4; onSnapshot:\n"
        "    0, 1, 2, 5, 6).\n"
        "  onOrder, onTrade: FunctionDef of (context, orders) and (context, trades).\n"
        "  afterTrading, finalize: FunctionDef of (context).\n"
        "  Any callback may be None (the strategy does nothing then), except the one the data\n"
        "    comes through: onBar for bars, onSnapshot for snapshots, ticks and text messages.\n"
        STRATEGY_GROUPS
        "Returns: the engine handle (a Resource), to pass to the other plugin_backtest_ calls.\n"
        "Raises: RuntimeError with the engine's message: fewer than 11 arguments, a used or empty name,\n"
        "  \"Invalid config: can't recognize strategyGroup X. The strategyGroup is one of: ...\",\n"
        "  \"Invalid config: dataType must be an INT scalar.\" and the other configuration refusals, \"The\n"
        "  onOrder param must be a function scalar with 2 parameter.\", or an error in initialize; the\n"
        "  engine is then not kept" CONVERSION_ERRORS BACKTEST_GUIDE
        " (\"Creating an engine\", \"Configuration keys\")."},
    PluginDocstring{"plugin_backtest_dropBacktestEngine", "(engine)",
                    "Removes an engine and everything it holds; its name may be used again.\n\n"
                    "Arguments:\n"
                    "  engine: the engine handle, or its name (str).\n"
                    "Returns: None.\n"
                    "Raises: RuntimeError \"... There is currently no engine named X.\", \"... Can't\n"
                    "  dropBacktestEngine during appendQuotationMsg.\", \"... Other threads is using this backtest\n"
                    "  engine.\"" CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{
        "plugin_backtest_submitOrder", "(engine, order, label='', orderType=0, strategy='')",
        "Sends orders of the strategy to the engine's matching; call it from a callback.\n\n"
        "Arguments:\n" ENGINE_ARGUMENT
        "  order: one order as a tuple, or several as a table of orders (a row per order, the tuple's\n"
        "    fields as columns in the same order); the multiAsset engine takes a tuple only, and a list of\n"
        "    tuples is refused. The fields depend on the engine (INT fields np.int32):\n"
        "    stock, securityCreditAccount: (symbol, time, orderType, price, quantity np.int64, direction);\n"
        "      stock direction 1 buy, 3 sell; credit account 1 buy with cash, 2 sell held shares,\n"
        "      3 margin buy, 4 short sale, 5 repay cash, 6 sell to repay, 7 return held shares,\n"
        "      8 buy to return.\n"
        "    futures, option: (symbol, symbolSource, time, orderType, price, stopPrice, quantity np.int64,\n"
        "      direction, timeInForce); direction 1 buy open, 2 sell open, 3 sell close, 4 buy close.\n"
        "    CFETSBond, XSHGBond: (symbol, time, orderType, settlType, bidPrice, bidQty, askPrice, askQty,\n"
        "      direction, orderId, channel).\n"
        "    multiAsset, cryptocurrency: (symbol, symbolSource, time, orderType, price, stopLossPrice,\n"
        "      takeProfitPrice, quantity, direction, slippage, timeInForce, expireTime); the quantity\n"
        "      is np.int32 for multiAsset, a float for cryptocurrency.\n"
        "    orderType 5 is a limit order; a tuple of the wrong length is refused with the fields expected.\n"
        "  label: str, optional; kept with the order in the trade details.\n"
        "  orderType: np.int32, optional; 0 plain orders, 5 and 6 stop-loss / take-profit orders\n"
        "    (enableAlgoOrder); on the futures and option engines 8 a two-sided quote order and 9 an\n"
        "    automatic open-or-close order: a buy (direction 1) becomes a sell-close (3) when the long\n"
        "    side's closable quantity covers it, a sell (2) a buy-close (4) when the short side's does;\n"
        "    otherwise it opens. Each engine takes its own: stock 0, 5, 6; futures and universal\n"
        "    0, 5, 6, 8, 9; option 0, 8, 9; the others 0 only. Another is refused naming it\n"
        "    (\"... Algorithm order type 7 is not one of the stock engine's: 0, 5, 6.\"); any other type\n"
        "    (a Python int too) is refused (\"... OrderType must be an INT scalar.\"); None is it left out.\n"
        "  strategy: str, optional; the account of a multi-asset or crypto engine (\"stock\", \"futures\",\n"
        "    \"option\"; crypto \"spot\", \"futures\", \"option\"); an engine of one account takes '',\n"
        "    \"stock\" or its kind and refuses any other.\n"
        "  (multi-asset and crypto engines: submitOrder(engine, order, label, np.int32(0), account).)\n"
        STRATEGY_GROUPS
        "Returns: a LONG vector of the engine's order ids, one per order.\n" ENGINE_ERRORS
        ",\n  \"... Msg must be a table or a tuple.\", a field of the wrong type, \"... The engine was terminated\n"
        "  due to receiving an error.(Error msg: ...)\" after a refused table; an order the account\n"
        "  cannot take is not raised but rejected (status -1 in the trade details and onOrder)"
        CONVERSION_ERRORS BACKTEST_GUIDE " (\"Orders\")."},
    PluginDocstring{"plugin_backtest_cancelOrder", "(engine, symbol='', orderIds=None, label='', account='')",
                    "Cancels open orders of the strategy: the listed ids, or else those of a symbol and label.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "  symbol: str, optional; '' matches every symbol.\n"
                    "  orderIds: list of int, optional; the engine's order ids.\n"
                    "  label: str, optional; '' matches every label.\n" ACCOUNT_ARGUMENT
                    "Returns: None; each cancellation is a trade-details row of status 2.\n" ENGINE_ERRORS
                    ",\n  \"... Must specify at least one condition in cancelOrder.\" (on every engine, the crypto engine\n"
                    "  too: a symbol, ids or a label must be given)" CONVERSION_ERRORS
                    BACKTEST_GUIDE " (\"Orders\")."},
    PluginDocstring{
        "plugin_backtest_getPosition", "(engine, symbol='', account='')",
        "The current positions.\n\n"
        "Arguments:\n" ENGINE_ARGUMENT "  symbol: str, optional; '' for every symbol.\n" ACCOUNT_ARGUMENT
        "Returns: an engine table, one row per symbol: lastDayLongPosition, longPosition,\n"
        "  longPositionAvgPrice, todayBuyVolume, todayBuyValue, todaySellVolume and todaySellValue\n"
        "  (short openings only), and the short-side columns; one symbol of an engine made by\n"
        "  createBacktester answers a dict.\n" ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE
        " (\"Results\")."},
    PluginDocstring{"plugin_backtest_getDailyPosition", "(engine, symbol='', account='')",
                    "The positions at each settled day's close.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  symbol: str, optional; '' for every symbol.\n" ACCOUNT_ARGUMENT
                    "Returns: an engine table, one row per day and symbol, the columns of getPosition with\n"
                    "  tradeDate.\n" ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE " (\"Results\")."},
    PluginDocstring{
        "plugin_backtest_appendQuotationMsg", "(engine, msg)",
        "Feeds market data to the engine: runs the strategy's callbacks as time moves on, matches its\n"
        "orders, and settles each day when the data reaches the next. A row of symbol \"END\" ends the run.\n\n"
        "Arguments:\n" ENGINE_ARGUMENT
        "  msg: engine table (convert_table(frame, types)) with the quotation columns of the dataType,\n"
        "    time columns TIMESTAMP (milliseconds); a dict of tables for a multi-asset engine.\n"
        "Returns: None.\n" ENGINE_ERRORS
        ",\n  \"... Can't get quotation column: volume.\", \"... Invalid data type of column tradeTime, should\n"
        "  be TIMESTAMP.\", \"... The engine was terminated due to receiving the END quotation.\",\n"
        "  \"... The trading day 2024.03.04 is settled already: ...\" (a row of the day\n"
        "  triggerDailySettlement settled), or the error of a callback, which ends the run"
        CONVERSION_ERRORS BACKTEST_GUIDE
        " (\"Quotation columns\", \"How a run ends\")."},
    PluginDocstring{"plugin_backtest_getAvailableCash", "(engine, account='')",
                    "The cash the strategy can spend now: cash less what open buy orders reserve.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT ACCOUNT_ARGUMENT
                    "Returns: an engine DOUBLE scalar (a DECIMAL128 scalar from a crypto account);\n"
                    "  .to_python() gives its value.\n" ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE " (\"Results\")."},
    PluginDocstring{"plugin_backtest_getTodayPnl", "(engine, symbol, account='')",
                    "The day's profit of a symbol's position: pnl is the whole position's (shares held since the day\n"
                    "before against the previous close, the day's trades against their prices), todayPnl the\n"
                    "part the day's trades made.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  symbol: str; '' for every symbol.\n" ACCOUNT_ARGUMENT
                    "Returns: an engine table of symbol, pnl, todayPnl (a dict for one symbol of an engine\n"
                    "  made by createBacktester).\n" ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE " (\"Results\")."},
    PluginDocstring{
        "plugin_backtest_getTradeDetails", "(engine, account='')",
        "Every order event of the run: acknowledgements, fills, cancellations and rejections.\n\n"
        "Arguments:\n" ENGINE_ARGUMENT ACCOUNT_ARGUMENT
        "Returns: an engine table of orderId, symbol, direction, sendTime, orderPrice, orderQty, tradeTime,\n"
        "  tradePrice, tradeQty, orderStatus (4 accepted, 0 partly filled, 1 filled, 2 cancelled, -1\n"
        "  rejected, -2 cancel rejected, -3 still open when the day was settled: dropped, tradeQty the\n"
        "  quantity dropped, as onOrder hears it), label (and orderInfo with outputOrderInfo); fills are\n"
        "  the rows of status 0 and 1.\n" ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE " (\"Orders\", \"Results\")."},
    PluginDocstring{"plugin_backtest_getContextDict", "(engine)",
                    "The context the callbacks receive.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: an engine Dictionary: tradeDate, tradeTime, engine and your context entries.\n"
                    ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE " (\"Creating an engine\", \"JIT mode\")."},
    PluginDocstring{
        "plugin_backtest_getDailyTotalPortfolios", "(engine, account='')",
        "The account at each settled day's close.\n\n"
        "Arguments:\n" ENGINE_ARGUMENT ACCOUNT_ARGUMENT
        "Returns: an engine table, one row per settled day: tradeDate, floatingPnl, realizedPnl, totalPnl,\n"
        "  cash, totalMarketValue, totalEquity, netValue, totalReturn, ratio, pnl, totalFee, frozenFunds.\n"
        "  A run not ended lacks its last day.\n" ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE
        " (\"Results\", \"How a run ends\")."},
    PluginDocstring{
        "plugin_backtest_getReturnSummary", "(engine, account='')",
        "The run's return statistics over the settled days.\n\n"
        "Arguments:\n" ENGINE_ARGUMENT ACCOUNT_ARGUMENT
        "Returns: an engine table of one row: totalReturn, annualReturn, annualVolatility, annualSkew,\n"
        "  annualKur, sharpeRatio, maxDrawdown, drawdownRatio, beta, alpha, annualExcessReturn,\n"
        "  benchmarkReturn, turnoverRate, dailyWinningRate.\n" ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE
        " (\"Results\")."},
    PluginDocstring{
        "plugin_backtest_backtestGetOpenOrders",
        "(engine, symbol='', orderIds=None, label='', outputQueuePosition=False, account='')",
        "The strategy's orders still open.\n\n"
        "Arguments:\n" ENGINE_ARGUMENT "  symbol: str, optional; '' for every symbol.\n"
        "  orderIds: list of int, optional; only these orders.\n"
        "  label: str, optional; only orders of this label.\n"
        "  outputQueuePosition: bool, optional; add the orders' queue positions (a crypto engine keeps\n"
        "    none: it takes only False, None or 0, and takes the account in this place too, a text here\n"
        "    being the account, with no sixth argument then).\n" ACCOUNT_ARGUMENT
        "Returns: an engine table of orderId, timestamp, symbol, price, totalQty, openQty, direction, label\n"
        "  (a vector of such dicts from an engine other than crypto made by createBacktester); a crypto\n"
        "  engine's table is orderId, timestamp, symbol, price, totalQty, openQty, direction, isMatching\n"
        "  (price and quantities decimal; label filters its orders but is no column).\n"
        ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE " (\"Orders\")."},
    PluginDocstring{"plugin_backtest_getBacktestEngineList", "()",
                    "The backtest engines that exist.\n\n"
                    "Arguments: none.\n"
                    "Returns: an engine Dictionary of name -> engine handle (.to_dict()).\n"
                    "Raises: RuntimeError \"... getBacktestEngineList takes no arguments, not 1.\" for an\n"
                    "  argument given.\n" BACKTEST_GUIDE " (\"Results\")."},
    PluginDocstring{
        "plugin_backtest_subscribeIndicator", "(engine, marketDataType, metrics, account='')",
        "Subscribes indicators: engine expressions over the quotation columns, computed per symbol as data\n"
        "arrives and handed to onBar or onSnapshot as their third argument. Call it in initialize.\n\n"
        "Arguments:\n" ENGINE_ARGUMENT
        "  marketDataType: str: \"kline\" (or \"ohlc\") on bars, \"snapshot\", \"snapshot_kline\", \"tick\",\n"
        "    \"trade\", \"entrust\", \"transaction\".\n"
        "  metrics: dict of indicator name -> expression (cv._global_exec(\"<mavg(close, 5)>\")).\n"
        ACCOUNT_ARGUMENT
        "Returns: \"SubscribeIndicator finished.\".\n" ENGINE_ERRORS
        ",\n  \"... marketDataType should be a string scalar.\", \"... dict should be a dictionary.\""
        CONVERSION_ERRORS BACKTEST_GUIDE " (\"Indicators\")."},
    PluginDocstring{"plugin_backtest_getLastestPrices", "(engine, symbol='', account='')",
                    "The last price seen of each symbol.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  symbol: str, optional; '' for every symbol.\n" ACCOUNT_ARGUMENT
                    "Returns: an engine Dictionary of symbol -> price.\n" ENGINE_ERRORS CONVERSION_ERRORS
                    BACKTEST_GUIDE " (\"Results\")."},
    PluginDocstring{"plugin_backtest_getTotalPortfolios", "(engine, account='')",
                    "The account now, the current day not yet settled.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT ACCOUNT_ARGUMENT
                    "Returns: an engine table of one row with the columns of getDailyTotalPortfolios (a dict\n"
                    "  from an engine made by createBacktester).\n"
                    ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE " (\"Results\")."},
    PluginDocstring{"plugin_backtest_getMarginSecuPosition", "(engine, symbols=None)",
                    "The collateral positions of a margin (securityCreditAccount) engine.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  symbols: list of str, optional; every symbol when omitted.\n"
                    "Returns: an engine table, one row per symbol.\n" ENGINE_ERRORS
                    ",\n  \"... Only margin backtest support this interface.\"" CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getMarginTradingPosition", "(engine, symbols=None)",
                    "The positions bought on margin of a margin (securityCreditAccount) engine.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  symbols: list of str, optional; every symbol when omitted.\n"
                    "Returns: an engine table, one row per symbol.\n" ENGINE_ERRORS
                    ",\n  \"... Only margin backtest support this interface.\"" CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getSecuLendingPosition", "(engine, symbols=None)",
                    "The securities-lending (short) positions of a margin (securityCreditAccount) engine.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  symbols: list of str, optional; every symbol when omitted.\n"
                    "Returns: an engine table, one row per symbol.\n" ENGINE_ERRORS
                    ",\n  \"... Only margin backtest support this interface.\"" CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_setSecurityReferenceData", "(engine, table, account='')",
                    "Adds contract or margin reference rows to a futures, margin or multi-asset engine: what the\n"
                    "table leaves out stays as it was.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  table: engine table of the reference data of the engine kind.\n"
                    "  account: str; the account of a multi-asset engine (required there); an engine of one\n"
                    "    account takes '', \"stock\" or its kind and refuses any other.\n"
                    "Returns: None.\n" ENGINE_ERRORS
                    ",\n  \"... argument security reference data must be a table.\", or the engine kind has no\n"
                    "  reference data" CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_endWaitAPI", "()",
                    "Does nothing; kept for scripts that call it.\n\n"
                    "Arguments: none (any given are ignored).\n"
                    "Returns: None.\n"
                    "Raises: nothing.\n" BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_initialize", "()",
                    "Registers the compiled forms of the position and portfolio queries that JIT strategies\n"
                    "call; the module does it when it loads, so a strategy never needs to.\n\n"
                    "Arguments: none.\n"
                    "Returns: None.\n"
                    "Raises: RuntimeError for any argument (\"initialize takes no arguments, not 1.\").\n" BACKTEST_GUIDE " (\"JIT mode\")."},
    PluginDocstring{
        "plugin_backtest_setRealTimeOutputTable", "(engine, outputs)",
        "Gives the engine tables of yours that it appends to as the run goes. A later call changes only\n"
        "the keys it gives (None stops a table); the others keep the tables given before.\n\n"
        "Arguments:\n" ENGINE_ARGUMENT
        "  outputs: dict of str -> engine table; keys \"position\", \"totalPortfolios\", \"tradeDetails\",\n"
        "    \"dailyPosition\", \"dailyTotalPortfolios\", the credit engine's \"tradingPosition\",\n"
        "    \"secuLendingPosition\", \"secuPosition\", and the indicator kinds (\"kline\", \"snapshot\", ...);\n"
        "    by account (\"stock\", \"futures\", \"option\"; crypto \"spot\", ...) for multi-account engines.\n"
        "    A key the engine does not write to is taken with a warning.\n"
        "Returns: None.\n" ENGINE_ERRORS
        ",\n  \"... output must be a <string, any> dictionary.\", a value that is not a table, or a table of\n"
        "  the wrong columns" CONVERSION_ERRORS BACKTEST_GUIDE " (\"Real-time output tables\")."},
    PluginDocstring{"plugin_backtest_genIndicatorColumns", "(engine, marketDataType='', accountType='stock')",
                    "An empty table with the columns of the indicators subscribed for a market data type: the\n"
                    "schema of an indicator output table.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "  marketDataType: str, as in subscribeIndicator (\"kline\", \"snapshot\", ...).\n"
                    "  accountType: str, optional; the account of a multi-asset or crypto engine.\n"
                    "Returns: an engine table of symbol and one column per indicator.\n" ENGINE_ERRORS
                    CONVERSION_ERRORS BACKTEST_GUIDE " (\"Indicators\")."},
    PluginDocstring{
        "plugin_backtest_createBacktester", "(name, config, eventCallbacks, jit=False, securityReference=None)",
        "Creates a backtest engine with the callbacks given by name; the form for tick data (dataType 0, 5,\n"
        "6) and for JIT-compiled strategies.\n\n"
        "Arguments:\n"
        "  name: str, unique among the backtest engines.\n"
        "  config: dict of str -> value, as for createBacktestEngine.\n"
        "  eventCallbacks: dict of callback name -> FunctionDef: \"initialize\", \"beforeTrading\", \"onBar\",\n"
        "    \"onSnapshot\", \"onTick\", \"onTransaction\", \"onOrder\", \"onTrade\", \"afterTrading\",\n"
        "    \"finalize\", \"onTimer\"; parameters as for createBacktestEngine.\n"
        "  jit: bool; True compiles engine-script callbacks (Python callables are not compiled).\n"
        "  securityReference: None for stocks; a table of contract data for the other asset engines.\n"
        STRATEGY_GROUPS
        "Returns: the engine handle (a Resource).\n"
        "Raises: RuntimeError: \"... param eventCallbacks should be a dictionary with string as key type.\",\n"
        "  \"... param jit should be a bool scalar.\", and the refusals of createBacktestEngine"
        CONVERSION_ERRORS BACKTEST_GUIDE " (\"Creating an engine\", \"JIT mode\")."},
    PluginDocstring{"plugin_backtest_triggerDailySettlement", "(engine)",
                    "Settles the current trading day now, in simulated trading mode (see\n"
                    "setSimulatorTradingMode); in backtest mode days settle as the data moves on. The day's\n"
                    "last quote time, which the engine holds back until a later time comes, first reaches\n"
                    "the simulator and the strategy; a row of the settled day appended afterwards is refused\n"
                    "(\"... The trading day 2024.03.04 is settled already: triggerDailySettlement ended its\n"
                    "quotations, but row 0 (...) at ... belongs to it.\").\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: None.\n" ENGINE_ERRORS
                    ",\n  \"... Not support to invoke triggerDailySettlement when isBacktestMode is true.\",\n"
                    "  \"... The trading day 2024.03.04 is settled already: triggerDailySettlement settles a day\n"
                    "  once, after its quotations.\" (a second call before the next day's quotations),\n"
                    "  \"... Not support to invoke triggerDailySettlement when handling trade orders.\" (from\n"
                    "  inside submitOrder or a fill's onOrder/onTrade), or the error of a callback the\n"
                    "  settlement runs, which ends the run as under an append"
                    CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getStockTotalPortfolios", "(engine)",
                    "getTotalPortfolios of a stock engine.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: an engine table of one row with the columns of getDailyTotalPortfolios (a dict\n"
                    "  from an engine made by createBacktester).\n"
                    ENGINE_ERRORS ",\n  \"... only stock engine support getStockTotalPortfolios\"" CONVERSION_ERRORS
                    BACKTEST_GUIDE " (\"Results\")."},
    PluginDocstring{"plugin_backtest_getFuturesTotalPortfolios", "(engine)",
                    "getTotalPortfolios of a futures engine.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: an engine table of one row: the futures account now.\n" ENGINE_ERRORS
                    ",\n  \"... only futures engine support getFuturesTotalPortfolios\"" CONVERSION_ERRORS
                    BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getOptionTotalPortfolios", "(engine)",
                    "getTotalPortfolios of an option engine.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: an engine table of one row: the option account now.\n" ENGINE_ERRORS
                    ",\n  \"... only option engine support getOptionTotalPortfolios\"" CONVERSION_ERRORS
                    BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_setSimulatorTradingMode", "(engine, mode)",
                    "Switches between backtest mode and simulated trading mode.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "  mode: bool; True backtest mode (days settle as the data moves on), False simulated\n"
                    "    trading (days settle by triggerDailySettlement).\n"
                    "Returns: None.\n" ENGINE_ERRORS ",\n  \"... mode should be a bool scalar.\"" CONVERSION_ERRORS
                    BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_updatePosition", "(engine, symbol, qty, price=0.0)",
                    "Books a position change by hand on a bond engine.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "  symbol: str, or bytes of UTF-8 text.\n"
                    "  qty: int, not 0; positive adds, negative removes.\n"
                    "  price: a number above 0 on the price grid 0.00001, optional; 0, None or none given is\n"
                    "    the bond's last price.\n"
                    "Returns: the bond engine's answer.\n" ENGINE_ERRORS
                    ",\n  \"... in updatePosition, qty cannot be 0.\", \"... only bond backtest support\n"
                    "  updatePosition.\", \"... Order price can't less than zero.\"" CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getCryptocurrencyPosition", "(engine, symbol='', account='')",
                    "The positions of a crypto engine's account: getPosition under another name.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  symbol: str, optional; '' for every symbol.\n" ACCOUNT_ARGUMENT
                    "Returns: an engine table, one row per symbol.\n" ENGINE_ERRORS CONVERSION_ERRORS
                    BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getCryptocurrencyTotalPortfolios", "(engine, account='')",
                    "The equity of a crypto engine's account now: getTotalPortfolios under another name.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT ACCOUNT_ARGUMENT
                    "Returns: an engine table of one row.\n" ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_setPosition", "(engine, symbol, qty, orderPrice, lastPrice=0.0, account='')",
                    "Sets a position held before the run starts; call it before the first appendQuotationMsg.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "  symbol: str.\n"
                    "  qty: np.int64 (a LONG), above 0 and at most 1e15 for stocks and bonds; for futures and\n"
                    "    options not 0 and of magnitude at most 1e15, a negative one a short.\n"
                    "  orderPrice: a number of any type, the cost price, above 0 and at most 1e15.\n"
                    "  lastPrice: a number, optional; the last price (0.0: orderPrice).\n" ACCOUNT_ARGUMENT
                    "Returns: None.\n" ENGINE_ERRORS
                    ",\n  \"... Invoke setPosition should before appendQuotationMsg.\", \"... OrderQty in initial\n"
                    "  position should greater than zero.\", \"... Insufficient available cash to setPosition.\""
                    CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getConfig", "(engine)",
                    "The configuration the engine keeps: a copy of the dict given at creation.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: an engine Dictionary of str -> value.\n" ENGINE_ERRORS CONVERSION_ERRORS
                    BACKTEST_GUIDE " (\"Configuration keys\")."},
    PluginDocstring{"plugin_backtest_appendEndMarker", "(engine)",
                    "Ends the run as a row of symbol \"END\" does: delivers the quotes still held back, settles\n"
                    "the last day, runs afterTrading and finalize. Results are then complete.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: None.\n" ENGINE_ERRORS
                    ",\n  \"... The engine was terminated due to receiving the END quotation.\" when the run\n"
                    "  ended already" CONVERSION_ERRORS BACKTEST_GUIDE " (\"How a run ends\")."},
    PluginDocstring{"plugin_backtest_pluginInfo", "()",
                    "Describes the backtest plugin.\n\n"
                    "Arguments: none (any given are ignored).\n"
                    "Returns: an engine Dictionary: pluginName, openSource, repositoryUrl, pluginVersion,\n"
                    "  serverVersion, architecture, platform, feature.\n"
                    "Raises: nothing.\n" BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_stopBacktestEngine", "(engine)",
                    "Stops a run that another thread is making and waits until it has stopped; the engine\n"
                    "stays usable.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: the engine's status table (name, user, status, lastErrMsg, numIndicators,\n"
                    "  snapshotTimestamp).\n" ENGINE_ERRORS
                    ",\n  \"... Engine has been stopped by itself on callback.\" from a callback" CONVERSION_ERRORS
                    BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getEventCallbacks", "(engine)",
                    "The callbacks the engine holds.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: an engine Dictionary of callback name -> function (createBacktestEngine keeps\n"
                    "  finalize under \"finalized\").\n" ENGINE_ERRORS
                    ",\n  \"... Can't get event callbacks from a backtest engine created by another user.\""
                    CONVERSION_ERRORS BACKTEST_GUIDE " (\"Creating an engine\")."},
    PluginDocstring{"plugin_backtest_setStockDividend", "(engine, dividends)",
                    "Gives a stock or margin engine the dividends, bonus shares and allotments to apply at\n"
                    "their dates.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "  dividends: engine table of symbol STRING, endDate, annDate, recordDate, exDate, payDate,\n"
                    "    divListDate (DATE), bonusRatio, capitalConversion, afterTaxCashDiv, allotPrice,\n"
                    "    allotRatio (DOUBLE).\n"
                    "Returns: None.\n" ENGINE_ERRORS
                    ",\n  \"... param stockDividend should be a basic table.\", or columns not those"
                    CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getBacktestEngineStat", "(engine)",
                    "The engine's status.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT
                    "Returns: an engine table of one row: name, user, status, lastErrMsg, numIndicators,\n"
                    "  snapshotTimestamp.\n" ENGINE_ERRORS CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getTodayTradingStatistics", "(engine, symbol='', account='')",
                    "Today's trading statistics per symbol of a futures or option engine.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  symbol: str, optional; '' for every symbol.\n" ACCOUNT_ARGUMENT
                    "Returns: an engine table, one row per symbol.\n" ENGINE_ERRORS
                    ",\n  or the engine kind keeps no statistics" CONVERSION_ERRORS BACKTEST_GUIDE "."},
    PluginDocstring{"plugin_backtest_getDailyTradingStatistics", "(engine, symbol='', account='')",
                    "The trading statistics of each settled day per symbol of a futures or option engine.\n\n"
                    "Arguments:\n" ENGINE_ARGUMENT "  symbol: str, optional; '' for every symbol.\n" ACCOUNT_ARGUMENT
                    "Returns: an engine table, one row per day and symbol.\n" ENGINE_ERRORS
                    ",\n  or the engine kind keeps no statistics" CONVERSION_ERRORS BACKTEST_GUIDE "."},
};

}  // namespace

// Walks the table from the start and returns the address of the first entry whose name matches, or
// null if none does. The pointer leads into the constant table, so callers may keep it and must
// not free it. A second entry under a name already used would never be reached. The cost grows
// with the table, which suits occasional lookups while functions are being set up rather than one
// on each call.
const PluginDocstring* findPluginDocstring(std::string_view name) {
    // The loop variable has to stay a reference: the address returned below is that of the table's
    // own element, and with a copy it would point to a local that is gone once the function
    // returns.
    for (const PluginDocstring& entry : PLUGIN_DOCSTRINGS) {
        // Compares whole texts, with case, and not prefixes: \"MatchingEngineSimulator\" finds the
        // entry of the class and passes over \"MatchingEngineSimulator.list\", while \"getConfig\"
        // without \"plugin_backtest_\" finds nothing. The comparison reads the entry's name up to
        // its terminating NUL, so no entry may have a null name.
        if (name == entry.name) return &entry;
    }
    // Null is an ordinary answer that both callers in this namespace test for. The simulator's
    // engine_type property, for one, has no entry, and its registration does not ask for a text.
    return nullptr;
}

// Gives the text in the form pybind11 takes as a docstring argument, so registration code can pass
// the result on without a check. The pointer leads to the table's literal or to an empty literal
// and never into the argument. That is why registerMatchingEngineSimulator can build the name in a
// temporary string: doc(\"reset\") looks up \"MatchingEngineSimulator.reset\", and the text
// outlives that string. The call form of an entry is not passed on here; only
// describePluginFunction uses it.
const char* pluginDocstring(std::string_view name) {
    const PluginDocstring* entry = findPluginDocstring(name);
    // A misspelt name therefore shows up as an empty help text in Python and not as a failure when
    // the module is imported. After renaming a method or an entry, look at its help text, since
    // nothing else reports the mismatch.
    return entry == nullptr ? "" : entry->text;
}

// Changes the given Python object itself, so the caller must hold the interpreter lock, and the
// object must allow these attributes to be set; if it refuses one, pybind11 throws
// error_already_set and the attributes set before it stay. The published name serves both as the
// name shown in Python and as the key of the table, so it has to be given in full. For
// \"plugin_backtest_setUniverse\" the object ends up with that name, the call form \"(engine,
// symbols)\" and the text of that entry.
void describePluginFunction(const py::object& function, const std::string& publishedName) {
    // The names are set before the table is consulted, so a function without an entry still
    // appears under its published name.
    function.attr("__name__") = publishedName;
    // Python keeps the qualified name as an attribute of its own, which does not follow a change
    // of __name__. Left alone, it would go on showing the earlier name wherever Python prints the
    // qualified one.
    function.attr("__qualname__") = publishedName;
    // Looks up the entry itself and not just its text, because the call form is needed too and a
    // missing entry must be told apart from an empty text.
    const PluginDocstring* entry = findPluginDocstring(publishedName);
    // Without an entry the function keeps whatever docstring and call form it already had; they
    // are not cleared or replaced by an empty text.
    if (entry == nullptr) return;
    // inspect.signature, and so help(), reads a method descriptor's call form from here.
    if (entry->signature != nullptr) function.attr("__text_signature__") = entry->signature;
    // Replaces any docstring the object had. pybind11 makes a new Python str from the literal and
    // decodes it as UTF-8, so a character beyond ASCII added to the table must be stored in that
    // encoding, or this assignment throws.
    function.attr("__doc__") = entry->text;
}

}  // namespace pybind_halcyra
