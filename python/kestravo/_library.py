# SPDX-License-Identifier: MIT
"""Loading the shared library, the ctypes form of its records, and the one
way this package calls it.

Every call goes through :func:`call`, which puts the calling thread into the
library's return mode for the duration of the call (the mode is kept per
thread by the library), reads the thread's fatal-error record right after it,
and puts the thread's previous mode back. A fatal error therefore comes back
as a value here and never ends the interpreter.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import Any, Callable, List, NamedTuple, Optional, Tuple

# ---- Records, byte for byte as in kestravo.h ---------------------------------


class FileControlBlock(ctypes.Structure):
    """The 128-byte block that binds a name and holds an open file (opaque)."""

    _pack_ = 1
    _fields_ = [
        ("FileHandle", ctypes.c_uint16),
        ("OpenState", ctypes.c_uint16),
        ("RecordSize", ctypes.c_uint16),
        ("Reserved", ctypes.c_uint8 * 42),
        ("OemName", ctypes.c_uint8 * 80),
    ]


class FILEINFO(ctypes.Structure):
    """The packed 907-byte file information record."""

    _pack_ = 1
    _fields_ = [
        ("FileVar", FileControlBlock),
        ("Drive", ctypes.c_char),
        ("Dir", ctypes.c_uint8 * 256),
        ("Name", ctypes.c_uint8 * 256),
        ("Ext", ctypes.c_uint8 * 256),
        ("Attr", ctypes.c_uint16),
        ("Size", ctypes.c_int32),
        ("Time", ctypes.c_uint32),
    ]


class DIFFREC(ctypes.Structure):
    """One 6-byte difference record of a compare result file."""

    _pack_ = 1
    _fields_ = [
        ("Position", ctypes.c_int32),
        ("Byte1", ctypes.c_uint8),
        ("Byte2", ctypes.c_uint8),
    ]


class kestravo_fatal_info(ctypes.Structure):
    """What kestravo_last_fatal reports about a thread's last fatal error."""

    _fields_ = [
        ("number", ctypes.c_uint16),
        ("unit", ctypes.c_uint16),
        ("offset", ctypes.c_uint16),
        ("reserved", ctypes.c_uint16),
        ("message", ctypes.c_char * 64),
    ]


# The sizes and offsets the C header checks at compile time. A mismatch here
# would make every record call read or write the wrong bytes, so the import
# fails instead.
LAYOUT = {
    "FileControlBlock": (FileControlBlock, 128, {"OemName": 48}),
    "FILEINFO": (
        FILEINFO,
        907,
        {"Drive": 128, "Dir": 129, "Name": 385, "Ext": 641, "Attr": 897, "Size": 899, "Time": 903},
    ),
    "DIFFREC": (DIFFREC, 6, {"Position": 0, "Byte1": 4, "Byte2": 5}),
    "kestravo_fatal_info": (kestravo_fatal_info, 72, {"message": 8}),
}
for _name, (_type, _size, _offsets) in LAYOUT.items():
    if ctypes.sizeof(_type) != _size or any(
        getattr(_type, field).offset != offset for field, offset in _offsets.items()
    ):  # pragma: no cover - only on a ctypes that ignores _pack_
        raise ImportError(f"kestravo: the ctypes layout of {_name} does not match the C header")


class FatalInfo(NamedTuple):
    """A fatal run-time error that the library reported instead of ending the
    process: its number, the code unit and offset of the failed check, and
    the exact line the library prints in its default mode."""

    number: int
    unit: int
    offset: int
    message: str


# ---- Finding and loading the library -----------------------------------------

ENV_VARIABLE = "KESTRAVO_LIBRARY"
# The file names of the library on this kind of host, the versioned one first.
if os.name == "nt":
    SONAMES: Tuple[str, ...] = ("kestravo.dll", "libkestravo.dll")
elif sys.platform == "darwin":
    SONAMES = ("libkestravo.1.dylib", "libkestravo.dylib")
