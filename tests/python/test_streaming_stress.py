"""Streaming under load from Python threads, and shutting down while rows flow."""
import threading

import pytest

import _corvanecpp as cv
from fresh_process import run_fresh
from streaming_support import eventually, rows, shared_table

TABLES = 8
WRITERS = 4
ROWS = 100_000
BATCH = 1_000


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


class Collector:
    def __init__(self):
        self.lock = threading.Lock()
        self.ids = []

    def __call__(self, msg):
        values = msg[0].to_list()
        with self.lock:
            self.ids.extend(values)

    def count(self):
        with self.lock:
            return len(self.ids)


def test_every_row_once_and_in_order_for_every_subscriber():
    tables = [shared_table("load") for _ in range(TABLES)]
    sinks, collectors, topics = [], [], []
    for table, _ in tables:
        for k in range(2):
            sink = cv.create_stream_table({"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"}, 0, 0)
            sinks.append(sink)
            topics.append(table.subscribe(f"table{k}", sink).submit())
            collector = Collector()
            collectors.append(collector)
            topics.append(table.subscribe(f"python{k}", collector, batch_size=500, throttle=0.01).submit())
    # Each writer appends its own blocks of ids to every table.
    batches = [rows(first, BATCH) for first in range(0, ROWS, BATCH)]

    def write(writer):
        for table, _ in tables:
            for index in range(writer, len(batches), WRITERS):
                cv._global_call("append!", table, batches[index])

    threads = [threading.Thread(target=write, args=(w,)) for w in range(WRITERS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    try:
        for t, (table, _) in enumerate(tables):
            order = table.id.to_list()
            assert sorted(order) == list(range(ROWS))
            for k in range(2):
                sink, collector = sinks[t * 2 + k], collectors[t * 2 + k]
                assert eventually(lambda: len(sink) == ROWS and collector.count() == ROWS, timeout=60)
                assert sink.id.to_list() == order
                assert collector.ids == order
    finally:
        for topic in topics:
            topic.unsubscribe()


SHUTDOWN_WHILE_FLOWING = """
import threading, time
import _corvanecpp as cv
cv.pyobjs_init(); cv.cv_init([])
schema = {"id": "INT", "px": "DOUBLE"}
source = cv.create_stream_table(schema, 0, 0)
source.share("flow")
seen = []
def slow(msg):
    seen.append(len(msg))
    time.sleep(0.001)
out = cv.create_stream_table({"id": "INT", "ma": "DOUBLE"}, 0, 0)
engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, "ma", cv._global_exec("<mavg(px, 3)>"),
                           cv.convert_table({"id": [], "px": []}, schema), out, "id")
topics = [source.subscribe("py", slow, msg_as_table=True).submit(), source.subscribe("engine", engine).submit(),
          source.subscribe("py2", lambda m: None).submit()]
stop = threading.Event()
def write():
    batch = cv.convert_table({"id": list(range(100)), "px": [1.0] * 100}, schema)
    while not stop.is_set():
        try:
            cv._global_call("append!", source, batch)
        except Exception:
            return
writers = [threading.Thread(target=write, daemon=True) for _ in range(2)]
for w in writers: w.start()
time.sleep(0.3)
topics[2].unsubscribe()
time.sleep(0.2)
{finish}
print("ok", len(seen) > 0)
"""


@pytest.mark.parametrize("finish", [
    "cv.cv_uninit(); stop.set()\nfor w in writers: w.join(5)",
    "stop.set()\nfor w in writers: w.join(5)\ncv.cv_uninit()",
    "pass  # exit with the writers and deliveries still running",
])
def test_shutdown_while_rows_flow(finish):
    proc = run_fresh(SHUTDOWN_WHILE_FLOWING.replace("{finish}", finish))
    assert "ok True" in proc.stdout
