"""Scalar wrapper classes: constructors from Python values, representations, conversions."""
import datetime
import decimal
import math
import re

import numpy as np
import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


# ---- constructors and their representations ----

REPR_CASES = [
    (lambda: cv.Int(5), "Int(5)"),
    (lambda: cv.Int(), "Int(null)"),
    (lambda: cv.Short(), "Short(null)"),
    (lambda: cv.Long(), "Long(null)"),
    (lambda: cv.Char(), "Char(null)"),
    (lambda: cv.Bool(True), "Bool(true)"),
    (lambda: cv.Bool(False), "Bool(false)"),
    (lambda: cv.Bool(), "Bool(null)"),
    (lambda: cv.Double(), "Double(null)"),
    (lambda: cv.Double(float("nan")), "Double(null)"),
    (lambda: cv.Double(float("inf")), "Double(null)"),
    (lambda: cv.Date(), "Date(null)"),
    (lambda: cv.Timestamp(), "Timestamp(null)"),
    (lambda: cv.Time(), "Time(null)"),
    (lambda: cv.NanoTimestamp(), "NanoTimestamp(null)"),
    (lambda: cv.Month(2024, 1), "Month(2024.01M)"),
    (lambda: cv.Month(year=2024, month=1), "Month(2024.01M)"),
    (lambda: cv.Time(1, 2, 3, 4), "Time(01:02:03.004)"),
    (lambda: cv.NanoTime(0, 0, 1, 5), "NanoTime(00:00:01.000000005)"),
    (lambda: cv.Date(2024, 1, 5), "Date(2024.01.05)"),
    (lambda: cv.DateTime(2024, 1, 5, 9, 30, 0), "DateTime(2024.01.05T09:30:00)"),
    (lambda: cv.Timestamp(2024, 1, 5, 9, 30, 0, 123), "Timestamp(2024.01.05T09:30:00.123)"),
    (lambda: cv.DateHour(2024, 1, 5, 9), "DateHour(2024.01.05T09)"),
    (lambda: cv.Decimal32(12345, 2), "Decimal32(123.45, scale=2)"),
    (lambda: cv.Decimal64(12345, 2), "Decimal64(123.45, scale=2)"),
    (lambda: cv.Decimal32.NULL_VALUE, "Decimal32(null, scale=0)"),
    (lambda: cv.Decimal128.NULL_VALUE, "Decimal128(null, scale=0)"),
    (lambda: cv.Duration(5), "Duration(5ns)"),
    (lambda: cv.Duration(5, "ms"), "Duration(5ms)"),
    (lambda: cv.Duration("5d"), "Duration(5d)"),
    (lambda: cv.Duration(None, "s"), "Duration(null)"),
    (lambda: cv.Void(), ""),
    (lambda: cv.Void.NULL_VALUE, ""),
]


@pytest.mark.parametrize("make, expected", REPR_CASES)
def test_repr(make, expected):
    assert repr(make()) == expected


RAW_VALUE_CASES = [
    (lambda: cv.Month(2024, 1), lambda: cv.Month(24288)),
    (lambda: cv.Time(1, 2, 3, 4), lambda: cv.Time(3723004)),
    (lambda: cv.Minute(0, 75), lambda: cv.Minute(75)),
    (lambda: cv.Minute(1, 2), lambda: cv.Minute(62)),
    (lambda: cv.Second(0, 0, 86399), lambda: cv.Second(86399)),
    (lambda: cv.Second(1, 2, 3), lambda: cv.Second(3723)),
    (lambda: cv.NanoTime(0, 0, 1, 5), lambda: cv.NanoTime(1_000_000_005)),
    (lambda: cv.DateHour(1970, 1, 1, 5), lambda: cv.DateHour(5)),
]


@pytest.mark.parametrize("make, raw", RAW_VALUE_CASES)
def test_component_constructors_compute_the_raw_count(make, raw):
    assert bool(make() == raw())


def test_void_values():
    assert cv.Void.VOID_VALUE is not cv.Void.NULL_VALUE
    assert cv.Void.VOID_VALUE.is_nothing()
    assert not cv.Void.NULL_VALUE.is_nothing()
    assert cv.Void.DFLT_VALUE.is_default()
    assert not cv.Void.VOID_VALUE.is_default()
    v = cv.Void()
    assert v.is_nothing() and str(v) == "NULL" and v.to_python() is None


