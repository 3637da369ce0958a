"""The user guides and the README: every Python block of a page (docs/*.md and README.md) runs alone
in a new interpreter, and every input-column table of a guide says what the
engine requires: the documented columns are accepted, a column marked required is refused when
left out, and one marked optional is not."""
import ast
import copy
import glob
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import _corvanecpp as cv

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs")
README = os.path.join("..", "README.md")
GUIDES = sorted(os.path.basename(path) for path in glob.glob(os.path.join(DOCS, "*.md"))) + [README]


def read(guide):
    with open(os.path.join(DOCS, guide), encoding="utf-8") as f:
        return f.read()


def python_blocks(text):
    return re.findall(r"^```python\n(.*?)^```", text, re.S | re.M)


def column_tables(text):
    """{name: [(column, type, required)]} of the tables marked <!-- columns: name -->."""
    tables = {}
    for name, body in re.findall(r"<!-- columns: (.+?) -->\n((?:\|.*\n)+)", text):
        rows = [[cell.strip() for cell in line.strip().strip("|").split("|")] for line in body.splitlines()[2:]]
        tables[name] = [(row[0], row[1], row[2] == "yes") for row in rows]
    return tables


# Printed rows the text around a block promises (the guides assert theirs inside their blocks).
PROMISED_OUTPUT = {
    "backtest-credit.md": [r"^0 2024-03-04 +99993\.397000 +10010\.0 +11750\.0 +2\.321764 +3\.378125 +490\.0 +100477\.697111 +0\.000000$",
                           r"^1 2024-03-05 +100367\.555236 +0\.0 +0\.0 +0\.000000 +0\.000000 +0\.0 +100367\.555236 +361\.515875$"],
    "backtest-multi-asset.md": [r"^1 2024-03-05 +strategy +305565\.37 +0\.0 +97000\.0 +402565\.37 +5665\.37 +34\.63$",
                                r"^5 2024-03-05 +futures +205695\.40 +0\.0 +NaN +205695\.40 +5695\.40 +4\.60$"],
    README: [r"^0 +1 +0\.00 +0 +4$", r"^1 +1 +10\.01 +1500 +0$", r"^2 +1 +10\.02 +500 +1$",
                r"^1 +10\.05 +1000 +1$", r"^0 +89946\.985 +100186\.985 +3\.015$"],
}


# Pages meant to have no Python block; every other page must keep its blocks, so that a page whose
# blocks were lost fails here.
WITHOUT_PYTHON = set()


def run_alone(block):
    return subprocess.run([sys.executable, "-c", block], capture_output=True, text=True, timeout=300,
                          cwd=os.path.join(DOCS, ".."))


@pytest.mark.parametrize("guide", GUIDES)
def test_guide_code_runs(guide):
    """Each block runs alone in a new interpreter, as a reader who pastes just that block runs it."""
    blocks = python_blocks(read(guide))
    if guide in WITHOUT_PYTHON:
        assert not blocks, guide + " is listed as a page without Python blocks"
        return
    assert blocks, "no Python blocks in " + guide
    printed = []
    for number, block in enumerate(blocks, 1):
        done = run_alone(block)
        assert done.returncode == 0, f"{guide}, block {number}\nstdout:\n{done.stdout}\nstderr:\n{done.stderr}"
        printed.append(done.stdout)
    printed = "".join(printed)
    for row in PROMISED_OUTPUT.get(guide, []):
        assert re.search(row, printed, re.M), f"{guide} does not print {row}:\n{printed}"


def unguarded_refusals(block):
    """Lines of the try statements in a block that would pass if nothing were raised: a block that
    shows a refusal must fail when the refusal stops happening, so its try needs an else that raises
    (or a body that ends by raising)."""
    lines = []
    for node in ast.walk(ast.parse(block)):
        if not isinstance(node, ast.Try) or not node.handlers:
            continue
        raises_in_else = any(isinstance(inner, ast.Raise) for stmt in node.orelse for inner in ast.walk(stmt))
        if not raises_in_else and not isinstance(node.body[-1], ast.Raise):
            lines.append(node.lineno)
    return lines


@pytest.mark.parametrize("guide", GUIDES)
def test_guide_refusals_fail_when_nothing_is_raised(guide):
    weak = [(number, line) for number, block in enumerate(python_blocks(read(guide)), 1)
            for line in unguarded_refusals(block)]
    assert not weak, f"{guide}: try without an else that raises (block, line): {weak}"


def schema(columns):
    types = {name: type_name for name, type_name, _ in columns}
    return cv.convert_table({name: [] for name in types}, types)


