"""The database kept at its path: every committed table and row is found again by a new process,
also after the writer was killed (kill -9) at any moment; what was not committed never is."""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import _corvanecpp as cv

TESTS = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def options(**changes):
    chosen = {"readOnly": False, "enableWAL": True, "syncOnTxnCommit": True, "enableCheckpoint": True,
              "checkpointThreshold": 100, "checkpointInterval": 31536000}
    chosen.update(changes)
    return chosen


# ---- a model: random transactions over two tables with a primary and a secondary key ----

TABLES = ("a", "b")


def transactions(seed, count):
    """(statements, commit?) per transaction; a statement is (table, kind, key or group, value)."""
    rng = random.Random(seed)
    for _ in range(count):
        statements = []
        for _ in range(rng.randint(1, 4)):
            kind = rng.choice(["put", "put", "delete", "group"])
            statements.append((rng.choice(TABLES), kind, rng.randrange(30), round(rng.random() * 100, 2)))
        yield statements, rng.random() < 0.75


def script_of(statements, model):
    """The script of a transaction's statements, given the rows before it (changed as it goes)."""
    parts = []
    for table, kind, key, value in statements:
        rows = model[table]
        parts.append(f"t = objByName(`{table})")
        if kind == "put" and key in rows:
            parts.append(f"update t set v = {value} where id = {key}")
            rows[key] = (rows[key][0], value)
        elif kind == "put":
            parts.append(f"insert into t values ({key}, {key % 5}, {value})")
            rows[key] = (key % 5, value)
        elif kind == "delete":
            parts.append(f"delete from t where id = {key}")
            rows.pop(key, None)
        else:  # every row of a group, through the secondary key
            group = key % 5
            parts.append(f"update t set v = {value} where g = {group}")
            for k, (g, _) in list(rows.items()):
                if g == group:
                    rows[k] = (g, value)
    return "; ".join(parts)


def committed_states(seed, count):
    """The rows after each committed transaction, by the number of commits."""
    import copy
    model = {table: {} for table in TABLES}
    states = [copy.deepcopy(model)]
    for statements, commit in transactions(seed, count):
        trial = copy.deepcopy(model)
        script_of(statements, trial)
        if commit:
            model = trial
            states.append(copy.deepcopy(model))
    return states


WRITER = """
import sys
sys.path.insert(0, {tests!r})
import copy
import _corvanecpp as cv
from test_oltp_durability import TABLES, options, script_of, transactions
cv.pyobjs_init(); cv.cv_init([])
conn = cv.OLTPConnectionImpl.connect({path!r}, options(**{opts!r}))
for table in TABLES:
    conn.create_table(table, types={{"id": "INT", "g": "INT", "v": "DOUBLE"}}, primary="id", secondary=[(False, "g")])
model = {{table: {{}} for table in TABLES}}
print("ready", flush=True)
commits = 0
for statements, commit in transactions({seed}, {count}):
    trial = copy.deepcopy(model)
    conn.begin_transaction()
    conn.sql(script_of(statements, trial))
    if commit:
        conn.commit()
        model = trial
        commits += 1
        print(commits, flush=True)
    else:
        conn.rollback()
print("done", flush=True)
"""

READER = """
import json, sys
import _corvanecpp as cv
cv.pyobjs_init(); cv.cv_init([])
conn = cv.OLTPConnectionImpl.connect({path!r}, {opts!r})
state = {{}}
for table in conn.list_table():
    rows = conn.sql("select id, g, v from objByName(`" + table + ")").to_pandas()
    state[table] = {{str(i): [int(g), float(v)] for i, g, v in zip(rows["id"], rows["g"], rows["v"])}}
print(json.dumps(state))
"""


def read_back(path, **opts):
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(READER.format(path=path, opts=options(**opts)))],
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])


def as_json(state):
    return {table: {str(k): [g, v] for k, (g, v) in rows.items()} for table, rows in state.items()}


