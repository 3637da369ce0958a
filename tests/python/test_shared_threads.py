"""A table shared with `share` and used from several Python threads, each with its own session:
every statement is whole for the others, nothing crashes, and a result or column once handed out
never changes. CORVANE_THREAD_MODEL_SECONDS runs the model longer."""
import os
import subprocess
import sys
import threading
import time

import pytest

from fresh_process import run_fresh

SETUP = """
import threading, time
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
"""

# The run of the moment tests: WRITERS threads run write(k) while READERS threads run each statement
# of READS, which must give true, for 1.5 s; what does not, or raises, is printed. A reader's session
# first defines the functions of DEFINITIONS.
MOMENT_RUN = """
stop = time.monotonic() + 1.5
errors = []

def read():
    for definition in globals().get("DEFINITIONS", []):
        cv._global_exec(definition)
    while time.monotonic() < stop:
        for query in READS:
            try:
                if not bool(cv._global_exec(query)):
                    errors.append(query)
            except Exception as error:
                errors.append(query + ": " + str(error)[:200])

threads = [threading.Thread(target=write, args=(k,)) for k in range(WRITERS)] + [threading.Thread(target=read) for _ in range(READERS)]
for t in threads: t.start()
for t in threads: t.join()
print(sorted(set(e.split(":")[0] for e in errors))[:20])
"""

# Two threads inserting into one shared table used to end the process within seconds.
INSERTS = SETUP + """
cv._global_exec('share(select * from streamTable(1000:1000, `a`b`s, [4, 5, 18]), `st)')
stop = time.monotonic() + 2
counts = [0, 0]
errors = []

def insert(k):
    while time.monotonic() < stop:
        try:
            cv._global_exec('insert into st values (%d, %dl, "w")' % (counts[k], counts[k]))
            counts[k] += 1
        except Exception as error:
            errors.append(str(error)[:200])

def read():
    while time.monotonic() < stop:
        try:
            cv._global_exec("select a, b, s from st where a >= 0")
        except Exception as error:
            errors.append(str(error)[:200])

threads = [threading.Thread(target=insert, args=(k,)) for k in range(2)] + [threading.Thread(target=read)]
for t in threads: t.start()
for t in threads: t.join()
rows = cv._global_exec('size(exec a from st where s == "w")')
print(errors[:3], int(rows) == sum(counts), bool(cv._global_exec("size(st.a) == size(st.s)").to_python()))
"""


def test_two_threads_inserting_into_a_shared_table():
    proc = run_fresh(INSERTS)
    assert proc.stdout.strip().splitlines()[-1] == "[] True True"


# One writer updates the shared table while readers hold query results and compare them with the
# copy they took at once.
HELD = SETUP + """
import numpy as np
n = 2000
cv._global_vars({"src": cv.convert_table(
    {"a": np.arange(n, dtype=np.int32), "b": np.arange(n, dtype=np.int64), "c": np.arange(n) * 0.5,
     "s": np.array(["s%d" % (i % 50) for i in range(n)], dtype=object)}, {"a": "INT", "s": "SYMBOL"})})
cv._global_exec("share(src, `st)")
stop = time.monotonic() + 2
changed = []

def write():
    k = 0
    while time.monotonic() < stop:
        cv._global_exec("update st set b = b + 1, c = c + 0.5, s = `n%d where a %% 7 = %d" % (k, k % 7))
        k += 1

def read(query):
    while time.monotonic() < stop:
        held = [cv._global_exec(query) for _ in range(4)]
        copies = [h.to_pandas() for h in held]
        time.sleep(0.002)
        if any(not h.to_pandas().equals(c) for h, c in zip(held, copies)):
            changed.append(query)
            return

threads = [threading.Thread(target=write)] + [threading.Thread(target=read, args=(q,)) for q in
           ("select * from st", "select b, s from st where a < 1000", "select a, c, s from st")]
for t in threads: t.start()
for t in threads: t.join()
print(changed)
"""


def test_held_results_stay_while_another_thread_updates_the_source():
    proc = run_fresh(HELD)
    assert proc.stdout.strip().splitlines()[-1] == "[]"


