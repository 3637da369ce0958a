"""create_partial over the signature shapes a Python call can bind."""
import functools
import inspect

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def recorder(shape):
    """A function object whose engine parameters and signature are those of `shape`, over a
    callable that records what the engine passes it, as plain values."""
    calls = []

    @functools.wraps(shape)
    def record(*values):
        calls.append(tuple(v.to_python() for v in values))
        return 0

    return cv.FunctionDef(record, "target"), calls


def abc(a, b, c):
    return 0


@pytest.mark.parametrize(
    "fixed_args, fixed_kwargs, call_args, call_kwargs, expected",
    [
        ((1,), {}, (2, 3), {}, (1, 2, 3)),
        ((1,), {}, (), {"c": 3, "b": 2}, (1, 2, 3)),
        ((), {"c": 3}, (1, 2), {}, (1, 2, 3)),
        ((1,), {"c": 3}, (2,), {}, (1, 2, 3)),
        ((), {"b": 2}, (1, 3), {}, (1, 2, 3)),
        ((), {}, (1, 2, 3), {}, (1, 2, 3)),
    ],
)
def test_three_positional_or_keyword(fixed_args, fixed_kwargs, call_args, call_kwargs, expected):
    f, calls = recorder(abc)
    p = cv.create_partial(f, *fixed_args, **fixed_kwargs)
    assert type(p) is cv.FunctionDef and p is not f
    assert cv.check_builtin_function(p) is False
    p(*call_args, **call_kwargs)
    assert calls == [expected]


# What a call would refuse is refused where it is fixed, never dropped: a positional argument past
# the parameters, a keyword naming none, one naming a parameter a positional argument filled.
@pytest.mark.parametrize("fixed_args, fixed_kwargs, text", [
    ((1, 2, 3, 4), {}, "create_partial of target is given 4 arguments; it takes at most 3."),
    ((), {"a": 1, "z": 9}, "create_partial of target is given the keyword z, which names no parameter it takes by keyword."),
    ((1,), {"a": 5}, "create_partial of target is given the argument a twice: by position and as the keyword a."),
])
def test_what_no_parameter_takes_is_refused(fixed_args, fixed_kwargs, text):
    f, calls = recorder(abc)
    with pytest.raises(cv.ProgrammingError) as info:
        cv.create_partial(f, *fixed_args, **fixed_kwargs)
    assert str(info.value) == text


def test_open_parameters_form_the_new_signature():
    f, _ = recorder(abc)
    with pytest.raises(cv.ProgrammingError, match="required positional arguments: b, c$"):
        cv.create_partial(f, 1)()
    with pytest.raises(TypeError):
        cv.create_partial(f, 1)(a=1)
    with pytest.raises(cv.ProgrammingError, match="required positional arguments: a, b$"):
        cv.create_partial(f, c=3)()


def test_positional_only_placeholder_stays():
    def shape(a, /, b):
        return 0

    f, calls = recorder(shape)
    p = cv.create_partial(f)
    p(1, 2)
    assert calls == [(1, 2)]
    with pytest.raises(TypeError):
        p(a=1, b=2)


def test_keyword_only_and_var_keyword_refused():
    def kwonly(a, *, k):
        return 0

    def varkw(a, **kw):
        return 0

    f, _ = recorder(kwonly)
    with pytest.raises(cv.NotSupportedError, match="^unsupport keyword_only param.$"):
        cv.create_partial(f)
    assert type(cv.create_partial(f, 1, 2)) is cv.FunctionDef
    g, _ = recorder(varkw)
    with pytest.raises(cv.NotSupportedError, match="^unsupport create PartialFunctionDef with \\*\\*kwargs.$"):
        cv.create_partial(g)


def test_var_positional_stays_open():
    def rest(a, *rest):
        return 0

    f, calls = recorder(rest)
    p = cv.create_partial(f, 1)
    p(2)
    assert calls == [(1, 2)]


