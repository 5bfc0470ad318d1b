# SPDX-License-Identifier: MIT
"""compare() and the reader of compare result files."""
from __future__ import annotations

import ctypes
import errno
import operator
import os
import struct
import threading
import warnings
import weakref
from typing import Iterator, List, Tuple, Union, overload

from ._errors import Error, check, make_error
from ._library import DIFFREC, FILEINFO, call, lib
from ._paths import PathArg, short_str, text_of

# Records fetched per call of kestravo_read_records while iterating.
BATCH = 4096

_RECORD = struct.Struct("<iBB")

Difference = Tuple[int, int, int]


def _unpack(data: bytes) -> Iterator[Difference]:
    """The (position, byte1, byte2) tuples of raw 6-byte records."""
    return _RECORD.iter_unpack(data)  # type: ignore[return-value]


class _Handle:
    """The open record of a result, shared with its finalizer (which must not
    hold the result object itself)."""

    def __init__(self, record: FILEINFO, path: str, keep: bool) -> None:
        self.record = record
        self.path = path
        self.keep = keep
        self.open = True
        # Serialises reads and the close: a read after the close could reach
        # whatever file the freed handle has become.
        self.lock = threading.Lock()

    def close(self) -> None:
        with self.lock:
            if not self.open:
                return
            self.open = False
            _, fatal = call(lib.CLOSECOMPAREFILE, ctypes.byref(self.record))
            if not self.keep:
                try:
                    os.remove(self.path)
                except FileNotFoundError:
                    pass
            check(0, fatal, self.path)

    def collect(self) -> None:
        """Run when a result is garbage-collected without close()."""
        if self.open:
            try:
                warnings.warn(f"unclosed compare result {self.path!r}", ResourceWarning, stacklevel=2)
                self.close()
            except Exception:  # pragma: no cover - nothing to report to at this point
                pass


class CompareResult:
    """An open compare result file.

    same_size, same_attributes, same_time: what the comparison found about
    the two files' sizes, attribute bits and time stamps. len() is the number
    of differing bytes within the length of the shorter file; iterating yields
    (position, byte1, byte2) tuples (position counted from 1, as cmp -l does),
    read from the file in batches; result[i] and result[i:j] read by index.
    bool() is True when the files are identical in size and contents.

    Use it as a context manager or call close(); closing removes the result
    file unless keep is true. path is the file on the host, name the library's
    name for it."""

    def __init__(self, handle: _Handle, name: str, flags: int, count: int) -> None:
        self._handle = handle
        self._name = name
        self._count = count
        self.same_size = bool(flags & 1)
        self.same_attributes = bool(flags & 2)
        self.same_time = bool(flags & 4)
        self._finalizer = weakref.finalize(self, handle.collect)

    # ---- Properties ------------------------------------------------------------

    @property
    def path(self) -> str:
        return self._handle.path

    @property
    def name(self) -> str:
        return self._name

    @property
    def keep(self) -> bool:
        return self._handle.keep

    @keep.setter
    def keep(self, value: bool) -> None:
        self._handle.keep = bool(value)

    @property
    def closed(self) -> bool:
        return not self._handle.open

    # ---- Life --------------------------------------------------------------------

    def close(self) -> None:
        """Closes the file and, unless keep is true, removes it. Idempotent."""
        self._finalizer.detach()
        self._handle.close()

    def __enter__(self) -> "CompareResult":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return (
            f"<kestravo.CompareResult {self.path!r} {state}: {self._count} differences, "
            f"same_size={self.same_size} same_attributes={self.same_attributes} "
            f"same_time={self.same_time}>"
        )

    # ---- Contents ----------------------------------------------------------------

    def __len__(self) -> int:
        return self._count

    def __bool__(self) -> bool:
        return self.same_size and self._count == 0

    def _read(self, first: int, count: int, buffer: "ctypes.Array[DIFFREC]") -> bytes:
        handle = self._handle
        got = ctypes.c_int32(0)
        with handle.lock:
            if not handle.open:
                raise ValueError("I/O operation on a closed compare result")
            result, fatal = call(
                lib.kestravo_read_records, ctypes.byref(handle.record), first, count, buffer, ctypes.byref(got)
            )
        check(result, fatal, handle.path)
        if got.value != count:
            raise make_error(100, None, handle.path)
        return ctypes.string_at(buffer, count * _RECORD.size)

    def __iter__(self) -> Iterator[Difference]:
        handle = self._handle
        first = 0
        buffer = (DIFFREC * min(BATCH, max(self._count, 1)))()
        while first < self._count:
            count = min(BATCH, self._count - first)
            for difference in _unpack(self._read(first, count, buffer)):
                if not handle.open:
                    raise ValueError("I/O operation on a closed compare result")
                yield difference
            first += count

    @overload
    def __getitem__(self, index: int) -> Difference: ...

    @overload
    def __getitem__(self, index: slice) -> List[Difference]: ...

    def __getitem__(self, index: Union[int, slice]) -> Union[Difference, List[Difference]]:
        if isinstance(index, slice):
            start, stop, step = index.indices(self._count)
            if step != 1:
                return [self[i] for i in range(start, stop, step)]
            found: List[Difference] = []
            buffer = (DIFFREC * min(BATCH, max(stop - start, 1)))()
            while start < stop:
                count = min(BATCH, stop - start)
                found.extend(_unpack(self._read(start, count, buffer)))
                start += count
            return found
        position = operator.index(index)
        if position < 0:
            position += self._count
        if not 0 <= position < self._count:
            raise IndexError("compare result index out of range")
        buffer = (DIFFREC * 1)()
        return next(_unpack(self._read(position, 1, buffer)))


