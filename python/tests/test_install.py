# SPDX-License-Identifier: MIT
"""pip install --no-build-isolation of the package into a fresh virtual
environment (with the system's site packages, where setuptools comes from)
builds the library into the package: the venv needs nothing else to import
and use it, outside the source tree, with no KESTRAVO_LIBRARY."""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import kestravo
from conftest import SOURCE_ROOT

PACKAGE_ROOT = Path(kestravo.__file__).resolve().parents[1]

# What the build of the package reads: the package and the library's sources.
PROJECT_PARTS = ["CMakeLists.txt", "cmake", "src", "include"]
PACKAGE_PARTS = ["pyproject.toml", "setup.py", "kestravo"]


def _missing_tools():
    if not all((SOURCE_ROOT / part).exists() for part in PROJECT_PARTS):
        return "not in the project's tree"
    if not all((PACKAGE_ROOT / part).exists() for part in PACKAGE_PARTS):
        return "the package's build files are not here"
    if shutil.which("cmake") is None:
        return "cmake is not installed"
    if shutil.which("c++") is None and shutil.which("g++") is None and shutil.which("clang++") is None:
        return "no C++ compiler"
    probe = subprocess.run([sys.executable, "-c", "import venv, ensurepip, setuptools"], capture_output=True)
    if probe.returncode != 0:
        return "venv, ensurepip or setuptools is missing (Debian: python3-venv, python3-setuptools)"
    return None


def _install(tmp_path, **extra_env):
    """A copy of what the build reads, pip-installed into a fresh venv;
    returns the venv's python and the environment it was installed with."""
    missing = _missing_tools()
    if missing:
        pytest.skip(missing)
    # Install from a copy: the build leaves build/ and egg-info beside the
    # package.
    source = tmp_path / "src"
    for part in PROJECT_PARTS:
        origin = SOURCE_ROOT / part
        if origin.is_dir():
            shutil.copytree(origin, source / part)
        else:
            source.mkdir(exist_ok=True)
            shutil.copy(origin, source / part)
    for part in PACKAGE_PARTS:
        origin = PACKAGE_ROOT / part
        if origin.is_dir():
            shutil.copytree(origin, source / "python" / part, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            (source / "python").mkdir(exist_ok=True)
            shutil.copy(origin, source / "python" / part)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items()
           if k not in ("KESTRAVO_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH", "KESTRAVO_BUILD_LIBRARY")}
    install = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", "-q", str(source / "python")],
        env=dict(env, **extra_env), capture_output=True, text=True, timeout=300,
    )
    assert install.returncode == 0, install.stdout + install.stderr
    return python, env


USE = (
    "import os, kestravo\n"
    "print(os.path.dirname(kestravo.__file__))\n"
    "print(kestravo.library_path())\n"
    "print(os.path.exists(os.path.join(os.path.dirname(kestravo.__file__), 'py.typed')))\n"
    "with kestravo.compare('a.txt', 'b.txt') as r: print(list(r))\n"
)


@pytest.mark.slow
def test_pip_install_builds_the_library_into_a_fresh_virtual_environment(tmp_path, workdir):
    python, env = _install(tmp_path)
    (workdir / "a.txt").write_bytes(b"abc")
    (workdir / "b.txt").write_bytes(b"abd")
    check = subprocess.run([str(python), "-c", USE], env=env, cwd=workdir, capture_output=True, text=True,
                           timeout=60)
    assert check.returncode == 0, check.stderr
    location, library, typed, differences = check.stdout.splitlines()
    assert Path(location).is_relative_to(tmp_path / "venv")
    assert Path(library).parent == Path(location) and Path(library).name == "libkestravo.so.1"
    assert typed == "True"
    assert differences == "[(3, 99, 100)]"
    assert sorted(os.listdir(workdir)) == ["a.txt", "b.txt"]


def test_pip_install_of_the_python_files_alone_uses_a_library_from_elsewhere(tmp_path, workdir):
    python, env = _install(tmp_path, KESTRAVO_BUILD_LIBRARY="0")
    (workdir / "a.txt").write_bytes(b"abc")
    (workdir / "b.txt").write_bytes(b"abd")
    alone = subprocess.run([str(python), "-c", "import kestravo"], env=env, cwd=workdir, capture_output=True,
                           text=True, timeout=60)
    if alone.returncode == 0:
        pytest.skip("the system's search finds a kestravo library")
    assert "ImportError" in alone.stderr and "pip install --no-build-isolation ./python" in alone.stderr
    library = os.path.abspath(kestravo.library_path())
    check = subprocess.run([str(python), "-c", USE], env=dict(env, KESTRAVO_LIBRARY=library), cwd=workdir,
                           capture_output=True, text=True, timeout=60)
    assert check.returncode == 0, check.stderr
    assert check.stdout.splitlines()[1:] == [library, "True", "[(3, 99, 100)]"]
