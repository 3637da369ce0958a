"""Script work through the module functions, in the calling thread's current context."""
import numpy as np
import pytest

import _corvanecpp as cv
from convert_support import text_vector


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        (("1+1",), {}, 2),
        (("x*2", {"x": 5}), {}, 10),
        ((), {"script": "x*2", "vars": {"x": 6}}, 12),
        (("1+1", None), {}, 2),
        (("1+1",), {"vars": None}, 2),
        (("1+1", {}), {}, 2),
    ],
)
def test_global_exec(args, kwargs, expected):
    assert cv._global_exec(*args, **kwargs) == expected


def test_global_exec_variables_stay_defined():
    cv._global_exec("1+1", {"keptVar": 41})
    assert cv._global_exec("keptVar+1") == 42


@pytest.mark.parametrize("bad_vars", [[("x", 1)], ("x", 1), 5, "x"])
def test_global_exec_refuses_non_dict_vars(bad_vars):
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type ") as refused:
        cv._global_exec("1+1", bad_vars)
    assert type(bad_vars).__name__ in str(refused.value)
    assert "vars must be None or a dict" in str(refused.value)
    assert "PYBIND11" not in str(refused.value)


def test_global_exec_conversion_error_runs_nothing():
    cv._global_undef("neverSet")
    with pytest.raises(Exception):
        cv._global_exec("neverSet = 1", {"a": object()})
    with pytest.raises(RuntimeError):
        cv._global_exec("neverSet")


def test_engine_error_reaches_python_unchanged():
    with pytest.raises(RuntimeError) as first:
        cv._global_exec("undefinedNameXyz + 1")
    message = str(first.value)
    assert message
    with pytest.raises(RuntimeError) as second:
        cv._global_exec("undefinedNameXyz + 1")
    assert str(second.value) == message
    # the session still works afterwards
    assert cv._global_exec("1+1") == 2


# An engine message quoting text that is not UTF-8 keeps its words; the odd bytes are escaped.
@pytest.mark.parametrize("run, error", [
    (lambda x: cv._global_exec("date(x)", {"x": x}), RuntimeError),
    (lambda x: cv._global_call("date", x), cv.DatabaseError),
])
def test_engine_error_quoting_bytes_that_are_not_utf8(run, error):
    with pytest.raises(error) as refused:
        # Python text that is not UTF-8 is refused at the door, and so is the engine's cast of such
        # bytes; only a STRING read from altered serialised bytes still holds them.
        run(cv._global_exec("v[0]", {"v": text_vector([b"n\xffm"], "STRING")}))
    assert type(refused.value) is error
    assert "n\\xFFm" in str(refused.value)


def duplicate_key(text, tmp_path):
    options = {"readOnly": False, "enableWAL": False, "syncOnTxnCommit": False, "enableCheckpoint": False,
               "checkpointThreshold": 100, "checkpointInterval": 31536000}
    conn = cv.OLTPConnectionImpl.connect(str(tmp_path / text.replace("\0", "0")), options)
    conn.create_table("tt", types={"id": "STRING", "v": "INT"}, primary="id", secondary=[])
    insert = "t = objByName(`tt); insert into t values (k, 1)"
    conn.sql(insert, vars={"k": cv.convert_scalar(text)})
    conn.sql(insert, vars={"k": cv.convert_scalar(text)})


# A message is read as a C string where it crosses to Python: one quoting a text holding a NUL ended
# there, its tail lost (the duplicate key shown as the one before the NUL). It reads as the message of
# the same text without the NUL, the NUL shown as \x00.
@pytest.mark.parametrize("run", [
    lambda text, _: cv._global_exec("temporalAdd(2024.01.01, 1, s)", {"s": cv.convert_scalar(text)}),
    lambda text, _: cv._global_exec("database(s)", {"s": cv.convert_scalar("dfs://" + text)}),
    lambda text, _: cv._global_exec("getSchemaByCatalog(s)", {"s": cv.convert_scalar(text)}),
    duplicate_key,
], ids=["temporalAdd unit", "database", "catalog", "duplicate OLTP key"])
def test_an_engine_message_quoting_a_text_holding_a_nul_is_whole(run, tmp_path):
    messages = []
    for text in ("xq_y", "xq\0y"):
        with pytest.raises(RuntimeError) as refused:
            run(text, tmp_path)
        messages.append(str(refused.value))
    assert "xq_y" in messages[0]
    assert messages[1] == messages[0].replace("xq_y", "xq\\x00y")


