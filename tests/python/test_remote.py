"""Remote connections to a loopback server, and their sessions."""
import gc

import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


@pytest.fixture
def conn():
    return cv.RemoteConnectionImpl.connect("localhost", 8848, "admin", "123456")


def test_connect_to_loopback_hosts_only():
    for host in ["localhost", "127.0.0.1", "::1"]:
        assert cv.RemoteConnectionImpl.connect(host, 8848, "admin", "123456").sql("1+1") == 2
    for host, port in [("example.com", 8848), ("192.168.1.5", 8848), ("localhost", 0), ("localhost", -1)]:
        with pytest.raises(RuntimeError, match=f"^Couldn't connect to {host}:{port}$"):
            cv.RemoteConnectionImpl.connect(host, port, "admin", "123456")
    with pytest.raises(RuntimeError, match="The user name or password is incorrect."):
        cv.RemoteConnectionImpl.connect("localhost", 8848, "admin", "wrong")


def test_connect_arguments_by_position_only():
    with pytest.raises(TypeError):
        cv.RemoteConnectionImpl.connect(host="localhost", port=8848, user="admin", password="123456")
    with pytest.raises(TypeError):
        cv.RemoteConnectionImpl.connect("localhost", "8848", "admin", "123456")
    with pytest.raises(TypeError):
        cv.RemoteConnectionImpl()
    with pytest.raises((TypeError, RuntimeError)):
        cv.RemoteSession()


def test_classes():
    assert issubclass(cv.RemoteConnectionImpl, cv.ConnectionImpl)
    assert not issubclass(cv.RemoteConnectionImpl, cv.BaseConnectionImpl)
    assert issubclass(cv.RemoteSession, cv.Session)


def test_sql_runs_on_the_server(conn):
    conn.sql("serverOnly = 5")
    assert conn.sql("serverOnly * 2") == 10
    with pytest.raises(RuntimeError):
        cv._global_exec("serverOnly")


def test_sql_sends_vars_as_the_fifth_argument(conn):
    assert conn.sql("a * b", vars={"a": 6, "b": 7}) == 42
    assert conn.sql("a + 1") == 7, "the variables stay on the server"
    # Any convertible value travels; the server's runSQL wants a dictionary.
    with pytest.raises(RuntimeError, match="runSQL: vars must be a dictionary"):
        conn.sql("1", vars=[1, 2])
    with pytest.raises(TypeError):
        conn.sql("1", {"a": 1})


def test_sql_conversion_error_comes_before_any_remote_work(conn):
    class Unconvertible:
        pass

    with pytest.raises(cv.DataError):
        conn.sql("marker = 1", vars={"x": Unconvertible()})
    with pytest.raises(RuntimeError):
        conn.sql("marker")


@pytest.mark.parametrize(
    "action, text",
    [
        (lambda c: c.__enter__(), "Unsupported __enter__ method."),
        (lambda c: c.__exit__(None, None, None), "Unsupported __exit__ method."),
        (lambda c: c.session().exec("1", {"a": 1}), "RemoteSession.exec does not support the vars parameter."),
        (lambda c: c.session().call("add", 1, 2), "Unsupported call method."),
        (lambda c: c.session().variable({"a": 1}), "Unsupported variable method."),
        (lambda c: c.session().undef("a"), "Unsupported undef method."),
    ],
)
def test_refusals(conn, action, text):
    with pytest.raises(cv.ProgrammingError, match=f"^{text}$"):
        action(conn)


def test_remote_connection_lends_no_heap(conn):
    class Holder:
        __cv_connection__ = conn

    code = cv.MetaCodeContextImpl.create().parse("1 + 2")
    with pytest.raises(cv.ProgrammingError, match="^Unsupported getHeap method.$"):
        code.eval(Holder())


def test_with_block_fails_at_once_and_pushes_nothing(conn):
    cv._global_exec("localMarker = 1")
    with pytest.raises(cv.ProgrammingError, match="Unsupported __enter__ method."):
        with conn:
            pass
    assert cv._global_exec("localMarker") == 1


def test_sessions_share_the_server(conn):
    s1, s2 = conn.session(), conn.session()
    assert type(s1) is cv.RemoteSession and s1 is not s2
    s1.exec("shared = 3")
    assert s2.exec("shared") == 3
    assert conn.sql("shared") == 3


def test_session_outlives_its_connection(conn):
    session = conn.session()
    session.exec("kept = 9")
    del conn
    gc.collect()
    assert session.exec("kept") == 9


def test_connection_passed_as_a_value_passes_its_handle(conn):
    handle = conn.__cv_constant__
    assert isinstance(handle, cv.Handle)
    assert cv.Session().call("typestr", conn) == "HANDLE"


def test_values_cross_as_copies(conn):
    conn.sql("v = [1, 2, 3]")
    received = conn.sql("v")
    conn.sql("v[0] = 9")
    assert received.to_list() == [1, 2, 3]
    assert conn.sql("v").to_list() == [9, 2, 3]


def test_function_definitions_run_remotely(conn):
    conn.sql("def triple(x) {return x * 3}")
    assert conn.sql("triple(4)") == 12
    with pytest.raises(RuntimeError):
        cv._global_exec("triple(4)")
