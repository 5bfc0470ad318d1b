# SPDX-License-Identifier: MIT
"""kestravo: copy, move, inspect and compare files through the kestravo
shared library, in Python's own idiom.

Paths are str, bytes or os.PathLike. Failures raise OSError subclasses (all
also kestravo.Error) with errno, filename and filename2, and the library's
code and message. Every call runs in the library's return mode, so no call
ends the interpreter.

    import kestravo
    kestravo.copy("report.txt", "backup.txt")
    with kestravo.compare("old.bin", "new.bin") as result:
        for position, byte1, byte2 in result:
            ...
"""
from ._compare import CompareResult, compare, open_result
from ._drives import map_drive
from ._errors import (
    Error,
    FileExists,
    FileNotFound,
    IsADirectory,
    NotADirectory,
    PermissionDenied,
    SameFileError,
)
from ._files import (
    copy,
    exists,
    free_name,
    info,
    library_path,
    library_version,
    move,
    probe,
    set_info,
    split,
)
from ._library import FatalInfo
from ._types import Attr, FileInfo, Result, SplitName

__version__ = "1.0.0"

__all__ = [
    "Attr",
    "CompareResult",
    "Error",
    "FatalInfo",
    "FileExists",
    "FileInfo",
    "FileNotFound",
    "IsADirectory",
    "NotADirectory",
    "PermissionDenied",
    "Result",
    "SameFileError",
    "SplitName",
    "compare",
    "copy",
    "exists",
    "free_name",
    "info",
    "library_path",
    "library_version",
    "map_drive",
    "move",
    "open_result",
    "probe",
    "set_info",
    "split",
]

# The public classes show (and pickle) as kestravo.Name.
for _name in __all__:
    _object = globals()[_name]
    if isinstance(_object, type):
        _object.__module__ = __name__
del _name, _object