@pytest.mark.parametrize(
    "name, args, expected",
    [
        ("add", (1, 2), 3),
        ("add", (40, 2), 42),
    ],
)
def test_global_call(name, args, expected):
    assert cv._global_call(name, *args) == expected


def test_global_call_unknown_function_is_a_database_error():
    with pytest.raises(cv.DatabaseError) as info:
        cv._global_call("noSuchFunctionXyz", 1)
    assert str(info.value) == "Can't recognize function: noSuchFunctionXyz"
    assert not isinstance(info.value, cv.DataError)
    # the session's normal output is back
    assert cv._global_exec("1+1") == 2
    assert cv._global_call("add", 1, 1) == 2


# Cut at the NUL the message named "size", a function that exists; the name is shown whole, as is
# a type name holding one.
@pytest.mark.parametrize("door, error, refusal", [
    (lambda: cv._global_call("size\x00x", [1, 2]), cv.DatabaseError, "Can't recognize function: size\\x00x"),
    (lambda: cv.convert_table({"c": [1]}, {"c": "INT\x00x"}), cv.DataError, 'Invalid type string. "INT\\x00x" names no type.'),
], ids=["function name", "type name"])
def test_a_name_holding_a_nul_is_shown_whole_in_its_refusal(door, error, refusal):
    with pytest.raises(error) as info:
        door()
    assert str(info.value) == refusal


def test_global_call_engine_failure_is_a_database_error():
    with pytest.raises(cv.DatabaseError):
        cv._global_call("add", 1, 2, 3, 4)


def test_global_vars_and_undef():
    assert cv._global_vars({"gv1": 7, b"gv2": 8}) is True
    assert cv._global_exec("gv1+gv2") == 15
    assert cv._global_undef("gv1") is None
    with pytest.raises(RuntimeError):
        cv._global_exec("gv1")
    assert cv._global_undef("gv1") is None         # absent: no error
    assert cv._global_undef("neverDefinedXyz") is None


# undef's kinds are 0 (a variable), 1 (a function) and 2 (a shared object); any other kind used to
# remove nothing without a word. The module's ObjectType constants are not these kinds.
@pytest.mark.parametrize("kind, shown", [(3, "3"), (-1, "-1"), (14, "14"), (cv.SHARED, "14")])
def test_undef_refuses_a_kind_it_does_not_have(kind, shown):
    cv._global_exec("undefKindVar = 1")
    with pytest.raises(cv.DatabaseError) as info:
        cv._global_call("undef", "undefKindVar", kind)
    assert str(info.value).endswith("undef: the kind must be 0 (a variable), 1 (a function) or 2 (a shared object), "
                                    f"not {shown}.")
    assert cv._global_exec('defined("undefKindVar")').to_python() is True


def test_undef_kinds_remove_what_they_name():
    cv._global_exec('undefKindVar = 1; def undefKindFn() { return 1 }; share(streamTable(1:0, `a, [4]), "undefKindShared")')
    cv._global_exec('undef("undefKindVar", 0); undef("undefKindFn", 1); undef("undefKindShared", 2)')
    assert cv._global_exec('defined("undefKindVar") or defined("undefKindFn")').to_python() is False
    with pytest.raises(RuntimeError, match="Can't find the object with name undefKindShared"):
        cv._global_exec('objByName("undefKindShared")')


@pytest.mark.parametrize("key", [1, 1.5, None, frozenset({"k"}), ("t",)])
def test_global_vars_refuses_non_string_keys(key):
    with pytest.raises(cv.ProgrammingError) as info:
        cv._global_vars({"fine": 1, key: 2})
    assert str(info.value) == "non-string key in upload dictionary is not allowed."


def test_global_vars_failure_leaves_session_untouched():
    cv._global_undef("untouched")
    with pytest.raises(cv.ProgrammingError):
        cv._global_vars({"untouched": 1, 2: 3})
    with pytest.raises(RuntimeError):
        cv._global_exec("untouched")