# A text or bytes of one character is its code; CHAR holds the codes 0 to 127.
CHAR_CASES = [
    ("A", 65),
    (b"A", 65),
    (bytearray(b"a"), 97),
    (np.bytes_(b"a"), 97),
    (np.str_("A"), 65),
    ("\x7f", 127),
    ("\x00", 0),
    (65, 65),
    (-1, -1),
    (127, 127),
]


@pytest.mark.parametrize("arg, expected", CHAR_CASES)
def test_char_from_text_and_int(arg, expected):
    assert cv.Char(arg).to_python() == expected


# An empty text is the null, as convert_scalar reads it.
@pytest.mark.parametrize("arg", ["", b""])
def test_char_from_an_empty_text_is_null(arg):
    assert cv.Char(arg).is_null() and cv.convert_scalar(arg, "CHAR").is_null()


# A character past 127 is refused rather than wrapped (233 would be -23, 128 the null); a longer text
# is refused as convert_scalar refuses it.
@pytest.mark.parametrize(
    "arg, message",
    [
        ("\u00e9", "The character 'é' (code 233) is outside the range of CHAR, which holds the codes 0 to 127."),
        ("\x80", "The character '\\x80' (code 128) is outside the range of CHAR"),
        ("\u00ff", "The character 'ÿ' (code 255) is outside the range of CHAR"),
        (b"\xff", "The character b'\\xff' (code 255) is outside the range of CHAR"),
        ("\u20ac", "The character '€' (code 8364) is outside the range of CHAR"),
        ("ab", "Cannot convert str to CHAR."),
        (b"ab", "Cannot convert bytes to CHAR."),
    ],
)
def test_char_refuses_text(arg, message):
    with pytest.raises(cv.DataError, match=re.escape(message)):
        cv.Char(arg)


# Out-of-range ints are refused instead of keeping their low bits (Short(70000) is not 4464).
@pytest.mark.parametrize(
    "cls, value",
    [(cv.Short, 70000), (cv.Short, -32769), (cv.Short, 2**40), (cv.Char, 300), (cv.Char, -129), (cv.Char, 128)],
)
def test_narrow_ints_refuse_out_of_range_values(cls, value):
    with pytest.raises(cv.DataError, match="exceeds the range of"):
        cls(value)


# Unscaled decimal values and duration counts beyond their width name the class and the range.
@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: cv.Decimal32(2**31, 2), "Decimal32 value 2147483648 is out of range [-2147483647, 2147483647]."),
        (lambda: cv.Decimal32(-(2**40), 0), "Decimal32 value -1099511627776 is out of range"),
        (lambda: cv.Decimal64(2**63, 2), "Decimal64 value 9223372036854775808 is out of range"),
        (lambda: cv.Decimal64(2**200, 2), "Decimal64 value 1606938044258990275541962092341162602522202993782792835301376 "
                                         "is out of range"),
        (lambda: cv.Duration(2**31, "ms"), "Duration value 2147483648 is out of range"),
    ],
)
def test_decimal_and_duration_ints_refuse_out_of_range_values(call, message):
    with pytest.raises(RuntimeError, match=re.escape(message)):
        call()


def test_decimal_and_duration_ints_at_their_limits():
    assert repr(cv.Decimal32(2**31 - 1, 0)) == "Decimal32(2147483647, scale=0)"
    assert repr(cv.Decimal64(-(2**63) + 1, 0)) == "Decimal64(-9223372036854775807, scale=0)"
    assert repr(cv.Decimal64(cv.Bool(True), 1)) == "Decimal64(1.0, scale=1)"
    assert repr(cv.Duration(2**31 - 1, "ms")) == "Duration(2147483647ms)"


@pytest.mark.parametrize("cls, value", [(cv.Short, 32767), (cv.Short, -32767), (cv.Char, -127)])
def test_narrow_ints_keep_values_in_range(cls, value):
    assert cls(value).to_python() == value


