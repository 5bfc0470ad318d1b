# SPDX-License-Identifier: MIT
"""Paths in, texts out: the library's length-prefixed strings, and the
names by which host paths reach the library."""
from __future__ import annotations

import ctypes
import errno
import os
from typing import TYPE_CHECKING, Any, Union

from ._errors import FileNotFound, is_host_path, make_error, name_too_long
from ._library import call, lib

if TYPE_CHECKING:
    PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
else:
    PathArg = Union[str, bytes, os.PathLike]

SHORT_STR_CAPACITY = 255

# kestravo_host_path and kestravo_dos_name: the buffer cannot hold the text.
_BUFFER_TOO_SMALL = 122
# kestravo_dos_name: no drive holds the host path.
_NO_DRIVE = 15


def encode(path: PathArg) -> bytes:
    """The host bytes of a path (str, bytes or os.PathLike), checked the way
    Python's own file functions check them."""
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    return raw


def _text_call(function: Any, text: bytes, shown: PathArg) -> bytes:
    """Runs kestravo_host_path or kestravo_dos_name on text and returns the
    whole text it gives; raises for its code."""
    capacity = 4096
    while True:
        out = ctypes.create_string_buffer(capacity)
        length = ctypes.c_size_t(0)
        code, fatal = call(function, text, out, capacity, ctypes.byref(length))
        if fatal is None and code == _BUFFER_TOO_SMALL and length.value >= capacity:
            capacity = length.value + 1
            continue
        if fatal is None and code == _NO_DRIVE:
            error = FileNotFound(
                errno.ENOENT,
                "no drive holds this host path (C: is not at / and no drive of KESTRAVO_DRIVES lies above it)",
                shown,
            )
            error.code = code
            error.message = "invalid drive"
            raise error
        if fatal is not None or code != 0:
            raise make_error(code, fatal, shown)
        return out.raw[: length.value]


def library_name(path: PathArg) -> bytes:
    """The name the library is given for path, never cut.

    A DOS name (a backslash or a drive letter in it) and a relative host path
    without ".." are passed as they are: the library resolves a relative name
    against the working directory, whatever drive it lies on. An absolute
    host path, and one with "..", is turned into a name that reaches that
    very host file through the drive whose root holds it (the working
    directory may lie on a mapped drive, where "/tmp/x" would be read as
    that drive's \\tmp\\x, and ".." stops at a drive's root while the host's
    goes on above it). A name of more than 255 bytes is refused with
    ENAMETOOLONG."""
    raw = encode(path)
    if raw and is_host_path(raw) and (raw.startswith(b"/") or b".." in raw.split(b"/")):
        raw = _text_call(lib.kestravo_dos_name, raw, path)
    if len(raw) > SHORT_STR_CAPACITY:
        raise name_too_long(path, len(raw))
    return raw


def host_path(name: bytes, shown: PathArg) -> str:
    """The absolute host path of the file the library name reaches."""
    return os.fsdecode(_text_call(lib.kestravo_host_path, name, shown))


def short_str(path: PathArg) -> bytes:
    """A ShortStr argument naming a file: the length byte, then the library's
    name for path."""
    raw = library_name(path)
    return bytes((len(raw),)) + raw


def text_short_str(path: PathArg) -> bytes:
    """A ShortStr of the text itself, for the operations that read a name as
    text (the split)."""
    raw = encode(path)
    if len(raw) > SHORT_STR_CAPACITY:
        raise name_too_long(path, len(raw))
    return bytes((len(raw),)) + raw


def store(field: "ctypes.Array[ctypes.c_uint8]", path: PathArg) -> None:
    """Stores the library's name for path into a 256-byte ShortStr field of a
    record."""
    text = short_str(path)
    ctypes.memmove(field, text, len(text))


def text_of(buffer: "ctypes.Array[ctypes.c_uint8]") -> str:
    """The str of a ShortStr the library wrote (undecodable bytes are kept as
    surrogates, so os.fsencode gives them back exactly)."""
    raw = bytes(buffer)
    return os.fsdecode(raw[1 : 1 + raw[0]])