# The doors that set variables from a dict, in the thread's session or a Session of its own, and
# the script runner of that session.
def _variable_doors(place, door):
    if place == "thread":
        cv._global_undef("readableBeside")
        set_vars, run = cv._global_vars, cv._global_exec
    else:
        s = cv.Session()
        set_vars, run = s.variable, s.exec
    return (set_vars if door == "vars" else lambda variables: run("1", variables)), run


_VARIABLE_DOORS = pytest.mark.parametrize("place, door", [("thread", "vars"), ("thread", "exec"), ("session", "vars"),
                                                          ("session", "exec")],
                                          ids=["_global_vars", "_global_exec", "Session.variable", "Session.exec"])
_NO_SCRIPT_NAME = "is not a name a script can read: a letter or _, then letters, digits or _."


# A name no script can read would hold a value lost to every script: every door refuses it, naming
# it and its place in the dict, and sets none of the dict's variables.
@_VARIABLE_DOORS
@pytest.mark.parametrize("name, message", [
    ("", "The variable name at position 1 is empty."),
    ("a b", f'The variable name "a b" at position 1 {_NO_SCRIPT_NAME}'),
    ("1x", f'The variable name "1x" at position 1 {_NO_SCRIPT_NAME}'),
    (" pad", f'The variable name " pad" at position 1 {_NO_SCRIPT_NAME}'),
    ("\u00e9", f'The variable name "\u00e9" at position 1 {_NO_SCRIPT_NAME}'),
    ("x!", f'The variable name "x!" at position 1 {_NO_SCRIPT_NAME}'),
    ("m::n", f'The variable name "m::n" at position 1 {_NO_SCRIPT_NAME}'),
    ("q\x00junk", f'The variable name "q\\x00junk" at position 1 {_NO_SCRIPT_NAME}'),
    (b"b\xff", f"The variable name b'b\\xff' at position 1 {_NO_SCRIPT_NAME}"),
    ("\ud800x", 'The variable name "\\ud800x" at position 1 is not a name a script can read: it holds a lone '
                'surrogate, which no UTF-8 text holds.'),
    ("true", 'The variable name "true" at position 1 is a reserved word.'),
    ("NULL", 'The variable name "NULL" at position 1 is a reserved word.'),
    ("select", 'The variable name "select" at position 1 is a reserved word.'),
])
def test_a_name_no_script_can_read_is_refused_and_nothing_set(place, door, name, message):
    set_vars, run = _variable_doors(place, door)
    with pytest.raises(RuntimeError) as info:
        set_vars({"readableBeside": 1, name: 2})
    assert str(info.value) == message
    assert run('defined("readableBeside")').to_python() is False


# A key that is no text names no variable: every door refuses it as one error, in one text, and sets
# none of the dict's variables.
@_VARIABLE_DOORS
@pytest.mark.parametrize("key", [1, 1.5, None, ("t",)], ids=repr)
def test_a_key_that_is_no_text_is_refused_alike_and_nothing_set(place, door, key):
    set_vars, run = _variable_doors(place, door)
    with pytest.raises(cv.ProgrammingError) as info:
        set_vars({"readableBeside": 1, key: 2})
    assert str(info.value) == "non-string key in upload dictionary is not allowed."
    assert run('defined("readableBeside")').to_python() is False


# A str and a bytes key of one text name one variable: one value was dropped without a word, which one
# depending on the door and the order. Refused naming both places, and none of the dict is set.
@_VARIABLE_DOORS
@pytest.mark.parametrize("variables, message", [
    ({"readableBeside": 1, "twice": 2, b"twice": 3},
     "The variable name b'twice' at position 2 names the same variable as \"twice\" at position 1: give it once."),
    ({"readableBeside": 1, b"twice": 2, "twice": 3},
     "The variable name \"twice\" at position 2 names the same variable as b'twice' at position 1: give it once."),
    ({"readableBeside": 1, "\u00e9": 2, "\u00e9".encode(): 3},
     "The variable name b'\\xc3\\xa9' at position 2 names the same variable as \"\u00e9\" at position 1: give it once."),
    ({"readableBeside": 1, np.str_("twice"): 2, np.bytes_(b"twice"): 3},
     "The variable name b'twice' at position 2 names the same variable as \"twice\" at position 1: give it once."),
])
def test_one_variable_named_twice_is_refused_and_nothing_set(place, door, variables, message):
    set_vars, run = _variable_doors(place, door)
    with pytest.raises(RuntimeError) as info:
        set_vars(variables)
    assert str(info.value) == message
    assert run('defined("readableBeside")').to_python() is False


