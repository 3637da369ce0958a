"""Streaming: a shared stream table of ticks, a Python handler that receives every appended row on
an engine thread, and a reactive state engine that keeps a per-symbol moving average in an output
table."""
import threading
import time

import _corvanecpp as cv

SCHEMA = {"sym": "SYMBOL", "price": "DOUBLE"}


def main():
    cv.pyobjs_init()
    cv.cv_init([])

    ticks = cv.create_stream_table(SCHEMA, 0, 0)
    ticks.share("ticks")

    # A Python handler: the engine calls it on the subscription's own thread.
    received = []
    done = threading.Event()

    def on_ticks(msg):
        received.extend(zip(msg.sym.to_list(), msg.price.to_list()))
        if len(received) == 9:
            done.set()

    printer = ticks.subscribe("printer", on_ticks, msg_as_table=True).submit()

    # A reactive state engine: per symbol, a 3-tick moving average and the tick count.
    averages = cv.create_stream_table({"sym": "SYMBOL", "ma3": "DOUBLE", "n": "LONG"}, 0, 0)
    dummy = cv.convert_table({"sym": [], "price": []}, SCHEMA)
    engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, "ma3", cv._global_exec("[<mavg(price, 3)>, <count(price)>]"),
                               dummy, averages, "sym")
    feeder = ticks.subscribe("ma3", engine).submit()

    for prices in ([("A", 10.0), ("B", 20.0), ("A", 11.0)], [("A", 12.0), ("B", 21.0), ("B", 22.0)],
                   [("A", 13.0), ("B", 23.0), ("A", 14.0)]):
        batch = cv.convert_table({"sym": [s for s, _ in prices], "price": [p for _, p in prices]}, SCHEMA)
        cv._global_call("append!", ticks, batch)

    done.wait(10)
    deadline = time.monotonic() + 10
    while len(averages) < 9 and time.monotonic() < deadline:
        time.sleep(0.01)

    print("handler received", len(received), "rows:", received)
    print(averages.to_pandas())
    print("engine stat:", engine.stat)
    print("printer:", printer, "processed offset", printer.processed_offset)

    printer.unsubscribe()
    feeder.unsubscribe()
    cv._global_call("dropStreamEngine", "ma3")
    cv.cv_uninit()


if __name__ == "__main__":
    main()
