"""Meta code: MetaCode operators and eval, and the builders of the meta-code context."""
import pandas
import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


@pytest.fixture
def ctx():
    return cv.MetaCodeContextImpl.create()


def text(code):
    assert type(code) is cv.MetaCode
    return str(code)


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda m: m + 1, "< x + 1 >"),
        (lambda m: 1 + m, "< 1 + x >"),
        (lambda m: m - 1, "< x - 1 >"),
        (lambda m: 1 - m, "< 1 - x >"),
        (lambda m: m * 2, "< x * 2 >"),
        (lambda m: 2 * m, "< 2 * x >"),
        (lambda m: m / 2, "< x \\ 2 >"),
        (lambda m: 2 / m, "< 2 \\ x >"),
        (lambda m: m // 2, "< x / 2 >"),
        (lambda m: 2 // m, "< 2 / x >"),
        (lambda m: m % 2, "< x % 2 >"),
        (lambda m: 2 % m, "< 2 % x >"),
        (lambda m: m ** 2, "< pow(x, 2) >"),
        (lambda m: 2 ** m, "< pow(2, x) >"),
        (lambda m: -m, "< -x >"),
        (lambda m: abs(m), "< abs(x) >"),
        (lambda m: m < 3, "< x < 3 >"),
        (lambda m: m <= 3, "< x <= 3 >"),
        (lambda m: m == 3, "< x == 3 >"),
        (lambda m: m != 3, "< x != 3 >"),
        (lambda m: m > 3, "< x > 3 >"),
        (lambda m: m >= 3, "< x >= 3 >"),
        (lambda m: 3 < m, "< x > 3 >"),
        (lambda m: m & True, "< x & true >"),
        (lambda m: True & m, "< true & x >"),
        (lambda m: m | 1, "< x | 1 >"),
        (lambda m: 1 | m, "< 1 | x >"),
        (lambda m: m ^ 1, "< x ^ 1 >"),
        (lambda m: 1 ^ m, "< 1 ^ x >"),
        (lambda m: (m + 1) * m, "< (x + 1) * x >"),
    ],
)
def test_operators_build_expressions(ctx, build, expected):
    assert text(build(ctx.var("x"))) == expected


def test_metacode_object_protocol(ctx):
    m = ctx.parse("1 + 2")
    assert int(m.type) == 22
    assert repr(m) == "MetaCode(< 1 + 2 >)"
    with pytest.raises(cv.NotSupportedError, match="^Cannot convert a MetaCode to python object.$"):
        m.to_python()
    with pytest.raises(cv.NotSupportedError):
        bool(m == 3)
    with pytest.raises(TypeError):
        cv.MetaCode()
    with pytest.raises(cv.DataError):
        m + object()


def test_eval_on_current_and_given_connections(ctx):
    assert ctx.parse("1 + 2").eval().to_python() == 3
    conn = cv.DefaultSessionConnectionImpl.create()
    conn.sql("1", vars={"onlyInConn": 40})
    code = ctx.parse("onlyInConn + 2")

    class Holder:
        __cv_connection__ = conn

    assert code.eval(Holder()).to_python() == 42
    with conn:
        assert code.eval().to_python() == 42
    with pytest.raises(RuntimeError):
        code.eval()

    class NoneHolder:
        __cv_connection__ = None

    class Foreign:
        __cv_connection__ = 5

    for holder in (NoneHolder(), Foreign()):
        with pytest.raises(cv.ProgrammingError, match="^Invalid Connection.$"):
            code.eval(holder)
    with pytest.raises(AttributeError):
        code.eval(object())


def test_var_defines_a_void_session_variable(ctx):
    cv._global_undef("metaFresh")
    code = ctx.var("metaFresh")
    assert text(code) == "< metaFresh >"
    assert cv._global_exec("isVoid(metaFresh)").to_python() is True
    cv._global_vars({"metaFresh": 3})
    ctx.var("metaFresh")  # found: left as it is
    assert cv._global_exec("metaFresh").to_python() == 3
    assert code.eval().to_python() == 3
    with pytest.raises(TypeError):
        ctx.var(1)


def test_col_const_parse_alias(ctx):
    assert text(ctx.col("price")) == "< price >"
    assert text(ctx.col("price", qualifier="t")) == "< t.price >"
    with pytest.raises(TypeError):
        ctx.col("price", "t")
    assert text(ctx.col(name="price", qualifier=b"q")) == "< q.price >"
    assert text(ctx.col(b"price")) == "< price >"
    assert text(ctx.col_alias(ctx.col("price"), "p")) == "< price as p >"
    five = ctx.const(5)
    assert text(five) == "< 5 >" and five.eval().to_python() == 5
    assert text(ctx.parse("a + b")) == "< a + b >"
    with pytest.raises(RuntimeError):
        ctx.parse("1 +")