def column_map(columns):
    return {name: name for name, _, _ in columns}


BASE_DETAILS = [("orderId", "LONG"), ("symbol", "STRING"), ("direction", "INT"), ("sendTime", "TIMESTAMP"),
                ("orderPrice", "DOUBLE"), ("orderQty", "LONG"), ("tradeTime", "TIMESTAMP"),
                ("tradePrice", "DOUBLE"), ("tradeQty", "LONG"), ("orderStatus", "INT"),
                ("sysReceiveTime", "NANOTIMESTAMP")]
CRYPTO_AMOUNTS = {"orderPrice", "orderQty", "tradePrice", "tradeQty"}

# Which engine a column table belongs to: (dataType, exchange, quote table, user-order table).
SIMULATOR_FAMILIES = {
    "tick": (0, "XSHE", "tick", "order"),
    "snapshot": (1, "XSHE", "snapshot", "order"),
    "bar": (4, "XSHE", "bar", "order"),
    "order": (1, "XSHG", "snapshot", "order"),
    "futures snapshot": (6, "commodity", "futures snapshot", "futures order"),
    "futures order": (6, "commodity", "futures snapshot", "futures order"),
    "crypto snapshot": (13, "BINANCE", "crypto snapshot", "crypto order"),
    "crypto bar": (14, "BINANCE", "crypto bar", "crypto order"),
    "crypto order": (13, "BINANCE", "crypto snapshot", "crypto order"),
    "bond quote": (3, "XSHE", "bond quote", "bond order"),
    "bond order": (3, "XSHE", "bond quote", "bond order"),
}
# The bond engine's order details have a twelfth column, the yield.
EXTRA_DETAILS = {3: [("yield", "DOUBLE")]}


def create_simulator(tables, family, left_out=None):
    data_type, exchange, quote_name, order_name = SIMULATOR_FAMILIES[family]
    crypto = data_type >= 13
    details = {name: ("DECIMAL128(8)" if crypto and name in CRYPTO_AMOUNTS else t)
               for name, t in BASE_DETAILS + EXTRA_DETAILS.get(data_type, [])}
    quote = [c for c in tables[quote_name] if c[0] != left_out or family != quote_name]
    order = [c for c in tables[order_name] if c[0] != left_out or family != order_name]
    engine = cv.createMatchingEngineSimulator(
        "docs_columns", exchange, {"dataType": float(data_type)}, schema(quote), column_map(quote), schema(order),
        column_map(order), cv.convert_table({name: [] for name in details}, details))
    engine.drop()


def test_simulator_guide_lists_every_family():
    assert set(column_tables(read("simulator.md"))) == set(SIMULATOR_FAMILIES)


@pytest.mark.parametrize("family", sorted(SIMULATOR_FAMILIES))
def test_simulator_columns_are_what_the_engine_requires(runtime, family):
    tables = column_tables(read("simulator.md"))
    create_simulator(tables, family)
    for name, _, required in tables[family]:
        if required:
            with pytest.raises(Exception):
                create_simulator(tables, family, left_out=name)
        else:
            create_simulator(tables, family, left_out=name)


SAMPLE = {"STRING": "600000.XSHG", "TIMESTAMP": np.datetime64("2024-03-04T09:31:00.000"), "DOUBLE": 10.0,
          "LONG": 100, "INT": 1, "DATE": np.datetime64("2024-03-04"), "DOUBLE[]": [10.0], "LONG[]": [100]}


def quotation(columns):
    """One row of every documented column, of its documented type (a stock row where it says so)."""
    types = {name: type_name for name, type_name, _ in columns}
    values = {name: [SAMPLE[type_name]] for name, type_name in types.items()}
    if "assetType" in values:
        values["assetType"] = [np.int32(0)]
    if types.get("symbolSource") == "INT":
        values["symbolSource"] = [np.int32(0)]  # a tick record's exchange code: Shanghai, as its symbol says
    return cv.convert_table(values, types)


MARGIN_REFERENCE = {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
                    "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE",
                    "lendingMargin": "DOUBLE", "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"}


def engine_of(page, data_type):
    """(configuration, security reference, message of a table) of the engine a page is about."""
    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-05"),
              "dataType": np.int32(data_type), "cash": 1e6}
    if page == "backtest-credit.md":
        config.update(strategyGroup="securityCreditAccount", lineOfCredit=1e6, marginTradingInterestRate=0.08,
                      secuLendingInterestRate=0.1, maintenanceMargin=[1.5, 1.3, 1.1])
        reference = cv.convert_table({name: [] for name in MARGIN_REFERENCE}, MARGIN_REFERENCE)
        return config, reference, lambda table: table
    if page == "backtest-multi-asset.md":
        config.update(strategyGroup="multiAsset", cash={"stock": 1e6})
        return config, None, lambda table: {"multiAsset": table}
    config["strategyGroup"] = "stock"
    if data_type == 5:
        config["frequency"] = np.int32(3000)
    return config, None, lambda table: table


