# SPDX-License-Identifier: MIT
"""compare() and open_result() as Python sequences of the differing bytes
(whose agreement with cmp -l the library's compare suite holds), against
filecmp, and the life of a result: lazy bulk reads, indexing, closing,
keeping, removal."""
from __future__ import annotations

import filecmp
import gc
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading
from datetime import datetime

import pytest

import kestravo
from kestravo import Attr, _compare
from conftest import reachable, write

def differences(a, b):
    """(position from 1, byte of a, byte of b) of every differing byte within
    the shorter length."""
    return [(i + 1, x, y) for i, (x, y) in enumerate(zip(a, b)) if x != y]


def random_pair(rng, case):
    size = rng.randrange(0, 3000)
    a = rng.randbytes(size)
    if case == "equal":
        b = a
    elif case == "a few bytes":
        b = bytearray(a)
        for _ in range(rng.randrange(1, 20)):
            if b:
                i = rng.randrange(len(b))
                b[i] = (b[i] + rng.randrange(1, 256)) % 256
        b = bytes(b)
    elif case == "shorter":
        b = a[: rng.randrange(0, size + 1)]
    elif case == "longer with changes":
        b = bytearray(a + rng.randbytes(rng.randrange(1, 500)))
        if a:
            b[rng.randrange(len(a))] ^= 0xFF
        b = bytes(b)
    elif case == "empty":
        b = b""
    else:
        b = rng.randbytes(rng.randrange(0, 3000))
    return (a, b) if rng.random() < 0.5 else (b, a)


CASES = ["equal", "a few bytes", "shorter", "longer with changes", "empty", "random"]


@pytest.mark.parametrize("case", CASES)
def test_compare_is_the_sequence_of_differences_and_agrees_with_filecmp(workdir, rng, case):
    for _ in range(6):
        a, b = random_pair(rng, case)
        write("one.bin", a)
        write("two.bin", b)
        expected = differences(a, b)

        with kestravo.compare("one.bin", "two.bin") as result:
            assert bool(result) is filecmp.cmp("one.bin", "two.bin", shallow=False)
            assert result.same_size is (len(a) == len(b))
            assert len(result) == len(expected)
            assert list(result) == expected
            if expected:
                i = rng.randrange(len(expected))
                assert result[i] == expected[i]
                assert result[-1] == expected[-1]
                assert result[i:] == expected[i:]
            assert os.path.exists(result.path)
        assert not os.path.exists(result.path)
        assert sorted(os.listdir(".")) == ["one.bin", "two.bin"]


def test_many_differences_are_read_in_batches_lazily(workdir, rng, monkeypatch):
    a = rng.randbytes(30_000)
    b = bytes(byte ^ 0x5A for byte in a)
    write("a", a)
    write("b", b)
    reads = []
    real_call = _compare.call

    def counting_call(function, *args):
        if function is _compare.lib.kestravo_read_records:
            reads.append(args[2])
        return real_call(function, *args)

    monkeypatch.setattr(_compare, "call", counting_call)
    monkeypatch.setattr(_compare, "BATCH", 1000)

    with kestravo.compare("a", "b") as result:
        assert len(result) == 30_000
        iterator = iter(result)
        head = [next(iterator) for _ in range(1500)]
        assert reads == [1000, 1000]  # two batches for the first 1500, nothing more
        rest = list(iterator)
        assert head + rest == differences(a, b)
        assert reads == [1000] * 30
        assert result[12_345] == (12_346, a[12_345], b[12_345])
        assert result[100:2600:500] == [(p + 1, a[p], b[p]) for p in range(100, 2600, 500)]


def test_index_errors_and_types(workdir):
    write("a", b"abc")
    write("b", b"abd")
    with kestravo.compare("a", "b") as result:
        assert result[0] == result[-1] == (3, ord("c"), ord("d"))
        for index in (1, -2, 10**12):
            with pytest.raises(IndexError):
                result[index]
        with pytest.raises(TypeError):
            result["0"]  # type: ignore[index]
        assert result[5:] == []


