"""Vector, matrix, pair, set, dictionary, table, iterator and Unknown wrappers."""
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


# ---- static constructors accept only their own Python type ----

REFUSED_DATA = [
    (lambda: cv.Vector.from_list((1, 2)), "need convert from python list."),
    (lambda: cv.Vector.from_tuple([1, 2]), "need convert from python tuple."),
    (lambda: cv.Vector.from_numpy([1, 2]), "need convert from numpy ndarray."),
    (lambda: cv.AnyVector.from_list((1, 2)), "need convert from python list."),
    (lambda: cv.AnyVector.from_tuple([1]), "need convert from python tuple."),
    (lambda: cv.AnyVector.from_numpy([1]), "need convert from numpy ndarray."),
    (lambda: cv.ArrayVector.from_list((1,)), "need convert from python list."),
    (lambda: cv.ArrayVector.from_tuple([1]), "need convert from python tuple."),
    (lambda: cv.ArrayVector.from_numpy([1]), "need convert from numpy ndarray."),
    (lambda: cv.Matrix.from_numpy([[1]]), "need convert from numpy ndarray."),
    (lambda: cv.Set.from_set(frozenset([1])), "need convert from python set."),
    (lambda: cv.Dictionary.from_dict([("a", 1)]), "need convert from python dict."),
    (lambda: cv.Table.from_pandas({"a": [1]}), "need convert from pandas DataFrame."),
]


@pytest.mark.parametrize("call, message", REFUSED_DATA)
def test_static_constructors_refuse_other_types(call, message):
    with pytest.raises(cv.DataError, match=re.escape(message)):
        call()


@pytest.mark.parametrize(
    "call",
    [lambda: cv.Vector.from_list([1], cv.INT), lambda: cv.Set.from_set({1}, cv.INT),
     lambda: cv.Dictionary.from_dict({1: 2}, cv.INT), lambda: cv.AnyVector.from_list([1], type=cv.INT),
     lambda: cv.Table.from_pandas(pd.DataFrame({"a": [1]}), {"a": cv.INT})],
)
def test_type_arguments_are_keyword_only(call):
    with pytest.raises(TypeError):
        call()


def test_subclass_of_list_is_accepted():
    class MyList(list):
        pass

    assert cv.Vector.from_list(MyList([1, 2])).to_list() == [1, 2]


# ---- vectors ----

def test_vector_class_follows_the_built_type():
    assert type(cv.Vector.from_list([1, 2])) is cv.Vector
    assert type(cv.Vector.from_list([1, "a"], type="ANY")) is cv.AnyVector
    assert type(cv.Vector.from_list([[1, 2], [3]], type="INT[]")) is cv.ArrayVector
    assert type(cv.AnyVector.from_list([1, 2])) is cv.AnyVector
    assert type(cv.ArrayVector.from_list([[1, 2], [3]])) is cv.ArrayVector


def test_vector_texts():
    v = cv.Vector.from_list([1, 2, 3], type="INT")
    assert repr(v) == f"Vector({str(v)}, type=INT)"
    a = cv.AnyVector.from_list([1, "a"])
    assert repr(a) == f"AnyVector({str(a)})"
    d = cv.Vector.from_list([1.25, 2.5], type=["DECIMAL32", 2])
    assert repr(d).endswith(", type=DECIMAL32(2))")
    av = cv.ArrayVector.from_list([[1, 2], [3]], type="INT[]")
    assert repr(av) == f"ArrayVector({str(av)}, type=INT[])"


# Long values are shown as tables are: the first 1024 elements, then a mark of the cut.
SHOWN = 1024


@pytest.mark.parametrize("make, head, tail", [
    (lambda n: cv.convert_vector(np.arange(n, dtype="float64"), 0), "[0,1,2,", ",1023,...]"),
    (lambda n: cv.convert_vector(list(range(n)), 0, "ANY"), "(0,1,2,", ",1023,...)"),
    (lambda n: cv.convert_vector([[i] for i in range(n)], 2, "INT[]"), "[[0],[1],", ",[1023],...]"),
    (lambda n: cv.convert_set(set(range(n)), None), "set(", ",...)"),
    (lambda n: cv.convert_dictionary(dict.fromkeys(range(n), 1), None, None, True), "0->1\n1->1\n", "...\n"),
])
def test_long_values_are_shown_cut(make, head, tail):
    for n in (SHOWN, 100_000):
        text = str(make(n))
        assert text.startswith(head)
        assert len(text) < 64 * SHOWN
        if n > SHOWN:
            assert text.endswith(tail)
            assert repr(make(n)).count(",...") + repr(make(n)).count("...\n") == 1
        else:
            assert "..." not in text