def append_to_new_engine(page, data_type, table):
    def on_quote(context, msg, indicators):
        pass

    config, reference, message = engine_of(page, data_type)
    callback = "onBar" if data_type in (3, 4) else "onSnapshot"
    extra = [] if reference is None else [False, reference]
    engine = cv.plugin_backtest_createBacktester("docs_quotation", config, {callback: cv.FunctionDef(on_quote)},
                                                 *extra)
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, message(table))
    finally:
        cv.plugin_backtest_dropBacktestEngine("docs_quotation")


# The quotation tables of each backtest page.
BACKTEST_TABLES = {"backtest.md": {"dataType 1", "dataType 2", "dataType 3", "dataType 5"},
                   "backtest-credit.md": {"dataType 1", "dataType 3"},
                   "backtest-multi-asset.md": {"unified dataType 1", "unified dataType 3"}}


@pytest.mark.parametrize("page", sorted(BACKTEST_TABLES))
def test_backtest_guide_lists_its_data_types(page):
    # The reference tables' lists are the declaration's (test_reference_columns.py).
    assert {name for name in column_tables(read(page)) if "dataType" in name} == BACKTEST_TABLES[page]


@pytest.mark.parametrize("page, name", [(page, name) for page, names in sorted(BACKTEST_TABLES.items())
                                        for name in sorted(names)])
def test_backtest_quotation_columns_are_what_the_engine_requires(runtime, page, name):
    columns = column_tables(read(page))[name]
    data_type = int(name.split()[-1])
    append_to_new_engine(page, data_type, quotation(columns))
    for left_out, _, _ in columns[1:]:
        with pytest.raises(RuntimeError, match="Can't get quotation column: " + left_out):
            append_to_new_engine(page, data_type, quotation([c for c in columns if c[0] != left_out]))


def test_every_backtest_page_starts_with_a_block_that_runs():
    """A user who knows only the README reaches a first result from each engine's page alone."""
    pages = glob.glob(os.path.join(DOCS, "backtest*.md"))
    assert {"backtest.md", "backtest-credit.md", "backtest-multi-asset.md"} <= {os.path.basename(p) for p in pages}
    for page in pages:
        text = read(os.path.basename(page))
        first = python_blocks(text)[0]
        assert "cv.pyobjs_init()" in first and "cv.cv_init(" in first, page
        assert "assert " in first, page + ": the first block checks what it shows"
        assert os.path.basename(page) in read(README), page + " is not linked from the README"


