"""The engine's table doors driven from Python, for any column type: each driver writes a vector into
a new table of one column v of the given type and reads the column back (an engine vector)."""
import itertools

import numpy as np
import pytest

import _corvanecpp as cv

OLTP_OPTIONS = {"readOnly": False, "enableWAL": True, "syncOnTxnCommit": False, "enableCheckpoint": True,
                "checkpointThreshold": 100, "checkpointInterval": 31536000}
_names = itertools.count()


@pytest.fixture(scope="module")
def oltp(runtime, tmp_path_factory):
    """One OLTP database for a module's doors (each write makes a table of its own), in a temporary
    folder pytest removes."""
    return cv.OLTPConnectionImpl.connect(str(tmp_path_factory.mktemp("doors") / "oltp"), dict(OLTP_OPTIONS))


def column_of(table):
    return cv._global_exec("exec v from t", {"t": table})


def table_door_drivers(oltp, stream=False):
    """{door: write(type, vector) -> column v read back}. The doors that append to or change a table
    made for them make a stream table when `stream` is set, an in-memory table otherwise."""
    make = cv.create_stream_table if stream else cv.create_table

    def new_table(target, rows=0):
        return make({"v": target}, rows, rows)

    def append(target, vector):
        t = new_table(target)
        cv._global_call("append!", t, cv.convert_table({"v": vector}, {}))
        return column_of(t)

    def script_append(target, vector):
        t = new_table(target)
        cv._global_exec("append!(t, d)", {"t": t, "d": cv.convert_table({"v": vector}, {})})
        return column_of(t)

    def function_append(target, vector):
        t = new_table(target)
        cv._append_(t, cv.convert_table({"v": vector}, {}))
        return column_of(t)

    def insert(target, vector):
        t = cv.create_stream_table({"v": target}, 0, 0)
        cv._global_exec("insert into t values(vs)", {"t": t, "vs": vector})
        return column_of(t)

    def shared_insert(target, vector):
        name = f"doors_shared_{next(_names)}"
        cv.create_stream_table({"v": target}, 0, 0).share(name)
        try:
            cv._global_exec(f"insert into {name} values(vs)", {"vs": vector})
            return cv._global_exec(f"exec v from {name}")
        finally:
            cv._global_exec(f'undef("{name}", 2)')

    def update(target, vector):
        t = new_table(target, len(vector))
        cv._global_exec("update t set v = vs", {"t": t, "vs": vector})
        return column_of(t)

    def element_write(target, vector):
        t = new_table(target, len(vector))
        cv._global_exec("t.v[ids] = vs", {"t": t, "vs": vector, "ids": np.arange(len(vector), dtype="int32")})
        return column_of(t)

    def oltp_table(target):
        name = f"doors_{next(_names)}"
        oltp.create_table(name, types={"id": "INT", "v": target}, primary="id", secondary=[])
        return name

    def oltp_insert(target, vector):
        name = oltp_table(target)
        ids = cv.Vector.from_numpy(np.arange(len(vector), dtype="int32"))
        oltp.sql(f"target = objByName(`{name}); insert into target values (ids, vs)", vars={"ids": ids, "vs": vector})
        return oltp.sql(f"exec v from objByName(`{name})")

    def oltp_update(target, vector):
        name = oltp_table(target)
        ids = cv.Vector.from_numpy(np.arange(len(vector), dtype="int32"))
        oltp.sql(f"target = objByName(`{name}); insert into target values (ids, nulls); update target set v = vs",
                 vars={"ids": ids, "nulls": cv.Vector.from_list([None] * len(vector), type=target), "vs": vector})
        return oltp.sql(f"exec v from objByName(`{name})")

    return {"append!": append, "append! in a script": script_append, "_append_": function_append,
            "insert into": insert, "insert into a shared table by name": shared_insert, "OLTP insert into": oltp_insert,
            "update": update, "element write of a table's column": element_write, "OLTP update": oltp_update}
