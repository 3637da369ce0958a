"""Every object array, list and dictionary the module hands back holds real Python objects, None
for a null: each element of what comes back is touched (compared, tested for NA, shown, listed), as
a user's code would, and a null slot would end the interpreter."""
import pandas as pd
import pytest

import _corvanecpp as cv
from convert_support import ARRAY_VECTOR, VECTOR, assert_slots_filled, touch


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


ALL_NONE = pd.DataFrame({"c": [None, None], "n": [1, 2]})


def void_vector():
    return cv.convert_vector([None, None, None], VECTOR)


# (what comes back, the Python values it must give once every element is touched)
RESULTS = [
    ("all-None column to_pandas", lambda: cv.convert_table(ALL_NONE, {}).to_pandas()["c"].to_numpy(),
     [None, None]),
    ("all-None column to_numpy", lambda: cv.convert_table(ALL_NONE, {})["c"].to_numpy(), [None, None]),
    ("VOID vector to_numpy", lambda: void_vector().to_numpy(), [None, None, None]),
    ("VOID vector to_list", lambda: void_vector().to_list(), [None, None, None]),
    ("ANY vector with nulls to_numpy", lambda: cv.convert_vector([None, [1, None], "a"], 1).to_numpy(),
     None),
    ("ANY vector with nulls to_list", lambda: cv.convert_vector([None, [1, None], "a"], 1).to_list(), None),
    ("STRING vector with a null to_numpy", lambda: cv.convert_vector(["a", None], VECTOR, "STRING").to_numpy(),
     ["a", ""]),
    ("SYMBOL vector with a null to_numpy", lambda: cv.convert_vector(["a", None], VECTOR, "SYMBOL").to_numpy(),
     ["a", None]),
    ("DECIMAL vector with a null to_numpy",
     lambda: cv.convert_vector([None, None], VECTOR, "DECIMAL64(2)").to_numpy(), [None, None]),
    ("BOOL vector with a null to_numpy", lambda: cv.convert_vector([True, None], VECTOR).to_numpy(),
     [True, None]),
    ("array vector with empty and null rows to_numpy",
     lambda: cv.convert_vector([[1, None], [], [None]], ARRAY_VECTOR).to_numpy(), None),
    ("array vector to_list", lambda: cv.convert_vector([[1, None], [], [None]], ARRAY_VECTOR).to_list(), None),
    ("dictionary of nulls to_dict", lambda: cv.convert_dictionary({"a": None, "b": [None, None]}, None, None, True)
     .to_dict(), None),
    ("pair to_list", lambda: cv._global_exec("int(NULL):1").to_list(), [None, 1]),
    ("table of VOID, ANY and text columns to_pandas",
     lambda: cv.convert_table({"v": [None, None], "s": ["x", None], "a": [[1], [None]]}, {}).to_pandas(), None),
    ("tuple of nulls through a script", lambda: cv._global_exec("x", {"x": (None, None)}).to_list(), None),
    ("STRING matrix to_numpy", lambda: cv.create_matrix("STRING", 2, 2, 0, None).to_numpy(), None),
]


@pytest.mark.parametrize("make, expected", [(m, e) for _, m, e in RESULTS], ids=[name for name, _, _ in RESULTS])
def test_every_element_of_a_result_is_a_real_object(make, expected):
    got = touch(make())
    if expected is not None:
        assert got == expected


def test_a_round_trip_of_an_all_none_column_compares_equal():
    back = cv.convert_table(ALL_NONE, {}).to_pandas()
    assert_slots_filled(back)
    assert back["c"].equals(pd.Series([None, None], name="c"))
    assert back["c"].isna().all() and back["n"].tolist() == [1, 2]
    assert "None" in repr(back)
