"""The roles of the simulator's column maps, as each engine declares them with the setting under which
it reads them (the list on the simulator guide): a role the engine reads as configured names a column
of the schema, a role it reads only under another setting is said with that setting and its column
never looked up, and no two roles the engine reads share one column."""
import importlib.util
import os
import re
import warnings

import pytest

import _corvanecpp as cv
from simulator_support import ORDER_DETAIL_TYPES, USER_ORDER_TYPES, empty
from test_config_domains import CRYPTO_DETAIL_TYPES, CRYPTO_ORDER_TYPES, FAMILIES
from test_simulator_bonds import ORDER_TYPES as BOND_ORDER_TYPES
from test_simulator_bonds import QUOTE_TYPES as BOND_QUOTE_TYPES

DECLARED = cv._simulator_column_roles()

# The stock snapshot columns of matchingMode 2 and 4.
SNAPSHOT_MODES = {"tradePrice": "DOUBLE[]", "tradeQty": "LONG[]", "orderBookBidPrice": "DOUBLE[]", "orderBookBidQty": "LONG[]", "orderBookOfferPrice": "DOUBLE[]",
              "orderBookOfferQty": "LONG[]"}
# Every column some bond setting reads: both quote kinds, the trade yields and the quoting parties.
BOND_QUOTES = {**BOND_QUOTE_TYPES, "bidYield": "DOUBLE[]", "askYield": "DOUBLE[]", "bidParty": "ANY",
               "askParty": "ANY"}
BOND_ORDERS = {**BOND_ORDER_TYPES, "bidYield": "DOUBLE", "askYield": "DOUBLE"}


def bond_details(config, exchange):
    extra = {"yield": "DOUBLE"} if config.get("outputYield", 1.0) else {}
    return {**ORDER_DETAIL_TYPES, **extra, **({"quoteParty": "STRING"} if exchange == "CFFEX" else {})}


# The settings of the guide's list, as the engine reads them from the configuration and exchange.
READ_WITH = {
    "always": lambda config, exchange: True,
    "matchingMode 2": lambda config, exchange: config.get("matchingMode", 1.0) == 2.0,
    "matchingMode 1 or 3": lambda config, exchange: config.get("matchingMode", 1.0) in (1.0, 3.0),
    "matchingMode 4": lambda config, exchange: config.get("matchingMode") == 4.0,
    "bondPriceQuote 1": lambda config, exchange: config.get("bondPriceQuote", 1.0) == 1.0,
    "bondPriceQuote 0": lambda config, exchange: config.get("bondPriceQuote", 1.0) == 0.0,
    "bondPriceQuote 0, or outputYield 1": lambda config, exchange: (config.get("bondPriceQuote", 1.0) == 0.0 or
                                                                    config.get("outputYield", 1.0) == 1.0),
    'exchange "CFFEX"': lambda config, exchange: exchange == "CFFEX",
}


class Setting:
    """An engine of one family under one configuration and exchange, with schemas holding every
    column of its declared roles."""

    def __init__(self, family, config=None, exchange=None):
        self.config = config or {}
        if family == "bond":
            self.exchange, self.data_type = exchange or "XSHE", 3
            self.quotes, self.orders = BOND_QUOTES, BOND_ORDERS
            self.details = bond_details(self.config, self.exchange)
        else:
            self.exchange, self.data_type, quotes, decimal = FAMILIES[family]
            self.quotes = {**quotes, **(SNAPSHOT_MODES if self.data_type == 1 else {})}
            self.orders = CRYPTO_ORDER_TYPES if decimal else USER_ORDER_TYPES
            self.details = CRYPTO_DETAIL_TYPES if decimal else ORDER_DETAIL_TYPES
        self.name = f"{family} {self.config} {self.exchange}"

    def roles(self, map_):
        return [row for row in DECLARED if row["dataType"] == self.data_type and row["map"] == map_]

    def reads(self, row):
        return READ_WITH[row["readWith"]](self.config, self.exchange)

    def read_map(self, map_, schema):
        """The identity map of the roles read as configured whose columns the schema has."""
        return {row["role"]: row["role"] for row in self.roles(map_) if self.reads(row) and row["role"] in schema}

    def create(self, quote_roles=None, order_roles=None, drop=None):
        """Creates the engine with the read roles mapped to their own columns, then `quote_roles` and
        `order_roles` on top (a role given None is left out of its map); returns it."""
        maps = []
        for map_, schema, given in (("quoteColMap", self.quotes, quote_roles), ("userOrderColMap", self.orders,
                                                                                 order_roles)):
            roles = {**self.read_map(map_, schema), **(given or {})}
            maps.append({role: column for role, column in roles.items() if column is not None})
        return cv.createMatchingEngineSimulator(
            "roles", self.exchange, {"dataType": float(self.data_type), **self.config}, empty(self.quotes), maps[0],
            empty(self.orders), maps[1], empty(self.details))