def key_table_script():
    import importlib.util
    path = os.path.join(DOCS, "..", "scripts", "config_key_tables.py")
    spec = importlib.util.spec_from_file_location("config_key_tables", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_configuration_key_tables_are_what_the_code_states():
    """The key tables of the simulator and backtest guides, and the README's runtime keys, are written
    whole from the engines' key declarations (key, type, what it takes, default, meaning). After a change of a declaration, run
    `.venv/bin/python scripts/config_key_tables.py` and commit the pages it rewrites."""
    script = key_table_script()
    tables = cv._config_key_tables()
    differing = [os.path.basename(path) for path, _ in script.differing_pages(tables)]
    assert not differing, ("key tables differ from the code in " + ", ".join(differing) +
                           ": run .venv/bin/python scripts/config_key_tables.py and commit the pages")
    marked = {os.path.basename(path) for path in script.pages() if script.MARKER.search(read(os.path.relpath(path, DOCS)))}
    assert marked == {"simulator.md", "backtest.md", "backtest-credit.md", "backtest-futures-options.md",
                      "backtest-crypto.md", "backtest-bonds.md", "backtest-multi-asset.md", "README.md"}
    unwritten = [os.path.basename(path) for path in script.pages() if script.UNWRITTEN in read(os.path.relpath(path, DOCS))]
    assert not unwritten, "keys without a meaning in " + ", ".join(unwritten)


@pytest.mark.parametrize("group", ["securityCreditAccount", "bond", "futures", "stock"])
def test_a_key_tables_data_type_note_names_only_data_types_the_group_takes(group):
    """A key that acts on some data only says which, among the data its group takes: the credit group
    takes no dataType 2, the bond group no 1."""
    tables = cv._config_key_tables()
    taken = set(tables["backtest"]["dataTypes"][group])
    notes = re.findall(r"acts on dataType ([\d, or]+) only", key_table_script().backtest_table(tables, group))
    assert notes
    for note in notes:
        assert set(map(int, re.findall(r"\d+", note))) <= taken, (group, note)


def test_every_declared_key_has_its_meaning_in_the_code():
    """Every key of every strategy group (option included, which shares the futures page) and of the
    simulator carries its meaning in its declaration: a page's table holds no text of its own."""
    missing = key_table_script().keys_without_meaning(cv._config_key_tables())
    assert not missing, "; ".join(missing) + ": give the key's declaration its meaning"


def with_meaning(tables, which, key, text):
    """A copy of the code's tables where the key's meaning in `which` (a group or "simulator") is
    `text`; None: the key has none."""
    tables = copy.deepcopy(tables)
    if which == "simulator":
        next(row for row in tables["simulator"] if row["key"] == key)["meaning"] = text
        return tables
    row = next(row for row in tables["backtest"]["keys"] if row["key"] == key and which in row["groups"])
    meanings = row["meanings"]
    if text is None:
        del meanings[which]
    else:
        meanings[which] = text
    return tables


# (page, table, key): a simulator key, a key with one text for all its groups, and a group's own
# text of a key other groups read differently.
CHANGED_MEANINGS = [("simulator.md", "simulator", "depth"),
                    ("backtest-bonds.md", "bond", "outputTradeSeqNum"),
                    ("backtest-crypto.md", "cryptocurrency", "benchmark")]


# the option group too, whose keys show on no page of their own
@pytest.mark.parametrize("which, key", [(which, key) for _, which, key in CHANGED_MEANINGS] +
                         [("option", "orderBookMatchingRatio")])
def test_a_key_without_its_meaning_fails_the_check(which, key, monkeypatch, capsys):
    script = key_table_script()
    tables = with_meaning(cv._config_key_tables(), which, key, None)
    assert script.keys_without_meaning(tables) == [f"a key has no meaning: {which} {key}"]
    monkeypatch.setattr(script, "declared_tables", lambda: tables)
    monkeypatch.setattr(sys, "argv", ["config_key_tables.py", "--check"])
    assert script.main() == 1
    assert f"a key has no meaning: {which} {key}" in capsys.readouterr().out


@pytest.mark.parametrize("page, which, key", CHANGED_MEANINGS)
def test_a_meaning_changed_in_the_code_fails_the_check_until_the_page_is_rewritten(page, which, key, monkeypatch,
                                                                                   capsys):
    script = key_table_script()
    changed = with_meaning(cv._config_key_tables(), which, key, "a meaning | changed in the code")
    differing = script.differing_pages(changed)
    assert [os.path.basename(path) for path, _ in differing] == [page]
    monkeypatch.setattr(script, "declared_tables", lambda: changed)
    monkeypatch.setattr(sys, "argv", ["config_key_tables.py", "--check"])
    assert script.main() == 1
    assert "differs from the code: " in capsys.readouterr().out
    rewritten = differing[0][1]
    assert f"| `{key}` |" in rewritten and "| a meaning \\| changed in the code |\n" in rewritten
    assert script.generated(rewritten, changed) == rewritten
    old_lines, new_lines = read(page).splitlines(), rewritten.splitlines()
    assert len(old_lines) == len(new_lines)
    assert [new for old, new in zip(old_lines, new_lines) if old != new] == [
        line for line in new_lines if line.startswith(f"| `{key}` |") and "changed in the code" in line]


@pytest.mark.parametrize("which, key", [("simulator", "depth"), ("bond", "outputTradeSeqNum")])
@pytest.mark.parametrize("default", [None, ""], ids=["none", "empty"])
def test_a_key_without_a_default_shows_a_dash(which, key, default):
    """A declaration may give a key no default: its row shows "—" (the pages' mark of nothing), and
    writing the table does not fail on it."""
    script = key_table_script()
    tables = copy.deepcopy(cv._config_key_tables())
    rows = tables["simulator"] if which == "simulator" else tables["backtest"]["keys"]
    next(row for row in rows if row["key"] == key)["default"] = default
    text = script.simulator_table(tables) if which == "simulator" else script.backtest_table(tables, which)
    line = next(line for line in text.splitlines() if line.startswith(f"| `{key}` |"))
    assert line.split(" | ")[2 if which == "simulator" else 3] == "—"
