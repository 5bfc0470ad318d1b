# SPDX-License-Identifier: MIT
"""compare() and open_result() against filecmp and cmp -l, and the life of a
result: lazy bulk reads, indexing, closing, keeping, removal."""
from __future__ import annotations

import filecmp
import gc
import os
import shutil
import subprocess
from datetime import datetime

import pytest

import kestravo
from kestravo import Attr, _compare
from conftest import reachable, write

needs_cmp = pytest.mark.skipif(shutil.which("cmp") is None, reason="cmp is not installed")


def cmp_l(a, b):
    """What cmp -l lists: (position, byte1, byte2) within the shorter length."""
    run = subprocess.run(["cmp", "-l", str(a), str(b)], capture_output=True, text=True)
    assert run.returncode in (0, 1), run.stderr
    return [tuple(int(field, base) for field, base in zip(line.split(), (10, 8, 8)))
            for line in run.stdout.splitlines()]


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


@needs_cmp
@pytest.mark.parametrize("case", CASES)
def test_compare_agrees_with_filecmp_and_cmp_l(workdir, rng, case):
    for _ in range(6):
        a, b = random_pair(rng, case)
        write("one.bin", a)
        write("two.bin", b)
        expected = cmp_l("one.bin", "two.bin")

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


@needs_cmp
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
        assert head + rest == cmp_l("a", "b")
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

    # Records cut short: iteration reports the missing ones.
    write(path, whole[: 19 + 6 * 10 + 3])
    with kestravo.open_result(reachable(path)) as cut:
        assert len(cut) == count
        assert cut[9] == (11, 0, 10)
        with pytest.raises(OSError) as caught:
            list(cut)
        assert caught.value.code == 100

    # Only the signature: no flags to read.
    write(path, whole[:12])
    with pytest.raises(OSError, match="header") as caught:
        kestravo.open_result(reachable(path))
    assert os.path.exists(path)