# Every way a column is handed out gives a value of its own.
@pytest.mark.parametrize("shared", [False, True])
@pytest.mark.parametrize("take", ["at(g, `a)", "g.a", "g[`a]", "at(g, \"a\")"])
def test_a_column_handed_out_leaves_its_table_alone(runtime, shared, take):
    cv = runtime
    cv._global_exec('g = select * from streamTable(0:0, `a`s, [4, 18]); insert into g values ([1, 2, 3], ["x", "y", "z"])')
    if shared:
        cv._global_exec("share(g, `sharedG)")
    try:
        cv._global_exec(f"x = {take}; append!(x, 4); x[0] = 9")
        assert cv._global_exec("exec a from g").to_list() == [1, 2, 3]
        assert cv._global_exec("size(select * from g)") == 3
    finally:
        if shared:
            cv._global_exec('undef("sharedG", 2)')
        cv._global_exec("g = 0; x = 0")


def test_columns_taken_from_python_leave_the_table_alone(runtime):
    cv = runtime
    g = cv.convert_table({"a": [1, 2, 3]}, {"a": "INT"})
    cv._global_exec("at(t, `a)", {"t": g})[0] = 99
    g["a"][1] = 99
    g.a[2] = 99
    assert g.to_pandas()["a"].tolist() == [1, 2, 3]


# A statement on a shared table that calls Python holds the table's lock while it waits for the
# GIL; reads of the table from Python (indexing, str, columns, to_pandas, copies, iteration) and
# sharing it again wait for that lock without the GIL, so neither waits for the other for ever.
PYTHON_IN_STATEMENT = SETUP + """
import copy
cv._global_exec('share(select * from streamTable(0:0, `a`b, [4, 5]), `pt); insert into pt values ([1, 2, 3], [1l, 2l, 3l])')
g = cv._global_exec("pt")

def same(x):
    time.sleep(0.0005)
    return x

f = cv.FunctionDef(same)
stop = time.monotonic() + 1.5

def write():
    while time.monotonic() < stop:
        cv._global_exec("update pt set b = f(b)", {"f": f})

w = threading.Thread(target=write)
w.start()
reads = 0
while time.monotonic() < stop:
    g["a"]; str(g); g.b; g.to_pandas(); copy.copy(g); list(g)
    try:    # takes the table's lock as a share does, then refuses a second name
        g.share("ptAgain")
    except RuntimeError as e:
        assert "already shared as pt" in str(e), e
    else:
        raise AssertionError("shared under a second name")
    reads += 1
w.join()
print(reads > 0, g.to_pandas()["b"].tolist())
"""