@pytest.mark.parametrize("call, text", [
    (lambda: cv.Int(2**31), "int cannot be converted because it exceeds the range of INT."),
    (lambda: cv.Long(2**63), "int cannot be converted because it exceeds the range of LONG."),
    (lambda: cv.Int(1.5), "Cannot convert float to INT."),
    (lambda: cv.DateHour(2**32 + 5), "int cannot be converted because it exceeds the range of DATEHOUR."),
])
def test_ints_fit_no_form(call, text):
    with pytest.raises(cv.DataError, match=re.escape(text)):
        call()


def test_bool_is_positional_only():
    with pytest.raises(TypeError):
        cv.Bool(data=True)


# Bool(value) reads its value as convert_scalar(value, "BOOL") does, never by Python's truth: None,
# NaN and numbers other than 1 and 0 made a true or false Bool where every other door refuses them
# or reads the null marker as the null.
@pytest.mark.parametrize("given, expected", [
    (True, True), (False, False), (np.bool_(True), True), (1, True), (0, False), (np.int64(0), False),
    (-128, None), (np.int8(-128), None),
], ids=["True", "False", "np.bool_", "1", "0", "np.int64 0", "-128", "np.int8 -128"])
def test_a_bool_is_made_from_a_truth_value(given, expected):
    made = cv.Bool(given)
    assert made.is_null() if expected is None else made.to_python() is expected


@pytest.mark.parametrize("given, error, text", [
    (None, TypeError, "Bool() takes True or False, not None: Bool() with no argument is the null."),
    (float("nan"), cv.DataError, "Cannot convert float to BOOL."),
    (np.nan, cv.DataError, "Cannot convert float to BOOL."),
    (np.float32("nan"), cv.DataError, "Cannot convert float to BOOL."),
    (2.5, cv.DataError, "Cannot convert float to BOOL."),
    (1.0, cv.DataError, "Cannot convert float to BOOL."),
    (2, cv.DataError, "int cannot be converted because it exceeds the range of BOOL"),
    (-1, cv.DataError, "int cannot be converted because it exceeds the range of BOOL"),
    (decimal.Decimal(1), cv.DataError, "Cannot convert Decimal to BOOL."),
], ids=["None", "nan", "np.nan", "np.float32 nan", "2.5", "1.0", "2", "-1", "Decimal"])
def test_a_bool_refuses_what_is_no_truth_value(given, error, text):
    with pytest.raises(error) as refused:
        cv.Bool(given)
    assert text in str(refused.value)


# Every other scalar class reads its one value as convert_scalar(value, its type) does: a truth value,
# a fraction (a NumPy float32 or a one-element array too) or a Decimal given an integral or temporal
# type is refused, never taken as 1 or cut; NaN is the null; an engine value is checked as its value.
SCALAR_CLASSES = [(cv.Char, "CHAR"), (cv.Short, "SHORT"), (cv.Int, "INT"), (cv.Long, "LONG"), (cv.Float, "FLOAT"),
                  (cv.Double, "DOUBLE"), (cv.String, "STRING"), (cv.Date, "DATE"), (cv.Month, "MONTH"),
                  (cv.Time, "TIME"), (cv.Minute, "MINUTE"), (cv.Second, "SECOND"), (cv.DateTime, "DATETIME"),
                  (cv.Timestamp, "TIMESTAMP"), (cv.NanoTime, "NANOTIME"), (cv.NanoTimestamp, "NANOTIMESTAMP"),
                  (cv.DateHour, "DATEHOUR")]
SCALAR_INPUTS = [
    ("nan", lambda: float("nan")), ("inf", lambda: float("inf")), ("2.5", lambda: 2.5), ("True", lambda: True),
    ("np.True_", lambda: np.bool_(True)), ("5", lambda: 5), ("-128", lambda: -128), ("-2**31", lambda: -2**31),
    ("90000", lambda: 90000), ("2**40", lambda: 2**40), ("Decimal(1)", lambda: decimal.Decimal(1)),
    ("np.float32(2.5)", lambda: np.float32(2.5)), ("array([2.5])", lambda: np.array([2.5])),
    ("array([True])", lambda: np.array([True])), ("np.int64(5)", lambda: np.int64(5)),
    ("cv.Double(2.5)", lambda: cv.Double(2.5)), ("cv.Long(40000)", lambda: cv.Long(40000)),
    ("text", lambda: "2024.01.02"), ("date", lambda: datetime.date(2024, 1, 2)),
]


