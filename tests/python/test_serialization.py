"""dump / load / dumps / loads: round trips of every type and form through bytes, a BytesIO and a
real file, the pieces handed to file.write, the reads asked of file.read, and refusals of bad
arguments and of truncated, corrupted or over-long input."""
import datetime
import decimal
import io
import random
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

D = decimal.Decimal


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def _values():
    vec = lambda values, type_: cv.convert_vector(values, 0, type_)  # noqa: E731
    return {
        "bool": cv.convert_scalar(True, "BOOL"),
        "null int": cv.convert_scalar(None, "INT"),
        "char": cv.convert_scalar(65, "CHAR"),
        "short": cv.convert_scalar(-3, "SHORT"),
        "long": cv.convert_scalar(2**40, "LONG"),
        "float": cv.convert_scalar(1.5, "FLOAT"),
        "double": cv.convert_scalar(-2.25, "DOUBLE"),
        "string": cv.convert_scalar("héllo", "STRING"),
        "symbol": cv.convert_scalar("sym", "SYMBOL"),
        "blob": cv.convert_scalar(b"raw", "BLOB"),
        "date": cv.convert_scalar(18262, "DATE"),
        "month": cv.convert_scalar(24240, "MONTH"),
        "time": cv.convert_scalar(3723004, "TIME"),
        "minute": cv.convert_scalar(62, "MINUTE"),
        "second": cv.convert_scalar(3723, "SECOND"),
        "datetime": cv.convert_scalar(-1, "DATETIME"),
        "timestamp": cv.convert_scalar(datetime.datetime(2020, 1, 2, 3, 4, 5)),
        "nanotime": cv.convert_scalar(5, "NANOTIME"),
        "nanotimestamp": cv.convert_scalar(-5, "NANOTIMESTAMP"),
        "datehour": cv.convert_scalar(24, "DATEHOUR"),
        "uuid": cv.convert_scalar("5d212a78-cc48-e3b1-4235-b4d91473ee87", "UUID"),
        "ipaddr": cv.convert_scalar("192.168.1.1", "IPADDR"),
        "int128": cv.convert_scalar("e1671797c52e15f763380b45e841ec32", "INT128"),
        "decimal32": cv.convert_scalar(D("-1.23"), ["DECIMAL32", 2]),
        "decimal64": cv.convert_scalar(D("-0.005"), ["DECIMAL64", 3]),
        "decimal128": cv.convert_scalar(D("12345678901234567890.1234"), ["DECIMAL128", 4]),
        "point": cv.Point(1.0, 2.0),
        "int vector": vec([1, None, 3], "INT"),
        "bool vector": vec([True, None], "BOOL"),
        "double vector": vec([1.5, None], "DOUBLE"),
        "string vector": vec(["a", "", "c"], "STRING"),
        "symbol vector": vec(["a", "b", "a", None], "SYMBOL"),
        "blob vector": vec([b"x", b""], "BLOB"),
        "timestamp vector": vec([1500, None], "TIMESTAMP"),
        "uuid vector": vec(["5d212a78-cc48-e3b1-4235-b4d91473ee87", None], "UUID"),
        "decimal vector": vec([D("1.5"), None], ["DECIMAL64", 2]),
        "empty vector": vec([], "LONG"),
        "any vector": cv.convert_vector([1, "a", None], 1),
        "array vector": cv.convert_vector([[1, None], [], [3]], 2, "INT[]"),
        "pair": cv.create_pair(cv.convert_scalar(1), cv.convert_scalar(2)),
        "matrix": cv.convert_matrix(np.array([[1, 2, 3], [4, 5, 6]], dtype="int32"), None),
        "set": cv.convert_set({1, 2, 3}, None),
        "dictionary": cv.convert_dictionary({"a": 1, "b": 2}, None, None, True),
        "any dictionary": cv.convert_dictionary({"a": 1, "b": "x"}, None, None, False),
        "table": cv.convert_table({"a": [1, None], "b": ["x", "y"], "c": [1.5, 2.5]}, {}),
        "empty table": cv.convert_table({}, {}),
    }


