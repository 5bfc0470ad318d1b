# SPDX-License-Identifier: MIT
"""Failures: which exception each one raises, with which attributes, and that
no failure ends the interpreter or leaves a file behind."""
from __future__ import annotations

import errno
import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

import kestravo
from kestravo import _library
from conftest import library_env, write

FATAL_LINE = re.compile(r"Runtime error \d{3} at \d{4}:[0-9A-F]{4}\.")


def setup_files(workdir):
    write("a.txt", b"abc")
    write("b.txt", b"abd")
    os.mkdir("d")
    os.mkfifo("fifo")


# (call, exception class, errno, library code, fatal, filename, filename2)
CASES = [
    ("copy missing source", lambda: kestravo.copy("missing.txt", "x.txt"),
     FileNotFoundError, errno.ENOENT, 2, False, "missing.txt", "x.txt"),
    ("copy into a missing directory", lambda: kestravo.copy("a.txt", "nodir/x.txt"),
     FileNotFoundError, errno.ENOENT, 3, True, "a.txt", "nodir/x.txt"),
    ("copy onto itself", lambda: kestravo.copy("a.txt", "a.txt"),
     shutil.SameFileError, None, 1, False, "a.txt", "a.txt"),
    ("copy onto itself in other case", lambda: kestravo.copy("a.txt", "A.TXT"),
     shutil.SameFileError, None, 1, False, "a.txt", "A.TXT"),
    ("copy onto a directory", lambda: kestravo.copy("a.txt", "d"),
     IsADirectoryError, errno.EISDIR, 5, True, "a.txt", "d"),
    ("copy a directory", lambda: kestravo.copy("d", "x.txt"),
     IsADirectoryError, errno.EISDIR, 5, True, "d", "x.txt"),
    ("copy through a file", lambda: kestravo.copy("a.txt/x", "x.txt"),
     NotADirectoryError, errno.ENOTDIR, 3, False, "a.txt/x", "x.txt"),
    ("move missing source", lambda: kestravo.move("missing.txt", "x.txt"),
     FileNotFoundError, errno.ENOENT, 2, False, "missing.txt", "x.txt"),
    ("move into a missing directory", lambda: kestravo.move("a.txt", "nodir/x.txt"),
     FileNotFoundError, errno.ENOENT, 3, True, "a.txt", "nodir/x.txt"),
    ("move onto itself", lambda: kestravo.move("a.txt", "./a.txt"),
     kestravo.SameFileError, None, 1, False, "a.txt", "./a.txt"),
    ("info of a missing file", lambda: kestravo.info("missing.txt"),
     FileNotFoundError, errno.ENOENT, 2, False, "missing.txt", None),
    ("info of a directory", lambda: kestravo.info("d"),
     IsADirectoryError, errno.EISDIR, 5, True, "d", None),
    ("set_info of a missing file", lambda: kestravo.set_info("missing.txt", attributes=0, time=0x2A430000),
     FileNotFoundError, errno.ENOENT, 2, False, "missing.txt", None),
    ("compare a file with itself", lambda: kestravo.compare("a.txt", "a.txt"),
     shutil.SameFileError, None, 7, False, "a.txt", "a.txt"),
    ("compare with a missing file", lambda: kestravo.compare("a.txt", "missing.txt"),
     FileNotFoundError, errno.ENOENT, 2, False, "a.txt", "missing.txt"),
    ("compare a directory", lambda: kestravo.compare("d", "a.txt"),
     IsADirectoryError, errno.EISDIR, 5, True, "d", "a.txt"),
    ("open a file that is no result file", lambda: kestravo.open_result("a.txt"),
     kestravo.Error, None, 8, False, "a.txt", None),
    ("open a missing result file", lambda: kestravo.open_result("MISSING"),
     FileNotFoundError, errno.ENOENT, 2, True, "MISSING", None),
    ("info of a FIFO", lambda: kestravo.info("fifo"),
     PermissionError, errno.EACCES, 5, True, "fifo", None),
    ("copy a FIFO", lambda: kestravo.copy("fifo", "x.txt"),
     PermissionError, errno.EACCES, 5, True, "fifo", "x.txt"),
    ("copy onto a FIFO", lambda: kestravo.copy("a.txt", "fifo"),
     PermissionError, errno.EACCES, 5, True, "a.txt", "fifo"),
    ("a name of 256 bytes", lambda: kestravo.copy("a.txt", "n" * 256),
     kestravo.Error, errno.ENAMETOOLONG, None, False, "n" * 256, None),
]


