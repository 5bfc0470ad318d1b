# SPDX-License-Identifier: MIT
"""The exceptions of the package and how a result code or a fatal error
becomes one.

Every failure is an OSError subclass that also derives from kestravo.Error,
carrying errno, strerror, filename and filename2 as Python's own file
functions do, plus the library's code (the result code or the fatal error's
number), its message and, for a fatal error, the FatalInfo record.
"""
from __future__ import annotations

import errno
import os
import shutil
from typing import Any, Dict, Optional, Tuple, Type

from ._library import FatalInfo
from ._types import FATAL_MESSAGES, MESSAGES

class Error(OSError):
    """Base class of every error this package raises.

    code:    the library's result code, or the number of the fatal error;
             None for an error found before the library was called
    message: the library's message: the code's short message, or for a fatal
             error the exact line the library prints ("Runtime error 003 at
             0001:0301.")
    fatal:   a FatalInfo for a fatal error, else None
    """

    code: Optional[int] = None
    message: Optional[str] = None
    fatal: Optional[FatalInfo] = None

    def __str__(self) -> str:
        if self.errno is not None:
            return super().__str__()
        text = str(self.strerror)
        if self.filename is not None:
            text += f": {self.filename!r}"
            if self.filename2 is not None:
                text += f" -> {self.filename2!r}"
        return text


class FileNotFound(Error, FileNotFoundError):
    """A file or a directory of its path does not exist."""


class PermissionDenied(Error, PermissionError):
    """The library was refused access (a read-only file to be opened for
    writing, a directory without permission, ...)."""


class NotADirectory(Error, NotADirectoryError):
    """A component of the path before its last is not a directory."""


class IsADirectory(Error, IsADirectoryError):
    """A name that must be a file is a directory."""


class FileExists(Error, FileExistsError):
    """A file that was to be created exists."""


class SameFileError(Error, shutil.SameFileError):
    """Both names are one file (the library's codes 1 and 7)."""


_CLASS_BY_ERRNO: Dict[int, Type[Error]] = {
    errno.ENOENT: FileNotFound,
    errno.EACCES: PermissionDenied,
    errno.EPERM: PermissionDenied,
    errno.ENOTDIR: NotADirectory,
    errno.EISDIR: IsADirectory,
    errno.EEXIST: FileExists,
}

# errno of each result code an operation returns. The DOS codes follow the
# mapping Python itself uses for them on Windows (2, 3 and 15 are ENOENT, 4
# EMFILE, 5 and 16 EACCES, 17 EXDEV, 80 EEXIST, 87 EINVAL); the library's
# own codes get the errno of their cause. None: no errno fits (two names of
# one file, a file that is no compare result file).
_RESULT_ERRNO: Dict[int, Optional[int]] = {
    1: None,
    2: errno.ENOENT,
    3: errno.ENOENT,
    4: errno.EMFILE,
    5: errno.EACCES,
    6: errno.ENOSPC,  # a copy's write came short: disk full or file size limit
    7: None,
    8: None,
    15: errno.ENOENT,
    16: errno.EACCES,
    17: errno.EXDEV,
    25: errno.ESPIPE,
    29: errno.EIO,
    30: errno.EIO,
    31: errno.EIO,
    39: errno.ENOSPC,
    80: errno.EEXIST,
    87: errno.EINVAL,
    100: errno.EIO,  # a read came short
    101: errno.ENOSPC,  # a write came short: the host stops writes only when full
    102: errno.EBADF,
    103: errno.EBADF,
    202: errno.ENOMEM,  # the calling thread's stack is too small for the call
    223: errno.EFBIG,
    224: errno.EAGAIN,  # a move whose source changed while it was copied: try again
}

# As a fatal error's number, 1, 6, 7 and 8 are the host's codes
# (FATAL_MESSAGES), not what the same number means as an operation's result.
_FATAL_ERRNO: Dict[int, Optional[int]] = {
    **_RESULT_ERRNO,
    1: errno.EINVAL,
    6: errno.EBADF,
    7: errno.ENOMEM,
    8: errno.ENOMEM,
}


def is_host_path(raw: bytes) -> bool:
    """Whether a name plainly is a host path: no backslash and no drive
    letter. Other names are DOS names."""
    return b"\\" not in raw and not (len(raw) >= 2 and raw[1:2] == b":" and raw[:1].isalpha())


def _host_path(name: Any) -> Optional[bytes]:
    """The name as a host path when it plainly is one, else None. Only used to
    choose a more precise exception class."""
    if name is None:
        return None
    try:
        raw = os.fsencode(name)
    except TypeError:
        return None
    if not raw or not is_host_path(raw) or raw.startswith(b"//"):
        return None
    return raw


def _too_long(path: bytes) -> bool:
    try:
        path_max = os.pathconf(b"/", "PC_PATH_MAX")
        name_max = os.pathconf(b"/", "PC_NAME_MAX")
    except (OSError, ValueError):
        path_max, name_max = 4096, 255
    return len(path) >= path_max or any(len(part) > name_max for part in path.split(b"/"))


def _refine(code: int, number: Optional[int], names: Tuple[Any, ...]) -> Optional[int]:
    """A more precise errno for a failure, found by looking at the names on the
    host: the library's "path not found" and "access denied" each cover
    several of Python's exceptions."""
    if number == errno.EACCES:
        for name in names:
            path = _host_path(name)
            if path is not None and os.path.isdir(path):
                return errno.EISDIR
    elif code == 3:
        for name in names:
            path = _host_path(name)
            if path is None:
                continue
            parent = os.path.dirname(os.path.abspath(path))
            # A file where a directory should be, somewhere on the way.
            probe = parent
            while probe and probe != b"/":
                if os.path.exists(probe) and not os.path.isdir(probe):
                    return errno.ENOTDIR
                probe = os.path.dirname(probe)
            # The directory is there: the host path is longer than the host takes.
            if os.path.isdir(parent) and _too_long(os.path.abspath(path)):
                return errno.ENAMETOOLONG
    return number


def make_error(
    code: int,
    fatal: Optional[FatalInfo],
    filename: Any = None,
    filename2: Any = None,
) -> Error:
    """The exception for a result code, or for a fatal error when fatal is set
    (code is then the fatal error's number)."""
    if fatal is not None:
        code = fatal.number
        number = _FATAL_ERRNO.get(code, errno.EIO)
        message = fatal.message
        strerror = f"{FATAL_MESSAGES.get(code, 'run-time error')} ({code}): {fatal.message}"
    else:
        number = _RESULT_ERRNO.get(code, errno.EIO)
        message = MESSAGES.get(code, "unknown result code")
        strerror = f"{message} ({code})"
    names = tuple(n for n in (filename, filename2) if n is not None)
    number = _refine(code, number, names)
    if fatal is None and code in (1, 7):
        cls: Type[Error] = SameFileError
    else:
        cls = _CLASS_BY_ERRNO.get(number, Error) if number is not None else Error
    error = cls(number, strerror, filename, None, filename2)
    error.code = code
    error.message = message
    error.fatal = fatal
    return error


def check(result: int, fatal: Optional[FatalInfo], filename: Any = None, filename2: Any = None) -> None:
    """Raises for a fatal error or a result code other than 0."""
    if fatal is not None or result != 0:
        raise make_error(result, fatal, filename, filename2)


def name_too_long(name: Any, length: int) -> Error:
    error = Error(
        errno.ENAMETOOLONG,
        f"name too long: {length} bytes, the library takes at most 255",
        name,
    )
    return error