SETTINGS = [Setting(family) for family in FAMILIES] + [
    Setting("stock_snapshot", {"matchingMode": 4.0}),
    Setting("stock_snapshot", {"matchingMode": 2.0}),
    Setting("stock_snapshot", {"matchingMode": 3.0}),
    Setting("crypto_snapshot", {"matchingMode": 2.0}),
    Setting("crypto_snapshot", {"matchingMode": 3.0}),
] + [Setting("bond", {"bondPriceQuote": kind, "outputYield": out}, exchange)
     for kind in (1.0, 0.0) for out in (1.0, 0.0) for exchange in ("XSHE", "CFFEX")]


def test_the_guide_lists_the_roles_read_only_under_a_setting_as_declared():
    """The list on the simulator guide is written whole from the declaration: after a change of it,
    run `.venv/bin/python scripts/column_role_tables.py` and commit the page."""
    assert {row["readWith"] for row in DECLARED} == set(READ_WITH)
    assert {row["dataType"] for row in DECLARED} == {0, 1, 3, 4, 5, 6, 7, 8, 13, 14, 15}
    path = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "column_role_tables.py")
    spec = importlib.util.spec_from_file_location("column_role_tables", path)
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    [page] = script.pages()
    with open(page, encoding="utf-8") as f:
        assert script.MARKER.search(f.read()), "the simulator guide has no list of the roles by setting"
    differing = [os.path.basename(path) for path, _ in script.differing_pages(DECLARED)]
    assert not differing, "run .venv/bin/python scripts/column_role_tables.py: " + ", ".join(differing)


@pytest.mark.parametrize("setting", SETTINGS, ids=[s.name for s in SETTINGS])
def test_each_role_mapped_to_a_missing_column_is_refused_where_read_and_said_where_not(runtime, setting):
    """Every declared role of both maps, mapped alone to a column the schema lacks: a role read under
    the setting refuses the creation naming the column; one the setting leaves unread is said with
    the setting, once, and the engine is created."""
    wrong = []
    for map_ in ("quoteColMap", "userOrderColMap"):
        for row in setting.roles(map_):
            role = row["role"]
            given = {role: "nosuch"}
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                try:
                    setting.create(**({"quote_roles": given} if map_ == "quoteColMap" else {"order_roles": given})
                                   ).drop()
                    outcome = "created"
                except RuntimeError as error:
                    outcome = str(error)
            said = [str(w.message) for w in caught]
            if setting.reads(row):
                if not outcome.startswith("Can't find column nosuch in ") or said:
                    wrong.append((map_, role, "read", outcome, said))
            else:
                prefix = (f"role '{role}' of {map_} is not read by the {row['engine']} engine "
                          f"(data type {setting.data_type}) ")
                if outcome != "created" or len(said) != 1 or not said[0].startswith(prefix) or \
                        not said[0].endswith(" and is ignored."):
                    wrong.append((map_, role, "unread", outcome, said))
    assert cv.MatchingEngineSimulator.list() == []
    assert not wrong, wrong


