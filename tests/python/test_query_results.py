"""A query's result is a value of its own, for a table handed in from Python too."""
import numpy as np
import pandas as pd
import pytest


def given_table(cv, kind):
    columns = {"a": [1, 2, 3], "b": [10, 20, 30]}
    if kind == "convert_table":
        return cv.convert_table(columns, {"a": "INT", "b": "INT"})
    # Columns from NumPy arrays, which the engine may read in place.
    return cv.convert_table(pd.DataFrame({k: np.array(v, dtype=np.int64) for k, v in columns.items()}), {})


@pytest.mark.parametrize("kind", ["convert_table", "numpy"])
@pytest.mark.parametrize("script, expected", [
    ("u = select * from g; append!(u, u); size(g)", 3),
    ("u = select a from g; update u set a = 0; exec sum(a) from g", 6),
    ("v = exec b from g; update g set b = 5; sum(v)", 60),
    ("x = g.a; append!(x, 4); size(g)", 3),
    ("update g set a = b, b = a; exec sum(b) from g", 6),
])
def test_a_result_leaves_its_source_alone(runtime, kind, script, expected):
    cv = runtime
    table = given_table(cv, kind)
    assert cv._global_exec(script, {"g": table}) == expected
    assert len(table) == 3
