import _corvanecpp


def test_module_imports_and_reports_version():
    assert _corvanecpp._engine_version() == "3.00.4.3 2025.10.23"