else:
    SONAMES = ("libkestravo.so.1", "libkestravo.so")
EXT_MAJOR = 1

FATAL_EXIT = 0
FATAL_RETURN = 1

# (name, restype, argtypes) of every function this package uses.
_PROTOTYPES: List[Tuple[str, Any, List[Any]]] = [
    ("KESTRAVOVER", ctypes.c_uint32, []),
    ("FILEEXIST", ctypes.c_uint8, [ctypes.c_char_p]),
    ("GETFREEFILE", None, [ctypes.c_void_p]),
    (
        "SEPARATEFILENAME",
        None,
        [
            ctypes.c_char_p,
            ctypes.c_void_p,
            ctypes.c_void_p,
            ctypes.c_uint16,
            ctypes.c_void_p,
            ctypes.c_uint16,
            ctypes.c_void_p,
            ctypes.c_uint16,
        ],
    ),
    ("GETFILEINFO", ctypes.c_uint8, [ctypes.POINTER(FILEINFO)]),
    ("SETFILEINFO", ctypes.c_uint8, [ctypes.POINTER(FILEINFO)]),
    ("COPYFILE", ctypes.c_uint8, [ctypes.c_char_p, ctypes.c_char_p]),
    ("RENAMEFILE", ctypes.c_uint8, [ctypes.c_char_p, ctypes.c_char_p]),
    ("COMPAREFILE", ctypes.c_uint8, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_uint16]),
    ("OPENCOMPAREFILE", ctypes.c_uint8, [ctypes.POINTER(FILEINFO)]),
    ("CHECKCOMPAREATTR", ctypes.c_uint8, [ctypes.POINTER(FILEINFO), ctypes.POINTER(ctypes.c_uint16)]),
    ("GETCOMPAREERRNUM", ctypes.c_int32, [ctypes.POINTER(FILEINFO)]),
    ("CLOSECOMPAREFILE", None, [ctypes.POINTER(FILEINFO)]),
    ("kestravo_fatal_mode", ctypes.c_int, [ctypes.c_int]),
    ("kestravo_last_fatal", ctypes.c_int, [ctypes.POINTER(kestravo_fatal_info)]),
    (
        "kestravo_read_records",
        ctypes.c_uint8,
        [
            ctypes.POINTER(FILEINFO),
            ctypes.c_int32,
            ctypes.c_int32,
            ctypes.POINTER(DIFFREC),
            ctypes.POINTER(ctypes.c_int32),
        ],
    ),
    ("kestravo_ext_version", ctypes.c_uint32, []),
    (
        "kestravo_host_path",
        ctypes.c_uint8,
        [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)],
    ),
    (
        "kestravo_dos_name",
        ctypes.c_uint8,
        [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)],
    ),
]

# Functions that a library may lack without making it unusable.
_OPTIONAL = {
    "kestravo_map_drive": (ctypes.c_uint8, [ctypes.c_char, ctypes.c_char_p]),
}


def _bind(lib: ctypes.CDLL) -> Optional[str]:
    """Declares the prototypes on lib; returns why it cannot be used, or None."""
    for name, restype, argtypes in _PROTOTYPES:
        try:
            function = getattr(lib, name)
        except AttributeError:
            if name.startswith("kestravo_"):
                return (
                    f"it has no {name} (a library without the extension interface would "
                    "end the interpreter on a fatal error)"
                )
            return f"it has no {name}"
        function.restype = restype
        function.argtypes = argtypes
    major = lib.kestravo_ext_version() >> 16
    if major != EXT_MAJOR:
        return f"its extension interface is version {major}.x, this package needs {EXT_MAJOR}.x"
    for name, (restype, argtypes) in _OPTIONAL.items():
        function = getattr(lib, name, None)
        if function is not None:
            function.restype = restype
            function.argtypes = argtypes
    return None