def test_flags_show_which_properties_differ_and_the_files_stay_as_they_were(workdir):
    write("a", b"same")
    write("b", b"same")
    stamp = datetime(2003, 4, 5, 6, 7, 8)
    kestravo.set_info("a", attributes=Attr.ARCHIVE, time=stamp)
    kestravo.set_info("b", attributes=Attr.ARCHIVE, time=stamp)
    with kestravo.compare("a", "b") as result:
        assert (result.same_size, result.same_attributes, result.same_time) == (True, True, True)
        assert bool(result)

    kestravo.set_info("b", attributes=Attr.READONLY | Attr.HIDDEN, time=datetime(2004, 1, 1))
    before = [os.stat(name) for name in ("a", "b")]
    with kestravo.compare("a", "b") as result:
        assert (result.same_size, result.same_attributes, result.same_time) == (True, False, False)
        assert bool(result)  # the contents are the same
    after = [os.stat(name) for name in ("a", "b")]
    assert [(s.st_mtime_ns, s.st_mode) for s in after] == [(s.st_mtime_ns, s.st_mode) for s in before]
    assert kestravo.info("b").attributes == Attr.READONLY | Attr.HIDDEN


def test_keep_and_open_result(workdir):
    write("a", b"abcdef")
    write("b", b"abXdeY!")
    with kestravo.compare("a", "b", keep=True) as kept:
        expected = list(kept)
        path = kept.path
        assert kept.name.endswith(os.path.basename(path) + ".")
    assert kept.closed and os.path.exists(path)
    assert os.path.dirname(path) == str(workdir)

    with kestravo.open_result(reachable(path)) as again:
        assert list(again) == expected == [(3, ord("c"), ord("X")), (6, ord("f"), ord("Y"))]
        assert (again.same_size, len(again), bool(again)) == (False, 2, False)
    assert os.path.exists(path)  # a kept file is the caller's

    os.chmod(path, 0o444)  # the reader only reads
    with kestravo.open_result(reachable(path)) as again:
        assert list(again) == expected

    with kestravo.open_result(reachable(path), keep=False) as again:
        assert len(again) == 2
    assert not os.path.exists(path)


def test_a_result_can_be_kept_after_the_fact(workdir):
    write("a", b"1")
    write("b", b"2")
    with kestravo.compare("a", "b") as result:
        result.keep = True
    assert os.path.exists(result.path)
    # It stays where it was made, the private directory included.
    os.remove(result.path)
    if os.path.dirname(result.path) != str(workdir):
        os.rmdir(os.path.dirname(result.path))


def test_a_closed_result_refuses_reads(workdir):
    write("a", b"abc")
    write("b", b"xyz")
    result = kestravo.compare("a", "b")
    iterator = iter(result)
    assert next(iterator) == (1, ord("a"), ord("x"))
    result.close()
    result.close()  # idempotent
    assert result.closed and len(result) == 3
    for action in (lambda: list(iter(result)), lambda: result[0], lambda: next(iterator)):
        with pytest.raises(ValueError, match="closed"):
            action()


def test_an_unclosed_result_is_removed_when_collected(workdir):
    write("a", b"abc")
    write("b", b"abd")
    result = kestravo.compare("a", "b")
    path = result.path
    with pytest.warns(ResourceWarning):
        del result
        gc.collect()
    assert not os.path.exists(path)


