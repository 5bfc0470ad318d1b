# SPDX-License-Identifier: MIT
"""The main path of copy, move, probe, exists, info, set_info, split and
free_name."""
from __future__ import annotations

import os
import re
import stat
from datetime import datetime, timedelta, timezone

import pytest

import kestravo
from kestravo import Attr, Result
from conftest import write

STAMP = datetime(2001, 2, 3, 4, 5, 6)


def local_mtime(path) -> datetime:
    return datetime.fromtimestamp(os.stat(path).st_mtime)


def test_copy_gives_the_copy_contents_attributes_and_time(workdir, rng):
    data = rng.randbytes(50_000)
    write("report.txt", data)
    kestravo.set_info("report.txt", attributes=Attr.READONLY | Attr.HIDDEN, time=STAMP)

    assert kestravo.copy("report.txt", "backup.txt") == "backup.txt"

    assert (workdir / "backup.txt").read_bytes() == data
    source, copy = kestravo.info("report.txt"), kestravo.info("backup.txt")
    assert copy == source
    assert copy.attributes == Attr.READONLY | Attr.HIDDEN
    assert copy.time == STAMP
    assert not os.stat("backup.txt").st_mode & stat.S_IWUSR


def test_copy_overwrites_a_read_only_destination(workdir):
    write("new.txt", b"new contents")
    write("old.txt", b"old contents that are longer")
    kestravo.set_info("old.txt", attributes=Attr.READONLY)

    kestravo.copy("new.txt", "old.txt")

    assert (workdir / "old.txt").read_bytes() == b"new contents"
    assert kestravo.info("old.txt").attributes == kestravo.info("new.txt").attributes


def test_move_erases_the_source_and_keeps_its_properties(workdir, rng):
    data = rng.randbytes(20_000)
    write("a.bin", data)
    kestravo.set_info("a.bin", attributes=Attr.READONLY | Attr.ARCHIVE, time=STAMP)
    before = kestravo.info("a.bin")

    assert kestravo.move("a.bin", "b.bin") == "b.bin"

    assert not (workdir / "a.bin").exists()
    assert (workdir / "b.bin").read_bytes() == data
    assert kestravo.info("b.bin") == before


@pytest.mark.parametrize(
    "setup, name, code, exists",
    [
        ("file", "f.txt", Result.OK, True),
        ("read-only", "f.txt", Result.ACCESSDENIED, True),
        ("directory", "d", Result.ACCESSDENIED, True),
        ("nothing", "missing.txt", Result.FILENOTFOUND, False),
        ("nothing", "nodir/missing.txt", Result.PATHNOTFOUND, False),
        ("file", "F.TXT", Result.OK, True),  # names ignore case
    ],
)
def test_probe_and_exists(workdir, setup, name, code, exists):
    if setup in ("file", "read-only"):
        write("f.txt", b"x")
    if setup == "read-only":
        os.chmod("f.txt", 0o444)
    if setup == "directory":
        os.mkdir("d")

    result = kestravo.probe(name)

    assert result is code
    assert isinstance(result, Result)
    assert kestravo.exists(name) is exists


def test_result_keeps_unnamed_codes_as_integers():
    code = Result(42)
    assert code == 42 and isinstance(code, Result) and code.name == "CODE_42"
    assert Result(2).message == "file not found"


