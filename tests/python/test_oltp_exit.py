"""A process whose OLTP connections still hold open transactions ends, rolling them back."""
import os
import subprocess
import sys
import textwrap

import pytest

OPEN_TRANSACTION = """
import sys
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
OPTIONS = {{"readOnly": False, "enableWAL": False, "syncOnTxnCommit": False,
           "enableCheckpoint": False, "checkpointThreshold": 100, "checkpointInterval": 31536000}}
path = {path!r}
setup = cv.OLTPConnectionImpl.connect(path, OPTIONS)
setup.create_table("t", types={{"id": "INT", "v": "DOUBLE"}}, primary="id", secondary=[])
setup.sql("t = objByName(`t); insert into t values (0, 0.0)")
connections = []
for i in range({connections}):
    conn = cv.OLTPConnectionImpl.connect(path, OPTIONS)
    conn.begin_transaction()
    change = "; update t set v = 9.0 where id = 0" if i == 0 else ""
    conn.sql("t = objByName(`t); insert into t values ({{i}}, 1.0)".format(i=i + 1) + change)
    connections.append(conn)
print("ready", flush=True)
{ending}
"""

ENDINGS = {
    "normal end": "",
    "uncaught exception": "raise ValueError('inside the transaction')",
    "sys.exit": "sys.exit(3)",
    "cv_uninit": "cv.cv_uninit()",
    "with block left open": "with connections[0]:\n    connections[0].sql('1 + 1')",
    "with block left by an exception": "with connections[0]:\n    raise KeyError('in the block')",
    "cv_uninit then the end": "cv.cv_uninit()\ncv.pyobjs_init()\ncv.cv_init([])\nprint(len(connections))",
}


@pytest.mark.parametrize("connections", [1, 3])
@pytest.mark.parametrize("ending", list(ENDINGS))
def test_a_process_with_open_transactions_ends(tmp_path, ending, connections):
    code = OPEN_TRANSACTION.format(path=str(tmp_path / "db"), connections=connections, ending=ENDINGS[ending])
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=60, env=dict(os.environ))
    assert proc.stdout.startswith("ready"), proc.stderr
    expected = {"uncaught exception": 1, "sys.exit": 3, "with block left by an exception": 1}.get(ending, 0)
    assert proc.returncode == expected, proc.stderr