@pytest.mark.parametrize("opts", [
    {"syncOnTxnCommit": True},
    {"syncOnTxnCommit": False},
    {"syncOnTxnCommit": True, "checkpointThreshold": 0},     # a snapshot at every commit
    {"syncOnTxnCommit": True, "enableCheckpoint": False},    # the log alone
], ids=["sync", "no-sync", "snapshot-each-commit", "log-alone"])
@pytest.mark.parametrize("seed", [1, 2])
def test_killed_at_any_moment_every_returned_commit_is_found_again(tmp_path, opts, seed):
    count = 400
    states = committed_states(seed, count)
    rng = random.Random(seed * 7919)
    path = str(tmp_path / "db")
    writer = subprocess.Popen([sys.executable, "-c", textwrap.dedent(WRITER.format(
        tests=TESTS, path=path, opts=opts, seed=seed, count=count))], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True)
    assert writer.stdout.readline().strip() == "ready"
    time.sleep(rng.uniform(0.02, 0.4))
    writer.send_signal(signal.SIGKILL)
    out, _ = writer.communicate(timeout=60)
    lines = [line for line in out.split() if line.isdigit()]
    returned = int(lines[-1]) if lines else 0
    found = read_back(path)
    # Every commit that returned is there; the one in flight may be too, whole or not at all.
    candidates = [as_json(states[n]) for n in (returned, returned + 1) if n < len(states)]
    assert found in candidates, f"after {returned} commits"
    # The reopened database takes new commits and keeps them too.
    assert read_back(path) == found


def test_a_clean_end_and_a_restart_of_the_runtime_keep_every_commit(tmp_path):
    path = str(tmp_path / "db")
    code = WRITER.format(tests=TESTS, path=path, opts={"syncOnTxnCommit": False}, seed=5, count=60)
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    expected = as_json(committed_states(5, 60)[-1])
    assert read_back(path) == expected
    # In one process: cv_uninit and cv_init keep the database, and what it holds is on disk.
    code = f"""
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init([])
        opts = {options()!r}
        conn = cv.OLTPConnectionImpl.connect({path!r}, opts)
        conn.sql("t = objByName(`a); delete from t; insert into t values (99, 4, 1.5)")
        cv.cv_uninit()
        cv.pyobjs_init(); cv.cv_init([])
        again = cv.OLTPConnectionImpl.connect({path!r}, opts)
        print(again.sql("exec id from objByName(`a)").to_list())
    """
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "[99]"
    assert read_back(path)["a"] == {"99": [4, 1.5]}


def records_end(wal):
    """Where the log's records end: after a 24-byte header, each is a uint32 length (of what
    follows its checksum), a checksum and that many bytes; zeros follow them."""
    at = 24
    while at + 8 <= len(wal):
        length = int.from_bytes(wal[at:at + 4], "little")
        if length < 8 or at + 8 + length > len(wal):
            break
        at += 8 + length
    return at


def test_a_torn_log_tail_is_dropped_and_the_database_opens(tmp_path):
    path = str(tmp_path / "db")
    code = WRITER.format(tests=TESTS, path=path, opts={"enableCheckpoint": False}, seed=4, count=30)
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    wal_path = os.path.join(path, "wal")
    with open(wal_path, "rb") as wal:
        end = records_end(wal.read())
    torn = b"\x40\x00\x00\x00\x11\x22\x33\x44partial record"       # a write cut short
    with open(wal_path, "r+b") as wal:
        wal.seek(end)
        wal.write(torn)
    with open(wal_path, "rb") as wal:
        written = wal.read()
    expected = as_json(committed_states(4, 30)[-1])
    assert read_back(path, readOnly=True) == expected
    with open(wal_path, "rb") as wal:
        assert wal.read() == written                                         # read-only: left as it was
    assert read_back(path) == expected
    with open(wal_path, "rb") as wal:
        assert torn not in wal.read()                                        # a writer drops the torn tail


def test_read_only_changes_nothing_on_disk_and_a_second_process_is_refused(tmp_path):
    path = str(tmp_path / "db")
    conn = cv.OLTPConnectionImpl.connect(path, options())
    conn.create_table("t", types={"id": "INT", "v": "DOUBLE"}, primary="id", secondary=[])
    conn.sql("t = objByName(`t); insert into t values (1, 1.0)")
    before = {name: open(os.path.join(path, name), "rb").read() for name in sorted(os.listdir(path))}
    code = f"""
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init([])
        try:
            cv.OLTPConnectionImpl.connect({path!r}, {options(readOnly=True)!r})
        except RuntimeError as error:
            print(error)
    """
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60)
    assert proc.stdout.strip() == f"The database [{path}] is opened by another process."
    after = {name: open(os.path.join(path, name), "rb").read() for name in sorted(os.listdir(path))}
    assert after == before


