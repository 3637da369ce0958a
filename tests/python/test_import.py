import builtins

import pytest

import _corvanecpp as cv


def test_docstring():
    assert cv.__doc__ == "_corvanecpp: this is a C++ boosted Halcyra Python API"


def test_plugin_information_needs_no_runtime():
    assert cv.get_plugin_info() == "3.00.4.3 2025.10.23"
    assert cv.get_plugin_version() == "3.00.4.3"


@pytest.mark.parametrize(
    "name, base",
    [
        ("Warning", "Exception"),
        ("Error", "Exception"),
        ("InterfaceError", "Error"),
        ("DatabaseError", "Error"),
        ("DataError", "DatabaseError"),
        ("OperationalError", "DatabaseError"),
        ("IntegrityError", "DatabaseError"),
        ("InternalError", "DatabaseError"),
        ("ProgrammingError", "DatabaseError"),
        ("NotSupportedError", "DatabaseError"),
    ],
)
def test_error_class_bases(name, base):
    cls = getattr(cv, name)
    expected = Exception if base == "Exception" else getattr(cv, base)
    assert cls.__bases__ == (expected,)
    assert cls.__qualname__ == name or cls.__name__ == name
    assert cls.__module__ == "_corvanecpp"


def test_module_warning_is_not_builtin_warning():
    assert not issubclass(cv.Warning, builtins.Warning)