# (setting, map, role, what leaves it unread as said)
UNREAD_UNDER = [
    (Setting("bond"), "quoteColMap", "bidYield", "bond quote engine (data type 3) with bondPriceQuote 1"),
    (Setting("bond"), "userOrderColMap", "askYield", "bond quote engine (data type 3) with bondPriceQuote 1"),
    (Setting("bond", {"bondPriceQuote": 0.0}), "quoteColMap", "bidMDEntryPx",
     "bond quote engine (data type 3) with bondPriceQuote 0"),
    (Setting("bond", {"outputYield": 0.0}), "quoteColMap", "yield",
     "bond quote engine (data type 3) with bondPriceQuote 1 and outputYield 0"),
    (Setting("bond"), "quoteColMap", "bidParty", "bond quote engine (data type 3) on exchange XSHE"),
    (Setting("stock_snapshot"), "quoteColMap", "orderBookBidPrice", "stock snapshot engine (data type 1) with matchingMode 1"),
    (Setting("stock_snapshot", {"matchingMode": 3.0}), "quoteColMap", "orderBookOfferQty",
     "stock snapshot engine (data type 1) with matchingMode 3"),
    (Setting("stock_snapshot"), "quoteColMap", "tradePrice", "stock snapshot engine (data type 1) with matchingMode 1"),
    (Setting("stock_snapshot", {"matchingMode": 4.0}), "quoteColMap", "tradeQty",
     "stock snapshot engine (data type 1) with matchingMode 4"),
    # the mode as given, though the engine keeps crypto's 2 under another number
    (Setting("crypto_snapshot", {"matchingMode": 2.0}), "quoteColMap", "lowPrice",
     "crypto snapshot engine (data type 13) with matchingMode 2"),
]


@pytest.mark.parametrize("setting, map_, role, unread_by", UNREAD_UNDER, ids=[f"{s.name}-{r}" for s, _, r, _ in UNREAD_UNDER])
def test_a_role_read_only_under_another_setting_is_said_like_a_key(runtime, setting, map_, role, unread_by):
    """Said as a configuration key read only under another setting is; under an "error" filter the
    creation leaves no engine."""
    said = f"role '{role}' of {map_} is not read by the {unread_by} and is ignored."
    given = {"quote_roles" if map_ == "quoteColMap" else "order_roles": {role: "nosuch"}}
    with pytest.warns(UserWarning) as caught:
        setting.create(**given).drop()
    assert [str(w.message) for w in caught] == [said]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match=re.escape(said)):
            setting.create(**given)
    assert cv.MatchingEngineSimulator.list() == []


def shared(map_, first, second, column):
    return f"{map_} gives the roles {first} and {second} the same column {column}: each role the engine reads takes a column of its own."