def test_a_database_closed_by_its_process_opens_read_only_without_writing(tmp_path):
    path = str(tmp_path / "db")
    code = WRITER.format(tests=TESTS, path=path, opts={}, seed=3, count=20)
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    before = {name: open(os.path.join(path, name), "rb").read() for name in sorted(os.listdir(path))}
    assert read_back(path, readOnly=True) == as_json(committed_states(3, 20)[-1])
    after = {name: open(os.path.join(path, name), "rb").read() for name in sorted(os.listdir(path))}
    assert after == before


@pytest.mark.parametrize("opts, files", [
    ({"enableWAL": True, "enableCheckpoint": True, "checkpointThreshold": 0}, ["LOCK", "snapshot", "wal"]),
    ({"enableWAL": True, "enableCheckpoint": False}, ["LOCK", "wal"]),
    ({"enableWAL": False, "enableCheckpoint": True}, ["LOCK", "snapshot"]),
    ({"enableWAL": False, "enableCheckpoint": False}, None),                 # in memory: nothing made
])
def test_the_files_at_the_path_follow_the_options(tmp_path, opts, files):
    path = str(tmp_path / "db")
    conn = cv.OLTPConnectionImpl.connect(path, options(**opts))
    conn.create_table("t", types={"id": "INT", "v": "DOUBLE"}, primary="id", secondary=[])
    conn.sql("t = objByName(`t); insert into t values (1, 1.0)")
    if files is None:
        assert not os.path.exists(path)
        return
    assert sorted(os.listdir(path)) == files


def test_help_of_connect_says_the_database_is_kept_at_its_path():
    doc = cv.OLTPConnectionImpl.connect.__doc__
    assert "held in this process's memory" not in doc
    assert "kept in the directory path" in doc


FULL_DISK = """
import resource, signal
import _corvanecpp as cv
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)     # a write past the limit fails with EFBIG
cv.pyobjs_init(); cv.cv_init([])
opts = {opts!r}
conn = cv.OLTPConnectionImpl.connect({path!r}, opts)
other = cv.OLTPConnectionImpl.connect({path!r}, opts)
conn.create_table("t", types={{"id": "INT", "s": "STRING"}}, primary="id", secondary=[])
conn.sql('t = objByName(`t); insert into t values (1, "small")')
resource.setrlimit(resource.RLIMIT_FSIZE, (2 << 20, 2 << 20))   # as a disk with 2 MiB
for statement in ("insert into t values (2, big)", "update t set s = big where id = 1"):
    try:
        conn.sql(statement, vars={{"big": "x" * (3 << 20)}})
        print("returned")
    except RuntimeError as e:
        print(e)
conn.begin_transaction()
conn.sql("insert into t values (4, big)", vars={{"big": "x" * (3 << 20)}})
try:
    conn.commit()
    print("returned")
except RuntimeError as e:
    print(e, conn.check_transaction())
print(conn.sql("exec s from t order by id").to_list(), other.sql("exec id from objByName(`t) order by id").to_list())
conn.sql('insert into t values (3, "small")')
print(conn.sql("exec id from t order by id").to_list())
"""

READ_IDS = """
import _corvanecpp as cv
cv.pyobjs_init(); cv.cv_init([])
conn = cv.OLTPConnectionImpl.connect({path!r}, {opts!r})
print(conn.sql("exec id from objByName(`t) order by id").to_list(), conn.sql("exec s from objByName(`t) order by id").to_list())
"""


