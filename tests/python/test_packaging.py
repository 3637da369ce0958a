"""What `pip install` of the package brings and builds."""
import importlib.metadata
import os
import shutil
import subprocess
import sys
import tomllib

import pytest
from packaging.requirements import Requirement

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def pinned_versions(requirements="requirements.txt"):
    pins = {}
    with open(os.path.join(ROOT, requirements)) as lines:
        for line in lines:
            line = line.split("#")[0].strip()
            if "==" in line:
                name, version = line.split("==")
                pins[name.strip().lower()] = version.strip()
    return pins


@pytest.mark.parametrize("name", ["numpy", "pandas", "packaging"])
def test_installed_package_declares_what_the_module_imports(name):
    # pyobjs_init imports them: an install without them gives a module that can't start.
    declared = {Requirement(text).name.lower(): Requirement(text)
                for text in importlib.metadata.requires("corvanecpp") or []}
    assert name in declared, "the package does not declare %s" % name
    assert declared[name].specifier.contains(pinned_versions()[name]), \
        "%s %s leaves out the pinned version" % (name, declared[name].specifier)


@pytest.mark.parametrize("name", ["numpy", "pandas"])
def test_declared_ranges_hold_the_pandas3_environment(name):
    # CI tests the newest pandas 3 in an environment of its own; the package must admit it.
    declared = {Requirement(text).name.lower(): Requirement(text)
                for text in importlib.metadata.requires("corvanecpp") or []}
    assert declared[name].specifier.contains(pinned_versions("requirements-pandas3.txt")[name])


def test_module_version_is_the_package_version_and_metadata_says_what_it_is():
    import _corvanecpp as cv
    assert cv.__version__ == importlib.metadata.version("corvanecpp")
    metadata = importlib.metadata.metadata("corvanecpp")
    assert metadata["License-Expression"]
    assert "backtest" in metadata["Summary"] and "simulator" in metadata["Summary"]


def venv_tool(name):
    beside = os.path.join(os.path.dirname(sys.executable), name)
    return beside if os.path.exists(beside) else shutil.which(name)


@pytest.mark.skipif(venv_tool("cmake") is None or venv_tool("ninja") is None, reason="cmake or ninja missing")
def test_package_build_needs_no_test_framework_and_builds_no_tests(tmp_path):
    # Configured as the package build configures it, on a machine without GoogleTest.
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as f:
        defines = tomllib.load(f)["tool"]["scikit-build"]["cmake"]["define"]
    import pybind11
    build = str(tmp_path / "package")
    args = [venv_tool("cmake"), "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" + venv_tool("ninja"),
            "-DPython_EXECUTABLE=" + sys.executable, "-Dpybind11_DIR=" + pybind11.get_cmake_dir(),
            "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"]
    args += ["-D%s=%s" % item for item in defines.items()]
    done = subprocess.run(args, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    listed = subprocess.run([venv_tool("ninja"), "-C", build, "-t", "targets", "all"],
                            capture_output=True, text=True, check=True).stdout
    targets = {os.path.basename(line.split(":")[0]) for line in listed.splitlines()}
    assert any(t.startswith("_corvanecpp") for t in targets)
    assert not [t for t in targets if t.startswith("test_")]
