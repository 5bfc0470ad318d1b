# SPDX-License-Identifier: MIT
"""Shared fixtures of the Python package's tests: each test works in a
fresh directory under $TMPDIR (as deep as CI makes it), its working
directory for the test."""
from __future__ import annotations

import os
import random
import shutil
import tempfile
from pathlib import Path
from typing import Iterator

import pytest

import kestravo

SOURCE_ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture
def workdir() -> Iterator[Path]:
    """A fresh working directory, removed afterwards."""
    old = os.getcwd()
    path = Path(tempfile.mkdtemp(prefix="kestravo-py-")).resolve()
    os.chdir(path)
    try:
        yield path
    finally:
        os.chdir(old)
        for root, dirs, files in os.walk(path):
            for name in dirs + files:
                try:
                    os.chmod(os.path.join(root, name), 0o700, follow_symlinks=False)
                except OSError:
                    pass
        shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def rng() -> random.Random:
    return random.Random(20261222)


def write(path: "os.PathLike[str] | str", data: bytes) -> Path:
    path = Path(path)
    path.write_bytes(data)
    return path


def reachable(path: str) -> str:
    """A name of the file at `path` that the library takes at any depth of
    $TMPDIR: the path itself while it fits the 255 bytes of a library
    string, else the same file by its name relative to the working
    directory (a longer name is refused whole, never cut)."""
    if len(os.fsencode(path)) <= 255:
        return path
    relative = os.path.relpath(path)
    assert len(os.fsencode(relative)) <= 255, relative
    return relative


def library_env() -> dict:
    """An environment for a child Python that finds this very library and
    this very package."""
    env = dict(os.environ)
    if os.sep in kestravo.library_path():
        env["KESTRAVO_LIBRARY"] = kestravo.library_path()
    package_root = str(Path(kestravo.__file__).resolve().parents[1])
    env["PYTHONPATH"] = os.pathsep.join([package_root] + [p for p in [env.get("PYTHONPATH")] if p])
    return env