def test_info_reads_size_attributes_and_time_without_changing_the_file(workdir):
    write("f.txt", b"0123456789")
    os.utime("f.txt", (1_000_000_000, 1_000_000_001.5))
    before = os.stat("f.txt")

    got = kestravo.info("f.txt")

    assert got.size == 10
    assert got.attributes == Attr.ARCHIVE
    mtime = local_mtime("f.txt")
    assert got.time == mtime.replace(second=mtime.second // 2 * 2, microsecond=0)
    assert kestravo.info("f.txt").dos_time == got.dos_time
    after = os.stat("f.txt")
    assert (after.st_mtime_ns, after.st_mode) == (before.st_mtime_ns, before.st_mode)


def test_info_of_an_empty_and_a_read_only_file(workdir):
    write("empty", b"")
    write("ro", b"abc")
    os.chmod("ro", 0o444)
    assert kestravo.info("empty").size == 0
    ro = kestravo.info("ro")
    assert ro.attributes & Attr.READONLY and ro.size == 3
    assert os.stat("ro").st_mode & 0o777 == 0o444


def test_set_info_changes_only_what_it_is_given(workdir):
    write("f.txt", b"data")
    kestravo.set_info("f.txt", attributes=Attr.HIDDEN | Attr.ARCHIVE, time=STAMP)
    assert (kestravo.info("f.txt").attributes, kestravo.info("f.txt").time) == (
        Attr.HIDDEN | Attr.ARCHIVE,
        STAMP,
    )

    later = datetime(2020, 7, 1, 12, 30, 58)
    kestravo.set_info("f.txt", time=later)
    got = kestravo.info("f.txt")
    assert (got.attributes, got.time) == (Attr.HIDDEN | Attr.ARCHIVE, later)

    kestravo.set_info("f.txt", attributes=Attr.READONLY)
    got = kestravo.info("f.txt")
    assert (got.attributes, got.time) == (Attr.READONLY, later)
    assert not os.stat("f.txt").st_mode & stat.S_IWUSR
    assert local_mtime("f.txt") == later
    assert (workdir / "f.txt").read_bytes() == b"data"

    kestravo.set_info("f.txt", attributes=0)
    assert kestravo.info("f.txt").attributes == Attr.NONE
    assert os.stat("f.txt").st_mode & stat.S_IWUSR


def test_set_info_time_forms(workdir):
    write("f.txt", b"")
    # Odd seconds and fractions round down to the 2-second step.
    kestravo.set_info("f.txt", time=datetime(2010, 5, 6, 7, 8, 9, 999_999))
    assert kestravo.info("f.txt").time == datetime(2010, 5, 6, 7, 8, 8)
    # An aware datetime names one moment: it is stored as that moment's local time.
    moment = datetime(2015, 1, 2, 3, 4, 6, tzinfo=timezone(timedelta(hours=5)))
    kestravo.set_info("f.txt", time=moment)
    assert kestravo.info("f.txt").time == moment.astimezone().replace(tzinfo=None)
    # The packed stamp itself.
    packed = kestravo.info("f.txt").dos_time
    kestravo.set_info("f.txt", time=STAMP)
    kestravo.set_info("f.txt", time=packed)
    assert kestravo.info("f.txt").dos_time == packed


@pytest.mark.parametrize(
    "kwargs",
    [
        {"time": datetime(1979, 12, 31, 23, 59, 58)},
        {"time": datetime(2108, 1, 1)},
        {"time": 0},  # date word 0: month 0, day 0
        {"time": 1 << 32},
        {"attributes": 0x10000},
        {"attributes": -1},
        {"attributes": Attr.DIRECTORY},
        {"attributes": Attr.VOLUME | Attr.ARCHIVE},
    ],
)
def test_set_info_refuses_values_the_record_cannot_hold(workdir, kwargs):
    write("f.txt", b"")
    before = os.stat("f.txt")
    with pytest.raises(ValueError):
        kestravo.set_info("f.txt", **kwargs)
    after = os.stat("f.txt")
    assert (after.st_mtime_ns, after.st_mode) == (before.st_mtime_ns, before.st_mode)


def test_split(workdir):
    assert kestravo.split("c:\\data\\report.txt") == ("C", "\\DATA\\", "REPORT", "TXT")
    parts = kestravo.split("notes.tar.gz")
    assert parts.drive == "C"
    # The working directory's DOS form, cut at the 255 characters of the
    # directory when $TMPDIR is deeper than that: its first characters,
    # never a parent's whole directory.
    whole = str(workdir).replace("/", "\\") + "\\"
    assert parts.directory == whole[:255]
    assert (parts.name, parts.extension) == ("NOTESTAR", "GZ")
    assert kestravo.split("readme") == ("C", parts.directory, "README", "")


def test_free_name_gives_a_name_no_file_bears(workdir):
    taken = set()
    for _ in range(5):
        name = kestravo.free_name()
        assert re.fullmatch("[A-Z]{8}", name)
        assert name not in taken
        write(name, b"")
        taken.add(name)
    assert set(os.listdir(".")) == taken


def test_library_version():
    assert kestravo.library_version() == (1, 0)
