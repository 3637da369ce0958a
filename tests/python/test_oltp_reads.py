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
    "in": lambda t: refusal(lambda: 10 in t),
}


def refusal(work):
    """The type and text of what `work` raises."""
    with pytest.raises(Exception) as raised:
        work()
    return type(raised.value).__name__, str(raised.value)

# How a connection gets its table object: by name, as a script's result, as what its update gives.
SOURCES = {
    "get_table": lambda conn: conn.get_table("acc"),
    "script result": lambda conn: conn.sql("objByName(`acc)"),
    "update result": lambda conn: conn.sql("t = objByName(`acc); update t set amt = amt + 0l where code = 10l"),
}


def open_change(path):
    """A reader outside the transaction and a writer inside it, with the writer's change (OWN) still
    open, and the reader's table object."""
    reader = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    writer = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    table = reader.create_table("acc", types={"code": "LONG", "amt": "LONG"}, primary="code", secondary=[])
    reader.sql("t = objByName(`acc); insert into t values ([10l, 20l], [1l, 2l])")
    writer.begin_transaction()
    writer.sql("t = objByName(`acc); update t set amt = 99l where code = 20l; insert into t values (30l, 3l)")
    return reader, writer, table


@pytest.fixture(scope="module")
def connections(runtime, tmp_path_factory):
    reader, writer, _ = open_change(str(tmp_path_factory.mktemp("oltp_reads") / "db"))
    reader.create_table("tally", types={"k": "LONG", "n": "LONG"}, primary="k", secondary=[])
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
    _, writer, table = open_change(str(tmp_path / "db"))
    assert (len(table), table["amt"].to_list()) == (2, [1, 2])
    assert hash(table) == hash(table)  # the object's identity, whatever the reads copy
    writer.commit()
    assert (len(table), table["amt"].to_list()) == (3, [1, 99, 3])


# Reads of the table inside a script, each giving numbers; a list comes back sorted (rows have no fixed order).
SCRIPT_READS = {
    "size": "size(t)",
    "rows": "rows(t)",
    "cols": "cols(t)",
    "t.col": "t.amt",
    "t[`col]": "t[`amt]",
    "t[i]": "r = []; for (i in 0:size(t)) { append!(r, t[i][`amt]) }; r",
    "sum": "sum(t.amt)",
    "avg": "avg(t.amt)",
    "exec without where": "exec amt from t",
    "script function": "def total(tb) { return [size(tb), sum(tb.amt), sum(tb[`amt])] }; total(t)",
}


def script_read(read, rows):
    """What a read gives for a table of `rows` (code, amt)."""
    amt = sorted(rows["amt"])
    return {
        "size": len(amt), "rows": len(amt), "cols": 2, "t.col": amt, "t[`col]": amt, "t[i]": amt,
        "sum": sum(amt), "avg": pytest.approx(sum(amt) / len(amt)), "exec without where": amt,
        "script function": [len(amt), sum(amt), sum(amt)],
    }[read]


def run_read(conn, read):
    value = conn.sql("t = objByName(`acc); " + SCRIPT_READS[read])
    if not hasattr(value, "to_list"):
        return value.to_python()
    return value.to_list() if read == "script function" else sorted(value.to_list())


@pytest.fixture(scope="module", params=["open", "committed", "rolled back"])
def after(request, runtime, tmp_path_factory):
    """A reader and a writer, the writer's transaction open, committed or rolled back; the rows each
    connection should see."""
    reader, writer, _ = open_change(str(tmp_path_factory.mktemp("oltp_script_reads") / "db"))
    seen = {"open": {"reader": COMMITTED, "writer": OWN}, "committed": {"reader": OWN, "writer": OWN},
            "rolled back": {"reader": COMMITTED, "writer": COMMITTED}}[request.param]
    if request.param == "committed":
        writer.commit()
    elif request.param == "rolled back":
        writer.rollback()
    yield {"reader": reader, "writer": writer}, seen
    if writer.check_transaction():
        writer.rollback()


@pytest.mark.parametrize("role", ["reader", "writer"])
@pytest.mark.parametrize("read", list(SCRIPT_READS))
def test_a_script_reads_the_rows_its_connection_sees(after, read, role):
    connections, seen = after
    assert run_read(connections[role], read) == script_read(read, seen[role])


