"""The module entry, its functions and the runtime life-cycle."""
import os
import shutil
import subprocess
import warnings

import numpy as np
import pytest

import _corvanecpp as cv
from fresh_process import run_fresh

BLOCK_NAMES = [
    # module functions
    "pyobjs_init", "cv_init", "cv_uninit", "cv_check", "cv_info", "set_dynamic_config",
    "get_home_dir", "get_working_dir", "get_exec_dir", "_global_exec", "_global_call",
    "_global_vars", "_global_undef", "_global_sql",
    # sessions, connections, contexts
    "Session", "ConnectionImpl", "BaseConnectionImpl", "ContextImpl", "DefaultSessionConnectionImpl",
    "MetaCodeContextImpl", "EmptyContextImpl",
    # server information
    "get_server_info", "get_server_version",
]

RUNTIME_ERROR_TEXT = "Please initialize Halcyra runtime first"


def test_fresh_import_state():
    proc = run_fresh(
        f"""
        import _corvanecpp as cv
        missing = [n for n in {BLOCK_NAMES!r} if not hasattr(cv, n)]
        assert not missing, missing
        assert cv.cv_check() is False
        assert cv.get_plugin_info() == "3.00.4.3 2025.10.23"
        for name in ("get_home_dir", "get_working_dir", "get_exec_dir"):
            try:
                getattr(cv, name)()
            except cv.InterfaceError as e:
                assert str(e) == {RUNTIME_ERROR_TEXT!r}, str(e)
                assert isinstance(e, cv.Error) and not isinstance(e, cv.DatabaseError)
            else:
                raise AssertionError(name + " ran without the runtime")
        # a built-in function object is bound only by cv_init
        try:
            cv._abs(1)
        except cv.InterfaceError as e:
            assert str(e) == {RUNTIME_ERROR_TEXT!r}, str(e)
        else:
            raise AssertionError("unbound built-in ran")
        print("ok")
        """
    )
    assert proc.stdout.strip() == "ok"


@pytest.fixture(scope="module")
def fake_version_library(tmp_path_factory):
    if shutil.which("gcc") is None:
        pytest.skip("gcc is needed to build the interpreter-version shim")
    directory = tmp_path_factory.mktemp("fakever")
    source = directory / "fakever.c"
    source.write_text(
        "#include <stdlib.h>\n"
        "const char* Py_GetVersion(void) {\n"
        '    const char* v = getenv("CORVANE_FAKE_PY_VERSION");\n'
        '    return v ? v : "3.11.0";\n'
        "}\n"
    )
    library = directory / "fakever.so"
    subprocess.run(["gcc", "-shared", "-fPIC", "-o", str(library), str(source)], check=True)
    return library


@pytest.mark.parametrize(
    "version, accepted",
    [
        ("3.11.7 (main, Jan  1 2024, 00:00:00) [GCC 12.2.0]", True),
        ("3.11", True),
        ("3.11+", True),
        ("3.12.1 (main)", False),
        ("3.110", False),
        ("3.1", False),
        ("3.8.10", False),
        ("2.7.18", False),
    ],
)
def test_interpreter_version_check(fake_version_library, version, accepted):
    proc = run_fresh(
        """
        try:
            import _corvanecpp
        except ImportError as e:
            print("refused:", e)
        else:
            print("accepted")
        """,
        env={
            # after whatever is preloaded already (a sanitizer runtime must stay first)
            "LD_PRELOAD": " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(fake_version_library)])),
            "CORVANE_FAKE_PY_VERSION": version,
        },
    )
    if accepted:
        assert proc.stdout.strip() == "accepted"
    else:
        expected = (
            "refused: Python version mismatch: module was compiled for Python 3.11, "
            f"but the interpreter version is incompatible: {version}."
        )
        assert proc.stdout.strip() == expected


def test_life_cycle_start_stop_restart_same_thread():
    run_fresh(
        """
        import _corvanecpp as cv
        cv.pyobjs_init()
        assert cv.cv_check() is False
        cv.cv_init([])
        assert cv.cv_check() is True
        assert cv._global_exec("1+1") == 2
        cv.cv_uninit()
        assert cv.cv_check() is False
        cv.cv_uninit()                      # again: nothing left to stop
        assert cv.cv_check() is False
        cv.pyobjs_init()
        cv.cv_init([])
        assert cv.cv_check() is True
        # the thread's default context is rebuilt after cv_uninit released it
        assert cv._global_exec("x*2", {"x": 5}) == 10
        cv.cv_uninit()
        """
    )