def scalar_outcome(make):
    try:
        made = make()
    except Exception as e:
        return type(e), str(e)
    return made.type, None if made.is_null() else str(made)


# (A text given Char is a character: test_char_from_text_and_int.)
@pytest.mark.parametrize("cls, type_name, given", [
    pytest.param(cls, type_name, given, id=f"{type_name}-{label}")
    for cls, type_name in SCALAR_CLASSES for label, given in SCALAR_INPUTS if (cls, label) != (cv.Char, "text")])
def test_a_scalar_class_reads_its_value_as_convert_scalar(cls, type_name, given):
    made = scalar_outcome(lambda: cls(given()))
    assert made == scalar_outcome(lambda: cv.convert_scalar(given(), type_name))
    if not isinstance(made[0], type):
        assert type(cls(given())) is cls


@pytest.mark.parametrize("make, text", [
    (lambda: cv.Int(True), "Cannot convert bool to INT."),
    (lambda: cv.Long(np.float32(2.5)), "Cannot convert float32 to LONG."),
    (lambda: cv.Short(np.array([2.5])), "Cannot convert float to SHORT."),
    (lambda: cv.Timestamp(np.float32(2.5)), "Cannot convert float32 to TIMESTAMP."),
    (lambda: cv.Int(decimal.Decimal(1)), "Cannot convert Decimal to INT."),
    (lambda: cv.Char(cv.Long(40000)), "The value 40000 is outside the range of CHAR; LONG holds it."),
    (lambda: cv.Int(cv.Double(2.5)), "The value 2.5 is not a whole number, as INT needs; DOUBLE holds it."),
    (lambda: cv.String(5), "Cannot convert int to STRING."),
    (lambda: cv.Second(90000), "The value 90000 is outside the range of SECOND; it holds a time of day, 0 to 86399."),
], ids=["Int(True)", "Long(float32)", "Short(array 2.5)", "Timestamp(float32)", "Int(Decimal)", "Char(Long 40000)",
        "Int(Double 2.5)", "String(5)", "Second(90000)"])
def test_a_scalar_class_refuses_what_its_type_does_not_hold(make, text):
    with pytest.raises(cv.DataError, match=re.escape(text)):
        make()


@pytest.mark.parametrize("cls", [cls for cls, _ in SCALAR_CLASSES], ids=[t for _, t in SCALAR_CLASSES])
def test_a_scalar_class_refuses_none_and_is_the_null_without_a_value(cls):
    name = cls.__name__
    with pytest.raises(TypeError, match=re.escape(f"{name}() takes a value, not None: {name}() with no argument is the null.")):
        cls(None)
    assert type(cls()) is cls and cls().is_null()
    assert cls(np.nan).is_null()


# NaN and the infinities are the null FLOAT, as on every other door; a double past FLOAT's range is
# refused rather than made an infinity.
def test_float_rounds_to_single_precision_and_makes_nan_null():
    for missing in (float("nan"), np.float32("nan"), float("inf"), -np.inf):
        assert cv.Float(missing).is_null()
        assert cv._global_exec("isNull(x)", {"x": cv.Float(missing)}).to_python()
    assert cv.Float(0.1).to_python() == 0.10000000149011612
    assert cv.Float().is_null()
    with pytest.raises(cv.DataError, match=re.escape("The value 1e+39 is outside the range of FLOAT; DOUBLE holds it.")):
        cv.Float(1e39)


def test_duration_refusals():
    with pytest.raises(cv.DataError, match="Cannot convert str to DURATION."):
        cv.Duration("zz")
    with pytest.raises(ValueError, match="Value must be an int."):
        cv.Duration(1.5)
    with pytest.raises(TypeError):
        cv.Duration()


