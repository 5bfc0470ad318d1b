# SPDX-License-Identifier: MIT
"""Copy, move, probe, file information, splitting and free names."""
from __future__ import annotations

import ctypes
import errno
import os
from datetime import datetime
from typing import Optional, TypeVar, Union

from . import _library
from ._errors import Error, FileNotFound, check
from ._library import FILEINFO, call, lib
from ._paths import PathArg, short_str, store, text_of, text_short_str
from ._types import Attr, FileInfo, Result, SplitName, pack_time, unpack_time

P = TypeVar("P", bound=PathArg)

# The attribute bits a file can be given; VOLUME and DIRECTORY describe what a
# name is and cannot be set.
_SETTABLE = int(Attr.READONLY | Attr.HIDDEN | Attr.SYSTEM | Attr.ARCHIVE)


def copy(src: PathArg, dst: P) -> P:
    """Copies src to dst; the copy gets the source's attributes and time
    stamp. An existing dst is overwritten, also a read-only one. Returns dst.

    Raises SameFileError when both names are one file, FileNotFoundError,
    NotADirectoryError, IsADirectoryError, PermissionError or another OSError
    as fits the library's code (OSError with errno.ENOSPC for a write that came
    short: the destination then holds what was written)."""
    source, destination = short_str(src), short_str(dst)
    result, fatal = call(lib.COPYFILE, source, destination)
    check(result, fatal, src, dst)
    return dst


def move(src: PathArg, dst: P) -> P:
    """Moves src to dst: copies it as copy() does, then erases src. Returns
    dst. Raises as copy() does; nothing is erased unless the copy is whole."""
    source, destination = short_str(src), short_str(dst)
    result, fatal = call(lib.RENAMEFILE, source, destination)
    check(result, fatal, src, dst)
    return dst


def probe(path: PathArg) -> Result:
    """The library's existence probe: it opens the file for reading and
    writing and closes it again. Result.OK when that works, otherwise the
    open's code: FILENOTFOUND, PATHNOTFOUND, ACCESSDENIED (a read-only file,
    anything that is not a regular file), ... Never raises for such a code."""
    try:
        name = short_str(path)
    except Error as error:
        if error.code != Result.INVALIDDRIVE:
            raise
        # A host path that no drive holds: no name reaches it.
        return Result.INVALIDDRIVE
    result, fatal = call(lib.FILEEXIST, name)
    check(0, fatal, path)
    return Result(result)


def exists(path: PathArg) -> bool:
    """True when the file exists in the DOS sense: the probe answers OK or
    ACCESSDENIED. A read-only file exists (it cannot be opened for writing,
    which the probe tries); so do a directory, a FIFO and a device, as for
    os.path.exists."""
    return probe(path) in (Result.OK, Result.ACCESSDENIED)


def _read_info(path: PathArg) -> FILEINFO:
    record = FILEINFO()
    store(record.Name, path)
    result, fatal = call(lib.GETFILEINFO, ctypes.byref(record))
    check(result, fatal, path)
    return record


def info(path: PathArg) -> FileInfo:
    """The attributes, size and time stamp of a file. The file is opened for
    a moment and closed without a write: contents, attributes and time stamp
    stay as they were."""
    record = _read_info(path)
    return FileInfo(
        attributes=Attr(record.Attr),
        size=record.Size,
        time=unpack_time(record.Time),
        dos_time=record.Time,
    )


def set_info(
    path: PathArg,
    attributes: Optional[Union[Attr, int]] = None,
    time: Optional[Union[datetime, int]] = None,
) -> None:
    """Applies attributes (Attr bits) and a time stamp (a datetime, naive
    local or aware, kept to 2 seconds; or a packed DOS stamp) to a file. What
    is left as None keeps the file's present value, read first with info().
    The contents are never touched."""
    if attributes is not None:
        attributes = int(attributes)
        if attributes & ~_SETTABLE:
            # The library would drop these bits silently; say so instead.
            raise ValueError(
                f"cannot set attributes {attributes:#x}: only READONLY, HIDDEN, SYSTEM and "
                "ARCHIVE (0x01, 0x02, 0x04, 0x20) can be set"
            )
    if time is not None:
        if isinstance(time, datetime):
            stamp = pack_time(time)
        else:
            stamp = int(time)
            if not 0 <= stamp <= 0xFFFFFFFF or unpack_time(stamp) is None:
                raise ValueError(f"{stamp:#x} is no DOS time stamp of a calendar time")
    if attributes is None or time is None:
        present = _read_info(path)
        if attributes is None:
            attributes = present.Attr
        if time is None:
            stamp = present.Time
    record = FILEINFO()
    store(record.Name, path)
    record.Attr = attributes
    record.Time = stamp
    result, fatal = call(lib.SETFILEINFO, ctypes.byref(record))
    check(result, fatal, path)


def split(path: PathArg) -> SplitName:
    """Splits a path as the library does: SplitName(drive, directory, name,
    extension), upper-cased, the current drive and directory filled in."""
    name = text_short_str(path)
    drive = ctypes.c_char(b"\0")
    directory = (ctypes.c_uint8 * 256)()
    base = (ctypes.c_uint8 * 256)()
    extension = (ctypes.c_uint8 * 256)()
    _, fatal = call(
        lib.SEPARATEFILENAME,
        name,
        ctypes.byref(drive),
        directory,
        255,
        base,
        255,
        extension,
        255,
    )
    check(0, fatal, path)
    return SplitName(
        os.fsdecode(drive.value) if drive.value else "",
        text_of(directory),
        text_of(base),
        text_of(extension),
    )


def free_name() -> str:
    """Eight capital letters that no file in the current directory bears."""
    buffer = (ctypes.c_uint8 * 256)()
    _, fatal = call(lib.GETFREEFILE, buffer)
    check(0, fatal)
    name = text_of(buffer)
    if not name:
        # The library finds no free name when the working directory is gone or
        # no file handle is left.
        try:
            os.getcwd()
        except FileNotFoundError:
            raise FileNotFound(errno.ENOENT, "the current directory does not exist") from None
        raise Error(errno.EMFILE, "no free name: no file handle is left")
    return name


def library_version() -> "tuple[int, int]":
    """The library's version as (major, minor)."""
    version, fatal = call(lib.KESTRAVOVER)
    check(0, fatal)
    return (version >> 16, version & 0xFFFF)


def library_path() -> str:
    """Where the shared library was loaded from."""
    return _library.location