def test_python_reads_a_shared_table_while_a_statement_on_it_calls_python():
    proc = subprocess.run([sys.executable, "-c", PYTHON_IN_STATEMENT], capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.strip().splitlines()[-1] == "True [1, 2, 3]"


# The model: threads run random statements on a shared table; each owns the rows whose id is its
# number modulo the thread count and changes only those, while the others' deletes and sortBy!
# move rows under it. After each statement its rows, as a query sees them, equal its own record;
# results it holds never change; a statement's built-ins that read the table (its size, rows,
# columns, names, keys, slices) agree with its other reads; at the end the table is the union of
# the records.
MODEL = SETUP + """
import random, sys
threads_n, seconds = int(sys.argv[1]), float(sys.argv[2])
cv._global_exec("share(select * from streamTable(1:0, `id`b`s`t`d, [5, 5, 17, 18, 16]), `st)")
faults = []
# Each is true when every read in it sees one moment of the table.
AGREEING = ["size(st) == size(st.id)", "rows(st) == (exec count(id) from st)", "size(at(st, `b)) == rows(st)",
            "size(st) == 0 or st.id[size(st) - 1] == last(st.id)", "cols(st) * rows(st) == size(flatten([st.id, st.b, st.s, st.t, st.d]))",
            "size(columnNames(st)) * size(st) == size(keys(st)) * size(st[`d])", "size(unionAll(st, st)) == 2 * size(st.b)",
            "sum(st.d == st.d) == size(st)", "size(st[0:size(st)]) == rows(st)", "count(join(st.id, st.b)) == 2 * size(st)",
            "size(select * from st) == size(st)", "size(iif(st.b == st.b, st.id, st.id)) == rows(st)"]

def rows_of(table):
    frame = table.to_pandas()
    return [tuple(r) for r in frame[["id", "b", "s", "t", "d"]].itertuples(index=False)]

def worker(me):
    rng = random.Random(me)
    mine, held, nxt = {}, [], [me]
    own = "id %% %d == %d" % (threads_n, me)
    def fresh():
        nxt[0] += threads_n
        return nxt[0] - threads_n
    stop = time.monotonic() + seconds
    step = 0
    while time.monotonic() < stop and not faults:
        step += 1
        op = rng.randrange(13)
        some = rng.choice(sorted(mine)) if mine else None
        try:
            if op == 0:
                i = fresh()
                cv._global_exec('insert into st values (%dl, %dl, `k%d, "text %d", 0.5)' % (i, i * 10, i % 5, i))
                mine[i] = (i, i * 10, "k%d" % (i % 5), "text %d" % i, 0.5)
            elif op == 1:
                a, b = fresh(), fresh()
                cv._global_call("append!", cv._global_exec("st"), cv.convert_table(
                    {"id": [a, b], "b": [1, 2], "s": ["x", "y"], "t": ["p", "q"], "d": [1.0, 2.0]},
                    {"id": "LONG", "b": "LONG", "s": "SYMBOL", "t": "STRING", "d": "DOUBLE"}))
                mine[a] = (a, 1, "x", "p", 1.0)
                mine[b] = (b, 2, "y", "q", 2.0)
            elif op == 2:
                cv._global_exec("update st set b = b + 1, d = d + 0.25 where " + own)
                mine = {i: (i, r[1] + 1, r[2], r[3], r[4] + 0.25) for i, r in mine.items()}
            elif op == 3 and some is not None:
                cv._global_exec("delete from st where id == %d" % some)
                del mine[some]
            elif op == 4 and some is not None:
                cv._global_exec("st.b[st.id == %d] = %d" % (some, step))
                r = mine[some]; mine[some] = (r[0], step, r[2], r[3], r[4])
            elif op == 5 and some is not None:
                cv._global_exec("st[`s][st.id == %d] = `w%d" % (some, step % 3))
                r = mine[some]; mine[some] = (r[0], r[1], "w%d" % (step % 3), r[3], r[4])
            elif op == 6:
                cv._global_exec(rng.choice(["sortBy!(st, `b)", "sortBy!(st, `id, false)"]))
            elif op >= 11:
                read = rng.choice(AGREEING)
                if not bool(cv._global_exec(read)):
                    faults.append("thread %d step %d: %s" % (me, step, read))
            elif op == 7:
                take = rng.choice(["at(st, `b)", "st.b", "st[`b]", "at(st, `s)", "st.t"])
                # Other threads may have emptied the table; the copy is then empty too.
                cv._global_exec("x = %s; if (size(x) > 0) { append!(x, x[0]); x[0] = x[1] }" % take)
                column = cv._global_exec(take)
                held.append((column, column.to_list(), list))
            else:
                kind = rng.choice(["select", "exec"])
                if kind == "select":
                    result = cv._global_exec("select id, b, s, t, d from st where %s order by id" % own)
                    got = rows_of(result)
                    want = [mine[i] for i in sorted(mine)]
                    if got != want:
                        faults.append("thread %d step %d: %r against %r" % (me, step, got[:3], want[:3]))
                    held.append((result, got, rows_of))
                else:
                    result = cv._global_exec("exec b from st where %s order by id" % own)
                    if result.to_list() != [mine[i][1] for i in sorted(mine)]:
                        faults.append("thread %d step %d: exec b" % (me, step))
                    held.append((result, result.to_list(), list))
        except Exception as error:
            faults.append("thread %d step %d op %d: %s" % (me, step, op, str(error)[:200]))
        held = held[-4:]
        for value, seen, read in held:
            if (read(value) if read is rows_of else value.to_list()) != seen:
                faults.append("thread %d: a held value changed" % me)
    models.append(mine)

models = []
workers = [threading.Thread(target=worker, args=(k,)) for k in range(threads_n)]
for t in workers: t.start()
for t in workers: t.join()
everything = {}
for m in models: everything.update(m)
final = rows_of(cv._global_exec("select id, b, s, t, d from st order by id"))
if final != [everything[i] for i in sorted(everything)]:
    faults.append("the table is not the union of the records")
print(faults[:3])
"""


@pytest.mark.parametrize("threads", [2, 8])
def test_threads_running_random_statements_on_a_shared_table(threads):
    seconds = float(os.environ.get("CORVANE_THREAD_MODEL_SECONDS", "4"))
    proc = subprocess.run([sys.executable, "-c", MODEL, str(threads), str(seconds)], capture_output=True, text=True,
                          timeout=seconds * 4 + 60)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.strip().splitlines()[-1] == "[]"


# Built-ins and Python operations that read a shared table whole (its columns side by side, its
# rows one by one) while other threads update its texts and sort it: each reads the rows the table
# has at one moment. They used to read the live columns and tear or end the process.
WHOLE_READS = SETUP + """
import copy
n = 20000
cv._global_vars({"src": cv.convert_table({"a": list(range(n)), "s": ["x" * 30] * n, "b": list(range(n))},
                                         {"a": "INT", "s": "STRING", "b": "LONG"})})
cv._global_exec("share(src, `st)")
g = cv._global_exec("st")
stop = time.monotonic() + 2
errors = []

def write(k):
    j = 0
    while time.monotonic() < stop:
        j += 1
        cv._global_exec('update st set s = "%s", b = b + 1 where a %% 2 == %d' % (("y%d" % j) * (j % 7 + 3), k))
        if j % 10 == 0:
            cv._global_exec("sortBy!(st, `b, %s)" % ("true" if j % 20 else "false"))

READS = [lambda: cv._global_exec("unionAll(st, st)"), lambda: cv._global_exec("join(st, select a as a2 from st)"),
         lambda: cv._global_exec("streamTable(st)"), lambda: cv._global_call("unionAll", g, g),
         lambda: copy.copy(g), lambda: copy.deepcopy(g), lambda: [row for row in g]]

def read(k):
    while time.monotonic() < stop:
        for r in READS:
            try:
                r()
            except Exception as error:
                errors.append(str(error)[:200])

threads = [threading.Thread(target=write, args=(k,)) for k in range(2)] + [threading.Thread(target=read, args=(k,)) for k in range(3)]
for t in threads: t.start()
for t in threads: t.join()
print(errors[:3])
"""


def test_whole_reads_of_a_shared_table_while_other_threads_change_it():
    proc = subprocess.run([sys.executable, "-c", WHOLE_READS], capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.strip().splitlines()[-1] == "[]"


# A statement that reads a shared table more than once sees one moment of it while other threads
# insert and delete: its columns side by side, a mask from one column on another, a query beside a
# column, a slice as long as a column, and the reads of a function it calls. Each reader statement
# gives true when its reads agree; they used to see two moments ("The operands of add have
# different lengths", "A mask of 1346 elements can't select from 1336").
ONE_MOMENT = SETUP + """
cv._global_exec('share(select * from streamTable(0:0, `a`b, [4, 5]), `st)')
cv._global_exec('insert into st values ([%s], [%s])' % (", ".join(map(str, range(1, 1001))), ", ".join("%dl" % i for i in range(1, 1001))))
READS = ["size(st.b + st.a) == size(st.b)",
         "size(st.b[st.a > 0]) == sum(st.a > 0)",
         "(exec count(a) from st where a > 0) == size(exec b from st)",
         "size(select a from st where a > 0) == size(st.b)",
         "size(st[0:size(st.a)]) == size(st.b)",
         "readsTwice()"]
DEFINITIONS = ['def readsTwice() { n = exec count(a) from st where a > 0; return n == size(st.b) }']

def write(k):
    j = 0
    while time.monotonic() < stop:
        j += 1
        m = 5 + j % 9
        cv._global_exec('insert into st values ([%s], [%s])' % (", ".join(map(str, range(1, m))), ", ".join("%dl" % i for i in range(1, m))))
        cv._global_exec('delete from st where a = %d' % (1 + (j + k) % 9))

WRITERS, READERS = 2, 3
""" + MOMENT_RUN


def test_a_statement_reads_one_moment_of_a_shared_table():
    proc = run_fresh(ONE_MOMENT)
    assert proc.stdout.strip().splitlines()[-1] == "[]"



# An element write whose value reads the table writes the rows it read: the value, the index and the
# write are one moment while another thread inserts ("The value has 165 elements but the index
# selects 166." came of the value being read before the write's lock).
ELEMENT_WRITES = SETUP + """
cv._global_exec('share(streamTable(0:0, `k`v, [5, 5]), `st)')
stop = time.monotonic() + 1.5
errors = []
WRITES = ["st.v[st.k >= 0] = st.v * 1", "st[`v][st.k >= 0] = st.v * 1", "st.v[st.k >= 0] = st.v[st.k >= 0] + 0"]

def insert():
    i = 0
    while time.monotonic() < stop:
        cv._global_exec("insert into st values (%dl, 1l)" % i)
        i += 1

def write():
    while time.monotonic() < stop:
        for statement in WRITES:
            try:
                cv._global_exec(statement)
            except Exception as error:
                errors.append(statement + ": " + str(error)[:200])

threads = [threading.Thread(target=insert), threading.Thread(target=write), threading.Thread(target=write)]
for t in threads: t.start()
for t in threads: t.join()
print(sorted(set(errors))[:5], bool(cv._global_exec("sum(st.v != 1) == 0")))
"""


def test_an_element_write_reads_its_value_at_the_moment_it_writes():
    proc = run_fresh(ELEMENT_WRITES)
    assert proc.stdout.strip().splitlines()[-1] == "[] True"


# Every built-in given a shared table reads the statement's moment of it, as the statement's other
# reads do: its size, its rows, its columns and their names, whole or sliced, while three threads
# insert and delete rows that all hold 1. A mean other than 1 (`sum(st.v) \ size(st)`) and "Index 30
# is out of range [0, 28)." (`st.v[size(st) - 1]`) came of size(st) reading a later moment.
BUILTIN_MOMENT = SETUP + """
cv._global_exec('share(streamTable(0:0, `k`v, [4, 4]), `st)')
cv._global_exec('insert into st values ([%s], [%s])' % (", ".join(map(str, range(100))), ", ".join(["1"] * 100)))
READS = ["sum(st.v) \\\\ size(st) == 1",
         "st.v[size(st) - 1] == 1",
         "st.v[rows(st) - 1] == 1",
         "size(st.v) == rows(st)",
         "cols(st) * size(st) == size(st.k) + size(st.v)",
         "size(columnNames(st)) * size(st) == size(st.k) + size(at(st, `v))",
         "size(at(st, `v)) == size(st)",
         "count(st.v) == size(st)",
         "size(st[0:size(st)]) == rows(st)",
         "size(unionAll(st, st)) == 2 * size(st.v)",
         "rows(join(st, select v as w from st)) == size(st.k)",
         "size(join(st.v, st.k)) == 2 * rows(st)",
         "size(flatten(st.v)) == size(st)",
         "size(select * from st) == size(st)",
         "(exec count(v) from st) == rows(st)",
         "size(last(st.v) + st.v) == size(st)",
         "size(iif(st.v == 1, st.k, st.k)) == size(st)"]

def write(k):
    j = 0
    while time.monotonic() < stop:
        j += 1
        m = 3 + (j + k) % 7
        cv._global_exec('insert into st values ([%s], [%s])' % (", ".join(str(1000 * k + i) for i in range(m)), ", ".join(["1"] * m)))
        cv._global_exec('delete from st where k = %d' % (1000 * k + j % 5))

WRITERS, READERS = 3, 2
""" + MOMENT_RUN


def test_every_builtin_given_a_shared_table_reads_the_statement_moment():
    proc = run_fresh(BUILTIN_MOMENT)
    assert proc.stdout.strip().splitlines()[-1] == "[]"


# A built-in that changes the table, keeps it or reads its kind is given the table itself, and one
# that gives its table back gives the shared table, not the statement's copy of it.
def test_builtins_that_take_the_shared_table_itself_get_it(runtime):
    cv = runtime
    cv._global_exec('share(select * from streamTable(0:0, `a, [4]), `whole); insert into whole values ([1, 2])')
    cv._global_exec('share(streamTable(0:0, `a, [4]), `wholeStream)')
    try:
        assert cv._global_exec("size(whole) + size(append!(whole, select a from whole where a = 1))") == 2 + 3
        assert cv._global_exec("size(whole) + size(sortBy!(whole, `a, false))") == 6
        assert cv._global_exec("whole.a").to_list() == [2, 1, 1]
        assert cv._global_exec("size(wholeStream) + size(append!(wholeStream, select a from whole))") == 0 + 3
        assert cv._global_exec("typestr(wholeStream)") == cv._global_exec("typestr(streamTable(0:0, `a, [4]))")
    finally:
        cv._global_exec('undef("whole", 2); undef("wholeStream", 2)')


# Within one statement, the statement's own changes of a shared table are seen by its later reads.
def test_a_statement_sees_its_own_changes_of_a_shared_table(runtime):
    cv = runtime
    cv._global_exec('share(select * from streamTable(0:0, `a`b, [4, 5]), `own); insert into own values ([1, 2, 3], [1l, 2l, 3l])')
    try:
        cv._global_exec('def grows() { x = size(own.a); insert into own values (9, 9l); return size(own.a) - x }')
        assert cv._global_exec("grows()") == 1
        cv._global_exec('def shrinks() { x = exec count(a) from own; delete from own where a = 9; return x - size(own.b) }')
        assert cv._global_exec("shrinks()") == 1
        cv._global_exec('def sorts() { x = own.a; sortBy!(own, `b, false); return own.a[0] - x[0] }')
        assert cv._global_exec("sorts()") == 2
        cv._global_exec('def appends() { x = size(own[0:size(own.a)]); append!(own, select a, b from own where a = 1); return size(own[0:size(own.a)]) - x }')
        assert cv._global_exec("appends()") == 1
    finally:
        cv._global_exec('undef("own", 2)')


# What a statement calls outside the script reads a shared table afresh: a Python function sees the
# rows another thread inserted meanwhile (through a script and from Python), while the statement's
# own reads keep their moment; the Python function's own change is seen by the reads after it. A
# loop's rounds read afresh too, so a loop waiting for another thread's rows ends. A stream table
# locks itself again as it is copied: that read, from the Python function, ended the statement's
# snapshot.
@pytest.mark.parametrize("made", ["select * from streamTable(0:0, `a`b, [4, 5])", "streamTable(0:0, `a`b, [4, 5])"])
def test_python_called_by_a_statement_and_a_loop_read_a_shared_table_afresh(runtime, made):
    cv = runtime
    cv._global_exec(f'share({made}, `fresh); insert into fresh values ([1, 2, 3], [1l, 2l, 3l])')

    def insert_elsewhere():
        other = threading.Thread(target=cv._global_exec, args=("insert into fresh values (4, 4l)",))
        other.start()
        other.join()
        return [int(cv._global_exec("size(fresh.a)")), len(cv._global_exec("fresh").to_pandas())]

    def insert_here():
        cv._global_exec("insert into fresh values (5, 5l)")
        return [0, 0]

    def insert_later():
        time.sleep(0.05)
        cv._global_exec("insert into fresh values (6, 6l)")

    try:
        cv._global_exec("def readAround(f) { x = size(fresh.a); y = f(); return [x, size(fresh.b), y[0], y[1]] }")
        assert cv._global_exec("readAround(f)", {"f": cv.FunctionDef(insert_elsewhere)}).to_list() == [3, 3, 4, 4]
        assert cv._global_exec("readAround(f)", {"f": cv.FunctionDef(insert_here)}).to_list() == [4, 5, 0, 0]
        cv._global_exec("def waitFor(n, pause) { k = 0; do { pause(); k = k + 1 } while (size(fresh.a) < n && k < 2000); return size(fresh.a) }")
        later = threading.Thread(target=insert_later)
        later.start()
        waited = cv._global_exec("size(fresh.b) + waitFor(6, pause)", {"pause": cv.FunctionDef(lambda: time.sleep(0.001))})
        later.join()
        assert waited == 5 + 6
    finally:
        cv._global_exec('undef("fresh", 2)')


# The elements of an ANY column (vectors) belong to their table: what is taken from a shared table
# (a column, a query's result) holds copies of them, so appending to one leaves the table and every
# other holder alone, and another thread reading the table never meets an element growing.
def test_elements_of_an_any_column_taken_from_a_shared_table_are_copies(runtime):
    cv = runtime
    cv._global_vars({"anySource": cv.convert_table({"a": [1, 2], "c": [[1.0, 2.0], [3.0]]}, {"a": "INT", "c": "ANY"})})
    cv._global_exec("share(anySource, `sharedAny)")
    try:
        held = cv._global_exec("select * from sharedAny")
        for take in ["sharedAny.c[0]", "at(sharedAny, `c)[0]", "sharedAny[`c][0]", "(exec c from sharedAny)[0]"]:
            cv._global_exec(f"x = {take}; append!(x, 9.0)")
        table = cv._global_exec("sharedAny")
        for element in (table["c"][0], table.c[0]):
            cv._global_call("append!", element, 9.0)
        for value in (held, cv._global_exec("sharedAny")):
            assert [list(v) for v in value.to_pandas()["c"]] == [[1.0, 2.0], [3.0]]
    finally:
        cv._global_exec('undef("sharedAny", 2); x = 0')


ANY_ELEMENTS = SETUP + """
cv._global_vars({"src": cv.convert_table({"a": [1, 2], "c": [[1.0, 2.0], [3.0]]}, {"a": "INT", "c": "ANY"})})
cv._global_exec("share(src, `sa)")
stop = time.monotonic() + 2
errors = []

def grow():
    while time.monotonic() < stop:
        cv._global_exec("x = sa.c[0]; append!(x, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0])")

def read():
    held = cv._global_exec("select * from sa")
    while time.monotonic() < stop:
        cv._global_exec("x = sa.c[0]; sum(x)")
        held.to_pandas()
        cv._global_exec("exec c from sa")[0].to_numpy()

threads = [threading.Thread(target=grow)] + [threading.Thread(target=read) for _ in range(2)]
for t in threads: t.start()
for t in threads: t.join()
print(cv._global_exec("size(sa.c[0])"))
"""


def test_threads_growing_elements_taken_from_an_any_column_while_others_read_it():
    proc = subprocess.run([sys.executable, "-c", ANY_ELEMENTS], capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.strip().splitlines()[-1] == "2"


# A statement that names a shared table twice reads one table: another thread sharing another table
# under the name meanwhile (here from a Python function the statement calls) changes what later
# statements find, not the running one; this thread's own undef and share of the name are seen at
# once. The statement used to read its first column from one table and its second from the other.
@pytest.mark.parametrize("where, seen", [("elsewhere", [1, 1]), ("here", [1, 100]), ("script", [1, 100])])
@pytest.mark.parametrize("named", ["renamed", "objByName(`renamed)"])
def test_a_statement_keeps_the_table_a_shared_name_stood_for(runtime, where, seen, named):
    cv = runtime
    make = "share(streamTable(0:0, `a, [4]), `renamed); insert into renamed values (%d)"
    reshare = 'undef("renamed", 2); ' + make % 100
    cv._global_exec(make % 1)

    def elsewhere():
        other = threading.Thread(target=cv._global_exec, args=(reshare,))
        other.start()
        other.join()
        return 0

    def here():
        cv._global_exec(reshare)
        return 0

    try:
        if where == "script":
            cv._global_exec('def swap() { x = renamed.a; undef("renamed", 2); share(streamTable(0:0, `a, [4]), `renamed); '
                            "insert into renamed values (100); return [x[0], renamed.a[0]] }")
            assert cv._global_exec("swap()").to_list() == seen
        else:
            cv._global_exec(f"def around(f) {{ x = {named}.a; f(); return [x[0], {named}.a[0]] }}")
            function = cv.FunctionDef(elsewhere if where == "elsewhere" else here)
            assert cv._global_exec("around(f)", {"f": function}).to_list() == seen
        assert cv._global_exec("renamed.a[0]") == 100
    finally:
        cv._global_exec('undef("renamed", 2)')