NAMES = ["bool", "null int", "char", "short", "long", "float", "double", "string", "symbol", "blob", "date",
         "month", "time", "minute", "second", "datetime", "timestamp", "nanotime", "nanotimestamp", "datehour",
         "uuid", "ipaddr", "int128", "decimal32", "decimal64", "decimal128", "point", "int vector", "bool vector",
         "double vector", "string vector", "symbol vector", "blob vector", "timestamp vector", "uuid vector",
         "decimal vector", "empty vector", "any vector", "array vector", "pair", "matrix", "set", "dictionary",
         "any dictionary", "table", "empty table"]


def assert_same(loaded, original):
    assert type(loaded) is type(original)
    assert str(loaded.form) == str(original.form) and str(loaded.type) == str(original.type)
    assert cv.dumps(loaded) == cv.dumps(original)
    if hasattr(original, "to_pandas"):
        assert loaded.to_pandas().equals(original.to_pandas())
    elif type(original).__name__ in ("Vector", "ArrayVector", "Pair", "Matrix"):
        assert repr(loaded.to_list()) == repr(original.to_list())
    elif hasattr(original, "to_set"):
        assert loaded.to_set() == original.to_set()
    else:
        assert repr(loaded) == repr(original)


@pytest.mark.parametrize("name", NAMES)
def test_round_trip_through_bytes(name):
    original = _values()[name]
    data = cv.dumps(original)
    assert type(data) is bytes
    assert_same(cv.loads(data), original)


@pytest.mark.parametrize("name", NAMES)
def test_round_trip_through_bytesio(name):
    original = _values()[name]
    buffer = io.BytesIO()
    assert cv.dump(original, buffer) is None
    buffer.seek(0)
    assert_same(cv.load(buffer), original)
    assert buffer.read() == b""  # load read exactly the constant


def test_round_trip_through_a_real_file(tmp_path):
    values = _values()
    assert sorted(values) == sorted(NAMES)
    path = tmp_path / "constants.bin"
    with open(path, "wb") as f:
        for name in NAMES:
            cv.dump(values[name], f)
    with open(path, "rb") as f:
        for name in NAMES:
            assert_same(cv.load(f), values[name])
        assert f.read() == b""


class Recorder:
    def __init__(self, data=b""):
        self.source = io.BytesIO(data)
        self.written = []
        self.asked = []

    def write(self, data):
        self.written.append(data)
        return len(data)

    def read(self, n):
        self.asked.append(n)
        return self.source.read(n)


def test_long_forms_reach_write_in_pieces_and_read_asks_in_bounds():
    vector = cv.convert_vector(np.arange(5000, dtype=np.int64), 0)
    sink = Recorder()
    cv.dump(vector, sink)
    assert len(sink.written) > 1
    assert all(type(piece) is bytes and 0 < len(piece) <= 2048 for piece in sink.written)
    assert b"".join(sink.written) == cv.dumps(vector)
    source = Recorder(b"".join(sink.written))
    np.testing.assert_array_equal(cv.load(source).to_numpy(), np.arange(5000))
    assert all(0 < n <= 2048 for n in source.asked)


def test_read_returning_str_is_taken_as_utf8():
    class TextReader(Recorder):
        def read(self, n):
            return self.source.read(n).decode("ascii")

    value = cv.convert_scalar(7, "INT")
    assert cv.load(TextReader(cv.dumps(value))).to_python() == 7


@pytest.mark.parametrize("call", [lambda: cv.dumps(1), lambda: cv.dump("x", io.BytesIO()), lambda: cv.dumps(None)])
def test_only_constants_are_dumped(call):
    with pytest.raises(TypeError, match=re.escape("Parameter obj must be a Constant.")):
        call()


def test_empty_wrapper_is_refused():
    with pytest.raises(cv.InterfaceError, match=re.escape("Invalid Reference of Object.")):
        cv.dumps(cv.Vector())


def test_loads_takes_bytes_only():
    with pytest.raises(TypeError):
        cv.loads("abc")


def test_loads_reads_one_constant_like_load():
    # As load from a file holding several constants: the first one, the rest left alone.
    values = _values()
    first, second = values["table"], values["string vector"]
    assert_same(cv.loads(cv.dumps(first) + cv.dumps(second)), first)
    assert_same(cv.loads(cv.dumps(second) + b"\x00 any trailing bytes"), second)
    stream = io.BytesIO(cv.dumps(first) + cv.dumps(second))
    assert_same(cv.load(stream), first)
    assert_same(cv.load(stream), second)


