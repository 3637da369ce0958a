"""The column tables of the futures and options, crypto and bond guides say what the engines
require: a table or quotation of the documented columns is accepted, and one without a column
marked required is refused naming that column (one marked optional is accepted without it)."""
import os
import re

import numpy as np
import pytest

import _corvanecpp as cv

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs")
PAGES = ["backtest-futures-options.md", "backtest-crypto.md", "backtest-bonds.md"]
SYMBOL = "S1"
DAY = np.datetime64("2024-03-04", "D")
TIME = np.datetime64("2024-03-04T09:31:00.000", "ms")
# Values that a column must have for its row to be valid; every other column takes its type's sample.
FIXED = {"symbol": SYMBOL, "contractType": 2, "deliveryCommissionMode": 1, "underlyingAssetType": 1,
         "type": 1, "msgType": 0, "maturityDate": DAY + np.timedelta64(3650, "D")}
SAMPLE = {"STRING": "X_BOND", "DATE": DAY, "TIMESTAMP": TIME, "DOUBLE": 1.0, "LONG": 100, "INT": 1,
          "DOUBLE[]": [1.0], "LONG[]": [100], "INT[]": [1]}


def tables():
    """{name: [(column, type, required)]} of every marked column table of the pages."""
    found = {}
    for page in PAGES:
        with open(os.path.join(DOCS, page), encoding="utf-8") as f:
            text = f.read()
        for name, body in re.findall(r"<!-- columns: (.+?) -->\n((?:\|.*\n)+)", text):
            rows = [[cell.strip() for cell in line.strip().strip("|").split("|")] for line in body.splitlines()[2:]]
            assert name not in found, name
            # "with X": required when X is given, as the full tables here give it
            found[name] = [(row[0], row[1], row[2] != "no") for row in rows]
    return found


def one_row(columns):
    types = {name: type_name for name, type_name, _ in columns}
    return cv.convert_table({name: [FIXED.get(name, SAMPLE[t])] for name, t in types.items()}, types)


def nothing(context, msg=None, indicators=None):
    pass


CALLBACKS = {"initialize": cv.FunctionDef(lambda context: None),
             "onBar": cv.FunctionDef(lambda context, msg, indicators: None),
             "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)}


def engine(group, data_type, reference, jit=False, **config):
    settings = {"startDate": DAY, "endDate": DAY, "strategyGroup": group, "dataType": np.int32(data_type),
                "cash": 1e6, **config}
    if group == "CFETSBond" and data_type != 2:
        settings["matchingMode"] = np.int32(3)
    callbacks = CALLBACKS
    if jit:     # compiled callbacks are engine-script functions
        settings["context"] = {"n": np.int64(0)}
        quote = cv._global_exec("def (ctx, msg, ind) { ctx.n = ctx.n + 1 }")
        callbacks = {"onBar": quote} if data_type != 1 else {"onSnapshot": quote}
    return cv.plugin_backtest_createBacktester("guide_columns", settings, callbacks, jit, reference)


def crypto(reference, funding, data_type=3):
    return engine("cryptocurrency", data_type, reference, fundingRate=funding,
                  cash={"spot": 1e6, "futures": 1e6, "option": 1e6})


def drop():
    if "guide_columns" in cv.plugin_backtest_getBacktestEngineList():
        cv.plugin_backtest_dropBacktestEngine("guide_columns")


ALL = tables()


def reference_of(name):
    return one_row(ALL[name])


def use(name, columns):
    """Builds the engine (or appends the quotation) that the table `name` belongs to, from `columns`."""
    table = one_row(columns)
    family, _, data_type = name.rpartition(" dataType ")
    try:
        if name in ("futures reference", "option reference"):
            engine(name.split()[0], 3, table)
        elif name == "crypto reference":
            crypto(table, one_row(ALL["crypto funding"]))
        elif name == "crypto funding":
            crypto(reference_of("crypto reference"), table)
        elif name == "bond reference":
            engine("CFETSBond", 2, table)
        elif family in ("futures", "option", "option JIT"):
            group = family.split()[0]
            made = engine(group, int(data_type), reference_of(group + " reference"), jit=family.endswith("JIT"))
            cv.plugin_backtest_appendQuotationMsg(made, table)
        elif family == "crypto":
            made = crypto(reference_of("crypto reference"), one_row(ALL["crypto funding"]), int(data_type))
            cv.plugin_backtest_appendQuotationMsg(made, table)
        else:
            made = engine(family.split()[1], int(data_type), reference_of("bond reference"))
            cv.plugin_backtest_appendQuotationMsg(made, table)
    finally:
        drop()


def test_the_guides_mark_their_tables():
    assert set(ALL) == {"futures reference", "option reference", "futures dataType 3", "futures dataType 1",
                        "option dataType 3", "option dataType 1", "option JIT dataType 3",
                        "option JIT dataType 1", "crypto reference", "crypto funding",
                        "crypto dataType 3", "crypto dataType 1", "bond reference", "bond CFETSBond dataType 2",
                        "bond CFETSBond dataType 3", "bond XSHGBond dataType 2", "bond initial positions"}


# The initial positions refuse a table short of a column by its count of columns, naming the columns
# taken in the note: test_reference_columns checks them.
@pytest.mark.parametrize("name", sorted(set(ALL) - {"bond initial positions"}))
def test_documented_columns_are_what_the_engine_requires(runtime, name):
    columns = ALL[name]
    use(name, columns)
    for left_out, _, required in columns:
        rest = [c for c in columns if c[0] != left_out]
        if required:
            with pytest.raises(Exception, match=re.escape(left_out)):
                use(name, rest)
        else:
            use(name, rest)
