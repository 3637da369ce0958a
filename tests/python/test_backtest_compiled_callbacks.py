"""Compiled callbacks (createBacktester with jit true) see what interpreted ones see: the context's
trade date in initialize, and what becomes of an onTimer setting."""
import datetime
import warnings
from decimal import Decimal

import numpy as np
import pytest

import _corvanecpp as cv
from intake_engines import ENGINE_KINDS, at

PREFIX = "[PLUGIN::BACKTEST] "
TIMER_IGNORED = "onTimer is not run with compiled callbacks (jit) and is ignored."
NO_QUOTE_CALLBACK = PREFIX + "Must set onBar in minute or day mode when not set onTimer callback."


def script(text):
    return cv._global_exec(text)


def seen_of(engine, jit):
    context = cv.plugin_backtest_getContextDict(engine)
    text = str(script("def (c) { return c.seen }")(context) if jit else context["seen"])
    return text.split(";")[:-1]


def create(kind, name, callbacks, jit, config=None):
    config = {**(config or kind.config()), "context": {"seen": ""}}
    reference = None if kind.reference is None else kind.reference(kind.symbol)
    return cv.plugin_backtest_createBacktester(name, config, callbacks, jit, reference)


# Every engine that takes compiled callbacks; the multi-asset engine refuses them.
COMPILED_KINDS = [k for k in ENGINE_KINDS if k != "multi-asset bars"]


@pytest.mark.parametrize("jit", [False, True], ids=["interpreted", "compiled"])
@pytest.mark.parametrize("kind_name", COMPILED_KINDS)
def test_initialize_sees_the_start_date_as_trade_date(runtime, engines, kind_name, jit):
    """No quotation has arrived in initialize: the trade date is the start date on both doors."""
    kind = ENGINE_KINDS[kind_name]
    callbacks = {"initialize": script("def (ctx) { ctx.seen = ctx.seen + 'init:' + string(ctx.tradeDate) + ';' }"),
                 kind.callback: script("def (ctx, msg, ind) { ctx.seen = ctx.seen + 'quote:' + string(ctx.tradeDate) + ';' }")}
    name = "compiled_init_date"
    engine = create(kind, name, callbacks, jit)
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0)]))
    cv.plugin_backtest_appendEndMarker(engine)
    seen = seen_of(engine, jit)
    inits = [s for s in seen if s.startswith("init:")]
    assert inits and set(inits) == {"init:2024.03.04"}, seen
    # The first quotation still moves it to the quotation's own day.
    assert "quote:2024.03.04" in seen, seen


def minute_timer(function):
    return cv.convert_dictionary({datetime.time(9, 32): function}, "SECOND", "ANY", True)


def day_timer(function):
    return {"dateList": np.array(["2024-03-04"], dtype="datetime64[D]"), "onTimeCallback": function}


TIMER = "def (ctx, msg, ind) { ctx.seen = ctx.seen + 'timer;' }"
ON_BAR = "def (ctx, msg, ind) { ctx.seen = ctx.seen + 'bar;' }"

# (case, engine kind, data type, timer form, onBar given, jit, the warnings, the refusal or None, what ran)
TIMER_CASES = [
    ("stock, timer and onBar, compiled", "stock bars", 3, minute_timer, True, True, [TIMER_IGNORED], None, ["bar"] * 3),
    ("stock, timer alone, compiled", "stock bars", 3, minute_timer, False, True, [TIMER_IGNORED], NO_QUOTE_CALLBACK,
     None),
    ("stock day bars, timer and onBar, compiled", "stock bars", 4, day_timer, True, True, [TIMER_IGNORED], None,
     ["bar"]),
    ("stock day bars, timer alone, compiled", "stock bars", 4, day_timer, False, True, [TIMER_IGNORED],
     NO_QUOTE_CALLBACK, None),
    ("credit, timer alone, compiled", "credit bars", 3, minute_timer, False, True, [TIMER_IGNORED], NO_QUOTE_CALLBACK,
     None),
    ("futures, timer and onBar, compiled", "futures bars", 3, minute_timer, True, True, [TIMER_IGNORED], None,
     ["bar"] * 3),
    ("futures, timer alone, compiled", "futures bars", 3, minute_timer, False, True, [TIMER_IGNORED],
     NO_QUOTE_CALLBACK, None),
    # The interpreted door runs the timer before the bar of its time, and a timer alone suffices.
    ("stock, timer and onBar, interpreted", "stock bars", 3, minute_timer, True, False, [], None,
     ["bar", "timer", "bar", "bar"]),
    ("stock, timer alone, interpreted", "stock bars", 3, minute_timer, False, False, [], None, ["timer"]),
]


