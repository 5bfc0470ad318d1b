# SPDX-License-Identifier: MIT
"""The small typed values of the package: result codes, attribute bits, a
file's information, the parts of a split name, and the DOS packed time."""
from __future__ import annotations

import enum
from dataclasses import dataclass
from datetime import datetime
from typing import NamedTuple, Optional


class Result(enum.IntEnum):
    """A result code of the library, named as in its C headers without the
    RC_ prefix. Codes the library passes on from the operating system without
    a name here become members named CODE_<n>."""

    OK = 0
    SAMEFILE = 1
    FILENOTFOUND = 2
    PATHNOTFOUND = 3
    TOOMANYFILES = 4
    ACCESSDENIED = 5
    SHORTWRITE = 6
    SAMECOMPARE = 7
    BADSIGNATURE = 8
    INVALIDDRIVE = 15
    CURRENTDIR = 16
    NOTSAMEDEVICE = 17
    SEEKERROR = 25
    WRITEFAULT = 29
    READFAULT = 30
    GENERALFAILURE = 31
    DISKFULL = 39
    FILEEXISTS = 80
    INVALIDPARAMETER = 87
    INVALIDPARAM = 87  # the C headers' spelling
    DISKREAD = 100
    DISKWRITE = 101
    NOTASSIGNED = 102
    NOTOPEN = 103
    BUFFERTOOSMALL = 122
    STACKOVERFLOW = 202
    FILETOOLARGE = 223
    SOURCECHANGED = 224

    @classmethod
    def _missing_(cls, value: object) -> Optional["Result"]:
        if isinstance(value, int) and 0 <= value <= 0xFFFF:
            member = int.__new__(cls, value)
            member._name_ = f"CODE_{value}"
            member._value_ = value
            return member
        return None

    @property
    def message(self) -> str:
        """The library's short message for the code ("file not found")."""
        return MESSAGES.get(int(self), "unknown result code")


# The library's messages: kestravo::codes in its C++ header, which the tests
# hold this table to.
MESSAGES = {
    0: "ok",
    1: "source and destination are the same file",
    2: "file not found",
    3: "path not found",
    4: "too many open files",
    5: "access denied",
    6: "short write: fewer bytes written than read",
    7: "the two names are the same file",
    8: "not a compare result file",
    15: "invalid drive",
    16: "the current directory cannot be removed",
    17: "not the same device",
    25: "seek error",
    29: "write fault",
    30: "read fault",
    31: "general failure",
    39: "disk full",
    80: "file exists",
    87: "invalid parameter",
    100: "disk read error",
    101: "disk write error",
    102: "file not assigned",
    103: "file not open",
    122: "buffer too small",
    202: "stack overflow",
    223: "file too large (2 GiB or more)",
    224: "the source changed while it was moved; it was kept",
}

# As the number of a fatal error, 1, 6, 7 and 8 are the host's codes
# (RC_INVALIDFUNCTION, RC_INVALIDHANDLE, RC_ARENATRASHED, RC_NOTENOUGHMEMORY);
# every other number means what it means as a result code.
FATAL_MESSAGES = {
    **MESSAGES,
    1: "invalid function",
    6: "invalid handle",
    7: "memory damaged",
    8: "not enough memory",
}


class Attr(enum.IntFlag):
    """The DOS attribute bits of a file."""

    NONE = 0
    READONLY = 0x01
    HIDDEN = 0x02
    SYSTEM = 0x04
    VOLUME = 0x08
    DIRECTORY = 0x10
    ARCHIVE = 0x20


@dataclass(frozen=True)
class FileInfo:
    """What info() reads: the attribute bits, the size in bytes (2147483647
    for a file of 2 GiB or more), the time stamp as a naive local datetime
    (None when the packed stamp names no calendar time) and the packed stamp
    itself."""

    attributes: Attr
    size: int
    time: Optional[datetime]
    dos_time: int


class SplitName(NamedTuple):
    """The parts of a path as the library splits it: the drive letter, the
    directory from the root with leading and trailing backslashes, the name
    and the extension (upper-cased), with the current drive and directory
    filled in where the path leaves them out. Always str; os.fsencode() gives
    back the exact bytes."""

    drive: str
    directory: str
    name: str
    extension: str


# ---- The DOS packed date and time ---------------------------------------------

FIRST_YEAR = 1980
LAST_YEAR = 2107


def unpack_time(stamp: int) -> Optional[datetime]:
    """The naive local datetime of a packed stamp, None when its fields name no
    calendar time (month 0, 30 February, 31 seconds x 2, ...)."""
    time_word = stamp & 0xFFFF
    date_word = (stamp >> 16) & 0xFFFF
    try:
        return datetime(
            FIRST_YEAR + (date_word >> 9),
            (date_word >> 5) & 0x0F,
            date_word & 0x1F,
            time_word >> 11,
            (time_word >> 5) & 0x3F,
            (time_word & 0x1F) * 2,
        )
    except ValueError:
        return None


def pack_time(when: datetime) -> int:
    """The packed stamp of a datetime. A naive one is local time; an aware one
    is first converted to local time. Odd seconds and fractions round down
    (the stamp counts in steps of 2 seconds)."""
    if when.tzinfo is not None and when.utcoffset() is not None:
        when = when.astimezone().replace(tzinfo=None)
    if not FIRST_YEAR <= when.year <= LAST_YEAR:
        raise ValueError(
            f"a DOS time stamp holds the years {FIRST_YEAR} to {LAST_YEAR}, not {when.year}"
        )
    date_word = ((when.year - FIRST_YEAR) << 9) | (when.month << 5) | when.day
    time_word = (when.hour << 11) | (when.minute << 5) | (when.second // 2)
    return (date_word << 16) | time_word