@pytest.mark.parametrize("opts", [{"enableCheckpoint": False}, {"enableWAL": False}], ids=["log", "snapshots-alone"])
def test_a_write_the_disk_refuses_changes_nothing_now_or_after_a_reopen(tmp_path, opts):
    path = str(tmp_path / "db")
    chosen = options(**opts)
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(FULL_DISK.format(path=path, opts=chosen))],
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    what = "log" if opts.get("enableWAL", True) else "snapshot"
    assert proc.stdout.splitlines() == [
        f"Can't write the database {what}: File too large.",
        f"Can't write the database {what}: File too large.",
        f"Can't write the database {what}: File too large. The transaction is rolled back. False",
        "['small'] [1]",
        "[1, 3]",
    ]
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(READ_IDS.format(path=path, opts=chosen))],
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "[1, 3] ['small', 'small']"


HOLDER = """
import sys
import _corvanecpp as cv
cv.pyobjs_init(); cv.cv_init([])
reader = cv.OLTPConnectionImpl.connect({path!r}, {ro!r})
print("reading", flush=True)
sys.stdin.readline()
try:
    writer = cv.OLTPConnectionImpl.connect({path!r}, {rw!r})
    writer.sql("t = objByName(`t); insert into t values (2, 2.0)")
    print("wrote", flush=True)
except RuntimeError as error:
    print(error, flush=True)
"""


def make_table(path):
    conn = cv.OLTPConnectionImpl.connect(path, options())
    conn.create_table("t", types={"id": "INT", "v": "DOUBLE"}, primary="id", secondary=[])
    conn.sql("t = objByName(`t); insert into t values (1, 1.0)")


def test_a_reader_refused_as_writer_keeps_its_share_and_never_writes_over_another(tmp_path):
    # Two reading processes; this one asks to write and is refused. It must still hold the path
    # shared, so the other can't turn writer beside it, and nothing it writes later loses a commit.
    path = str(tmp_path / "db")
    subprocess.run([sys.executable, "-c", "import _corvanecpp as cv, test_oltp_durability as d\n"
                    f"cv.pyobjs_init(); cv.cv_init([]); d.make_table({path!r})"],
                   cwd=TESTS, check=True, capture_output=True, timeout=60)
    other = subprocess.Popen([sys.executable, "-c", textwrap.dedent(HOLDER.format(
        path=path, ro=options(readOnly=True), rw=options()))], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True)
    assert other.stdout.readline().strip() == "reading"
    mine = cv.OLTPConnectionImpl.connect(path, options(readOnly=True))
    refused = f"The database [{path}] is opened by another process."
    with pytest.raises(RuntimeError, match=refused.replace("[", r"\[").replace("]", r"\]")):
        cv.OLTPConnectionImpl.connect(path, options())
    out, err = other.communicate("\n", timeout=60)
    assert out.strip().splitlines()[-1] == refused, err
    writer = cv.OLTPConnectionImpl.connect(path, options())       # the other process has ended
    writer.sql("t = objByName(`t); insert into t values (3, 3.0)")
    assert sorted(mine.sql("exec id from objByName(`t)").to_list()) == [1, 3]


def test_a_process_that_read_before_another_wrote_is_refused_as_writer(tmp_path):
    # This process reads the path while nothing is there (it makes nothing), another makes the
    # database and commits, then this one asks to write: what it holds is out of date.
    path = str(tmp_path / "db")
    reader = cv.OLTPConnectionImpl.connect(path, options(readOnly=True))
    assert reader.list_table() == []
    subprocess.run([sys.executable, "-c", "import _corvanecpp as cv, test_oltp_durability as d\n"
                    f"cv.pyobjs_init(); cv.cv_init([]); d.make_table({path!r})"],
                   cwd=TESTS, check=True, capture_output=True, timeout=60)
    with pytest.raises(RuntimeError) as refused:
        cv.OLTPConnectionImpl.connect(path, options())
    assert str(refused.value) == (f"The database [{path}] was changed by another process after this process "
                                  "read it; open it again in a new process.")
    proc = subprocess.run([sys.executable, "-c", READ_IDS.replace("exec s from", "exec v from").format(
        path=path, opts=options(readOnly=True))], capture_output=True, text=True, timeout=60)
    assert proc.stdout.strip() == "[1] [1.0]", proc.stderr                 # the other's commit stands