@pytest.mark.parametrize("case", CASES, ids=[case[0] for case in CASES])
def test_failure_raises_the_fitting_exception(workdir, case):
    _, action, cls, number, code, fatal, filename, filename2 = case
    setup_files(workdir)
    before = sorted(os.listdir("."))

    with pytest.raises(cls) as caught:
        action()

    error = caught.value
    assert isinstance(error, kestravo.Error) and isinstance(error, OSError)
    assert error.errno == number
    assert error.code == code
    assert error.filename == filename
    assert error.filename2 == filename2
    if fatal:
        assert error.fatal is not None and error.fatal.number == code
        assert FATAL_LINE.fullmatch(error.message), error.message
        assert error.fatal.message == error.message
    else:
        assert error.fatal is None
    if code is not None and not fatal:
        assert error.message == kestravo.Result(code).message
    assert str(code if code is not None else "") in str(error)
    # Nothing was made, removed or left behind (no partial result file).
    assert sorted(os.listdir(".")) == before


def test_a_path_longer_than_the_host_takes_is_enametoolong(workdir):
    # A working directory a little below PATH_MAX: one more name of 200
    # characters takes the host path over the limit.
    path_max = os.pathconf("/", "PC_PATH_MAX")
    while len(os.getcwd()) + 1 + 200 < path_max:
        os.mkdir("d" * 200)
        os.chdir("d" * 200)
    write("a.txt", b"abc")

    with pytest.raises(OSError) as caught:
        kestravo.copy("a.txt", "n" * 200)

    assert caught.value.errno == errno.ENAMETOOLONG
    assert caught.value.code == 3
    assert os.listdir(".") == ["a.txt"]


def test_an_embedded_nul_is_a_value_error_as_for_os_functions(workdir):
    write("a.txt", b"abc")
    for action in (lambda: kestravo.probe("a.txt\0x"), lambda: kestravo.copy("a.txt", b"b\0")):
        with pytest.raises(ValueError, match="null"):
            action()
    with pytest.raises(TypeError):
        kestravo.info(42)  # type: ignore[arg-type]


def test_every_call_restores_the_threads_fatal_mode(workdir):
    write("a.txt", b"abc")
    mode = _library.lib.kestravo_fatal_mode
    for previous in (_library.FATAL_EXIT, _library.FATAL_RETURN):
        mode(previous)
        with pytest.raises(FileNotFoundError):
            kestravo.copy("a.txt", "nodir/b.txt")
        kestravo.copy("a.txt", "b.txt")
        assert mode(previous) == previous
    mode(_library.FATAL_EXIT)


def run_python(code: str, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=library_env(),
        capture_output=True,
        text=True,
        timeout=120,
        **kwargs,
    )


def test_no_fatal_error_ends_the_interpreter_in_any_thread(workdir):
    write("a.txt", b"abc")
    os.mkdir("d")
    child = run_python(
        """
        import threading, kestravo
        def failures():
            for action in (lambda: kestravo.copy("a.txt", "nodir/b.txt"),
                           lambda: kestravo.move("a.txt", "d"),
                           lambda: kestravo.info("d"),
                           lambda: kestravo.compare("d", "a.txt"),
                           lambda: kestravo.open_result("MISSING")):
                try:
                    action()
                except OSError as error:
                    assert error.fatal is not None, error
                else:
                    raise AssertionError("no exception")
        failures()
        threads = [threading.Thread(target=failures) for _ in range(4)]
        for t in threads: t.start()
        for t in threads: t.join()
        print("survived")
        """,
        cwd=workdir,
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == "survived"
    assert "Runtime error" not in child.stderr


def test_a_short_write_is_enospc(workdir, rng):
    # A file size limit stops the copy's writes short, as a full disk would.
    data = rng.randbytes(100_000)
    write("big.bin", data)
    child = run_python(
        """
        import errno, resource, signal, kestravo
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (30000, resource.RLIM_INFINITY))
        try:
            kestravo.copy("big.bin", "copy.bin")
        except OSError as error:
            print(error.errno == errno.ENOSPC, error.code, error.filename, error.filename2)
        """,
        cwd=workdir,
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == ["True", "6", "big.bin", "copy.bin"]
    written = (workdir / "copy.bin").read_bytes()
    assert 0 < len(written) <= 30000 and data.startswith(written)
