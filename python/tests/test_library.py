# SPDX-License-Identifier: MIT
"""Finding the library, and the ctypes records against the C headers."""
from __future__ import annotations

import ctypes
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import kestravo
from kestravo import _library
from conftest import SOURCE_ROOT

PACKAGE_DIR = Path(kestravo.__file__).resolve().parent
HEADERS = [SOURCE_ROOT / "include" / "kestravo.h", SOURCE_ROOT / "include" / "kestravo_ext.h"]


def header_checks():
    """The (type, field or None, value) of every sizeof/offsetof layout check
    in the C headers."""
    checks = []
    for header in HEADERS:
        text = header.read_text()
        checks += [(t, None, int(n)) for t, n in re.findall(r"sizeof\((\w+)\) == (\d+)", text)]
        checks += [(t, f, int(n)) for t, f, n in re.findall(r"offsetof\((\w+), (\w+)\) == (\d+)", text)]
    return checks


@pytest.mark.skipif(not all(h.exists() for h in HEADERS), reason="not in the source tree")
def test_records_match_the_headers_layout_checks():
    checks = header_checks()
    assert {t for t, _, _ in checks} >= {"FileControlBlock", "FILEINFO", "DIFFREC", "kestravo_fatal_info"}
    for type_name, field, value in checks:
        record = getattr(_library, type_name)
        if field is None:
            assert ctypes.sizeof(record) == value, type_name
        else:
            assert getattr(record, field).offset == value, (type_name, field)


def import_in_child(env_changes, cwd=None, package_parent=None):
    env = {k: v for k, v in os.environ.items() if k not in ("KESTRAVO_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(package_parent or PACKAGE_DIR.parent)
    env.update(env_changes)
    return subprocess.run(
        [sys.executable, "-c", "import kestravo; print(kestravo.library_path())"],
        env=env,
        cwd=cwd or package_parent or PACKAGE_DIR.parent,
        capture_output=True,
        text=True,
        timeout=60,
    )


def loaded_library_path() -> str:
    """The file of the library these tests run against."""
    path = kestravo.library_path()
    if os.sep not in path:
        with open("/proc/self/maps") as maps:
            path = next(line.split()[-1] for line in maps if "libkestravo" in line)
    return path


def test_kestravo_library_names_the_file(tmp_path):
    child = import_in_child({"KESTRAVO_LIBRARY": loaded_library_path()})
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == os.path.abspath(loaded_library_path())


@pytest.mark.parametrize("what", ["missing", "not kestravo"])
def test_a_bad_kestravo_library_is_an_import_error_naming_it(tmp_path, what):
    if what == "missing":
        target, reason = str(tmp_path / "libnothing.so"), "cannot open"
    else:
        with open("/proc/self/maps") as maps:
            target = next(line.split()[-1] for line in maps if re.search(r"/libc\.so", line))
        reason = "has no KESTRAVOVER"
    child = import_in_child({"KESTRAVO_LIBRARY": target})
    assert child.returncode != 0
    assert "ImportError" in child.stderr
    assert f"KESTRAVO_LIBRARY={target!r}" in child.stderr and reason in child.stderr


def test_the_library_next_to_the_package_comes_next(tmp_path):
    copy = tmp_path / "kestravo"
    shutil.copytree(PACKAGE_DIR, copy, ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(loaded_library_path(), copy / "libkestravo.so.1")
    child = import_in_child({}, package_parent=tmp_path)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == str(copy / "libkestravo.so.1")


def test_then_the_systems_search(tmp_path):
    copy = tmp_path / "kestravo"
    shutil.copytree(PACKAGE_DIR, copy, ignore=shutil.ignore_patterns("__pycache__"))
    (tmp_path / "lib").mkdir()
    shutil.copy(loaded_library_path(), tmp_path / "lib" / "libkestravo.so.1")
    child = import_in_child({"LD_LIBRARY_PATH": str(tmp_path / "lib")}, package_parent=tmp_path)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == str(tmp_path / "lib" / "libkestravo.so.1")


def test_without_a_library_the_import_error_lists_what_it_tried(tmp_path):
    copy = tmp_path / "kestravo"
    shutil.copytree(PACKAGE_DIR, copy, ignore=shutil.ignore_patterns("__pycache__"))
    child = import_in_child({}, package_parent=tmp_path)
    if child.returncode == 0:
        pytest.skip(f"the system's search finds a kestravo library: {child.stdout.strip()}")
    assert "ImportError" in child.stderr
    for tried in (str(copy / "libkestravo.so.1"), "libkestravo.so.1", "KESTRAVO_LIBRARY"):
        assert tried in child.stderr


def test_then_what_find_library_finds(tmp_path):
    # Where the system's search has no kestravo under its own names, the
    # path ctypes.util.find_library gives is loaded (on Linux it answers with
    # a soname the loader already tried; elsewhere with a path).
    copy = tmp_path / "kestravo"
    shutil.copytree(PACKAGE_DIR, copy, ignore=shutil.ignore_patterns("__pycache__"))
    (tmp_path / "elsewhere").mkdir()
    target = tmp_path / "elsewhere" / "libkestravo-found.so"
    shutil.copy(loaded_library_path(), target)
    env = {k: v for k, v in os.environ.items() if k not in ("KESTRAVO_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(tmp_path)
    code = (
        "import ctypes.util\n"
        f"ctypes.util.find_library = lambda name: {str(target)!r} if name == 'kestravo' else None\n"
        "import kestravo\n"
        "print(kestravo.library_path())\n"
    )
    child = subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path, capture_output=True, text=True,
                           timeout=60)
    if child.returncode == 0 and child.stdout.strip() != str(target):
        pytest.skip(f"the system's search finds a kestravo library: {child.stdout.strip()}")
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == str(target)