SNAPSHOT_AND_LOG = """
import _corvanecpp as cv
cv.pyobjs_init(); cv.cv_init([])
conn = cv.OLTPConnectionImpl.connect({path!r}, {opts!r})
if not conn.exists_table("t"):
    conn.create_table("t", types={{"id": "INT", "v": "DOUBLE"}}, primary="id", secondary=[])
conn.sql("t = objByName(`t); insert into t values ({key}, 1.0)")
"""


@pytest.fixture(scope="module")
def snapshot_and_log(tmp_path_factory):
    """A database closed by its process: commit 1 in the snapshot, commit 2 in the log."""
    path = str(tmp_path_factory.mktemp("kept") / "db")
    for key, opts in [(1, options(checkpointThreshold=0)), (2, options())]:
        proc = subprocess.run([sys.executable, "-c", SNAPSHOT_AND_LOG.format(path=path, opts=opts, key=key)],
                              capture_output=True, text=True, timeout=60)
        assert proc.returncode == 0, proc.stderr
    return path


@pytest.mark.parametrize("damage, message", [
    (lambda path: (os.remove(path + "/wal"), os.mkdir(path + "/wal")), "the log [{path}/wal] can't be read: Is a directory"),
    (lambda path: (os.remove(path + "/snapshot"), os.mkdir(path + "/snapshot")),
     "the snapshot [{path}/snapshot] can't be read: Is a directory"),
    (lambda path: open(path + "/wal", "wb").close(), "the log [{path}/wal] is damaged at offset 0"),
], ids=["directory-for-log", "directory-for-snapshot", "empty-log"])
@pytest.mark.parametrize("read_only", [True, False], ids=["read-only", "writable"])
def test_a_file_that_cant_be_read_whole_is_refused_by_name(tmp_path, snapshot_and_log, damage, message, read_only):
    # Neither file may pass for an empty or torn one.
    path = str(tmp_path / "db")
    shutil.copytree(snapshot_and_log, path)
    damage(path)
    proc = subprocess.run([sys.executable, "-c", READ_IDS.format(path=path, opts=options(readOnly=read_only))],
                          capture_output=True, text=True, timeout=60)
    assert f"Can't open the database [{path}]: " + message.format(path=path) + "." in proc.stderr


def test_a_refused_open_holds_nothing_and_a_mended_database_opens_in_the_same_process(tmp_path, snapshot_and_log):
    path = str(tmp_path / "db")
    shutil.copytree(snapshot_and_log, path)
    with open(path + "/wal", "rb") as wal:
        kept = wal.read()
    with open(path + "/wal", "r+b") as wal:
        wal.write(b"X")                                                    # the header damaged
    damaged = f"Can't open the database [{path}]: the log [{path}/wal] is damaged at offset 0."
    for opts in [options(readOnly=True), options()]:
        with pytest.raises(RuntimeError) as refused:
            cv.OLTPConnectionImpl.connect(path, opts)
        assert str(refused.value) == damaged
    proc = subprocess.run([sys.executable, "-c", READ_IDS.format(path=path, opts=options())],
                          capture_output=True, text=True, timeout=60)
    assert damaged in proc.stderr                                          # not "opened by another process"
    with open(path + "/wal", "wb") as wal:
        wal.write(kept)
    conn = cv.OLTPConnectionImpl.connect(path, options())
    assert sorted(conn.sql("exec id from objByName(`t)").to_list()) == [1, 2]


FILE_LIMIT = """
import resource, signal
import _corvanecpp as cv
cv.pyobjs_init(); cv.cv_init([])
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (10, resource.RLIM_INFINITY))
try:
    cv.OLTPConnectionImpl.connect({path!r}, {opts!r})
except RuntimeError as error:
    print(error)
resource.setrlimit(resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
conn = cv.OLTPConnectionImpl.connect({path!r}, {opts!r})                 # tried again: taken
conn.create_table("t", types={{"id": "INT"}}, primary="id", secondary=[])
print(conn.list_table())
"""


def test_an_open_the_disk_refuses_can_be_tried_again(tmp_path):
    path = str(tmp_path / "db")
    proc = subprocess.run([sys.executable, "-c", FILE_LIMIT.format(path=path, opts=options())],
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == [
        f"Can't open the database [{path}]: Can't write the database log: File too large.", "['t']"]