@pytest.mark.parametrize("make, unit", [
    (lambda n: cv.convert_vector(np.arange(n, dtype="float64"), 0), "elements"),
    (lambda n: cv.convert_vector(list(range(n)), 0, "ANY"), "elements"),
    (lambda n: cv.convert_vector([[i] for i in range(n)], 2, "INT[]"), "elements"),
    (lambda n: cv.convert_table({"a": np.arange(n)}, {"a": "LONG"}), "rows"),
])
def test_repr_of_a_cut_value_states_its_size(make, unit):
    assert repr(make(100_000)).endswith(f"100,000 {unit}, 1,024 shown)")
    assert repr(make(SHOWN + 1)).endswith(f"1,025 {unit}, 1,024 shown)")
    assert "shown" not in repr(make(SHOWN))


def test_wide_matrix_is_shown_cut():
    wide = cv.convert_matrix(np.arange(1_000_000, dtype="int64").reshape(1, -1), None)
    header = str(wide).split("\n")[0].split()
    assert header[:2] == ["#0", "#1"] and header[SHOWN - 1] == "#%d" % (SHOWN - 1)
    assert header[SHOWN:] == ["..."]
    narrow = cv.convert_matrix(np.arange(SHOWN, dtype="int64").reshape(1, -1), None)
    assert "..." not in str(narrow)


def test_vector_form_type_and_conversions():
    v = cv.Vector.from_list([1, 2, 3], type="INT")
    assert repr(v.form) == "DataForm(VECTOR, val=1)"
    assert repr(v.type) == "DataType(INT, val=4)"
    assert v.to_list() == [1, 2, 3]
    assert v.to_numpy().tolist() == [1, 2, 3]
    assert cv.Vector.from_numpy(np.array([1.5, 2.5])).to_list() == [1.5, 2.5]


def test_iterating_a_vector_yields_wrappers():
    it = iter(cv.Vector.from_list([1, 2], type="INT"))
    assert type(it) is cv.Iterator
    assert iter(it) is it
    items = list(it)
    assert [type(x) for x in items] == [cv.Int, cv.Int]
    assert [x.to_python() for x in items] == [1, 2]
    with pytest.raises(StopIteration):
        next(it)


def test_any_vector_elements_are_wrappers():
    values = cv.AnyVector.from_list([1, "a"]).to_list()
    assert all(isinstance(x, cv.Constant) for x in values)


# ---- matrices ----

def test_matrix():
    m = cv.Matrix.from_numpy(np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int64))
    assert type(m) is cv.Matrix
    assert repr(m).startswith("Matrix(\n")
    assert repr(m).endswith(", type=LONG)")
    assert repr(m.form) == "DataForm(MATRIX, val=3)"
    array = m.to_numpy()
    assert array.shape == (2, 3)
    assert array[0][2] == 3
    assert m.to_list() == [[1, 4], [2, 5], [3, 6]]
    assert repr(m.form) == "DataForm(MATRIX, val=3)"


def test_matrix_inherits_vector_builders():
    assert type(cv.Matrix.from_list([1, 2])) is cv.Vector


# ---- pairs ----

def test_pair():
    p = cv._global_exec("1:3")
    assert type(p) is cv.Pair
    assert repr(p) == f"Pair({str(p)}, type=INT)"
    assert repr(p.form) == "DataForm(PAIR, val=2)"
    assert p.to_list() == [1, 3]
    assert [x.to_python() for x in p] == [1, 3]
    assert p[0].to_python() == 1


# ---- sets ----

def test_set():
    s = cv.Set.from_set({1, 2, 3}, type="INT")
    assert type(s) is cv.Set
    assert repr(s) == f"Set({str(s)}, type=INT)"
    assert repr(s.form) == "DataForm(SET, val=4)"
    assert s.to_set() == {1, 2, 3}
    assert sorted(x.to_python() for x in s) == [1, 2, 3]
    assert 2 in s
    with pytest.raises(TypeError):
        s[0]


# ---- dictionaries ----

def test_dictionary():
    d = cv.Dictionary.from_dict({"b": 1.5, "a": 2.5})
    assert type(d) is cv.Dictionary
    assert repr(d.type) == "DataType(DICTIONARY, val=27)"
    assert repr(d.form) == "DataForm(DICTIONARY, val=5)"
    assert repr(d).startswith("Dictionary(\n")
    assert repr(d).endswith(", key_type=STRING, val_type=DOUBLE)")
    assert d.to_dict() == {"b": 1.5, "a": 2.5}
    assert [k.to_python() for k in d] == ["b", "a"]
    assert d["a"].to_python() == 2.5
    d["c"] = 3.5
    assert d.to_dict()["c"] == 3.5