@pytest.mark.parametrize("case, kind_name, data_type, make_timer, with_bar, jit, said, refusal, ran", TIMER_CASES,
                         ids=[c[0] for c in TIMER_CASES])
def test_a_timer_given_with_compiled_callbacks_is_said_to_be_ignored(runtime, engines, case, kind_name, data_type,
                                                                     make_timer, with_bar, jit, said, refusal, ran):
    """Compiled callers run no timers: the timer is taken with a warning, and a strategy left with no
    quotation callback is refused rather than made to run nothing."""
    kind = ENGINE_KINDS[kind_name]
    config = {**kind.config(), "dataType": np.int32(data_type)}
    callbacks = {"onTimer": make_timer(script(TIMER))}
    if with_bar:
        callbacks["onBar"] = script(ON_BAR)
    name = "compiled_timer"
    engines.append(name)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if refusal is None:
            engine = create(kind, name, callbacks, jit, config)
        else:
            with pytest.raises(RuntimeError) as refused:
                create(kind, name, callbacks, jit, config)
            assert str(refused.value) == refusal
    assert [str(w.message) for w in caught if issubclass(w.category, UserWarning)] == said
    if refusal is not None:
        assert name not in cv.plugin_backtest_getBacktestEngineList()
        assert not [listed for listed in cv.MatchingEngineSimulator.list() if listed[0].startswith(name)]
        return
    times = ["09:31", "09:32", "09:33"] if data_type == 3 else ["15:00"]
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at(t), 10.0) for t in times]))
    cv.plugin_backtest_appendEndMarker(engine)
    assert seen_of(engine, jit) == ran


@pytest.mark.parametrize("make_timer, data_type", [(minute_timer, 3), (day_timer, 4)], ids=["minute", "day"])
def test_a_compiled_engine_with_a_timer_is_not_made_under_an_error_filter(runtime, engines, make_timer, data_type):
    kind = ENGINE_KINDS["stock bars"]
    config = {**kind.config(), "dataType": np.int32(data_type)}
    callbacks = {"onBar": script(ON_BAR), "onTimer": make_timer(script(TIMER))}
    name = "compiled_timer_error"
    engines.append(name)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match=TIMER_IGNORED.replace("(", r"\(").replace(")", r"\)")):
            create(kind, name, callbacks, True, config)
    assert name not in cv.plugin_backtest_getBacktestEngineList()
    # An empty timer dictionary asks for no timer: nothing is said.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        create(kind, name, {"onBar": script(ON_BAR), "onTimer": cv.convert_dictionary({}, "SECOND", "ANY", True)},
               True, {**kind.config(), "dataType": np.int32(3)})


@pytest.mark.parametrize("make_timer, data_type, named", [(minute_timer, 3, "onTimer"), (day_timer, 4, "onTimeCallback")],
                         ids=["minute", "day"])
def test_a_malformed_timer_is_refused_with_compiled_callbacks_too(runtime, engines, make_timer, data_type, named):
    """Ignored is not unchecked: a timer that could never be called is refused with its own text."""
    kind = ENGINE_KINDS["stock bars"]
    config = {**kind.config(), "dataType": np.int32(data_type)}
    callbacks = {"onBar": script(ON_BAR), "onTimer": make_timer(script("def (ctx, msg) { }"))}
    engines.append("compiled_timer_bad")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(RuntimeError) as refused:
            create(kind, "compiled_timer_bad", callbacks, True, config)
    assert str(refused.value).startswith(PREFIX + f"{named} expect 3 parameter(s), but ")
    assert not [w for w in caught if TIMER_IGNORED in str(w.message)]
    assert "compiled_timer_bad" not in cv.plugin_backtest_getBacktestEngineList()


NANO = np.datetime64("2024-03-04T10:00:00", "ns")
SECONDS = np.datetime64("2024-03-04T10:00:00", "s")
MONTH = np.datetime64("2024-03", "M")
REFUSED_WRITE = "JIT: The context entry 'x' is of type {type}, as config context gave it. The value {value} {why}"