def test_decimal_forms():
    assert cv.Decimal32(12345, 2).to_python() == decimal.Decimal("123.45")
    assert cv.Decimal32(5, 2).to_python() == decimal.Decimal("0.05")
    assert cv.Decimal128("1.230").type.__repr__().startswith("DataType(DECIMAL128(3)")
    assert "scale=3" in repr(cv.Decimal128("1.230"))
    assert "scale=0" in repr(cv.Decimal128("12"))
    assert "scale=2" in repr(cv.Decimal64(cv.Bool(True), 2))
    with pytest.raises(OverflowError):
        cv.Decimal128(2**127, 0)
    with pytest.raises(RuntimeError):
        cv.Decimal32(2**40, 2)
    with pytest.raises(TypeError):
        cv.Decimal32(5, 2.5)


def test_point_forms():
    assert repr(cv.Point(1.0, 2.0)) == repr(cv.Point(x=1.0, y=2.0)) == repr(cv.Point(1, 2))
    with pytest.raises(TypeError):
        cv.Point(1.0)


@pytest.mark.parametrize(
    "cls", [cv.Uuid, cv.Ipaddr, cv.Handle, cv.Resource, cv.Unknown, cv.Iterator, cv.DictionaryItems,
            cv.DictionaryItemsIterator]
)
def test_classes_without_constructor(cls):
    with pytest.raises(TypeError):
        cls()


def test_null_values_are_shared_objects_of_their_class():
    for cls in (cv.Bool, cv.Char, cv.Short, cv.Int, cv.Long, cv.Float, cv.Double, cv.Date, cv.Timestamp,
                cv.Uuid, cv.Int128, cv.Ipaddr, cv.Duration, cv.Decimal32, cv.Decimal64, cv.Decimal128):
        null = cls.NULL_VALUE
        assert type(null) is cls
    assert cv.Int.NULL_VALUE.is_null()
    assert cv.Double.NULL_VALUE.is_null()
    with pytest.raises(AttributeError):
        cv.Int.NULL_VALUE = cv.Int(1)


def test_string_and_blob():
    assert cv.String().to_python() == ""
    assert cv.Blob().to_python() == b""
    assert cv.String("a\x00b").to_python() == "a\x00b"
    assert cv.Blob(b"a\x00b").to_python() == b"a\x00b"
    with pytest.raises(TypeError):
        cv.Blob("text")
    assert cv.String(b"A\xc3\xa9B").to_python() == "A\u00e9B"
    # Bytes that are not UTF-8 would be dropped on the way back: refused as every STRING door does.
    with pytest.raises(cv.DataError, match=re.escape("The value b'A\\xe9B' is not UTF-8 text; STRING holds UTF-8 text only.")):
        cv.String(b"A\xe9B")
    bad = string_of_bytes(b"A\xe9B")
    assert str(bad) == "A\\xE9B"
    assert repr(bad) == "String(A\\xE9B)"
    with pytest.raises(UnicodeDecodeError):
        bad.to_python()


def string_of_bytes(raw):
    """A STRING holding `raw` as it is, even bytes that are not UTF-8: only altered dumps make one."""
    return cv.loads(cv.dumps(cv.String("#" * len(raw)))[:-len(raw)] + raw)


ESCAPE_CASES = [
    (b"A\xe9B", "A\\xE9B"),
    (b"\xe2\x82\xac", "\u20ac"),
    (b"x\xe2\x82", "x\\xE2\\x82"),
    (b"\xe2A", "\\xE2A"),
    (b"\xc3\xa9", "\u00e9"),
    (b"\xf0\x9f\x98\x80", "\U0001F600"),
    (b"\xff", "\\xFF"),
    (b"\x80", "\\x80"),
    # Forms Python's decoder refuses are escaped too, so str() never fails.
    (b"\xc0\x80", "\\xC0\\x80"),
    (b"\xed\xa0\x80", "\\xED\\xA0\\x80"),
    (b"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"),
]


@pytest.mark.parametrize("raw, text", ESCAPE_CASES)
def test_texts_escape_invalid_utf8(raw, text):
    assert str(string_of_bytes(raw)) == text


def test_int128_refuses_unreadable_text():
    with pytest.raises(cv.DataError):
        cv.Int128("not hex")


# ---- conversions ----

TO_PYTHON_CASES = [
    (lambda: cv.Int(5), 5),
    (lambda: cv.Int(), None),
    (lambda: cv.Char(65), 65),
    (lambda: cv.Bool(True), True),
    (lambda: cv.Bool(), None),
    (lambda: cv.Double(2.5), 2.5),
    (lambda: cv.Long(2**62), 2**62),
    (lambda: cv.Short(-5), -5),
    (lambda: cv.Date(2024, 1, 5), datetime.date(2024, 1, 5)),
    (lambda: cv.Void(), None),
]