# Every positional argument past the named ones goes to *args, as a call binds them; what the engine
# cannot take is refused, never cut to the first.
def test_var_positional_takes_every_argument_left():
    def rest(a, *rest):
        return 0

    f, calls = recorder(rest)
    cv.create_partial(f, 1, 2)()
    assert calls == [(1, 2)]
    with pytest.raises(cv.DataError, match="^target: the argument 2 "):
        cv.create_partial(f, 1, "a\x00junk")


def _rest(a, *rest):
    return 0


def _two_and_rest(a, b, *rest):
    return 0


def _only_rest(*rest):
    return 0


# A *args parameter was counted as one: a partial fixing more was refused ("expects at most 2"), one
# fixing fewer refused more at its call, and a call without it said "missing 0 required positional
# arguments". It takes any number, none too, as Python binds it.
@pytest.mark.parametrize("shape, fixed, later, expected", [
    (_rest, (1,), (), (1,)), (_rest, (1,), (2, 3), (1, 2, 3)), (_rest, (1, 2, 3), (), (1, 2, 3)),
    (_rest, (1, 2, 3), (4,), (1, 2, 3, 4)), (_rest, (), (1,), (1,)), (_rest, (), (1, 2, 3), (1, 2, 3)),
    (_two_and_rest, (1,), (2,), (1, 2)), (_two_and_rest, (1, 2, 3, 4), (5,), (1, 2, 3, 4, 5)),
    (_only_rest, (), (), ()), (_only_rest, (1, 2), (3,), (1, 2, 3)),
])
def test_var_positional_takes_any_number_fixed_or_given_later(shape, fixed, later, expected):
    f, calls = recorder(shape)
    f(*expected)
    cv.create_partial(f, *fixed)(*later)
    cv.create_partial(cv.create_partial(f, *fixed))(*later)
    assert calls == [expected] * 3


@pytest.mark.parametrize("shape, fixed, text", [
    (_rest, (), "target missing 1 required positional arguments: a"),
    (_two_and_rest, (1,), "target missing 1 required positional arguments: b"),
    (_two_and_rest, (), "target missing 2 required positional arguments: a, b"),
])
def test_a_parameter_before_var_positional_left_out_is_named(shape, fixed, text):
    f, calls = recorder(shape)
    with pytest.raises(cv.ProgrammingError) as info:
        cv.create_partial(f, *fixed)()
    assert str(info.value) == text
    assert calls == []


def test_alias_fixes_the_mapped_parameter():
    f, calls = recorder(abc)
    f.set_meta(inspect.signature(abc), {"x": "a"})
    p = cv.create_partial(f, x=1)
    p(2, 3)
    assert calls == [(1, 2, 3)]


# A parameter named by its own keyword and by an alias of it was bound to the alias's value, the
# other dropped without a word, by a call and a partial alike; both refuse it now, in their own ways.
@pytest.mark.parametrize("keywords", [{"a": 1, "x": 2}, {"x": 2, "a": 1}], ids=["name first", "alias first"])
def test_a_parameter_named_by_its_name_and_an_alias_is_refused_by_a_call_and_a_partial(keywords):
    f, calls = recorder(abc)
    f.set_meta(inspect.signature(abc), {"x": "a"})
    with pytest.raises(TypeError, match="^multiple values for argument 'a'$"):
        f(b=3, c=4, **keywords)
    first, second = keywords
    with pytest.raises(cv.ProgrammingError, match=f"^create_partial of target is given the argument a twice: as "
                                                  f"the keyword {first} and as the keyword {second}\\.$"):
        cv.create_partial(f, **keywords)
    assert calls == []


def test_partial_of_engine_builtin():
    # set_meta changes the shared built-in object: one no other test calls.
    mul = cv._mul
    mul.set_meta(inspect.signature(lambda X, Y: 0), None)
    double = cv.create_partial(mul, 2)
    assert double(21).to_python() == 42


