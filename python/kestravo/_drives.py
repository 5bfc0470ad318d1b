# SPDX-License-Identifier: MIT
"""Drive letters: mapping a letter to a host directory at run time."""
from __future__ import annotations

import errno
import os
from typing import Optional

from . import _library
from ._errors import NotADirectory, check
from ._library import call, lib
from ._paths import PathArg


def map_drive(letter: str, root: Optional[PathArg]) -> None:
    """Maps the drive letter (A to Z, either case) to the host directory root
    for the whole process, as KESTRAVO_DRIVES does at load: names such as
    "D:\\\\DATA\\\\X.TXT" then reach root/DATA/X.TXT. A relative root is taken from
    the working directory. root None removes the letter.

    Raises ValueError for a letter that is not A to Z, FileNotFoundError for a
    root that does not exist and NotADirectoryError for one that is no
    directory; nothing changes then."""
    if not _library.has_map_drive:
        raise NotImplementedError("the loaded kestravo library has no kestravo_map_drive")
    if not (isinstance(letter, str) and len(letter) == 1 and "A" <= letter.upper() <= "Z"):
        raise ValueError(f"a drive letter is one of A to Z, not {letter!r}")
    host: Optional[bytes] = None
    if root is not None:
        host = os.path.abspath(os.fsencode(root))
        if b"\0" in host:
            raise ValueError("embedded null byte")
    result, fatal = call(lib.kestravo_map_drive, letter.encode("ascii"), host)
    if fatal is None and result == 3 and host is not None and os.path.exists(host) and not os.path.isdir(host):
        error = NotADirectory(errno.ENOTDIR, "path not found (3): not a directory", root)
        error.code = 3
        error.message = "path not found"
        raise error
    check(result, fatal, root)