def test_call_builds_a_call(ctx):
    code = ctx.call(cv._add, 1, 2)
    assert text(code) == "< 1 + 2 >"
    assert code.eval().to_python() == 3
    with pytest.raises(RuntimeError):
        ctx.call("add", 1, 2)
    with pytest.raises(cv.InterfaceError):
        ctx.call(cv._adaBoostClassifier, 1)  # an unbound built-in


def test_function_call_inside_context_builds_code(ctx):
    with ctx:
        code = cv._add(ctx.var("x"), 1)
        literal = cv._add(1, 2)
    assert text(code) == "< x + 1 >"
    assert type(literal) is cv.MetaCode and literal.eval().to_python() == 3
    assert cv._add(1, 2).to_python() == 3


def test_casewhen(ctx):
    x = ctx.var("cwX")
    code = ctx.casewhen([x > 10, x > 5], [ctx.const("big"), ctx.const("mid")], ctx.const("small"))
    assert type(code) is cv.MetaCode
    for value, expected in ((11, "big"), (6, "mid"), (1, "small")):
        cv._global_vars({"cwX": value})
        assert code.eval().to_python() == expected


@pytest.mark.parametrize(
    "conditions, values, default, message",
    [
        (["c"], ["v", "v"], "d", "as many values as conditions"),
        (["c", "c"], ["v"], "d", "as many values as conditions"),
        ([1], ["v"], "d", "the condition is not one"),
        (["c"], [cv.Int(1)], "d", "the value is not one"),
        (["c"], ["v"], None, "the default is not one"),
        (["c"], ["v"], cv.Vector(), "the default is not one"),
    ],
)
def test_casewhen_refuses_bad_inputs(ctx, conditions, values, default, message):
    code = {"c": ctx.var("cwY") > 1, "v": ctx.const(1), "d": ctx.const(0)}
    pick = lambda item: code.get(item, item) if isinstance(item, str) else item
    with pytest.raises(cv.ProgrammingError, match=message):
        ctx.casewhen([pick(c) for c in conditions], [pick(v) for v in values], pick(default))


def test_table_attribute_is_a_column_reference(ctx):
    t = cv.Table.from_pandas(pandas.DataFrame({"a": [1, 2]}))
    with ctx:
        ref = t.a
    assert type(ref) is cv.MetaCode
    assert text(ref).endswith(".a >")
    assert type(t.a) is not cv.MetaCode


def test_context_over_an_engine_callback_heap():
    s = cv.Session()
    made = []

    def inside():
        inner = cv.MetaCodeContextImpl.create()
        made.append(inner.var("fromCallback"))
        return 0

    s.exec("cb()", {"cb": cv.FunctionDef(inside, "cb")})
    assert text(made[0]) == "< fromCallback >"
    assert s.exec("isVoid(fromCallback)").to_python() is True


def test_tablejoiner_builds_a_join_evaluated_later(ctx):
    cv._global_vars({"tjLeft": cv.convert_table({"a": [1, 2]}, {}), "tjRight": cv.convert_table({"b": ["x", "y"]}, {})})
    code = ctx.tablejoiner("join", ctx.var("tjLeft"), ctx.var("tjRight"))
    assert text(code) == "< join(tjLeft, tjRight) >"
    # The tables are read when the code runs, not when it is built.
    cv._global_vars({"tjRight": cv.convert_table({"b": ["p", "q"]}, {})})
    joined = code.eval()
    assert [str(joined["a"]), str(joined["b"])] == ["[1,2]", "[p,q]"]
    # Plain tables can be given directly.
    direct = ctx.tablejoiner("join", cv.convert_table({"a": [1]}, {}), cv.convert_table({"c": [2.5]}, {}))
    assert str(direct.eval()["c"]) == "[2.5]"


def test_tablejoiner_refusals(ctx):
    with pytest.raises(RuntimeError, match="Can't recognize function: noSuchJoin"):
        ctx.tablejoiner("noSuchJoin", ctx.var("tjLeft"))
    with pytest.raises(TypeError):
        ctx.tablejoiner(1)
    code = ctx.tablejoiner("join", cv.convert_table({"a": [1]}, {}), cv.convert_table({"c": [2, 3]}, {}))
    with pytest.raises(RuntimeError, match="differ in length"):
        code.eval()
