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


@pytest.fixture
def mapped(workdir):
    """D: at workdir/srv/data and, nested in it, E: at workdir/srv/data/inner,
    both removed (and C: put back at /) afterwards. Where the working
    directory is too deep for names on C: to fit 255 characters, F: at
    workdir gives the files beside the drives a name that fits."""
    data = workdir / "srv" / "data"
    (data / "inner").mkdir(parents=True)
    kestravo.map_drive("D", data)
    kestravo.map_drive("E", data / "inner")
    if len(os.fsencode(str(workdir))) > 200:
        kestravo.map_drive("F", workdir)
    try:
        yield data
    finally:
        os.chdir(workdir)
        for letter in "DEF":
            kestravo.map_drive(letter, None)
        kestravo.map_drive("C", "/")


# Each operation given a host path from a working directory on D:, with a
# decoy where the path would land if it were read as a name on D:.
HOST_PATH_OPERATIONS = [
    ("copy", lambda src, dst: kestravo.copy(src, dst), b"source", b"source"),
    ("move", lambda src, dst: kestravo.move(src, dst), b"source", b"source"),
    ("info", lambda src, dst: kestravo.info(dst).size, b"source", b"old target"),
    ("exists", lambda src, dst: (os.remove(dst), kestravo.exists(dst))[1], b"source", None),
    ("set_info", lambda src, dst: kestravo.set_info(dst, attributes=kestravo.Attr.HIDDEN), b"source", b"old target"),
]


def decoy_state(path):
    """Everything an operation could change about a file."""
    status = os.stat(path)
    extended = {key: os.getxattr(path, key) for key in os.listxattr(path)} if hasattr(os, "listxattr") else {}
    return (path.read_bytes(), status.st_mode, status.st_mtime_ns, extended)


@pytest.mark.parametrize("name, operation, source_bytes, target_after", HOST_PATH_OPERATIONS,
                         ids=[case[0] for case in HOST_PATH_OPERATIONS])
def test_a_host_path_from_a_mapped_drive_reaches_that_file(mapped, workdir, name, operation,
                                                            source_bytes, target_after):
    backup = workdir / "backup"
    backup.mkdir()
    target = write(backup / "report.txt", b"old target")
    decoy = mapped / str(backup).lstrip("/") / "report.txt"
    decoy.parent.mkdir(parents=True)
    write(decoy, b"decoy")
    decoy_before = decoy_state(decoy)
    write(mapped / "report.txt", b"source")
    os.chdir(mapped)

    answer = operation("report.txt", str(target))
    if name == "info":
        assert answer == len(b"old target")
    if name == "exists":
        assert answer is False  # the decoy is there, the file named is not
    if name == "set_info":
        assert kestravo.info(str(target)).attributes == kestravo.Attr.HIDDEN
    assert decoy_state(decoy) == decoy_before
    if target_after is None:
        assert not target.exists()
    else:
        assert target.read_bytes() == target_after
    assert decoy.read_bytes() == b"decoy"
    assert (mapped / "report.txt").exists() == (name != "move")


def test_dot_dot_from_a_nested_root_is_the_hosts_parent(mapped):
    write(mapped / "f.txt", b"outer file")
    write(mapped / "inner" / "f.txt", b"inner file")
    os.chdir(mapped / "inner")
    assert kestravo.info("../f.txt").size == len(b"outer file")
    assert kestravo.info("f.txt").size == len(b"inner file")
    with kestravo.compare("../f.txt", "f.txt") as result:
        assert len(result) > 0 and not result
    kestravo.copy("f.txt", "../copy.txt")
    assert (mapped / "copy.txt").read_bytes() == b"inner file"
    assert not (mapped / "inner" / "copy.txt").exists()
    # A DOS name's ".." still stops at its drive's root.
    assert kestravo.info("..\\f.txt").size == len(b"inner file")


def test_every_printed_result_path_reopens_from_a_mapped_drive(mapped, workdir):
    write(workdir / "a.txt", b"abc")
    write(workdir / "b.txt", b"abd")
    os.chdir(mapped / "inner")
    for keep in (False, True):
        with kestravo.compare(str(workdir / "a.txt"), "../../../b.txt", keep=keep) as result:
            assert len(result) == 1
            with kestravo.open_result(result.path) as again:
                assert list(again) == [(3, ord("c"), ord("d"))]
            path = result.path
        assert os.path.exists(path) == keep
    os.remove(path)


def test_a_host_path_no_drive_holds_is_refused(mapped, workdir):
    (workdir / "dosroot").mkdir()
    write(workdir / "outside.txt", b"on no drive")
    kestravo.map_drive("F", None)
    kestravo.map_drive("C", workdir / "dosroot")
    os.chdir(workdir / "dosroot")
    with pytest.raises(FileNotFoundError, match="no drive holds") as caught:
        kestravo.copy(str(workdir / "outside.txt"), "copy.txt")
    assert caught.value.code == 15 and caught.value.filename == str(workdir / "outside.txt")
    assert kestravo.probe(str(workdir / "outside.txt")) == Result.INVALIDDRIVE
    assert not kestravo.exists(str(workdir / "outside.txt"))
    assert os.listdir(".") == []