@pytest.mark.parametrize("role, rows", [("reader", COMMITTED), ("writer", OWN)])
def test_a_change_of_another_table_reads_the_rows_its_connection_sees(connections, role, rows):
    conn = connections[role]
    key = 1 if role == "reader" else 2
    conn.sql(f"g = objByName(`tally); insert into g values ({key}l, 0l)")
    counted = conn.sql(f"t = objByName(`acc); g = objByName(`tally); "
                       f"update g set n = size(t) * 1000l + sum(t.amt) where k = {key}l; "
                       f"g[`n][g[`k] == {key}l] = g[`n][g[`k] == {key}l] + size(t) * 100000l; "
                       f"exec n from g where k = {key}l")
    assert counted.to_list() == [len(rows["amt"]) * 101000 + sum(rows["amt"])]


@pytest.mark.parametrize("change, rows", [
    # positions read inside the changing statement are the table's own, beside another transaction's rows
    ("t.amt[t.code == 10l] = 5.0", {10: 5.0, 20: 2.0}),
    ("update t set amt = amt + 1.0 where code = 10l", {10: 2.0, 20: 2.0}),
    ("delete from t where code = 10l", {20: 2.0}),
    ("append!(t, rows)", {10: 1.0, 20: 2.0, 40: 4.0}),
    ("insert into t values (40l, 4.0); t.amt[t.code == 40l] = 8.0", {10: 1.0, 20: 2.0, 40: 8.0}),
])
def test_changes_beside_another_open_transaction_work_on_the_table(runtime, tmp_path, change, rows):
    path = str(tmp_path / "db")
    reader = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    other = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    reader.create_table("acc", types={"code": "LONG", "amt": "DOUBLE"}, primary="code", secondary=[])
    reader.sql("t = objByName(`acc); insert into t values ([10l, 20l, 25l], [1.0, 2.0, 2.5])")
    other.begin_transaction()
    other.sql("t = objByName(`acc); delete from t where code = 25l; insert into t values (30l, 3.0)")
    reader.sql("t = objByName(`acc); " + change, vars={"rows": pd.DataFrame({"code": [40], "amt": [4.0]})})
    frame = reader.sql("select code, amt from objByName(`acc)").to_pandas()
    assert dict(zip(frame["code"], frame["amt"])) == {**rows, 25: 2.5}
    other.commit()
    frame = reader.sql("select code, amt from objByName(`acc)").to_pandas()
    assert dict(zip(frame["code"], frame["amt"])) == {**rows, 30: 3.0}


# A statement of one connection while another holds uncommitted work on the table: the rows it
# selects and every read of the table in it see the committed rows and its own transaction's.
# Committed {1: 4, 2: 5, 3: 9, 6: 2} (size 4, sum 20, avg 5, max 9); the other transaction's
# rows {1: 4, 2: 50, 3: 9, 4: 7, 5: 8} (2 updated, 6 deleted, 4 and 5 added: size 5, sum 78).
SEEN_BY_CHANGES = {
    "update set sum(t.col)": ("update t set amt = sum(t.amt) where code = 1l", {1: 20.0}),
    "update set size(t)": ("update t set amt = double(size(t)) * 10.0 where code = 1l", {1: 40.0}),
    "update set t[`col]": ("update t set amt = max(t[`amt]) where code = 1l", {1: 9.0}),
    "update set script function": ("def total(tb) { return sum(tb.amt) }; update t set amt = total(t) where code = 1l",
                                   {1: 20.0}),
    "update where size(t)": ("update t set amt = 0.0 where code = 1l and size(t) = 4", {1: 0.0}),
    "update where column against its aggregate": ("update t set amt = 0.0 where amt > avg(amt)", {3: 0.0}),
    "update where exec subquery": ("update t set amt = 0.0 where amt > (exec avg(amt) from t)", {3: 0.0}),
    "delete where size(t)": ("delete from t where code = 1l and size(t) = 4", {1: None}),
    "delete where column against its aggregate": ("delete from t where amt > avg(amt)", {3: None}),
    "delete where script function": ("def top(tb) { return max(tb.amt) }; delete from t where amt = top(t)", {3: None}),
    "delete where exec subquery": ("delete from t where amt > (exec avg(amt) from t)", {3: None}),
    "insert values reading t": ("insert into t values (100l + size(t), sum(t.amt))", {104: 20.0}),
    "element write by a mask reading t": ("t.amt[t.amt > avg(t.amt)] = 0.0", {3: 0.0}),
    "update set python function running a script": ("update t set amt = f(1) where code = 1l", {1: 40.0}),
    # a row the other transaction added is none of the rows this one sees: not selected, no conflict
    "update of a key the other transaction added": ("update t set amt = 0.0 where code = 4l", {}),
    "delete scanning rows the other transaction added": ("delete from t where amt > 6.5 and amt < 8.5", {}),
}
SEEN_COMMITTED = {1: 4.0, 2: 5.0, 3: 9.0, 6: 2.0}


