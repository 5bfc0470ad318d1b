# SPDX-License-Identifier: MIT
"""Every function takes its paths as str, bytes or os.PathLike (of either),
and names are passed whole or refused, never cut."""
from __future__ import annotations

import errno
import os
from pathlib import Path

import pytest

import kestravo
from conftest import reachable, write


class BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, path: bytes) -> None:
        self.path = path

    def __fspath__(self) -> bytes:
        return self.path


FORMS = {
    "str": lambda name: name,
    "bytes": lambda name: os.fsencode(name),
    "Path": lambda name: Path(name),
    "bytes PathLike": lambda name: BytesPath(os.fsencode(name)),
}


@pytest.fixture(params=list(FORMS), ids=list(FORMS))
def form(request):
    return FORMS[request.param]


def test_every_function_takes_every_form(workdir, form):
    write("a.txt", b"abc")
    write("b.txt", b"abd")

    assert kestravo.probe(form("a.txt")) == kestravo.Result.OK
    assert kestravo.exists(form("a.txt"))
    kestravo.set_info(form("a.txt"), attributes=kestravo.Attr.HIDDEN)
    assert kestravo.info(form("a.txt")).attributes == kestravo.Attr.HIDDEN
    assert kestravo.split(form("a.txt"))[2:] == ("A", "TXT")

    destination = form("c.txt")
    assert kestravo.copy(form("a.txt"), destination) is destination
    assert kestravo.move(form("c.txt"), form("d.txt")) is not None
    assert (workdir / "d.txt").read_bytes() == b"abc" and not (workdir / "c.txt").exists()

    with kestravo.compare(form("a.txt"), form("b.txt"), keep=True) as result:
        assert list(result) == [(3, ord("c"), ord("d"))]
        path = result.path
    with kestravo.open_result(form(reachable(path))) as again:
        assert len(again) == 1


def test_errors_carry_the_names_as_given(workdir, form):
    write("a.txt", b"abc")
    source, destination = form("a.txt"), form("nodir/x.txt")
    with pytest.raises(FileNotFoundError) as caught:
        kestravo.copy(source, destination)
    assert caught.value.filename is source
    assert caught.value.filename2 is destination


def test_names_that_are_not_utf8_pass_unchanged(workdir):
    name = b"caf\xe9.txt"
    write(os.fsdecode(name), b"bytes")
    kestravo.copy(name, b"copy-\xff.txt")
    assert (workdir / os.fsdecode(b"copy-\xff.txt")).read_bytes() == b"bytes"
    parts = kestravo.split(name)
    assert os.fsencode(parts.name) == b"CAF\xe9"


def test_a_name_is_never_cut(workdir):
    # 255 bytes, the most a library string holds, reach the library whole.
    longest = "n" * 251 + ".txt"
    write("a.txt", b"abc")
    kestravo.copy("a.txt", longest)
    assert (workdir / longest).read_bytes() == b"abc"
    assert kestravo.info(longest).size == 3
    # More do not fit at all, and nothing is cut to fit.
    for name in ("n" * 256, b"n" * 300, Path("d" * 200) / ("n" * 60)):
        with pytest.raises(OSError) as caught:
            kestravo.probe(name)
        assert caught.value.errno == errno.ENAMETOOLONG and caught.value.code is None
        assert caught.value.filename is name
    # Bytes, not characters, count: 128 two-byte characters are 256 bytes.
    with pytest.raises(OSError, match="256 bytes"):
        kestravo.info("\u00e9" * 128)
    assert sorted(os.listdir(".")) == sorted(["a.txt", longest])


def test_a_deep_working_directory(workdir):
    # Relative names work at any depth; the result file's full name would not
    # fit 255 characters, so the library hands back its relative name.
    deep = workdir
    for part in ("x" * 120, "y" * 120, "z" * 120):
        deep = deep / part
    deep.mkdir(parents=True)
    os.chdir(deep)
    write("a.txt", b"abcdef")
    write("b.txt", b"abXdef")

    kestravo.copy("a.txt", "c.txt")
    kestravo.move("c.txt", "d.txt")
    assert kestravo.info("d.txt").size == 6 and kestravo.exists("d.txt")
    with kestravo.compare("a.txt", "b.txt") as result:
        assert list(result) == [(3, ord("c"), ord("X"))]
        assert os.path.dirname(result.path) == str(deep)
        assert result.name == os.path.basename(result.path) + "."
        assert os.path.exists(result.path)
    assert sorted(os.listdir(".")) == ["a.txt", "b.txt", "d.txt"]
