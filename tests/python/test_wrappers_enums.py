"""Enumeration wrappers: module constants, DataType naming and scale packing, the constructors."""
import re

import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


CONSTANT_CASES = [
    # (attribute, class, value, repr)
    ("ALL", cv.EnumInt, 0, "EnumInt(ALL, val=0)"),
    ("NONE", cv.EnumInt, 0, "EnumInt(NONE, val=0)"),
    ("FIRST", cv.EnumInt, 1, "EnumInt(FIRST, val=1)"),
    ("LAST", cv.EnumInt, 2, "EnumInt(LAST, val=2)"),
    ("INT", cv.DataType, 4, "DataType(INT, val=4)"),
    ("VOID", cv.DataType, 0, "DataType(VOID, val=0)"),
    ("DICTIONARY", cv.DataType, 27, "DataType(DICTIONARY, val=27)"),
    ("OBJECT", cv.DataType, 40, "DataType(OBJECT, val=40)"),
    ("SCALAR", cv.DataForm, 0, "DataForm(SCALAR, val=0)"),
    ("VECTOR", cv.DataForm, 1, "DataForm(VECTOR, val=1)"),
    ("SET", cv.DataForm, 4, "DataForm(SET, val=4)"),
    ("DICT", cv.DataForm, 5, "DataForm(DICTIONARY, val=5)"),
    ("TABLE", cv.DataForm, 6, "DataForm(TABLE, val=6)"),
    ("VAR", cv.ObjectType, 1, "ObjectType(VAR, val=1)"),
    ("SHARED", cv.ObjectType, 14, "ObjectType(SHARED, val=14)"),
    ("DEF", cv.ObjectType, 0, "ObjectType(DEF, val=0)"),
    ("DEBUG", cv.LogLevel, 0, "LogLevel(DEBUG, val=0)"),
    ("ERROR", cv.LogLevel, 3, "LogLevel(ERROR, val=3)"),
    ("WARNING", cv.LogLevel, 2, "LogLevel(WARNING, val=2)"),
    ("RANGE", cv.PartitionType, 2, "PartitionType(RANGE, val=2)"),
    ("VALUE", cv.PartitionType, 1, "PartitionType(VALUE, val=1)"),
    ("HASH", cv.PartitionType, 5, "PartitionType(HASH, val=5)"),
]


@pytest.mark.parametrize("attribute, cls, value, text", CONSTANT_CASES)
def test_module_constants(attribute, cls, value, text):
    constant = getattr(cv, attribute)
    assert type(constant) is cls
    assert int(constant) == value
    assert constant.to_python() == value
    assert repr(constant) == text


@pytest.mark.parametrize("missing", ["DECIMAL32", "DECIMAL64", "DECIMAL128", "COMPRESS", "DATEMINUTE"])
def test_codes_without_attribute(missing):
    assert not hasattr(cv, missing)


def test_every_data_type_constant_exists():
    names = ["VOID", "BOOL", "CHAR", "SHORT", "INT", "LONG", "DATE", "MONTH", "TIME", "MINUTE", "SECOND",
             "DATETIME", "TIMESTAMP", "NANOTIME", "NANOTIMESTAMP", "FLOAT", "DOUBLE", "SYMBOL", "STRING", "UUID",
             "FUNCTIONDEF", "HANDLE", "CODE", "DATASOURCE", "RESOURCE", "ANY", "DICTIONARY", "DATEHOUR", "IPADDR",
             "INT128", "BLOB", "COMPLEX", "POINT", "DURATION", "OBJECT"]
    assert all(type(getattr(cv, n)) is cv.DataType for n in names)
    assert str(cv.SEQ) == "SEQ" and int(cv.COMPO) == 4 and int(cv.LIST) == 3


TYPE_ENUM_CASES = [
    # (type, scale, name, value)
    (37, 2, "DECIMAL32(2)", -2147352539),
    (37, -2147483648, "DECIMAL32(0)", -2147483611),
    (39, 10, "DECIMAL128(10)", -(2**31) + (10 << 16) + 39),
    (4, 5, "INT", 4),
    (68, 3, "INT[]", 68),
    (101, 2, "DECIMAL32(2)[]", -2147352475),
]


@pytest.mark.parametrize("code, scale, name, value", TYPE_ENUM_CASES)
def test_create_type_enum(code, scale, name, value):
    dt = cv.create_type_enum(code, scale)
    assert type(dt) is cv.DataType
    assert str(dt) == name
    assert int(dt) == value
    assert repr(dt) == f"DataType({name}, val={value})"


