# SPDX-License-Identifier: MIT
"""pip install --no-build-isolation of the package into a fresh virtual
environment (with the system's site packages, where setuptools comes from)
gives a working, typed kestravo outside the source tree."""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import kestravo
from conftest import library_env

PACKAGE_ROOT = Path(kestravo.__file__).resolve().parents[1]


def test_pip_install_into_a_fresh_virtual_environment(tmp_path, workdir):
    # Install from a copy: an in-tree build would leave build/ and egg-info
    # in the source tree.
    source = tmp_path / "src"
    source.mkdir()
    shutil.copy(PACKAGE_ROOT / "pyproject.toml", source)
    shutil.copytree(PACKAGE_ROOT / "kestravo", source / "kestravo",
                    ignore=shutil.ignore_patterns("__pycache__"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    env = library_env()
    del env["PYTHONPATH"]
    install = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", "-q", str(source)],
        env=env, capture_output=True, text=True, timeout=300,
    )
    assert install.returncode == 0, install.stdout + install.stderr

    outside = workdir  # short: the library binds names of at most 79 characters
    (outside / "a.txt").write_bytes(b"abc")
    (outside / "b.txt").write_bytes(b"abd")
    check = subprocess.run(
        [str(python), "-c",
         "import os, kestravo\n"
         "print(os.path.dirname(kestravo.__file__))\n"
         "print(os.path.exists(os.path.join(os.path.dirname(kestravo.__file__), 'py.typed')))\n"
         "with kestravo.compare('a.txt', 'b.txt') as r: print(list(r))\n"],
        env=env, cwd=outside, capture_output=True, text=True, timeout=60,
    )
    assert check.returncode == 0, check.stderr
    location, typed, differences = check.stdout.splitlines()
    assert Path(location).is_relative_to(venv)
    assert typed == "True"
    assert differences == "[(3, 99, 100)]"
    assert sorted(os.listdir(outside)) == ["a.txt", "b.txt"]