def test_engine_call_after_uninit_without_init_does_not_crash():
    run_fresh(
        """
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init([])
        cv._global_vars({"a": 1})
        cv.cv_uninit()
        cv.pyobjs_init()
        # a new default context, over a new session: the old variable is gone
        cv._global_vars({"b": 2})
        try:
            cv._global_exec("a")
        except RuntimeError:
            pass
        else:
            raise AssertionError("variable survived the default session")
        assert cv._global_exec("b") == 2
        cv.cv_uninit(); cv.cv_uninit()
        """
    )


def test_uninit_inside_with_block():
    run_fresh(
        """
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init([])
        conn = cv.DefaultSessionConnectionImpl.create()
        with conn:
            cv._global_vars({"y": 3})
            cv.cv_uninit()
            cv.pyobjs_init(); cv.cv_init([])
            # the block's connection is still the current one
            assert cv._global_exec("y") == 3
        # after the block: a fresh default session
        cv._global_vars({"z": 1})
        assert cv._global_exec("z") == 1
        conn.__exit__(None, None, None)     # an exit too many changes nothing
        assert cv._global_exec("z") == 1
        cv.cv_uninit()
        """
    )


def test_failed_start_leaves_runtime_stopped():
    run_fresh(
        """
        import _corvanecpp as cv
        for bad, message in (
            (["-logLevel", "9"], 'Invalid value of -logLevel: "9". Expected 0, 1, 2 or 3.'),
            (["-home"], 'The runtime argument "-home" has no value.'),
            (["home", "x"], 'Invalid runtime argument "home": arguments are -key value pairs.'),
        ):
            try:
                cv.cv_init(bad)
            except RuntimeError as e:
                assert str(e) == message, str(e)        # the engine's text, unchanged
            else:
                raise AssertionError(f"cv_init({bad}) started")
            assert cv.cv_check() is False, bad
            try:
                cv.get_home_dir()
            except cv.InterfaceError:
                pass
            else:
                raise AssertionError("directory readable after a failed start")
        cv.cv_init([])                      # a later start works
        assert cv.cv_check() is True
        cv.cv_uninit()
        """
    )