# (setting, quote roles, order roles, the refusal, or None where the engine is created)
SHARED_COLUMNS = [
    (Setting("stock_snapshot"), {"offerPrice": "bidPrice", "offerQty": "bidQty"}, {},
     shared("quoteColMap", "bidPrice", "offerPrice", "bidPrice")),
    # the role left out of the map reads the column of its own name, which another role is given
    (Setting("stock_snapshot"), {"bidPrice": None, "offerPrice": "bidPrice"}, {},
     shared("quoteColMap", "bidPrice", "offerPrice", "bidPrice")),
    (Setting("bond"), {"askMDEntryPx": "bidMDEntryPx", "askMDEntrySize": "bidMDEntrySize", "askSettlType": "bidSettlType"},
     {}, shared("quoteColMap", "bidMDEntrySize", "askMDEntrySize", "bidMDEntrySize")),
    (Setting("bond"), {"askMDEntryPx": "bidMDEntryPx"}, {}, shared("quoteColMap", "bidMDEntryPx", "askMDEntryPx", "bidMDEntryPx")),
    (Setting("bond", {"bondPriceQuote": 0.0}), {"askYield": "bidYield"}, {},
     shared("quoteColMap", "bidYield", "askYield", "bidYield")),
    (Setting("bond"), {}, {"askPrice": "bidPrice"}, shared("userOrderColMap", "bidPrice", "askPrice", "bidPrice")),
    (Setting("tick"), {}, {"orderQty": "orderId"}, shared("userOrderColMap", "orderQty", "orderId", "orderId")),
    (Setting("tick"), {"sellNo": "buyNo"}, {}, shared("quoteColMap", "buyNo", "sellNo", "buyNo")),
    (Setting("futures_minute"), {"high": "low"}, {}, shared("quoteColMap", "low", "high", "low")),
    (Setting("futures_snapshot"), {"highPrice": "lastPrice"}, {}, shared("quoteColMap", "lastPrice", "highPrice", "lastPrice")),
    (Setting("futures_snapshot"), {}, {"timeInForce": "orderType"}, shared("userOrderColMap", "orderType", "timeInForce", "orderType")),
    (Setting("crypto_snapshot"), {"offerQty": "bidQty"}, {}, shared("quoteColMap", "bidQty", "offerQty", "bidQty")),
    (Setting("crypto_day"), {}, {"price": "orderQty"}, shared("userOrderColMap", "price", "orderQty", "orderQty")),
    (Setting("stock_snapshot", {"matchingMode": 4.0}), {"offerPrice": "bidPrice"}, {},
     shared("quoteColMap", "bidPrice", "offerPrice", "bidPrice")),
    # the trades are matched under mode 2, the low and high of a crypto snapshot under 1 and 3
    (Setting("stock_snapshot", {"matchingMode": 2.0}), {"tradePrice": "bidPrice", "tradeQty": "bidQty"}, {},
     shared("quoteColMap", "bidPrice", "tradePrice", "bidPrice")),
    (Setting("crypto_snapshot", {"matchingMode": 3.0}), {"lowPrice": "lastPrice"}, {},
     shared("quoteColMap", "lastPrice", "lowPrice", "lastPrice")),
    (Setting("crypto_snapshot"), {"highPrice": "upLimitPrice"}, {},
     shared("quoteColMap", "upLimitPrice", "highPrice", "upLimitPrice")),
    # a role unread as configured reads no column, and one taken but never acted on misreads nothing
    (Setting("stock_snapshot"), {"orderBookBidPrice": "bidPrice"}, {}, None),
    (Setting("stock_snapshot"), {"tradePrice": "bidPrice", "tradeQty": "bidQty"}, {}, None),
    (Setting("stock_snapshot", {"matchingMode": 3.0}), {"tradePrice": "bidPrice", "tradeQty": "bidQty"}, {}, None),
    (Setting("stock_snapshot", {"matchingMode": 4.0}), {"tradePrice": "offerPrice"}, {}, None),
    (Setting("crypto_snapshot", {"matchingMode": 2.0}), {"lowPrice": "lastPrice", "highPrice": "upLimitPrice"}, {}, None),
    # the second picture of the book under mode 4 is checked, never matched against
    (Setting("stock_snapshot", {"matchingMode": 4.0}), {"orderBookBidPrice": "bidPrice", "orderBookBidQty": "bidQty"}, {},
     None),
    (Setting("stock_snapshot"), {"highPrice": "lastPrice", "lowPrice": "lastPrice", "symbolSource": "symbol"}, {}, None),
    (Setting("tick"), {"symbolSource": "symbol"}, {}, None),
    (Setting("stock_day"), {"amount": "close"}, {}, None),
    (Setting("crypto_minute"), {"amount": "close", "symbolSource": "symbol"}, {"symbolSource": "symbol"}, None),
    (Setting("futures_snapshot"), {}, {"symbolSource": "symbol", "stopPrice": "price"}, None),
    (Setting("bond", {"bondPriceQuote": 0.0}), {"tradePrice": "yield"}, {}, None),
    (Setting("stock_minute"), {}, {"stopPrice": "price", "timeInForce": "orderType"}, None),
    (Setting("crypto_minute"), {}, {"timeInForce": "direction"}, None),
]


@pytest.mark.parametrize("setting, quote_roles, order_roles, refusal", SHARED_COLUMNS,
                         ids=[f"{s.name}-{q or o}" for s, q, o, _ in SHARED_COLUMNS])
