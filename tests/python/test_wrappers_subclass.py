"""Python subclasses of Constant, Scalar and Vector overriding the wrapper's operations."""
import re

import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def pure_virtual(name):
    return pytest.raises(RuntimeError, match=re.escape(f'Tried to call pure virtual function "{name}"'))


class OnlyRepr(cv.Constant):
    def OperatorRepr(self):
        return "only repr"


class Everything(cv.Constant):
    def isNull(self):
        return 1

    def getDataForm(self):
        return "form"

    def getDataType(self):
        return "type"

    def OperatorBool(self):
        return 0

    def OperatorInt(self):
        return "12"

    def OperatorStr(self):
        return b"bytes text"

    def OperatorRepr(self):
        return "everything"

    def OperatorNeg(self):
        return "neg"

    def OperatorAbs(self):
        return "abs"

    def OperatorAdd(self, other):
        return ("add", other)

    def OperatorAddR(self, other):
        return ("radd", other)

    def OperatorLT(self, other):
        return ("lt", other)

    def OperatorXorR(self, other):
        return ("rxor", other)


HOOK_CASES = [
    (lambda x: x.is_null(), True),
    (lambda x: x.form, "form"),
    (lambda x: x.type, "type"),
    (lambda x: bool(x), False),
    (lambda x: int(x), 12),
    (lambda x: str(x), "bytes text"),
    (lambda x: repr(x), "everything"),
    (lambda x: -x, "neg"),
    (lambda x: abs(x), "abs"),
    (lambda x: x + 1, ("add", 1)),
    (lambda x: 1 + x, ("radd", 1)),
    (lambda x: x < 2, ("lt", 2)),
    (lambda x: 3 ^ x, ("rxor", 3)),
]


@pytest.mark.parametrize("operation, expected", HOOK_CASES)
def test_constant_subclass_hooks(operation, expected):
    assert operation(Everything()) == expected


MISSING_HOOK_CASES = [
    (lambda x: str(x), "CorvaneConstant::OperatorStr"),
    (lambda x: x.is_null(), "CorvaneConstant::isNull"),
    (lambda x: x.form, "CorvaneConstant::getDataForm"),
    (lambda x: x.type, "CorvaneConstant::getDataType"),
    (lambda x: bool(x), "CorvaneConstant::OperatorBool"),
    (lambda x: int(x), "CorvaneConstant::OperatorInt"),
    (lambda x: -x, "CorvaneConstant::OperatorNeg"),
    (lambda x: abs(x), "CorvaneConstant::OperatorAbs"),
    (lambda x: x + 1, "CorvaneConstant::OperatorAdd"),
    (lambda x: 1 - x, "CorvaneConstant::OperatorSubR"),
    (lambda x: x < 1, "CorvaneConstant::OperatorLT"),
    (lambda x: x ** 2, "CorvaneConstant::OperatorPow"),
    (lambda x: x | 1, "CorvaneConstant::OperatorOr"),
]


@pytest.mark.parametrize("operation, name", MISSING_HOOK_CASES)
def test_constant_subclass_without_the_method(operation, name):
    x = OnlyRepr()
    assert repr(x) == "only repr"
    with pure_virtual(name):
        operation(x)


def test_only_the_exact_name_is_looked_up():
    class Underscored(cv.Constant):
        def _isNull(self):
            return True

    with pure_virtual("CorvaneConstant::isNull"):
        Underscored().is_null()


def test_constant_subclass_item_access_uses_the_base():
    class Indexed(cv.Constant):
        def OperatorGetItem(self, key):
            return "never"

    # Item access and membership have no hook; Constant binds no indexing, and membership reads the
    # (missing) constant.
    with pytest.raises(TypeError):
        Indexed()[0]
    with pytest.raises(cv.InterfaceError, match=re.escape("Invalid Reference of Object.")):
        1 in Indexed()


@pytest.mark.parametrize(
    "method, value, error",
    [("OperatorInt", "x", ValueError), ("OperatorRepr", 5, RuntimeError), ("OperatorStr", None, RuntimeError),
     ("isNull", object(), RuntimeError)],
)
def test_hook_result_conversions_fail_cleanly(method, value, error):
    cls = type("Bad", (cv.Constant,), {method: lambda self: value})
    operation = {"OperatorInt": int, "OperatorRepr": repr, "OperatorStr": str, "isNull": lambda x: x.is_null()}[method]
    with pytest.raises(error):
        operation(cls())


def test_hook_errors_pass_through():
    class Raising(cv.Constant):
        def OperatorBool(self):
            raise KeyError("mine")

    with pytest.raises(KeyError, match="mine"):
        bool(Raising())

    class BadTruth(cv.Constant):
        def OperatorBool(self):
            return BadTruthValue()

    class BadTruthValue:
        def __bool__(self):
            raise ZeroDivisionError

    with pytest.raises(ZeroDivisionError):
        bool(BadTruth())


class MyScalar(cv.Scalar):
    def toPython(self):
        return 42

    def getDataType(self):
        return cv.INT


def test_scalar_subclass():
    x = MyScalar()
    assert x.to_python() == 42
    assert repr(x.type) == "DataType(INT, val=4)"
    assert repr(x.form) == "DataForm(SCALAR, val=0)"
    with pure_virtual("CorvaneConstant::OperatorStr"):
        str(x)
    with pure_virtual("CorvaneConstant::OperatorRepr"):
        repr(x)
    # The operators are the base's, on an empty constant.
    with pytest.raises(cv.InterfaceError, match=re.escape("Invalid Reference of Object.")):
        x + 1
    with pytest.raises(cv.InterfaceError):
        x.is_null()


def test_scalar_subclass_missing_to_python():
    class Bare(cv.Scalar):
        pass

    with pure_virtual("CorvaneScalar::toPython"):
        Bare().to_python()
    with pure_virtual("CorvaneScalar::getDataType"):
        Bare().type


def test_plain_constant_and_scalar_objects():
    assert isinstance(cv.Constant(), cv.Constant)
    assert isinstance(cv.Scalar(), cv.Scalar)
    with pytest.raises(AttributeError):
        cv.Constant().note = 1


class MyVector(cv.Vector):
    def toList(self):
        return ["mine"]

    def OperatorRepr(self):
        return "MyVector()"


def test_vector_subclass():
    v = MyVector()
    assert v.to_list() == ["mine"]
    assert repr(v) == "MyVector()"
    with pure_virtual("CorvaneVector::toNumpy"):
        v.to_numpy()
    with pytest.raises(cv.InterfaceError):
        str(v)
    assert repr(v.form) == "DataForm(VECTOR, val=1)"


def test_plain_vector_is_not_the_trampoline():
    v = cv.Vector()
    with pytest.raises(cv.InterfaceError):
        v.to_list()
    with pytest.raises(cv.InterfaceError):
        repr(v)


def test_hooks_run_from_an_engine_free_thread():
    import threading

    results = []

    def work():
        results.append(repr(Everything()))

    thread = threading.Thread(target=work)
    thread.start()
    thread.join()
    assert results == ["everything"]