@_VARIABLE_DOORS
def test_names_a_script_reads_are_set(place, door):
    set_vars, run = _variable_doors(place, door)
    set_vars({"_lead": 1, "x1": 2, "Ab_9": 3, "sum": 4, b"raw": 5})
    try:
        assert run("[_lead, x1, Ab_9, sum, raw]").to_list() == [1, 2, 3, 4, 5]
    finally:
        # A variable named sum hides the function from every later script of the session.
        for name in ("_lead", "x1", "Ab_9", "sum", "raw"):
            run(f'undef("{name}")')


@pytest.mark.parametrize("call", [
    lambda: cv._global_vars([("a", 1)]),
    lambda: cv._global_undef(1),
    lambda: cv._global_call(1),
    lambda: cv._global_exec(1),
    lambda: cv._global_sql("1+1"),
])
def test_argument_types_are_checked(call):
    with pytest.raises(TypeError):
        call()


def test_global_sql():
    assert cv._global_sql("x*3", {"x": 3}) == 9
    assert cv._global_sql("1+1", None) == 2


def test_script_error_in_sql_leaves_the_context_stack_alone():
    cv._global_vars({"stackProbe": 1})
    conn = cv.DefaultSessionConnectionImpl.create()
    for _ in range(3):
        with pytest.raises(RuntimeError):
            conn.sql("undefinedNameXyz + 1")
    # engine work still goes to the default session
    assert cv._global_exec("stackProbe") == 1


def test_global_call_of_a_function_without_result_gives_void():
    result = cv._global_call("print", "printed text is discarded")
    assert isinstance(result, cv.Void)


def test_global_call_without_arguments():
    assert str(cv._global_call("version")).startswith("3.00.4.3")


class ConversionProbe:
    """A value whose conversion is recorded: the converter reads __cv_constant__."""

    def __init__(self, tag, log, fail=False):
        self.tag, self.log, self.fail = tag, log, fail

    @property
    def __cv_constant__(self):
        self.log.append(self.tag)
        if self.fail:
            raise ValueError("probe refused " + self.tag)
        return cv.Int(1)


def first_appearances(log):
    return list(dict.fromkeys(log))


def test_exec_converts_variables_in_key_order_and_upload_in_dict_order():
    log = []
    assert cv._global_exec("a+b", {"b": ConversionProbe("b", log), "a": ConversionProbe("a", log)}) == 2
    assert first_appearances(log) == ["a", "b"]
    log.clear()
    assert cv._global_vars({"b": ConversionProbe("b", log), "a": ConversionProbe("a", log)}) is True
    assert first_appearances(log) == ["b", "a"]


@pytest.mark.parametrize("failing", ["a", "b"])
def test_a_failed_conversion_prevents_execution(failing):
    cv._global_undef("ranAnyway")
    log = []
    values = {k: ConversionProbe(k, log, fail=(k == failing)) for k in ("b", "a")}
    with pytest.raises(Exception):
        cv._global_exec("ranAnyway = 1", values)
    assert failing in log
    with pytest.raises(RuntimeError):
        cv._global_exec("ranAnyway")


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: cv._global_exec(b"1+1"), 2),
        (lambda: cv._global_exec(bytearray(b"1+2")), 3),
        (lambda: cv._global_call(b"add", 1, 2), 3),
        (lambda: cv._global_exec("bx", {b"bx": 3}), 3),
        (lambda: cv.Session().exec(b"2+2"), 4),
    ],
)
def test_text_arguments_accept_bytes(call, expected):
    assert call() == expected


# The module's sessions discard what a script prints: the user guide tells readers to return values.
@pytest.mark.parametrize("run", [cv._global_exec, lambda text: cv.Session().exec(text)])
def test_print_in_a_script_reaches_no_output(capfd, run):
    assert run('print("printed by a script", 42)').to_python() is None
    out, err = capfd.readouterr()
    assert "printed by a script" not in out + err