@pytest.mark.parametrize("make, expected", TO_PYTHON_CASES)
def test_to_python(make, expected):
    assert make().to_python() == expected


@pytest.mark.parametrize(
    "make, name",
    [
        (lambda: cv.Uuid.NULL_VALUE, "Uuid"),
        (lambda: cv.Int128.NULL_VALUE, "Int128"),
        (lambda: cv.Ipaddr.NULL_VALUE, "Ipaddr"),
        (lambda: cv.Duration(5), "Duration"),
        (lambda: cv.Point(1.0, 2.0), "Point"),
    ],
)
def test_to_python_refusals(make, name):
    with pytest.raises(cv.NotSupportedError, match=f"Cannot convert a {name} to python object."):
        make().to_python()


INT_CASES = [
    (lambda: cv.Int(5), 5),
    (lambda: cv.Long(-7), -7),
    (lambda: cv.Short(3), 3),
    (lambda: cv.Char(65), 65),
    (lambda: cv.Bool(True), 1),
]


@pytest.mark.parametrize("make, expected", INT_CASES)
def test_int_of_integral_classes(make, expected):
    assert int(make()) == expected


@pytest.mark.parametrize(
    "make", [lambda: cv.Double(1.5), lambda: cv.Float(1.5), lambda: cv.Date(1), lambda: cv.Decimal32(1, 0), lambda: cv.String("5")]
)
def test_int_refused(make):
    with pytest.raises(cv.NotSupportedError, match="Conversion to python int is not supported."):
        int(make())


def test_bool_truth():
    assert bool(cv.Bool(True)) is True
    assert bool(cv.Bool(False)) is False
    with pytest.raises(cv.NotSupportedError, match="The truth value of a Constant is ambigous."):
        bool(cv.Int(1))


# A null Bool was true to `if`, and int() of a null gave the least LONG: a null has neither value,
# however it was made (alone, by the script, read from a vector).
@pytest.mark.parametrize("make, read, text", [
    (lambda: cv.convert_scalar(None, "BOOL"), bool, "A null BOOL has no truth value: ask is_null() first."),
    (lambda: cv._global_exec("bool(NULL)"), bool, "A null BOOL has no truth value: ask is_null() first."),
    (lambda: cv.Vector.from_list([True, None])[1], bool, "A null BOOL has no truth value: ask is_null() first."),
    (lambda: cv.convert_scalar(None, "BOOL"), int, "A null BOOL has no int value: ask is_null() first."),
    (lambda: cv._global_exec("char(NULL)"), int, "A null CHAR has no int value: ask is_null() first."),
    (lambda: cv._global_exec("short(NULL)"), int, "A null SHORT has no int value: ask is_null() first."),
    (lambda: cv.convert_scalar(None, "INT"), int, "A null INT has no int value: ask is_null() first."),
    (lambda: cv._global_exec("long(NULL)"), int, "A null LONG has no int value: ask is_null() first."),
])
def test_a_null_has_no_truth_value_and_no_int(make, read, text):
    value = make()
    assert value.is_null()
    with pytest.raises(TypeError) as info:
        read(value)
    assert str(info.value) == text
    assert value.to_python() is None


# A comparison with a null, or with None, is the engine's null BOOL: it passed an `if`, so that
# `Long(5) == None` and `[Double(null)] == [Double(5)]` were true. Now each such test raises, and
# the values compared through to_python() answer as Python does.
@pytest.mark.parametrize("test", [
    lambda five, null: bool(five == None),  # noqa: E711
    lambda five, null: bool(five != None),  # noqa: E711
    lambda five, null: bool(null < 5.0),
    lambda five, null: bool(null > 5.0),
    lambda five, null: bool(null == null),
    lambda five, null: 5.0 in [null],
    lambda five, null: [null] == [five],
    lambda five, null: (1, null) == (1, null + 0.0),
    lambda five, null: {"a": null} == {"a": five},
    lambda five, null: np.array([null < 5.0], dtype=bool),
], ids=["== None", "!= None", "<", ">", "null == null", "in", "lists", "tuples", "dicts", "NumPy bool cast"])
def test_a_comparison_with_a_null_has_no_truth_value(test):
    five, null = cv._global_exec("5.0"), cv._global_exec("double(NULL)")
    with pytest.raises(TypeError, match=re.escape("A null BOOL has no truth value: ask is_null() first.")):
        test(five, null)
    assert (null == None).is_null() and (null < 5.0).is_null()  # noqa: E711
    assert [null.to_python()] != [five.to_python()] and [null.to_python()] == [None]
    assert bool(five == 5.0) and not bool(five < 5.0)