# (case, the entry's value in config context, the value written (script), what a compiled read shows
# afterwards: (text, type), or the refusal's end). An interpreted context keeps every written value.
CONTEXT_WRITES = [
    ("whole double into LONG", 0, "10.0", ("10", "LONG")),
    ("BOOL into LONG", 0, "true", ("1", "LONG")),
    ("1 into BOOL", False, "1", ("true", "BOOL")),
    ("double into FLOAT at its nearest", np.float32(0), "10.1", ("10.1", "FLOAT")),
    ("LONG into DOUBLE", 0.0, "3000000000l", ("3e+09", "DOUBLE")),
    ("decimal into DOUBLE", 0.0, "decimal64(2.5, 2)", ("2.5", "DOUBLE")),
    ("null into DOUBLE", 0.0, "NULL", ("", "DOUBLE")),
    ("midnight into DATE", np.datetime64("2024-03-04"), "2024.03.04T00:00:00.000", ("2024.03.04", "DATE")),
    ("double into None", None, "10.5", ("10.5", "DOUBLE")),
    ("double into a text", "s", "10.5", ("10.5", "DOUBLE")),
    ("vector into None", None, "[1.5]", ("[1.5]", "DOUBLE VECTOR")),
    ("integer into FLOAT at its nearest", np.float32(0), "16777217l", ("16777216", "FLOAT")),
    # Kinds a compiled cell has no number form of keep their type as well.
    ("double into a decimal at its scale", Decimal("1.5"), "10.55", ("10.6", "DECIMAL128")),
    ("null into a decimal", Decimal("1.5"), "NULL", ("", "DECIMAL128")),
    ("TIMESTAMP into NANOTIMESTAMP", NANO, "2024.03.04T10:00:00.001", ("2024.03.04T10:00:00.001000000", "NANOTIMESTAMP")),
    ("whole second into DATETIME", SECONDS, "2024.03.04T10:00:01.000", ("2024.03.04T10:00:01", "DATETIME")),
    ("first of a month into MONTH", MONTH, "2024.05.01", ("2024.05M", "MONTH")),
    ("TIME into NANOTIME", datetime.time(10), "10:00:00.001", ("10:00:00.001000000", "NANOTIME")),
    ("fraction into LONG", 0, "10.5", ("LONG", "10.5", "is not a whole number, as LONG needs; DOUBLE holds it.")),
    ("LONG past INT", np.int32(0), "3000000000l",
     ("INT", "3000000000", "is outside the range of INT; LONG holds it.")),
    ("256 into BOOL", False, "256", ("BOOL", "256", "is outside the range of BOOL; INT holds it.")),
    ("-128 into CHAR", np.int8(0), "-128", ("CHAR", "-128", "is outside the range of CHAR; INT holds it.")),
    ("past FLOAT", np.float32(0), "1e300", ("FLOAT", "1e+300", "is outside the range of FLOAT; DOUBLE holds it.")),
    ("text into DOUBLE", 0.0, "'abc'", ("DOUBLE", "abc", "is a STRING, which it can't hold.")),
    ("vector into DOUBLE", 0.0, "[1, 2]", ("DOUBLE", "[1,2]", "is a VECTOR, which it can't hold.")),
    ("afternoon into DATE", np.datetime64("2024-03-04"), "2024.03.04T10:00:00.000",
     ("DATE", "2024.03.04T10:00:00.000", "is not a whole number of days, as DATE needs; TIMESTAMP holds it.")),
    ("text into a decimal", Decimal("1.5"), "'abc'", ("DECIMAL128(1)", "abc", "is a STRING, which it can't hold.")),
    ("past a decimal's range", Decimal("1.5"), "1e40",
     ("DECIMAL128(1)", "1e+40", "is outside the range of DECIMAL128(1); no engine decimal type holds it at that scale.")),
    ("double into NANOTIMESTAMP", NANO, "10.5", ("NANOTIMESTAMP", "10.5", "is a DOUBLE, which it can't hold.")),
    ("text into DATETIME", np.datetime64("2024-03-04T10:00", "m"), "'abc'",
     ("DATETIME", "abc", "is a STRING, which it can't hold.")),
    ("half second into DATETIME", SECONDS, "2024.03.04T10:00:00.500",
     ("DATETIME", "2024.03.04T10:00:00.500", "is not a whole number of seconds, as DATETIME needs; TIMESTAMP holds it.")),
    ("afternoon into MONTH", MONTH, "2024.03.04T10:00:00.000",
     ("MONTH", "2024.03.04T10:00:00.000", "is not a whole number of months, as MONTH needs; TIMESTAMP holds it.")),
    ("date into NANOTIME", datetime.time(10), "2024.03.04", ("NANOTIME", "2024.03.04", "is a DATE, which it can't hold.")),
]
SHOW = "def (v) { return [string(v), typestr(v)] }"