@pytest.mark.parametrize("load", [lambda: cv.loads(b""), lambda: cv.load(io.BytesIO()), lambda: cv.loads(b"\x04")])
def test_missing_flag_is_refused(load):
    with pytest.raises(cv.DataError, match=re.escape("Failed to read flag.")):
        load()


def test_every_truncation_is_refused():
    for name in ["table", "string vector", "array vector", "dictionary", "decimal128", "matrix"]:
        data = cv.dumps(_values()[name])
        for cut in range(2, len(data)):
            with pytest.raises(cv.DataError, match=re.escape("Failed to deserialize pybind_halcyra Constant.")):
                cv.loads(data[:cut])
            with pytest.raises(cv.DataError, match=re.escape("Failed to deserialize pybind_halcyra Constant.")):
                cv.load(io.BytesIO(data[:cut]))


@pytest.mark.parametrize("data", [
    bytes([4, 12]),                                # form 12 does not exist
    bytes([4, 7, 0, 0, 0, 0]),                     # a form without a codec
    bytes([99, 0, 1, 2, 3, 4]),                    # an unknown type
    bytes([4, 1, 255, 255, 255, 127, 0]),          # a vector claiming 2**31 - 1 elements
    bytes([18, 0, 255, 255, 255, 255, 97]),        # a text claiming 4 GiB
    bytes([0, 1, 255, 255, 255, 127, 0]),          # a VOID vector of 2**31 - 1 elements, backed by nothing
    bytes([4, 3, 0, 0, 0, 0, 255, 255, 255, 127, 0, 4, 1, 0, 0, 0, 0, 0]),  # 0 rows x (2**31 - 1) columns
    bytes([4, 4, 0, 1, 255, 255, 255, 0, 0]),      # an INT set over 2**24 - 1 VOID keys
    bytes([1, 4, 5, 1, 3, 0, 0, 0, 0]) + b"".join(n.to_bytes(8, "little") for n in (0, 1, 2)),  # BOOL set, LONG keys
])
def test_malformed_forms_are_refused(data):
    with pytest.raises(cv.DataError):
        cv.loads(data)


def test_corrupted_bytes_never_crash():
    rng = random.Random(20261212)
    sources = [cv.dumps(_values()[name]) for name in ["table", "any vector", "array vector", "any dictionary",
                                                      "symbol vector", "matrix", "set"]]
    for _ in range(600):
        data = bytearray(rng.choice(sources))
        for _ in range(rng.randint(1, 4)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        try:
            result = cv.loads(bytes(data))
        except cv.DataError:
            continue
        repr(result)  # whatever was read is a whole, usable constant


def test_read_returning_more_than_asked_is_refused():
    data = cv.dumps(cv.convert_vector(list(range(100)), 0, "LONG"))

    class Greedy:
        def read(self, n):
            return data + b"\x00" * 4096  # far more than any request

    with pytest.raises(cv.DataError, match=r"The file's read\(2\) returned \d+ bytes\."):
        cv.load(Greedy())

    class OneTooMany(Recorder):
        def read(self, n):
            self.asked.append(n)
            return self.source.read(n) + (b"\x00" if len(self.asked) == 3 else b"")

    with pytest.raises(cv.DataError, match=r"The file's read\(\d+\) returned \d+ bytes\."):
        cv.load(OneTooMany(data))


def test_file_errors_propagate_unchanged():
    class Broken:
        def read(self, n):
            raise KeyError("read failed")

        def write(self, data):
            raise KeyError("write failed")

    with pytest.raises(KeyError, match="read failed"):
        cv.load(Broken())
    with pytest.raises(KeyError, match="write failed"):
        cv.dump(cv.convert_scalar(1, "INT"), Broken())

    class NotBytes:
        def read(self, n):
            return 42

    with pytest.raises(RuntimeError):
        cv.load(NotBytes())


def test_dataframe_round_trip_through_dump():
    frame = pd.DataFrame({"x": np.arange(3, dtype=np.int64), "y": [0.5, None, 2.5], "z": ["a", "b", "c"]})
    buffer = io.BytesIO()
    cv.dump(cv.convert_table(frame, {}), buffer)
    buffer.seek(0)
    back = cv.load(buffer).to_pandas()
    assert back["x"].tolist() == [0, 1, 2] and back["z"].tolist() == ["a", "b", "c"]
    np.testing.assert_array_equal(back["y"].to_numpy(), [0.5, np.nan, 2.5])