def test_a_boolean_or_integer_with_a_value_keeps_it():
    assert [bool(cv._global_exec(s)) for s in ("true", "false")] == [True, False]
    assert [int(cv._global_exec(s)) for s in ("true", "char(-127)", "short(5)", "int(-3)", "long(2)")] == [1, -127, 5, -3, 2]


TYPE_CASES = [
    (lambda: cv.Int(5), "DataType(INT, val=4)"),
    (lambda: cv.Decimal64(1, 4), "DataType(DECIMAL64(4), val=-2147221466)"),
    (lambda: cv.Void(), "DataType(VOID, val=0)"),
    (lambda: cv.Point(1.0, 2.0), "DataType(POINT, val=35)"),
]


@pytest.mark.parametrize("make, expected", TYPE_CASES)
def test_type_property(make, expected):
    value = make()
    assert repr(value.type) == expected
    assert value.type is not value.type
    assert repr(value.form) == "DataForm(SCALAR, val=0)"


# Given a scale, an integer of any kind is the unscaled count, at every width; given none, a value
# is read as convert_scalar reads it for the class's type. Null markers are the null alike.
@pytest.mark.parametrize("cls", [cv.Decimal32, cv.Decimal64, cv.Decimal128])
@pytest.mark.parametrize("given, scale, want", [
    (5, 2, decimal.Decimal("0.05")),
    (np.int64(5), 2, decimal.Decimal("0.05")),
    (np.int8(5), 2, decimal.Decimal("0.05")),
    (lambda: cv.Long(5), 2, decimal.Decimal("0.05")),
    (lambda: cv.Short(5), 2, decimal.Decimal("0.05")),
    # an engine BOOL is no count: 1 at the scale, as convert_scalar and an item write take it
    (lambda: cv.Bool(True), 2, decimal.Decimal("1.00")),
    (lambda: cv.Bool(False), 2, decimal.Decimal("0.00")),
    (lambda: cv.Bool(), 2, None),
    (lambda: cv.Long(), 2, None),
    (-2**63, 2, None),
    (np.int32(-2**31), 2, None),
    (5, None, decimal.Decimal("5")),
    (np.int64(5), None, decimal.Decimal("5")),
    (-2**63, None, None),
    (decimal.Decimal("1E+2"), None, decimal.Decimal("100")),
    (decimal.Decimal("1E+2"), 2, decimal.Decimal("100.00")),
    (decimal.Decimal("-1.5E+1"), None, decimal.Decimal("-15")),
    # an array of one element is that element, a NumPy integer's count
    (np.array(5), 2, decimal.Decimal("0.05")),
    (np.array([5]), 2, decimal.Decimal("0.05")),
    (np.array([[5]]), 2, decimal.Decimal("0.05")),
    (np.array([5]), None, decimal.Decimal("5")),
])
def test_decimal_classes_read_each_integer_kind_one_way(cls, given, scale, want):
    value = given() if callable(given) else given
    made = cls(value) if scale is None else cls(value, scale)
    assert made.to_python() == want or (want is None and made.to_python() is None)
    if want is not None:
        assert made.to_python().as_tuple() == want.as_tuple()


