# SPDX-License-Identifier: MIT
"""map_drive: a drive letter mapped at run time reaches its host directory,
and a removed or refused mapping reaches nothing."""
from __future__ import annotations

import os

import pytest

import kestravo
from kestravo import Result, _library
from conftest import write

pytestmark = pytest.mark.skipif(not _library.has_map_drive, reason="the library maps no drives")


@pytest.fixture
def drive_q(workdir):
    """Q: mapped to workdir/q for the test, removed afterwards."""
    (workdir / "q" / "in").mkdir(parents=True)
    kestravo.map_drive("q", "q")  # relative: taken from the working directory
    try:
        yield workdir / "q"
    finally:
        kestravo.map_drive("Q", None)


def test_names_on_a_mapped_drive_reach_its_directory(drive_q):
    write(drive_q / "in" / "report.txt", b"figures")

    kestravo.copy("Q:\\IN\\REPORT.TXT", "q:\\copy.txt")
    assert (drive_q / "copy.txt").read_bytes() == b"figures"
    assert kestravo.info("Q:\\COPY.TXT").size == 7
    kestravo.move("Q:\\copy.txt", "Q:\\in\\moved.txt")
    assert sorted(os.listdir(drive_q / "in")) == ["moved.txt", "report.txt"]
    with kestravo.compare("Q:\\IN\\REPORT.TXT", "Q:\\IN\\MOVED.TXT") as result:
        assert bool(result) and len(result) == 0
    assert kestravo.split("q:\\in\\report.txt") == ("Q", "\\IN\\", "REPORT", "TXT")


def test_the_working_directory_on_a_drive_makes_it_current(drive_q):
    os.chdir(drive_q / "in")
    assert kestravo.split("x.txt")[:2] == ("Q", "\\in\\")


def test_a_removed_drive_reaches_nothing(drive_q):
    write(drive_q / "a.txt", b"x")
    assert kestravo.probe("Q:\\A.TXT") == Result.OK
    kestravo.map_drive("Q", None)
    assert kestravo.probe("Q:\\A.TXT") == Result.PATHNOTFOUND
    with pytest.raises(FileNotFoundError) as caught:
        kestravo.copy("Q:\\A.TXT", "b.txt")
    assert caught.value.code == 3
    assert not os.path.exists("b.txt")


@pytest.mark.parametrize(
    "letter, root, error, code",
    [
        ("1", ".", ValueError, None),
        ("QQ", ".", ValueError, None),
        ("", ".", ValueError, None),
        ("\u00c4", ".", ValueError, None),
        ("R", "missing", FileNotFoundError, 3),
        ("R", "file.txt", NotADirectoryError, 3),
        ("R", "dir\0x", ValueError, None),
    ],
)
def test_refused_mappings_change_nothing(workdir, letter, root, error, code):
    write("file.txt", b"x")
    with pytest.raises(error) as caught:
        kestravo.map_drive(letter, root)
    if code is not None:
        assert caught.value.code == code and caught.value.filename == root
    assert kestravo.probe("R:\\FILE.TXT") == Result.PATHNOTFOUND
