"""Built-in function attributes, their binding by cv_init, and the function information functions."""
import pytest

import _corvanecpp as cv
from fresh_process import run_fresh

BUILTIN_COUNT = 947


def builtin_block():
    keys = list(vars(cv))
    start = keys.index("_abs")
    return keys, start, keys[start:start + BUILTIN_COUNT]


def engine_name(attribute):
    # Every "!" of the table is a trailing one, and no other table name ends with "_".
    body = attribute[1:]
    return body[:-1] + "!" if body.endswith("_") else body


def test_attribute_block_position_and_order():
    keys, start, block = builtin_block()
    assert block[0] == "_abs" and block[-1] == "_zscore"
    assert keys[start - 1] == "get_server_version"
    assert keys[start + BUILTIN_COUNT] == "Warning"
    assert all(type(getattr(cv, k)) is cv.FunctionDef for k in block)
    names = [engine_name(k) for k in block]
    assert names == sorted(names, key=lambda n: n.encode())
    assert len(set(names)) == BUILTIN_COUNT
    assert sum(n.endswith("!") for n in names) == 34
    assert names.index("append!") < names.index("appendTuple!")
    assert names.index("cumPositiveStreak") < names.index("cumavg")


@pytest.mark.parametrize("attribute", ["_append_", "_clip", "_clip_", "_ffill", "_ffill_", "_sortBy_"])
def test_exclamation_names_become_underscores(attribute):
    assert type(getattr(cv, attribute)) is cv.FunctionDef
    assert not [k for k in vars(cv) if "!" in k]


def test_before_cv_init_in_a_fresh_process():
    run_fresh(
        """
        import _corvanecpp as cv
        keep = cv._abs
        assert cv.check_builtin_function(keep) is False
        for action in (lambda: keep(-1), lambda: str(keep), lambda: cv.create_partial(keep),
                       lambda: cv.check_aggregate_function(keep), lambda: cv.get_function_info("avg")):
            try:
                action()
            except cv.InterfaceError as e:
                assert str(e) in ("Please initialize Halcyra runtime first", "Invalid Reference of Object."), str(e)
            else:
                raise AssertionError("an unbound built-in was used")
        cv.pyobjs_init()
        cv.cv_init([])
        assert keep is cv._abs
        assert cv.check_builtin_function(keep) is True
        assert int(keep(-3)) == 3
        cv.cv_init([])
        assert keep is cv._abs and int(cv._abs(-4)) == 4
        # A restarted runtime keeps its built-ins usable.
        cv.cv_uninit()
        cv.pyobjs_init()
        cv.cv_init([])
        assert int(keep(-5)) == 5
        cv.cv_uninit()
        """
    )


def test_bound_names_keep_their_exclamation_mark(runtime):
    assert str(cv._append_) == "append!"
    assert str(cv._dropColumns_) == "dropColumns!"
    assert repr(cv._abs) == "FunctionDef(abs)"


def test_unknown_builtin_is_flagged_but_refuses_calls(runtime):
    # The engine has no adaBoostClassifier: the object stays empty but counts as a built-in.
    unbound = cv._adaBoostClassifier
    assert cv.get_function_info("adaBoostClassifier") is None
    assert cv.check_builtin_function(unbound) is True
    for action in (lambda: unbound(1), lambda: str(unbound), lambda: cv.create_partial(unbound),
                   lambda: cv.check_aggregate_function(unbound)):
        with pytest.raises(cv.InterfaceError, match="Invalid Reference of Object."):
            action()


def test_sortBy_is_bound_to_the_engine_sortBy(runtime):
    assert str(cv._sortBy_) == "sortBy!"
    assert cv.get_function_info("sortBy!") == {"is_agg": False, "is_seq": False, "min_param": 2, "max_param": 3,
                                               "agg_count": 0}
    table = cv.convert_table({"sym": ["b", "a", "b", "a"], "qty": [2, 2, 1, 3]}, {})
    column = table["qty"]
    result = cv._sortBy_(table, ["sym", "qty"], [True, False])
    # In place: the same table now holds the sorted rows; a column taken before is a value of its
    # own and keeps its rows.
    assert str(table["sym"]) == "[a,a,b,b]" and str(table["qty"]) == "[3,2,2,1]"
    assert str(column) == "[2,2,1,3]"
    assert str(result["qty"]) == "[3,2,2,1]"
    with pytest.raises(RuntimeError, match="the table has no column nope"):
        cv._sortBy_(table, "nope")


def test_builtin_calls_positional_and_keyword(runtime):
    assert int(cv._add(1, 2)) == 3
    assert cv._typestr(cv._add).to_python() == "FUNCTIONDEF"
    # Without a signature keywords have nothing to bind to: refused rather than dropped.
    with pytest.raises(cv.ProgrammingError, match="^add can't pass keyword arguments to the engine: x$"):
        cv._add(1, 2, x=3)


def test_function_info(runtime):
    info = cv.get_function_info("avg")
    assert list(info) == ["is_agg", "is_seq", "min_param", "max_param", "agg_count"]
    assert info["is_agg"] is True and info["min_param"] == 1 and info["max_param"] == 1
    assert cv.get_function_info("noSuchFunctionHere") is None
    with pytest.raises(TypeError):
        cv.get_function_info(1)


def test_check_aggregate_function(runtime):
    count = cv.get_function_info("avg")["agg_count"]
    assert cv.check_aggregate_function(cv._avg) is True
    assert cv.check_aggregate_function(cv._avg, count) is True
    if count != 0:
        assert cv.check_aggregate_function(cv._avg, count + 1) is False
    assert cv.check_aggregate_function(cv._add) is False
    assert all(cv.check_aggregate_function(cv._add, n) is False for n in (-1, 0, 1, 2))
    agg = cv.FunctionDef(lambda *xs: 0, "anyCount", True)
    assert all(cv.check_aggregate_function(agg, n) is True for n in (-1, 0, 1, 7))
    with pytest.raises(cv.ProgrammingError, match="Except FunctionDef."):
        cv.check_aggregate_function(1)
    with pytest.raises(TypeError):
        cv.check_aggregate_function(cv._avg, "2")


def test_check_builtin_function(runtime):
    assert cv.check_builtin_function(cv._add) is True
    assert cv.check_builtin_function(cv.plugin_backtest_setUniverse) is True
    assert cv.check_builtin_function(cv.FunctionDef(lambda: 1)) is False
    assert cv.check_builtin_function(cv.FunctionDef("def (a) {return a}")) is False
    wrapped_value = cv._global_exec("def (a) {return a}")
    assert type(wrapped_value) is cv.FunctionDef
    assert cv.check_builtin_function(wrapped_value) is False
    with pytest.raises(cv.ProgrammingError, match="Except FunctionDef."):
        cv.check_builtin_function("abs")


def test_check_is_nothing(runtime):
    assert cv.check_is_nothing(cv.Void.VOID_VALUE) is True
    assert cv.check_is_nothing(cv.Void.DFLT_VALUE) is True
    assert cv.check_is_nothing(cv.Void.NULL_VALUE) is False
    assert cv.check_is_nothing(cv.Int(1)) is False
    with pytest.raises(cv.ProgrammingError, match="Except Constant."):
        cv.check_is_nothing(1)
    with pytest.raises(cv.InterfaceError, match="Invalid Reference of Object."):
        cv.check_is_nothing(cv.Vector())