def test_incomplete_result_files(workdir):
    write("a", bytes(100))
    write("b", bytes(range(100)))
    with kestravo.compare("a", "b", keep=True) as result:
        path = result.path
        count = len(result)
    whole = open(path, "rb").read()
    assert len(whole) == 19 + 6 * count
    zero_count = whole[:15] + bytes(4)

    # Every file whose length disagrees with its header is refused at open,
    # under its host path and under the library's own spellings of its name
    # alike, and stays where it is.
    cases = [
        ("records cut short", whole[: 19 + 6 * 10 + 3], "incomplete"),
        ("three flags and no count", whole[:15], "incomplete"),
        ("only the signature", whole[:12], "header"),
        ("a count of 0 followed by a record", zero_count + whole[19:25], "damaged"),
        ("stray bytes after the records", whole + b"xyz", "damaged"),
    ]
    directory, base = os.path.split(path)
    spellings = [reachable(path), base.upper(), base.lower() + "."]
    for what, contents, word in cases:
        write(path, contents)
        for spelling in spellings:
            os.chdir(directory)
            with pytest.raises(OSError, match=word) as caught:
                kestravo.open_result(spelling, keep=False)
            assert caught.value.code == 100, (what, spelling)
            assert os.path.exists(path), (what, spelling)

    # A whole file under any spelling opens.
    write(path, zero_count)
    for spelling in spellings:
        with kestravo.open_result(spelling) as empty:
            assert len(empty) == 0


def test_an_unkept_result_lives_in_a_private_directory_removed_on_close(workdir, monkeypatch):
    # A temporary directory of the test's own: other processes make theirs
    # in the shared one meanwhile.
    scratch = workdir / "tmp"
    scratch.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(scratch))
    write("a", b"abc")
    write("b", b"abd")
    with kestravo.compare("a", "b") as result:
        directory = os.path.dirname(result.path)
        assert os.path.dirname(directory) == str(scratch)
        assert os.path.basename(directory).startswith("kestravo-compare-")
        assert stat.S_IMODE(os.stat(directory).st_mode) == 0o700
        assert list(result) == [(3, ord("c"), ord("d"))]
    assert not os.path.exists(directory)
    assert sorted(os.listdir(".")) == ["a", "b", "tmp"]
    # A comparison that fails leaves no directory behind either.
    for names, error in ((("a", "missing"), FileNotFoundError), (("a", "A"), kestravo.SameFileError)):
        with pytest.raises(error):
            kestravo.compare(*names)
    assert os.listdir(scratch) == []


@pytest.mark.parametrize("keep", [False, True])
def test_a_result_directory_holds_the_result(workdir, keep):
    write("a", b"abc")
    write("b", b"xbc")
    os.mkdir("out")
    with kestravo.compare("a", "b", keep=keep, result_dir="out") as result:
        assert os.path.dirname(result.path) == str(workdir / "out")
        assert len(result) == 1
    assert sorted(os.listdir("out")) == ([os.path.basename(result.path)] if keep else [])
    assert sorted(os.listdir(".")) == ["a", "b", "out"]


def test_comparing_leaves_the_working_directory_of_other_threads_alone(workdir):
    write("a", b"abc" * 100)
    write("b", b"abd" * 100)
    write("src", b"copied")
    os.mkdir("elsewhere")
    seen = set()
    done = threading.Event()

    def other_thread():
        n = 0
        while not done.is_set():
            seen.add(os.getcwd())
            kestravo.copy("src", f"copy{n % 3}")
            n += 1

    thread = threading.Thread(target=other_thread)
    thread.start()
    try:
        for _ in range(40):
            with kestravo.compare("a", "b") as result:
                assert len(result) == 100
    finally:
        done.set()
        thread.join()
    assert seen == {str(workdir)}
    assert sorted(os.listdir(".")) == ["a", "b", "copy0", "copy1", "copy2", "elsewhere", "src"]


