"""help() of the functions that reach the simulator and the backtest plugin: each one's docstring
describes every argument of its call form, says what it returns and raises, and points at a section
of a user guide that exists."""
import inspect
import os
import pydoc
import re

import numpy as np
import pytest

import _corvanecpp as cv

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs")

BACKTEST = [name for name in vars(cv) if name.startswith("plugin_backtest_")]
SIMULATOR_METHODS = ["list", "get", "reset", "drop", "get_open_orders", "insert_market", "insert_order",
                     "set_limit_price", "set_prev_close", "get_snapshot"]
SIMULATOR_PROPERTIES = ["symbol_list", "stat"]


def documented_arguments(doc):
    """Names given a line of their own ("  name: ..." or "  a, b: ...") in the docstring."""
    names = set()
    for group in re.findall(r"^  (\w+(?:, \w+)*):", doc, re.M):
        names.update(group.split(", "))
    return names


def pybind_call_form(doc, name):
    """Argument names of the first call form "name(...)" of a docstring (it may span lines), without
    types and defaults."""
    inside = re.search(r"^" + re.escape(name) + r"\((.*?)\)", doc, re.S | re.M).group(1)
    return [part.split(":")[0].split("=")[0].strip() for part in re.split(r",\s*", inside) if part.strip()]


def simulator_entries():
    yield "createMatchingEngineSimulator", cv.createMatchingEngineSimulator
    for name in SIMULATOR_METHODS:
        yield name, getattr(cv.MatchingEngineSimulator, name)


def call_form(name, function):
    if name.startswith("plugin_backtest_"):
        return list(inspect.signature(function).parameters)
    arguments = [a for a in pybind_call_form(function.__doc__, name) if a != "self"]
    if arguments[:1] == ["*args"]:                  # the real call form is the docstring's own
        text = function.__doc__.split("\n\n", 1)[1]
        arguments = pybind_call_form(text, name)
    return arguments


def guide_sections(doc):
    """(guide file, [section titles]) of the docstring's "Guide:" line."""
    match = re.search(r"^Guide: (docs/\w+\.md)(?: \(((?:\"[^\"]+\"(?:, )?)+)\))?\.$", doc, re.M)
    assert match, "no guide line"
    return match.group(1), re.findall(r"\"([^\"]+)\"", match.group(2) or "")


def test_the_backtest_entries_are_the_ones_checked():
    assert "plugin_backtest_submitOrder" in BACKTEST and "plugin_backtest_appendEndMarker" in BACKTEST


@pytest.mark.parametrize("name, function", [(n, getattr(cv, n)) for n in BACKTEST] + list(simulator_entries()),
                         ids=lambda value: value if isinstance(value, str) else "")
def test_docstring_describes_every_argument_and_the_outcome(name, function):
    doc = function.__doc__
    assert doc and doc.strip(), name + " has no docstring"
    arguments = call_form(name, function)
    if arguments:
        assert set(arguments) <= documented_arguments(doc), name
    else:
        assert "Arguments: none" in doc, name
    for part in ("Returns:", "Raises:"):
        assert re.search("^" + part, doc, re.M), name + " lacks " + part
    guide, sections = guide_sections(doc)
    expected = "docs/backtest.md" if name.startswith("plugin_backtest_") else "docs/simulator.md"
    assert guide == expected
    with open(os.path.join(DOCS, os.path.basename(guide)), encoding="utf-8") as f:
        headings = set(re.findall(r"^#+ (.+)$", f.read(), re.M))
    assert set(sections) <= headings, name


@pytest.mark.parametrize("name", BACKTEST)
def test_help_shows_the_published_name_and_call_form(name):
    function = getattr(cv, name)
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert name + str(inspect.signature(function)) in text
    assert function.__doc__.splitlines()[0] in text
    assert str(function) == name[len("plugin_backtest_"):]       # the engine name is unchanged


@pytest.mark.parametrize("name", SIMULATOR_PROPERTIES)
def test_simulator_properties_say_what_they_answer(name):
    assert vars(cv.MatchingEngineSimulator)[name].__doc__


@pytest.mark.parametrize("name", ["MatchingEngineSimulator", "convert_table", "FunctionDef"])
def test_classes_and_conversion_have_docstrings(name):
    assert "docs/" in getattr(cv, name).__doc__


@pytest.mark.parametrize("name, usage", [
    ("plugin_backtest_createBacktestEngine", lambda: cv.plugin_backtest_createBacktestEngine("x")),
    ("plugin_backtest_createBacktester", lambda: cv.plugin_backtest_createBacktester("x")),
])
def test_documented_call_form_is_the_one_the_engine_names(runtime, name, usage):
    """The refusal of a short call lists the arguments: the docstring's call form is that list."""
    with pytest.raises(RuntimeError) as info:
        usage()
    listed = re.search(r"arguments: (.*)\.$", str(info.value)).group(1)
    assert re.findall(r"\w+", listed) == list(inspect.signature(getattr(cv, name)).parameters)


STRATEGY_GROUPS = {"stock": "backtest.md", "futures": "backtest-futures-options.md",
                   "universal": "backtest-futures-options.md", "option": "backtest-futures-options.md",
                   "CFETSBond": "backtest-bonds.md", "XSHGBond": "backtest-bonds.md",
                   "cryptocurrency": "backtest-crypto.md", "securityCreditAccount": "backtest-credit.md",
                   "multiAsset": "backtest-multi-asset.md"}


def create_with_group(group):
    """The refusal of a creation whose only fault may be its strategyGroup (cash and reference data
    are left out: each engine then refuses for its own reason)."""
    config = {"strategyGroup": group, "startDate": np.datetime64("2024-01-02", "D"),
              "endDate": np.datetime64("2024-01-02", "D"), "dataType": np.int32(3)}
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("help_probe", config, callbacks)
    return str(info.value)


@pytest.mark.parametrize("name", ["plugin_backtest_createBacktestEngine", "plugin_backtest_createBacktester",
                                  "plugin_backtest_submitOrder"])
def test_creation_and_orders_name_every_engine_and_its_guide(name):
    doc = getattr(cv, name).__doc__
    lines = {group: line for line in doc.splitlines() if line.startswith('  "')
             for group in re.findall(r"\"(\w+)\"", line.split(";")[0])}
    for group, page in STRATEGY_GROUPS.items():
        assert group in lines and "docs/" + page in lines[group], (name, group)
    for page in ("backtest.md", "backtest-credit.md", "backtest-multi-asset.md"):
        assert os.path.exists(os.path.join(DOCS, page)), page


def test_the_listed_groups_are_the_ones_the_engine_takes(runtime):
    refusal = create_with_group("stocks_and_bonds")
    listed = re.search(r"can't recognize strategyGroup stocks_and_bonds\. The strategyGroup is one of: (.*)\.$",
                       refusal).group(1)
    assert sorted(listed.split(", ")) == sorted(STRATEGY_GROUPS)
    for group in STRATEGY_GROUPS:
        assert "can't recognize strategyGroup" not in create_with_group(group), group