# Given no scale, a value keeps its own, as convert_scalar reads it for the class's type: an engine
# decimal its scale, a float the places its shortest text writes (both were rounded to whole numbers,
# 0.05 to 0 without a word).
@pytest.mark.parametrize("cls", [cv.Decimal32, cv.Decimal64, cv.Decimal128])
@pytest.mark.parametrize("given, want", [
    (lambda: cv.Decimal64(5, 2), decimal.Decimal("0.05")),
    (lambda: cv.Decimal64(500, 2), decimal.Decimal("5.00")),
    (lambda: cv.Decimal32(7, 1), decimal.Decimal("0.7")),
    (lambda: cv.Decimal128(-125, 3), decimal.Decimal("-0.125")),
    (0.05, decimal.Decimal("0.05")),
    (1.5, decimal.Decimal("1.5")),
    (2.0, decimal.Decimal("2")),
    (1e-05, decimal.Decimal("0.00001")),
    (np.float64(0.125), decimal.Decimal("0.125")),
    (np.float32(1.5), decimal.Decimal("1.5")),
    # a FLOAT by its own shortest text, not its double's (0.10000000149011612)
    (np.float32(0.1), decimal.Decimal("0.1")),
    (np.float32(100.01), decimal.Decimal("100.01")),
    (np.float32(1e-05), decimal.Decimal("0.00001")),
    (lambda: cv.Float(0.1), decimal.Decimal("0.1")),
    (lambda: cv.Double(0.05), decimal.Decimal("0.05")),
    (lambda: cv.Float(0.5), decimal.Decimal("0.5")),
    (np.array([0.05]), decimal.Decimal("0.05")),
])
def test_decimal_classes_given_no_scale_keep_the_values_own(cls, given, want):
    value = given() if callable(given) else given
    made = cls(value)
    assert made.to_python().as_tuple() == want.as_tuple()
    assert cv.convert_scalar(value, cls.__name__.upper()).to_python().as_tuple() == want.as_tuple()


@pytest.mark.parametrize("call, error, text", [
    (lambda: cv.Decimal32(0.1 + 0.2), cv.DataError,
     "Scale out of bounds for DECIMAL32: the scale must be between 0 and 9, but got 17."),
    (lambda: cv.convert_scalar(1e-30, "DECIMAL64"), cv.DataError,
     "Scale out of bounds for DECIMAL64: the scale must be between 0 and 18, but got 30."),
    (lambda: cv.Decimal64(5, True), TypeError, "Decimal64() takes a whole number as its scale, not bool."),
    (lambda: cv.Decimal32(5, np.True_), TypeError, "Decimal32() takes a whole number as its scale, not bool."),
    (lambda: cv.Decimal32(5, 2.0), TypeError, "Decimal32() takes a whole number as its scale, not float."),
    (lambda: cv.Decimal64(5, 2**40), cv.DataError,
     "Scale out of bounds for DECIMAL64: the scale must be between 0 and 18, but got 1099511627776."),
    (lambda: cv.Decimal64(2**63, 0), RuntimeError,
     "Decimal64 value 9223372036854775808 is out of range [-9223372036854775807, 9223372036854775807]."),
])
def test_decimal_classes_refuse_a_scale_or_count_they_cannot_take(call, error, text):
    with pytest.raises(error, match=re.escape(text)):
        call()


# With a scale too: a truth value was read as the unscaled count (Decimal32(True, 2) was 0.01).
@pytest.mark.parametrize("cls", [cv.Decimal32, cv.Decimal64, cv.Decimal128])
@pytest.mark.parametrize("given", [True, np.True_, False, np.False_])
@pytest.mark.parametrize("scale", [None, 0, 2])
def test_decimal_classes_refuse_a_truth_value_with_or_without_a_scale(cls, given, scale):
    name = cls.__name__.upper()
    with pytest.raises(cv.DataError, match=re.escape(f"Cannot convert bool to {name}.")):
        cls(given, scale)


# A count on the width's null marker would read back as the null: refused, not made one.
@pytest.mark.parametrize("call, text", [
    (lambda: cv.Decimal32(-2**31, 0), "Decimal32 value -2147483648 is the null marker of its width"),
    (lambda: cv.Decimal32(-2**31), "The value -2147483648 is outside the range of DECIMAL32(0)"),
    (lambda: cv.Decimal128(-2**127, 2), "Decimal128 value -170141183460469231731687303715884105728 is the null marker"),
])
def test_a_decimal_count_on_its_widths_null_marker_is_refused(call, text):
    with pytest.raises(cv.DataError, match=re.escape(text)):
        call()