def test_two_roles_the_engine_reads_never_share_a_column(runtime, setting, quote_roles, order_roles, refusal):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if refusal is None:
            setting.create(quote_roles, order_roles).drop()
        else:
            with pytest.raises(RuntimeError) as info:
                setting.create(quote_roles, order_roles)
            assert str(info.value) == refusal
    assert cv.MatchingEngineSimulator.list() == []


# (family of the scenes, order roles mapped onto columns the engine reads): the column is read, so a
# value in it is never said to be ignored, on any engine, and the fills are those of the plain maps
ORDER_ROLES_ON_READ_COLUMNS = [
    ("futures_snapshot", {"stopPrice": "price"}),
    ("crypto_minute_bar", {"timeInForce": "orderType"}),
    ("crypto_minute_bar", {"stopPrice": "price", "timeInForce": "direction"}),
    ("crypto_snapshot", {"stopPrice": "price"}),
    ("stock_minute_bar", {"stopPrice": "price", "timeInForce": "orderType"}),
    ("futures_minute_bar", {"timeInForce": "direction"}),
    ("stock_tick", {"stopPrice": "orderQty"}),
]


@pytest.mark.parametrize("name, order_roles", ORDER_ROLES_ON_READ_COLUMNS,
                         ids=[f"{n}-{r}" for n, r in ORDER_ROLES_ON_READ_COLUMNS])
def test_an_order_role_on_a_column_the_engine_reads_is_never_said_ignored(runtime, name, order_roles):
    import test_simulator_every_family as scenes
    family = next(f for f in scenes.FAMILIES if f.name == name)

    def played(roles):
        details = empty(family.details)
        engine = cv.createMatchingEngineSimulator(
            "roles", family.exchange, {"dataType": float(family.data_type)}, empty(family.quote_types),
            {n: n for n in family.quote_types}, empty(family.order_types),
            {**{n: n for n in family.order_types}, **roles}, details)
        try:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                family.play(engine)
        finally:
            engine.drop()
        rows = details.to_pandas().drop(columns=["sysReceiveTime"], errors="ignore")
        return rows, [str(w.message) for w in caught]

    rows, said = played(order_roles)
    assert said == []
    assert rows.equals(played({})[0]), rows.to_string()


def test_a_role_is_named_by_the_module_string_as_by_its_text(runtime):
    """A cv.String role key reads the column its text names, is said where unread, shares no column
    a read role reads, and given with its str spelling is refused naming both."""
    setting = Setting("stock_snapshot")
    given = {cv.String("highPrice"): "lastPrice", "bidQty": None, cv.String("bidQty"): "bidQty"}
    setting.create(given).drop()
    with pytest.warns(UserWarning) as caught:
        setting.create({cv.String("orderBookBidPrice"): "nosuch"}).drop()
    assert [str(w.message) for w in caught] == [
        "role 'orderBookBidPrice' of quoteColMap is not read by the stock snapshot engine (data type 1) with "
        "matchingMode 1 and is ignored."]
    for roles, refusal in [
            ({"offerPrice": None, cv.String("offerPrice"): "bidPrice"}, shared("quoteColMap", "bidPrice", "offerPrice", "bidPrice")),
            ({"lastPrice": None, cv.String("lastPrice"): "nosuch"}, "Can't find column nosuch in snapshot quote table"),
            ({cv.String("lastPrice"): "lastPrice"}, "The quoteColMap role lastPrice is given twice (as str and as String)."),
            ({"lastPrice": None, b"lastPrice": "lastPrice", cv.String("lastPrice"): "lastPrice"},
             "The quoteColMap role lastPrice is given twice (as bytes and as String)."),
            ({"lastPrice": None, cv.String("last\0Price"): "lastPrice"},
             "A quoteColMap role must not hold a NUL character: 'last\\x00Price' given, which would be read as last.")]:
        with pytest.raises(RuntimeError) as info:
            setting.create(roles)
        assert str(info.value) == refusal
    assert cv.MatchingEngineSimulator.list() == []
