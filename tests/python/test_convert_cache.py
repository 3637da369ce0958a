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