def test_open_result_removes_exactly_the_file_it_opened(workdir):
    write("a", b"abc")
    write("b", b"abd")
    os.mkdir("other")

    def kept():
        with kestravo.compare("a", "b", keep=True) as result:
            return os.path.basename(result.path)

    # A relative name, then the working directory changed: the file opened
    # goes, the other directory's file of that name stays.
    name = kept()
    write(f"other/{name}", b"unrelated")
    result = kestravo.open_result(name, keep=False)
    os.chdir("other")
    result.close()
    assert os.path.exists(name) and not os.path.exists(workdir / name)
    os.chdir(workdir)

    # The library's own spelling, lower case with a final dot.
    name = kept()
    with kestravo.open_result(name.lower() + ".", keep=False) as result:
        assert result.path == str(workdir / name)
    assert not os.path.exists(name)

    # The file renamed away and another put in its place: neither is removed.
    name = kept()
    result = kestravo.open_result(name, keep=False)
    os.rename(name, "aside")
    write(name, b"a newcomer")
    result.close()
    assert open(name, "rb").read() == b"a newcomer" and os.path.exists("aside")


def test_printed_paths_reopen_in_a_421_character_working_directory(workdir):
    deep = workdir / ("d" * 100)
    while len(str(deep)) < 421:
        deep = deep / ("d" * 100)
    deep.mkdir(parents=True)
    os.chdir(deep)
    assert len(os.getcwd()) >= 421
    write("a", b"abc")
    write("b", b"abd")
    for keep in (True, False):
        with kestravo.compare(str(deep / "a"), "b", keep=keep) as result:
            with kestravo.open_result(result.path) as again:
                assert list(again) == [(3, ord("c"), ord("d"))]
            path = result.path
        assert os.path.exists(path) is keep
    kestravo.copy(str(deep / "a"), str(deep / "c"))
    assert kestravo.info(str(deep / "c")).size == 3


def _reachable_by_everyone(path):
    """Whether every directory above path lets other users through."""
    path = os.path.abspath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="needs root to run a child as nobody")
@pytest.mark.skipif(shutil.which("setpriv") is None, reason="setpriv is not installed")
def test_compare_from_a_read_only_working_directory_as_an_unprivileged_user(workdir):
    # The child runs as nobody, from a copy of the package and library in a
    # directory it can reach and not write, which is its working directory;
    # its TMPDIR is one it may write.
    shared = tempfile.mkdtemp(prefix="kestravo-py-nobody-")
    try:
        for needed in (os.path.dirname(shared), os.path.dirname(os.path.realpath(sys.executable))):
            if not _reachable_by_everyone(needed):
                pytest.skip(f"other users cannot reach {needed}")
        os.chmod(shared, 0o755)
        package = os.path.dirname(kestravo.__file__)
        shutil.copytree(package, os.path.join(shared, "kestravo"), ignore=shutil.ignore_patterns("__pycache__"))
        library = os.path.join(shared, "libkestravo.so")
        shutil.copy(kestravo.library_path(), library)
        write(os.path.join(shared, "a"), b"abcdef")
        write(os.path.join(shared, "b"), b"abXdef")
        scratch = os.path.join(shared, "tmp")
        os.mkdir(scratch)
        os.chown(scratch, pwd.getpwnam("nobody").pw_uid, -1)
        code = textwrap.dedent(
            """
            import os, kestravo
            with kestravo.compare("a", "b") as result:
                print(list(result), os.path.dirname(result.path) != os.getcwd())
            try:
                kestravo.compare("a", "b", keep=True)
            except PermissionError:
                print("kept: refused")
            print(sorted(os.listdir(".")), os.listdir("tmp"))
            """
        )
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PYTHONPATH": shared,
               "KESTRAVO_LIBRARY": library, "PYTHONDONTWRITEBYTECODE": "1", "TMPDIR": scratch}
        child = subprocess.run(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", sys.executable, "-c", code],
            env=env, cwd=shared, capture_output=True, text=True, timeout=60,
        )
        assert child.returncode == 0, child.stderr
        assert child.stdout.splitlines() == [
            "[(3, 99, 88)] True",
            "kept: refused",
            "['a', 'b', 'kestravo', 'libkestravo.so', 'tmp'] []",
        ]
    finally:
        shutil.rmtree(shared, ignore_errors=True)