def on_own_thread(work):
    """Runs `work` on a thread of its own and gives its result (or raises what it raised)."""
    import threading

    done = {}

    def run():
        try:
            done["value"] = work()
        except BaseException as error:  # re-raised on the caller's thread
            done["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    if "error" in done:
        raise done["error"]
    return done.get("value")


def seen_rows(conn):
    frame = conn.sql("select code, amt from objByName(`acc)").to_pandas()
    return dict(sorted(zip(frame["code"].tolist(), frame["amt"].tolist())))


@pytest.mark.parametrize("threads", ["one thread", "a thread per connection"])
@pytest.mark.parametrize("in_transaction", [False, True])
@pytest.mark.parametrize("case", list(SEEN_BY_CHANGES))
def test_a_change_reads_the_rows_its_connection_sees_beside_another_open_transaction(
        runtime, tmp_path, case, in_transaction, threads):
    statement, change = SEEN_BY_CHANGES[case]
    run = on_own_thread if threads == "a thread per connection" else (lambda work: work())
    path = str(tmp_path / "db")
    writer = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    other = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    writer.create_table("acc", types={"code": "LONG", "amt": "DOUBLE"}, primary="code", secondary=[])
    writer.sql("t = objByName(`acc); insert into t values ([1l, 2l, 3l, 6l], [4.0, 5.0, 9.0, 2.0])")

    def hold():
        other.begin_transaction()
        other.sql("t = objByName(`acc); update t set amt = 50.0 where code = 2l; delete from t where code = 6l; "
                  "insert into t values ([4l, 5l], [7.0, 8.0])")
    run(hold)

    def change_rows():
        if in_transaction:
            writer.begin_transaction()
        size_times_ten = cv.FunctionDef(lambda _: writer.sql("size(objByName(`acc))").to_python() * 10.0)
        writer.sql("t = objByName(`acc); " + statement, vars={"f": size_times_ten})
        return seen_rows(writer)
    expected = {code: amt for code, amt in {**SEEN_COMMITTED, **change}.items() if amt is not None}
    assert run(change_rows) == expected
    run(other.rollback)
    if in_transaction:
        run(writer.commit)
    assert seen_rows(writer) == expected
    assert seen_rows(other) == expected


# Counts and reads of one table while the rows a connection sees are kept between reads: each case
# reads first (so that what each connection sees is put together), then changes the table or the
# open work on it, then reads again. Committed {1: 10, 2: 20, 3: 30, 4: 40}; the other connection's
# open transaction updated 2, deleted 3 and added 5.
COMMITTED_ROWS = {1: 10, 2: 20, 3: 30, 4: 40}
OTHERS_ROWS = {1: 10, 2: 21, 4: 40, 5: 50}
KEPT_VIEW_CASES = {
    "other's work stays open": ([], COMMITTED_ROWS, OTHERS_ROWS),
    "other's transaction changes more": (
        [("other", "insert into t values (6l, 60l); delete from t where code = 4l; update t set amt = 11l where code = 1l")],
        COMMITTED_ROWS, {1: 11, 2: 21, 5: 50, 6: 60}),
    "other commits": ([("other", "commit")], OTHERS_ROWS, OTHERS_ROWS),
    "other rolls back": ([("other", "rollback")], COMMITTED_ROWS, COMMITTED_ROWS),
    "reader's own transaction": (
        [("reader", "begin"), ("reader", "insert into t values (7l, 70l); update t set amt = 12l where code = 1l; "
                                      "delete from t where code = 4l")],
        {1: 12, 2: 20, 3: 30, 7: 70}, OTHERS_ROWS),
    "reader's change outside a transaction": (
        [("reader", "insert into t values (8l, 80l); update t set amt = 13l where code = 1l")],
        {1: 13, 2: 20, 3: 30, 4: 40, 8: 80}, {1: 13, 2: 21, 4: 40, 5: 50, 8: 80}),
    "a third connection's open transaction": (
        [("third", "begin"), ("third", "insert into t values (9l, 90l); delete from t where code = 1l")],
        COMMITTED_ROWS, OTHERS_ROWS),
    "a third connection's transaction commits": (
        [("third", "begin"), ("third", "insert into t values (9l, 90l); delete from t where code = 1l"), ("third", "commit")],
        {2: 20, 3: 30, 4: 40, 9: 90}, {2: 21, 4: 40, 5: 50, 9: 90}),
    "other commits, then the reader changes a row it held": (
        [("other", "commit"), ("reader", "update t set amt = 22l where code = 2l; delete from t where code = 5l")],
        {1: 10, 2: 22, 4: 40}, {1: 10, 2: 22, 4: 40}),
}


def reads_as_seen(conn, table):
    """Every kind of read of the table, as the rows {code: amt} it gives; counts as the number of rows."""
    counted = len(table)
    frame = table.to_pandas()
    pairs = dict(zip(frame["code"].tolist(), frame["amt"].tolist()))
    loop = conn.sql("t = objByName(`acc); n = []; for (i in 0:3) { append!(n, size(t)) }; n").to_list()
    return {
        "len": counted,
        "rows": pairs,
        "t.amt": sorted(table.amt.to_list()),
        't["amt"]': sorted(table["amt"].to_list()),
        "size(t) in a loop": loop,
        "select": dict(zip(*[conn.sql("select code, amt from objByName(`acc)").to_pandas()[c].tolist()
                             for c in ("code", "amt")])),
        "sum(t.amt)": conn.sql("sum(objByName(`acc).amt)").to_python(),
        "len after the reads": len(table),
    }


def expected_reads(rows):
    return {"len": len(rows), "rows": rows, "t.amt": sorted(rows.values()), 't["amt"]': sorted(rows.values()),
            "size(t) in a loop": [len(rows)] * 3, "select": rows, "sum(t.amt)": sum(rows.values()),
            "len after the reads": len(rows)}


@pytest.mark.parametrize("case", list(KEPT_VIEW_CASES))
def test_counts_and_reads_stay_right_as_the_table_and_open_work_change(runtime, tmp_path, case):
    steps, reader_rows, other_rows = KEPT_VIEW_CASES[case]
    path = str(tmp_path / "db")
    conns = {role: cv.OLTPConnectionImpl.connect(path, dict(OPTIONS)) for role in ("reader", "other", "third")}
    conns["reader"].create_table("acc", types={"code": "LONG", "amt": "LONG"}, primary="code", secondary=[])
    conns["reader"].sql("t = objByName(`acc); insert into t values ([1l, 2l, 3l, 4l], [10l, 20l, 30l, 40l])")
    conns["other"].begin_transaction()
    conns["other"].sql("t = objByName(`acc); update t set amt = 21l where code = 2l; delete from t where code = 3l; "
                       "insert into t values (5l, 50l)")
    tables = {role: conn.get_table("acc") for role, conn in conns.items()}
    assert reads_as_seen(conns["reader"], tables["reader"]) == expected_reads(COMMITTED_ROWS)
    assert reads_as_seen(conns["other"], tables["other"]) == expected_reads(OTHERS_ROWS)
    for role, step in steps:
        conn = conns[role]
        if step == "begin":
            conn.begin_transaction()
        elif step in ("commit", "rollback"):
            getattr(conn, step)()
        else:
            conn.sql("t = objByName(`acc); " + step)
    assert reads_as_seen(conns["reader"], tables["reader"]) == expected_reads(reader_rows)
    assert reads_as_seen(conns["other"], tables["other"]) == expected_reads(other_rows)
    for conn in conns.values():
        if conn.check_transaction():
            conn.rollback()


@pytest.mark.parametrize("in_transaction", [False, True])
def test_counts_and_reads_stay_right_while_another_connections_script_runs(runtime, tmp_path, in_transaction):
    """A reader reads while the other connection's script is half done (a Python function it calls),
    its changes then held by the script and, inside a transaction, the transaction too."""
    path = str(tmp_path / "db")
    reader = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    other = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    reader.create_table("acc", types={"code": "LONG", "amt": "LONG"}, primary="code", secondary=[])
    reader.sql("t = objByName(`acc); insert into t values ([1l, 2l, 3l, 4l], [10l, 20l, 30l, 40l])")
    table = reader.get_table("acc")
    assert reads_as_seen(reader, table) == expected_reads(COMMITTED_ROWS)
    if in_transaction:
        other.begin_transaction()
        other.sql("t = objByName(`acc); update t set amt = 21l where code = 2l")
    seen = []
    during = cv.FunctionDef(lambda _: seen.append((len(table), sorted(table.amt.to_list()), len(table))) or 0)
    other.sql("t = objByName(`acc); update t set amt = 22l where code = 2l; delete from t where code = 3l; "
              "insert into t values (6l, 60l); f(0)", vars={"f": during})
    assert seen == [(4, [10, 20, 30, 40], 4)]
    committed = {1: 10, 2: 20, 3: 30, 4: 40} if in_transaction else {1: 10, 2: 22, 4: 40, 6: 60}
    assert reads_as_seen(reader, table) == expected_reads(committed)
    if in_transaction:
        other.commit()
        assert reads_as_seen(reader, table) == expected_reads({1: 10, 2: 22, 4: 40, 6: 60})