@pytest.mark.parametrize("function, fixed, call, expected", [
    ("def (a, b) { return a - b }", (10,), (3,), 7),
    ("def (a, b=10) { return a - b }", (1,), (), -9),
    ("def (a, b) { return a - b }", (), (10, 3), 7),
    ("def (a, b) { return a - b }", (10, 3), (), 7),
    ("sub", (10,), (3,), 7),  # a built-in without set_meta
])
def test_a_function_without_a_signature_is_fixed_by_position(function, fixed, call, expected):
    f = cv._sub if function == "sub" else cv._global_exec(function)
    p = cv.create_partial(f, *fixed)
    assert type(p) is cv.FunctionDef and p is not f
    assert p(*call).to_python() == expected


@pytest.mark.parametrize("function, fixed, kwargs, error, text", [
    ("def (a, b) { return a - b }", (1, 2, 3), {}, cv.ProgrammingError,
     "create_partial of an unnamed function is given 3 arguments; it takes at most 2."),
    ("def (a, b) { return a - b }", (), {"a": 1}, cv.ProgrammingError,
     "create_partial of an unnamed function takes arguments by position only (it has no parameter names): a"),
    ("plugin_backtest_createBacktester", ("name",), {}, cv.NotSupportedError,
     "create_partial can't fix arguments of createBacktester: it converts its own arguments; call it with all of "
     "them."),
])
def test_a_function_without_a_signature_refuses_what_it_cannot_fix(function, fixed, kwargs, error, text):
    f = getattr(cv, function) if function.startswith("plugin_") else cv._global_exec(function)
    with pytest.raises(error) as info:
        cv.create_partial(f, *fixed, **kwargs)
    assert str(info.value) == text


def test_refusals():
    with pytest.raises(TypeError):
        cv.create_partial(abc, 1)
    f, _ = recorder(abc)
    with pytest.raises(cv.DataError):
        cv.create_partial(f, object())


# The arguments create_partial fixes were converted with a text cut at its NUL: a partial of
# dropColumns! fixing "a\0junk" dropped the column a. Refused where they are fixed, as a call's are.
NUL_FORMS = {
    "text": lambda text: text,
    "list": lambda text: [text],
    "Series": lambda text: pd.Series([text]),
    "object array": lambda text: np.array([text], dtype=object),
}


@pytest.mark.parametrize("form", NUL_FORMS.values(), ids=NUL_FORMS)
@pytest.mark.parametrize("fix, named", [
    (lambda table, names: cv.create_partial(cv._dropColumns_, table, names), "dropColumns!: the argument 2 "),
    (lambda table, names: cv.create_partial(cv._global_exec("dropColumns!"), table, names), "dropColumns!: the argument 2 "),
    (lambda table, names: cv.create_partial(cv._global_exec("def dropping(t, n) { return dropColumns!(t, n) }; dropping"),
                                            table, names), "dropping: the argument 2 "),
    (lambda table, names: cv.create_partial(recorder(abc)[0], table, names), "target: the argument 2 "),
    (lambda table, names: cv.create_partial(recorder(abc)[0], table, c=names), "target: the argument 3 "),
    (lambda table, names: cv.create_partial(cv.create_partial(cv._dropColumns_, table), names),
     "dropColumns!: the argument 2 "),
    (lambda table, names: cv.create_partial(cv._dropColumns_, table)(names), "dropColumns!: the argument 2 "),
    (lambda table, names: cv.create_partial(cv.create_partial(recorder(abc)[0], table), c=names), "target: the argument 3 "),
    (lambda table, names: cv.create_partial(cv.create_partial(recorder(abc)[0], b=table), names), "target: the argument 1 "),
], ids=["built-in", "built-in object", "script function", "by position", "by keyword", "partial of a partial",
        "a partial's call", "a partial's keyword", "a partial's open slot"])
def test_fixed_texts_holding_a_nul_are_refused_where_fixed(fix, named, form):
    table = cv.convert_table({"a": [1], "b": [2]}, {"a": "INT", "b": "INT"})
    with pytest.raises(cv.DataError) as info:
        fix(table, form("a\x00junk"))
    assert str(info.value) == named + "'a\\x00junk' holds a NUL character, where a name ends: read as a name, it would be a."
    assert table.to_pandas().columns.tolist() == ["a", "b"]
