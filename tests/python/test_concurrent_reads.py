"""A stream table read from Python threads (queries, aggregates, to_pandas, dumps) while another
thread appends to it: every reader sees whole rows, nothing crashes."""
from fresh_process import run_fresh

# In a fresh interpreter, as a crash would end it.
READS_WHILE_APPENDING = """
import threading, time
import numpy as np
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
table = cv._global_exec("streamTable(1000:0, `a`s, [4, 18])")
rows = cv.convert_table({"a": np.arange(100, dtype="int32"),
                         "s": np.array(["text number %d, too long to be kept in place" % i for i in range(100)],
                                       dtype=object)}, {"a": cv.INT, "s": cv.STRING})
stop = time.monotonic() + 2
wrong = []

def append():
    while time.monotonic() < stop:
        cv._global_call("append!", table, rows)

def read(kind):
    while time.monotonic() < stop:
        try:
            if kind == 0:
                frame = cv._global_exec("select a, s from x where a >= 0", {"x": table}).to_pandas()
                if frame["s"].isna().any() or len(frame) % 100:
                    wrong.append("select: %d rows" % len(frame))
            elif kind == 1:
                total = cv._global_exec("exec sum(a) from x", {"x": table}).to_python()
                if total % 4950:
                    wrong.append("sum: %d" % total)
            elif kind == 2:
                frame = table.to_pandas()
                if len(frame) % 100 or frame["s"].isna().any():
                    wrong.append("to_pandas: %d rows" % len(frame))
            else:
                back = cv.loads(cv.dumps(table)).to_pandas()
                if len(back) % 100:
                    wrong.append("dumps: %d rows" % len(back))
        except Exception as error:
            wrong.append(repr(error)[:200])

threads = [threading.Thread(target=append)] + [threading.Thread(target=read, args=(k,)) for k in range(4)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(wrong[:5])
"""


def test_readers_of_a_stream_table_see_whole_rows_while_it_grows():
    proc = run_fresh(READS_WHILE_APPENDING)
    assert proc.stdout.strip().splitlines()[-1] == "[]"
