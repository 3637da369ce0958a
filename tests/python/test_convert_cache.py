"""The Python object cache that conversions read: built once by pyobjs_init, freed by cv_uninit,
and conversions refused with a clear error while it is absent."""
from fresh_process import run_fresh


def test_conversion_before_pyobjs_init_is_refused_not_crashing():
    run_fresh("""
        import _corvanecpp as cv
        try:
            cv.convert_vector([1, 2], 0)
        except RuntimeError as e:
            assert "pyobjs_init" in str(e), e
        else:
            raise AssertionError("converted without a cache")
        cv.pyobjs_init()
        assert str(cv.convert_vector([1, 2], 0)) == "[1,2]"
    """)


def test_second_pyobjs_init_keeps_the_cache_and_uninit_frees_it():
    run_fresh("""
        import _corvanecpp as cv
        cv.pyobjs_init()
        cv.cv_init([])
        cv.pyobjs_init()
        assert str(cv.convert_scalar(1.5)) == "1.5"
        cv.cv_uninit()
        try:
            cv.convert_scalar(1.5)
        except RuntimeError:
            pass
        else:
            raise AssertionError("converted after cv_uninit")
        cv.pyobjs_init()
        assert str(cv.convert_scalar(2.5)) == "2.5"
    """)


def test_scalar_classes_take_pythons_own_values_before_pyobjs_init():
    # Python's bool, int, float and str need no cache: every scalar class takes them alike, Bool too.
    proc = run_fresh("""
        import _corvanecpp as cv
        cases = [
            (lambda: cv.Bool(True), True),
            (lambda: cv.Bool(0), False),
            (lambda: cv.Int(1), 1),
            (lambda: cv.Short(-3), -3),
            (lambda: cv.Long(2**40), 2**40),
            (lambda: cv.Double(1.5), 1.5),
            (lambda: cv.String("a"), "a"),
        ]
        for make, want in cases:
            got = make().to_python()
            assert got == want and type(got) is type(want), (got, want)
        for refused in (lambda: cv.Bool(2), lambda: cv.Short(40000), lambda: cv.Int(1.5)):
            try:
                refused()
            except Exception as e:
                assert "pyobjs_init" not in str(e), e
            else:
                raise AssertionError("taken")
        print("ok")
    """)
    assert proc.stdout.strip() == "ok"
