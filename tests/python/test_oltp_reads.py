"""Every read of an OLTP table object from Python sees what its connection sees: the committed rows,
and the connection's own open transaction, never another connection's uncommitted changes."""
import copy

import pandas as pd
import pytest

import _corvanecpp as cv


OPTIONS = {
    "readOnly": False, "enableWAL": True, "syncOnTxnCommit": False,
    "enableCheckpoint": True, "checkpointThreshold": 100, "checkpointInterval": 31536000,
}
COMMITTED = {"code": [10, 20], "amt": [1, 2]}
OWN = {"code": [10, 20, 30], "amt": [1, 99, 3]}  # the writer's open transaction: 20 updated, 30 added

ACCESSORS = {
    "str": str,
    "repr": repr,
    "column by key": lambda t: t["amt"].to_list(),
    "column to_numpy": lambda t: t["amt"].to_numpy().tolist(),
    "column by attribute": lambda t: t.amt.to_list(),
    "row by position": lambda t: [str(t[i]) for i in range(3) if i < len(t)],
    "slice": lambda t: str(t[0:len(t)]),
    "len": len,
    "iteration": lambda t: [str(row) for row in t],
    "to_pandas": lambda t: t.to_pandas().to_dict("list"),
    "copy": lambda t: str(copy.copy(t)),
    "deepcopy": lambda t: str(copy.deepcopy(t)),
    "dumps": lambda t: str(cv.loads(cv.dumps(t))),
    "fast_convert": lambda t: cv.fast_convert(t).to_dict("list"),
}

# How a connection gets its table object: by name, as a script's result, as what its update gives.
SOURCES = {
    "get_table": lambda conn: conn.get_table("acc"),
    "script result": lambda conn: conn.sql("objByName(`acc)"),
    "update result": lambda conn: conn.sql("t = objByName(`acc); update t set amt = amt + 0l where code = 10l"),
}


@pytest.fixture(scope="module")
def connections(runtime, tmp_path_factory):
    """A reader outside the transaction and a writer inside it, with the writer's change still open."""
    path = str(tmp_path_factory.mktemp("oltp_reads") / "db")
    reader = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    writer = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    reader.create_table("acc", types={"code": "LONG", "amt": "LONG"}, primary="code", secondary=[])
    reader.sql("t = objByName(`acc); insert into t values ([10l, 20l], [1l, 2l])")
    writer.begin_transaction()
    writer.sql("t = objByName(`acc); update t set amt = 99l where code = 20l; insert into t values (30l, 3l)")
    yield {"reader": reader, "writer": writer}
    writer.rollback()


def expected(accessor, rows):
    """The accessor's answer for a plain table holding `rows`."""
    return ACCESSORS[accessor](cv.Table.from_pandas(pd.DataFrame(rows)))


@pytest.mark.parametrize("source", list(SOURCES))
@pytest.mark.parametrize("role, rows", [("reader", COMMITTED), ("writer", OWN)])
@pytest.mark.parametrize("accessor", list(ACCESSORS))
def test_a_table_object_reads_as_its_connection_sees_the_table(connections, accessor, role, rows, source):
    table = SOURCES[source](connections[role])
    assert ACCESSORS[accessor](table) == expected(accessor, rows)


@pytest.mark.parametrize("role, rows", [("reader", COMMITTED), ("writer", OWN)])
def test_a_table_passed_to_a_python_function_reads_as_the_calling_script_sees_it(connections, role, rows):
    seen = []
    call = cv.FunctionDef(lambda t: seen.append((str(t), t["amt"].to_list(), len(t))) or 0)
    connections[role].sql("f(objByName(`acc))", vars={"f": call})
    reference = cv.Table.from_pandas(pd.DataFrame(rows))
    assert seen == [(str(reference), rows["amt"], len(rows["code"]))]


def test_a_table_object_reads_afresh_and_sees_a_commit(runtime, tmp_path):
    path = str(tmp_path / "db")
    reader = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    writer = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    table = reader.create_table("acc", types={"code": "LONG", "amt": "LONG"}, primary="code", secondary=[])
    reader.sql("t = objByName(`acc); insert into t values ([10l, 20l], [1l, 2l])")
    writer.begin_transaction()
    writer.sql("t = objByName(`acc); update t set amt = 99l where code = 20l; insert into t values (30l, 3l)")
    assert (len(table), table["amt"].to_list()) == (2, [1, 2])
    assert hash(table) == hash(table)  # the object's identity, whatever the reads copy
    writer.commit()
    assert (len(table), table["amt"].to_list()) == (3, [1, 99, 3])