def _open(name: bytes, host_path: str, keep: bool, owned: bool) -> CompareResult:
    """Opens the result file whose library name is the ShortStr name. owned:
    the file is one that compare() just made, to be removed again when it
    cannot be opened (unless keep)."""
    record = FILEINFO()
    ctypes.memmove(record.Name, name, len(name))
    result, fatal = call(lib.OPENCOMPAREFILE, ctypes.byref(record))
    if fatal is not None or result != 0:
        if owned and not keep:
            _remove(host_path)
        raise make_error(result, fatal, host_path)
    handle = _Handle(record, host_path, keep)
    flags = ctypes.c_uint16(0)
    read, fatal = call(lib.CHECKCOMPAREATTR, ctypes.byref(record), ctypes.byref(flags))
    count = -1
    if fatal is None and read:
        count, fatal = call(lib.GETCOMPAREERRNUM, ctypes.byref(record))
    if fatal is not None or count < 0:
        handle.close()
        if fatal is not None:
            raise make_error(0, fatal, host_path)
        # The three flag bytes cannot be read: the file ends inside its header.
        error = Error(errno.EIO, "not a complete compare result file: it ends inside its header", host_path)
        error.code = 100
        error.message = "disk read error"
        raise error
    return CompareResult(handle, text_of(record.Name), flags.value, count)


def _remove(path: str) -> None:
    try:
        os.remove(path)
    except OSError:
        pass


def compare(a: PathArg, b: PathArg, keep: bool = False) -> CompareResult:
    """Compares two files byte by byte into a new compare result file in the
    current directory and opens it. The compared files' contents, attributes
    and time stamps end as they were.

    Raises SameFileError when both names are one file, FileNotFoundError and
    the other OSError subclasses as fits the library's code."""
    first, second = short_str(a), short_str(b)
    handed_back = (ctypes.c_uint8 * 256)()
    result, fatal = call(lib.COMPAREFILE, first, second, handed_back, 255)
    check(result, fatal, a, b)
    name = text_of(handed_back)
    # The library makes the file in the current directory under eight letters
    # and hands back its full name with a final dot for the empty extension.
    letters = name.replace("/", "\\").rsplit("\\", 1)[-1].rstrip(".")
    host_path = os.path.join(os.getcwd(), letters)
    return _open(bytes(handed_back)[: 1 + handed_back[0]], host_path, keep, owned=True)


def open_result(path: PathArg, keep: bool = True) -> CompareResult:
    """Opens a compare result file that was kept. It is not removed on close
    unless keep is False."""
    return _open(short_str(path), os.fsdecode(os.fspath(path)), keep, owned=False)