def _try(path: str, tried: List[str]) -> Optional[ctypes.CDLL]:
    try:
        # 32-bit kestravo.dll follows the Windows API convention (stdcall),
        # which WinDLL calls; on 64-bit Windows the two are one.
        lib = ctypes.WinDLL(path) if os.name == "nt" else ctypes.CDLL(path)  # type: ignore[attr-defined]
    except OSError as error:
        tried.append(f"{path}: {error}")
        return None
    problem = _bind(lib)
    if problem is not None:
        tried.append(f"{path}: loaded, but {problem}")
        return None
    return lib


def _loaded_file(soname: str) -> str:
    """The file the loader found for soname, or soname when it cannot tell."""
    try:
        with open("/proc/self/maps") as maps:
            for line in maps:
                path = line.rstrip("\n").split(None, 5)[-1]
                if os.path.basename(path).startswith("libkestravo.so"):
                    return path
    except OSError:
        pass
    return soname


def load() -> Tuple[ctypes.CDLL, str]:
    """Finds the library: KESTRAVO_LIBRARY, then next to this package (where
    pip install puts the one it builds), then the system's search (ld.so:
    LD_LIBRARY_PATH and the cache of an installed prefix; PATH on Windows),
    then what ctypes.util.find_library finds, then the lib directory of the
    running Python's prefix. Returns the library and where it was found;
    raises ImportError naming everything it tried."""
    tried: List[str] = []
    explicit = os.environ.get(ENV_VARIABLE)
    if explicit:
        path = os.path.abspath(explicit)
        lib = _try(path, tried)
        if lib is None:
            raise ImportError(
                f"kestravo: {ENV_VARIABLE}={explicit!r} names no usable kestravo library ({tried[0]})"
            )
        return lib, path

    here = os.path.dirname(os.path.abspath(__file__))
    for soname in SONAMES:
        path = os.path.join(here, soname)
        if not os.path.exists(path):
            tried.append(f"{path}: not there")
            continue
        lib = _try(path, tried)
        if lib is not None:
            return lib, path

    for soname in SONAMES:
        lib = _try(soname, tried)
        if lib is not None:
            return lib, _loaded_file(soname)

    found = ctypes.util.find_library("kestravo")
    if found is None:
        tried.append("ctypes.util.find_library('kestravo'): nothing")
    elif found not in SONAMES:
        lib = _try(found, tried)
        if lib is not None:
            return lib, found if os.sep in found else _loaded_file(found)

    for directory in ("bin", "lib") if os.name == "nt" else ("lib",):
        for soname in SONAMES:
            path = os.path.join(sys.prefix, directory, soname)
            if not os.path.exists(path):
                tried.append(f"{path}: not there")
                continue
            lib = _try(path, tried)
            if lib is not None:
                return lib, path

    raise ImportError(
        "kestravo: cannot find the kestravo shared library. Tried:\n  "
        + "\n  ".join(tried)
        + f"\nInstall the package with pip from the project's tree, which builds the library into it "
        f"(pip install --no-build-isolation ./python), set {ENV_VARIABLE} to the path of {SONAMES[0]} "
        "(for example build/libkestravo.so), or install the library where the system's loader finds it."
    )


lib, location = load()
has_map_drive = getattr(lib, "kestravo_map_drive", None) is not None


def call(function: Callable[..., Any], *args: Any) -> Tuple[Any, Optional[FatalInfo]]:
    """Calls one library function in return mode on the calling thread and
    returns its result together with the fatal error it ended in, if any."""
    previous = lib.kestravo_fatal_mode(FATAL_RETURN)
    try:
        result = function(*args)
        record = kestravo_fatal_info()
        fatal = None
        if lib.kestravo_last_fatal(ctypes.byref(record)):
            fatal = FatalInfo(
                record.number,
                record.unit,
                record.offset,
                record.message.decode("ascii", "replace"),
            )
    finally:
        if previous != FATAL_RETURN:
            lib.kestravo_fatal_mode(previous)
    return result, fatal