def test_init_arguments_reach_the_runtime_and_a_second_init_ignores_its_own(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    run_fresh(
        f"""
        import os
        import _corvanecpp as cv
        cv.cv_init(["-home", {str(home)!r}, "-logLevel", "2"])
        assert cv.get_home_dir() == {str(home)!r}
        assert cv.get_working_dir() == os.getcwd()
        assert os.path.isdir(cv.get_exec_dir())
        cv.cv_init(["-home", "/elsewhere"])
        assert cv.cv_check() and cv.get_home_dir() == {str(home)!r}
        cv.cv_uninit()
        cv.cv_init([])
        assert cv.get_home_dir() == os.getcwd()
        cv.cv_uninit()
        """
    )


@pytest.mark.parametrize("level, info_written", [("0", True), ("1", True), ("2", False), ("3", False)])
def test_log_level_holds_for_the_plugins_lines(level, info_written):
    """The plugins' lines follow -logLevel: 2 and 3 write no INFO line (a simulator's unknown-key
    line here, and a backtest engine's), 0 and 1 do; each plugin's own errors stay written."""
    proc = run_fresh(
        f"""
        import warnings
        import numpy as np
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init(["-logLevel", "{level}"])
        warnings.simplefilter("ignore")
        empty = lambda types: cv.convert_table({{n: [] for n in types}}, types)
        quotes = {{"symbol": "STRING", "timestamp": "TIMESTAMP", "sourceType": "INT", "orderType": "INT",
                   "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG", "direction": "INT",
                   "seqNum": "LONG"}}
        orders = {{"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
                   "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}}
        details = {{"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                    "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
                    "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}}
        engine = cv.createMatchingEngineSimulator("levels", "XSHE", {{"dpth": 5}}, empty(quotes),
                                                  {{c: c for c in quotes}}, empty(orders), {{c: c for c in orders}},
                                                  empty(details))
        engine.drop()
        config = {{"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-04"),
                   "strategyGroup": "stock", "dataType": np.int32(3), "cash": 1e6, "comission": 0.1}}
        cv.plugin_backtest_createBacktester("levels", config, {{"onBar": cv.FunctionDef(lambda c, m, i: None)}})
        cv.plugin_backtest_dropBacktestEngine("levels")
        cv.cv_uninit()
        """
    )
    written = [line for line in proc.stderr.splitlines() if "Unknown config key" in line]
    assert (len(written) == 2) == info_written and (not written) == (not info_written), proc.stderr


def test_exit_without_uninit_is_clean():
    proc = run_fresh(
        """
        import threading
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init([])
        cv._global_vars({"a": 1})
        t = threading.Thread(target=lambda: cv._global_vars({"b": 2}))
        t.start(); t.join()
        print("done")
        """
    )
    assert proc.stdout.strip() == "done"


@pytest.mark.parametrize(
    "work",
    [
        'cv._global_exec("1+1")',
        'cv._global_call("add", 1, 2)',
        'session.exec("g(1)", {"g": callback})',
    ],
)
def test_daemon_threads_in_engine_work_at_interpreter_exit(work):
    # The threads are inside engine work, with the interpreter lock released, when the interpreter
    # finalises; the process must end normally.
    proc = run_fresh(
        f"""
        import threading
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init([])
        callback = cv.FunctionDef(lambda x: x, "cb", False)
        started = threading.Barrier(5)
        def work():
            session = cv.Session()
            cv._global_vars({{"a": 1}})
            started.wait()
            while True:
                {work}
        for _ in range(4):
            threading.Thread(target=work, daemon=True).start()
        started.wait()
        print("exiting")
        """
    )
    assert proc.stdout.strip() == "exiting"


def test_cv_info_accepts_its_three_arguments(runtime):
    assert cv.cv_info("node info", 7, "") is None
    assert cv.cv_info("", 0, "alias") is None
    cv.cv_info("", 0, "")


def test_server_information(runtime):
    info = cv.get_server_info()
    assert info == "3.00.4.3 2025.10.23"
    assert cv.get_server_version() == info.split(" ")[0]


@pytest.mark.parametrize("value", [2147483647, 2147483648, -2147483648, -2147483649, True, 1.5, "text"])
def test_set_dynamic_config_accepts_values(runtime, value):
    assert cv.set_dynamic_config("corvaneTestKey", value) is None


def test_set_dynamic_config_refuses_int_beyond_64_bits(runtime):
    with pytest.raises((RuntimeError, OverflowError, TypeError)):
        cv.set_dynamic_config("corvaneTestKey", 2**64)


def test_life_cycle_functions_take_positional_arguments_only(runtime):
    with pytest.raises(TypeError):
        cv.cv_info(info="x", reserved=1, alias="y")
    with pytest.raises(TypeError):
        cv.cv_init(args=[])


def test_conversions_without_type_cache_are_refused_not_crashed():
    run_fresh(
        """
        import _corvanecpp as cv
        cv.cv_init([])
        assert str(cv._global_exec("1+1")) == "2"          # no conversion needed
        try:
            cv._global_exec("x+1", {"x": 1})               # pyobjs_init never called
        except RuntimeError as e:
            assert "pyobjs_init" in str(e), str(e)
        else:
            raise AssertionError("converted without the type cache")
        cv.pyobjs_init()
        assert cv._global_exec("x+1", {"x": 1}) == 2
        cv.cv_uninit()                                     # frees the type cache
        cv.cv_init([])
        try:
            cv._global_call("add", 1, 2)
        except RuntimeError as e:
            assert "pyobjs_init" in str(e), str(e)
        else:
            raise AssertionError("converted after cv_uninit freed the type cache")
        assert str(cv._global_exec("2+2")) == "4"
        cv.pyobjs_init()
        assert cv._global_call("add", 1, 2) == 3
        cv.cv_uninit()
        """
    )


REGISTRATION_ORDER = [
    "__doc__",
    "pyobjs_init", "cv_init", "cv_uninit", "cv_check", "cv_info", "set_dynamic_config", "get_home_dir",
    "get_working_dir", "get_exec_dir", "_global_exec", "_global_call", "_global_vars", "_global_undef",
    "_global_sql", "fast_convert",
    "Session", "ConnectionImpl", "BaseConnectionImpl", "ContextImpl", "DefaultSessionConnectionImpl",
    "MetaCodeContextImpl", "EmptyContextImpl",
    "get_server_info", "get_server_version",
    "Warning", "Error", "InterfaceError", "DatabaseError", "DataError", "OperationalError",
    "IntegrityError", "InternalError", "ProgrammingError", "NotSupportedError",
    "get_plugin_info", "get_plugin_version",
]


def test_registration_order():
    names = list(vars(cv))
    positions = [names.index(n) for n in REGISTRATION_ORDER]
    assert positions == sorted(positions), [n for n in REGISTRATION_ORDER]


@pytest.mark.parametrize("name", ["_global_call", "_global_vars", "_global_undef", "_global_sql", "cv_check"])
def test_module_functions_take_no_keywords(name):
    with pytest.raises(TypeError):
        getattr(cv, name)(arg0="x")


@pytest.mark.parametrize("key, value, refusal, warning", [
    # a key nothing reads is kept, and said to be ignored
    ("maxMemSize", "abc", None, "runtime key 'maxMemSize' is not read by the runtime and is ignored."),
    ("localExecutors", -5, None, "runtime key 'localExecutors' is not read by the runtime and is ignored."),
    ("alais", "n", None,
     "runtime key 'alais' is not read by the runtime and is ignored; the nearest known key is 'alias'."),
    # a key read only at the start
    ("home", "/tmp", None, "runtime key 'home' is read only when the runtime starts (cv_init) and is ignored."),
    ("logLevel", 2, None, "runtime key 'logLevel' is read only when the runtime starts (cv_init) and is ignored."),
    # outside a domain, or a NUL that would cut the text short
    ("logLevel", 9, 'setDynamicConfig: Invalid value of logLevel: "9". Expected 0, 1, 2 or 3.', None),
    ("alias", 5, "setDynamicConfig: the value of alias must be a STRING; given INT.", None),
    ("alias", None, "setDynamicConfig: the value of alias must be a STRING; given VOID.", None),
    ("alias", "n\0x", 'setDynamicConfig: Invalid value of alias: "n\\x00x". A value can\'t hold a NUL character.', None),
    ("a\0b", 1, 'setDynamicConfig: Invalid key "a\\x00b": a key can\'t hold a NUL character.', None),
    # read after the start: taken in silence
    ("alias", "node1", None, None),
    # keys and values are read back as text: other bytes are refused before anything is stored
    ("alias", b"\xff\xfe", "setDynamicConfig: Invalid value of alias: b'\\xff\\xfe'. A value holds UTF-8 text only.",
     None),
    ("maxMemSize", b"a\xff", "setDynamicConfig: Invalid value of maxMemSize: b'a\\xff'. A value holds UTF-8 text only.",
     None),
    (b"\xff", 1, "setDynamicConfig: Invalid key b'\\xff': a key holds UTF-8 text only.", None),
    # a number beyond LONG, named with its key
    ("maxMemSize", 2**70,
     "setDynamicConfig: Invalid value of maxMemSize: 1180591620717411303424. A number must fit in a LONG.", None),
    ("logLevel", -2**63 - 1,
     "setDynamicConfig: Invalid value of logLevel: -9223372036854775809. A number must fit in a LONG.", None),
    ("alias", 2**300, "setDynamicConfig: Invalid value of alias: an integer of 301 bits. A number must fit in a LONG.",
     None),
    # a bool is no number, whichever spelling gives it
    ("logLevel", True, 'setDynamicConfig: Invalid value of logLevel: "true". Expected 0, 1, 2 or 3.', None),
    ("logLevel", np.True_, 'setDynamicConfig: Invalid value of logLevel: "true". Expected 0, 1, 2 or 3.', None),
    ("alias", True, "setDynamicConfig: the value of alias must be a STRING; given BOOL.", None),
    ("alias", np.False_, "setDynamicConfig: the value of alias must be a STRING; given BOOL.", None),
])
def test_set_dynamic_config_holds_keys_to_their_declaration(runtime, key, value, refusal, warning):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if refusal is None:
            cv.set_dynamic_config(key, value)
        else:
            with pytest.raises(RuntimeError) as error:
                cv.set_dynamic_config(key, value)
            assert str(error.value) == refusal
    assert [str(w.message) for w in caught] == ([warning] if warning else [])
    cv.set_dynamic_config("alias", "")


def test_the_alias_does_not_change_under_a_live_subscription(runtime):
    """A topic is found again by the alias of the moment: changed under a subscription, the alias left
    it unreachable, and subscribing again delivered every row twice."""
    s = cv._global_exec
    s('share(streamTable(10:0, `a`b, [4,4]), "aliasSt"); share(streamTable(10:0, `a`b, [4,4]), "aliasOut")')
    try:
        assert s('subscribeTable("", "aliasSt", "act", -1, aliasOut, true)').to_python() == "<local>/aliasSt/act"
        for alias in ("node2", "<other>"):
            with pytest.raises(RuntimeError) as error:
                cv.set_dynamic_config("alias", alias)
            assert str(error.value).startswith("setDynamicConfig: the alias can't change while subscriptions exist (")
            assert "Unsubscribe them first." in str(error.value)
        cv.set_dynamic_config("alias", "")  # no change
        s('unsubscribeTable("", "aliasSt", "act")')
        cv.set_dynamic_config("alias", "node2")
        assert s('subscribeTable("", "aliasSt", "act", -1, aliasOut, true)').to_python() == "node2/aliasSt/act"
        with pytest.raises(RuntimeError, match=r"\(node2/aliasSt/act\)"):
            cv.set_dynamic_config("alias", "")
        s('unsubscribeTable("", "aliasSt", "act")')
    finally:
        cv.set_dynamic_config("alias", "")
        s('undef("aliasSt", 2); undef("aliasOut", 2)')


def test_runtime_keys_are_set_only_on_a_running_runtime():
    """A key set while the runtime is stopped would be read by the next start, so it is refused."""
    run_fresh(
        r"""
        import _corvanecpp as cv
        cv.pyobjs_init()
        for when in ("before the first start", "after cv_uninit"):
            try:
                cv.set_dynamic_config("alias", "stale")
            except Exception as e:
                assert str(e) == "Please initialize Halcyra runtime first", (when, str(e))
            else:
                raise AssertionError(f"set_dynamic_config taken {when}")
            cv.pyobjs_init()
            cv.cv_init([])
            s = cv._global_exec
            s('share(streamTable(10:0, `a`b, [4,4]), "st1"); share(streamTable(10:0, `a`b, [4,4]), "out1")')
            assert s('subscribeTable("", "st1", "act1", -1, out1, true)').to_python() == "<local>/st1/act1", when
            cv.cv_uninit()
        """
    )


def test_cv_init_holds_its_arguments_to_the_declared_keys():
    """Values outside a key's domain, a key given twice, bytes that are not UTF-8 and a NUL (which the
    runtime's C texts would cut short: "-home /tmp\\0x" would start in /tmp) are refused before anything
    starts; an unknown key starts with a warning; the arguments of a cv_init that starts nothing are
    said to be ignored."""
    run_fresh(
        r"""
        import warnings
        import _corvanecpp as cv
        for bad, message in (
            (["-home", "/tmp\0x"], 'The runtime argument "/tmp\\x00x" at position 1 holds a NUL character.'),
            (["-ho\0me", "/tmp"], 'The runtime argument "-ho\\x00me" at position 0 holds a NUL character.'),
            (["-logLevel", "1", "-logLevel", "2"], 'The runtime argument "-logLevel" is given twice.'),
            (["-home", ""], 'Invalid value of -home: "". Expected a directory, not an empty text.'),
            # bytes that are not UTF-8 failed later (get_home_dir, subscribeTable after subscribing)
            ([b"-alias", b"\xff\xfe"],
             "The runtime argument b'\\xff\\xfe' at position 1 is not UTF-8 text; the runtime reads its arguments as text."),
            ([b"-home", b"/tmp/\xff"],
             "The runtime argument b'/tmp/\\xff' at position 1 is not UTF-8 text; the runtime reads its arguments as text."),
            ([b"-\xff", b"1"],
             "The runtime argument b'-\\xff' at position 0 is not UTF-8 text; the runtime reads its arguments as text."),
        ):
            try:
                cv.cv_init(bad)
            except RuntimeError as e:
                assert str(e) == message, str(e)
            else:
                raise AssertionError(f"cv_init({bad!r}) started")
            assert cv.cv_check() is False, bad
        # a warning turned into an error leaves the runtime stopped
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            try:
                cv.cv_init(["-maxMemSize", "8"])
            except UserWarning as w:
                assert str(w) == "runtime key 'maxMemSize' is not read by the runtime and is ignored.", str(w)
            else:
                raise AssertionError("no warning")
        assert cv.cv_check() is False
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            cv.cv_init(["-logLevl", "2", "-alias", "n"])
            cv.cv_init([])
            cv.cv_init(["-alias", "other"])
        assert [str(w.message) for w in caught] == [
            "runtime key 'logLevl' is not read by the runtime and is ignored; the nearest known key is 'logLevel'.",
            "The runtime is already running: the arguments of this cv_init are ignored (cv_uninit() first to start "
            "it with others).",
        ], [str(w.message) for w in caught]
        assert cv.cv_check()
        cv.cv_uninit()
        """
    )