ARRAY_CASES = [
    (lambda: cv.INT, "INT[]", 68),
    (lambda: cv.DOUBLE, "DOUBLE[]", 80),
    (lambda: cv.create_type_enum(37, 2), "DECIMAL32(2)[]", -2147352475),
    (lambda: cv.create_type_enum(39, 3), "DECIMAL128(3)[]", -(2**31) + (3 << 16) + 39 + 64),
]


@pytest.mark.parametrize("make, name, value", ARRAY_CASES)
def test_create_array_type_enum(make, name, value):
    dt = cv.create_array_type_enum(make())
    assert str(dt) == name
    assert int(dt) == value


# The code is raised by 64 whatever it was: an array type gives a code of 128 or more, and a
# negative value that is no packed decimal gives the bare array code 64.
@pytest.mark.parametrize(
    "make, value",
    [(lambda: cv.create_array_type_enum(cv.INT), 132), (lambda: cv.create_type_enum(68, 0), 132),
     (lambda: cv.create_type_enum(-5, 0), 64), (lambda: cv.create_type_enum(101, 2), 165)],
)
def test_create_array_type_enum_raises_any_code_by_64(make, value):
    dt = cv.create_array_type_enum(make())
    assert type(dt) is cv.DataType
    assert int(dt) == value


def test_create_array_type_enum_needs_a_data_type():
    with pytest.raises(TypeError):
        cv.create_array_type_enum(4)


def test_create_form_enum():
    form = cv.create_form_enum(5)
    assert type(form) is cv.DataForm
    assert int(form) == 5
    assert repr(form) == repr(cv.DICT)


def test_enum_type_and_form():
    assert repr(cv.INT.type) == "DataType(INT, val=4)"
    assert repr(cv.ERROR.form) == "DataForm(SCALAR, val=0)"
    assert cv.INT.type is not cv.INT.type


@pytest.mark.parametrize("cls", [cv.DataType, cv.DataForm, cv.ObjectType, cv.LogLevel, cv.PartitionType])
def test_named_enumerations_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls("x", 1, 1)


def test_enum_int_constructor():
    e = cv.EnumInt("x", 1, 7)
    assert int(e) == 1
    assert str(e) == "x"
    assert repr(e) == "EnumInt(x, val=1)"
    with pytest.raises(TypeError):
        cv.EnumInt(1, 1, 1)


def test_item_access_on_data_forms():
    assert cv.VECTOR["x"] is None
    assert cv.INT["x"] is None
    form = cv.create_form_enum(1)
    form.set_function(lambda name, key: (name, key))
    assert form["k"] == ("VECTOR", "k")
    # The test is on the kind, not the class.
    generic = cv.EnumInt("f", 3, 2)
    generic.set_function(lambda name, key: name + str(key))
    assert generic[1] == "MATRIX1"
    form.set_function(None)
    assert form["k"] is None


# Item access answers every key, so iterating would never end: iteration is refused instead.
@pytest.mark.parametrize("make", [lambda: cv.INT, lambda: cv.VECTOR, lambda: cv.EnumInt("e", 1, 0), lambda: cv.ERROR])
def test_enumerations_are_not_iterable(make):
    with pytest.raises(TypeError, match="not iterable"):
        iter(make())
    with pytest.raises(TypeError, match="not iterable"):
        list(make())


def test_set_function_on_module_constant_does_not_touch_other_copies():
    cv.VECTOR.set_function(lambda name, key: key)
    try:
        assert cv.VECTOR[5] == 5
        assert cv.create_form_enum(1)[5] is None
    finally:
        cv.VECTOR.set_function(None)


def test_function_errors_pass_through():
    form = cv.create_form_enum(1)

    def boom(name, key):
        raise KeyError("nope")

    form.set_function(boom)
    with pytest.raises(KeyError):
        form[0]


def test_enumerations_take_attributes():
    cv.create_form_enum(1).note = 5
    with pytest.raises(AttributeError):
        cv.Int(1).note = 5


def test_enum_int_wrapped_by_the_engine_is_an_int():
    # An engine enumerated integer travels as an INT.
    assert type(cv.INT + cv.Int(0)) is cv.Int


def test_enum_ints_compare_as_integers():
    assert bool(cv.INT == cv.Int(4))
    assert re.fullmatch(r"Int\(5\)", repr(cv.INT + cv.Int(1)))