def test_dictionary_items():
    d = cv.Dictionary.from_dict({"x": 1, "y": 2})
    items = d.items()
    pairs = [item for item in items]
    assert all(type(p) is cv.AnyVector and len(p) == 2 for p in pairs)
    assert [(p[0].to_python(), p[1].to_python()) for p in pairs] == [("x", 1), ("y", 2)]
    first, second = iter(items), iter(items)
    assert next(first)[0].to_python() == "x"
    assert next(second)[0].to_python() == "x"
    with pytest.raises(TypeError):
        iter(first)
    d["z"] = 3
    assert len(list(items)) == 3


def test_empty_dict_needs_types():
    with pytest.raises(cv.DataError):
        cv.Dictionary.from_dict({})


# ---- tables ----

def make_table():
    return cv.Table.from_pandas(pd.DataFrame({"a": np.array([1, 2], dtype=np.int32), "b": [1.5, 2.5]}))


def test_table_basics():
    t = make_table()
    assert type(t) is cv.Table
    assert repr(t.form) == "DataForm(TABLE, val=6)"
    assert repr(t) == str(t)
    assert list(t.types) == ["a", "b"]
    assert repr(t.types["a"]) == "DataType(INT, val=4)"
    assert repr(t.types["b"]) == "DataType(DOUBLE, val=16)"
    frame = t.to_pandas()
    assert list(frame.columns) == ["a", "b"]
    assert frame["b"].tolist() == [1.5, 2.5]


def test_unnamed_tables_get_a_variable_name():
    t = make_table()
    name = t.name
    assert isinstance(name, str) and len(name) == 4
    assert re.fullmatch(r"[A-Za-z][A-Za-z0-9_]{3}", name)


def test_table_attribute_access():
    t = make_table()
    assert t.a.to_list() == [1, 2]
    assert type(t.b) is cv.Vector
    with pytest.raises(AttributeError, match=re.escape("Attribute 'x' was not found.")):
        t.x


def test_iterating_a_table_yields_its_rows():
    it = iter(make_table())
    assert type(it) is cv.Iterator
    rows = list(it)
    assert [type(row) for row in rows] == [cv.Dictionary, cv.Dictionary]
    assert [row.to_dict() for row in rows] == [{"a": 1, "b": 1.5}, {"a": 2, "b": 2.5}]
    with pytest.raises(StopIteration):
        next(it)
    assert list(cv.Table.from_pandas(pd.DataFrame({"a": []}))) == []


def test_share_returns_the_same_object():
    t = make_table()
    assert not t.is_shared
    assert t.share("wrappers_shared_t1") is t
    assert t.is_shared
    assert t.name == "wrappers_shared_t1"


def test_from_pandas_uses_requested_types():
    t = cv.Table.from_pandas(pd.DataFrame({"a": [1, 2]}), types={"a": "INT"})
    assert repr(t.types["a"]) == "DataType(INT, val=4)"


# ---- unknown values ----

def test_symbol_scalar_is_unknown():
    value = cv.Vector.from_list(["abc", "d"], type="SYMBOL")[0]
    assert type(value) is cv.Unknown
    assert repr(value) == f"Unknown({str(value)})"
    assert repr(value.form) == "DataForm(SCALAR, val=0)"
    assert repr(value.type) == "DataType(SYMBOL, val=17)"


def test_table_attribute_under_a_meta_code_context():
    t = make_table()
    with cv.MetaCodeContextImpl.create():
        column = t.a
        assert type(column) is cv.MetaCode
        assert str(column) == f"< {t.name}.a >"
        # members still win over columns
        assert t.name == t.name
    assert type(t.a) is cv.Vector


def test_a_named_table_keeps_its_name():
    t = make_table()
    t.share("wrappers not a variable name")
    again = cv._global_exec("x", {"x": t})
    assert again.name == "wrappers not a variable name"


def test_from_pandas_default_types_are_not_changed():
    frame = pd.DataFrame({"a": [1]})
    cv.Table.from_pandas(frame)
    assert repr(cv.Table.from_pandas(frame).types["a"]) == "DataType(LONG, val=5)"


# ---- values nested far deeper than anything can show ----

def test_a_deeply_nested_engine_value_refuses_to_show_and_frees_cleanly():
    deep = cv._global_exec("x = 1; for(i in 0:100000){ x = [x] }; x")
    for show in (repr, str, lambda v: cv._global_call("string", v)):
        with pytest.raises(Exception, match=r"The value is nested too deeply to show \(more than 256 levels\)\."):
            show(deep)
    assert repr(cv._global_exec("[[1]]")) != ""  # the refusal leaves no level behind
    assert isinstance(deep[0], cv.AnyVector)
    del deep
    # a million levels, dropped by the script itself and by Python
    assert cv._global_exec("y = 1; for(i in 0:1000000){ y = [y] }; y = 0; 1") == 1
    chain = cv.Dictionary.from_dict({"a": 1})
    for _ in range(200000):
        chain = cv.Dictionary.from_dict({"a": chain})
    del chain