def run_context_writes(engines, name, jit, cases):
    """One stock bar; onBar writes case i's value into entry x<i>. Returns the context and the error
    that ended the run (None when it ran to its end)."""
    kind = ENGINE_KINDS["stock bars"]
    context = {f"x{i}": first for i, (_, first, _, _) in enumerate(cases)}
    if jit:
        on_bar = script("def (ctx, msg, ind) {\n" +
                        "\n".join(f"    ctx.x{i} = {value}" for i, (_, _, value, _) in enumerate(cases)) + "\n}")
    else:
        values = [script(f"def () {{ return {value} }}") for _, _, value, _ in cases]

        def python_bar(ctx, msg, ind):
            for i, value in enumerate(values):
                ctx[f"x{i}"] = value()
        on_bar = cv.FunctionDef(python_bar)
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, {**kind.config(), "context": context}, {"onBar": on_bar},
                                                 jit, None)
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0)]))
        cv.plugin_backtest_appendEndMarker(engine)
    except RuntimeError as error:
        return None, str(error)
    return cv.plugin_backtest_getContextDict(engine), None


def show(value):
    return tuple(str(part) for part in script(SHOW)(value).to_list())


def shown(context, key, jit):
    return show(script(f"def (c) {{ return c.{key} }}")(context) if jit else context[key])


def test_context_entries_keep_what_both_forms_write(runtime, engines):
    """Interpreted callbacks keep every value written; compiled ones keep each entry's type and
    take a value of another type when the entry holds it exactly (an entry given no number takes
    anything)."""
    context, error = run_context_writes(engines, "context_writes_py", False, CONTEXT_WRITES)
    assert error is None
    for i, (case, _, value, _) in enumerate(CONTEXT_WRITES):
        assert shown(context, f"x{i}", False) == show(script(f"def () {{ return {value} }}")()), case
    taken = [c for c in CONTEXT_WRITES if len(c[3]) == 2]
    context, error = run_context_writes(engines, "context_writes_jit", True, taken)
    assert error is None
    for i, (case, _, _, expected) in enumerate(taken):
        assert shown(context, f"x{i}", True) == expected, case


REFUSED_WRITES = [c for c in CONTEXT_WRITES if len(c[3]) == 3]


@pytest.mark.parametrize("case, first, value, refusal", REFUSED_WRITES, ids=[c[0] for c in REFUSED_WRITES])
def test_a_compiled_write_an_entry_cannot_hold_ends_the_run_naming_it(runtime, engines, case, first, value, refusal):
    """Never cut to the entry's type: the refusal names the entry, its type and the value."""
    _, error = run_context_writes(engines, "context_write_refused", True, [(case, first, value, refusal)])
    entry_type, text, why = refusal
    assert error is not None and error.endswith(REFUSED_WRITE.format(type=entry_type, value=text, why=why).replace(
        "'x'", "'x0'")), error


ENGINE_ENTRY_WRITES = [
    ("engine", "'abc'", "LONG", "The value abc is a STRING, which it can't hold."),
    ("tradeTime", "10.5", "TIMESTAMP", "The value 10.5 is a DOUBLE, which it can't hold."),
    ("tradeDate", "2024.03.04T10:00:00.000",
     "DATE", "The value 2024.03.04T10:00:00.000 is not a whole number of days, as DATE needs; TIMESTAMP holds it."),
]


@pytest.mark.parametrize("entry, value, entry_type, why", ENGINE_ENTRY_WRITES, ids=[c[0] for c in ENGINE_ENTRY_WRITES])
def test_a_compiled_write_into_an_engine_entry_is_judged_by_the_engines_type(runtime, engines, entry, value,
                                                                              entry_type, why):
    """The engine's own entries were never in config context: the refusal says whose type it is."""
    kind = ENGINE_KINDS["stock bars"]
    engines.append("engine_entry_write")
    engine = cv.plugin_backtest_createBacktester(
        "engine_entry_write", {**kind.config(), "context": {}},
        {"onBar": script(f"def (ctx, msg, ind) {{ ctx.{entry} = {value} }}")}, True, None)
    with pytest.raises(RuntimeError) as refused:
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0)]))
        cv.plugin_backtest_appendEndMarker(engine)
    assert str(refused.value).endswith(
        f"JIT: The context entry '{entry}' is of type {entry_type}, as the engine fills it. {why}"), refused.value
