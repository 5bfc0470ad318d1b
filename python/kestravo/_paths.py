# SPDX-License-Identifier: MIT
"""Paths in, texts out: the library's length-prefixed strings."""
from __future__ import annotations

import ctypes
import os
from typing import TYPE_CHECKING, Union

from ._errors import name_too_long

if TYPE_CHECKING:
    PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
else:
    PathArg = Union[str, bytes, os.PathLike]

SHORT_STR_CAPACITY = 255


def encode(path: PathArg) -> bytes:
    """The host bytes of a path (str, bytes or os.PathLike), checked the way
    Python's own file functions check them, and never cut: a name of more
    than 255 bytes does not fit a ShortStr and is refused with ENAMETOOLONG."""
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    if len(raw) > SHORT_STR_CAPACITY:
        raise name_too_long(path, len(raw))
    return raw


def short_str(path: PathArg) -> bytes:
    """A ShortStr argument: the length byte, then the bytes of the path."""
    raw = encode(path)
    return bytes((len(raw),)) + raw


def store(field: "ctypes.Array[ctypes.c_uint8]", path: PathArg) -> None:
    """Stores a path into a 256-byte ShortStr field of a record."""
    text = short_str(path)
    ctypes.memmove(field, text, len(text))


def text_of(buffer: "ctypes.Array[ctypes.c_uint8]") -> str:
    """The str of a ShortStr the library wrote (undecodable bytes are kept as
    surrogates, so os.fsencode gives them back exactly)."""
    raw = bytes(buffer)
    return os.fsdecode(raw[1 : 1 + raw[0]])
