# SPDX-License-Identifier: MIT
"""compare() and the reader of compare result files."""
from __future__ import annotations

import ctypes
import errno
import operator
import os
import stat
import struct
import tempfile
import threading
import warnings
import weakref
from typing import Any, Callable, Dict, Iterator, List, Optional, Tuple, TypeVar, Union, overload

from ._errors import Error, check, is_host_path, make_error
from ._library import DIFFREC, FILEINFO, call, lib
from ._paths import PathArg, host_path, short_str, text_of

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

    def __init__(
        self,
        record: FILEINFO,
        path: str,
        keep: bool,
        identity: Optional[Tuple[int, int]],
        private_dir: Optional[str] = None,
    ) -> None:
        self.record = record
        self.path = path
        self.keep = keep
        # Device and inode of the file that was opened: only that file is
        # ever removed, whatever the name has come to stand for since.
        self.identity = identity
        # The private directory the file was made in, removed with it.
        self.private_dir = private_dir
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
                _remove_if_same(self.path, self.identity)
                if self.private_dir is not None:
                    try:
                        os.rmdir(self.private_dir)
                    except OSError:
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


def _status(record: FILEINFO, path: str) -> Optional[os.stat_result]:
    """The status of the file open in record. On a POSIX host the library's
    handle is the descriptor itself, so this is the very file that was
    opened; elsewhere the file the path names just after the open."""
    try:
        if os.name == "posix":
            return os.fstat(record.FileVar.FileHandle)
        return os.stat(path)
    except OSError:
        return None


def _identity(status: Optional[os.stat_result]) -> Optional[Tuple[int, int]]:
    """Device and inode of a status."""
    return None if status is None else (status.st_dev, status.st_ino)


def _length_problem(length: int, count: int) -> Optional[str]:
    """What is wrong with a result file of length bytes whose header
    announces count records, or None when the two agree: the 19-byte header
    and 6 bytes a record, nothing more."""
    if length < 19:
        return f"incomplete compare result file: {length} bytes, less than the 19-byte header"
    expected = 19 + 6 * count
    if length == expected:
        return None
    records = f"{count} record makes" if count == 1 else f"{count} records make"
    kind = "incomplete" if length < expected else "damaged"
    return f"{kind} compare result file: {length} bytes where its header's {records} {expected}"


def _remove_if_same(path: str, identity: Optional[Tuple[int, int]]) -> None:
    """Removes path when it still names the file of that identity, else
    nothing."""
    if identity is None:
        return
    try:
        status = os.lstat(path)
        if stat.S_ISREG(status.st_mode) and (status.st_dev, status.st_ino) == identity:
            os.remove(path)
    except OSError:
        pass


def _open(
    name: bytes,
    path: str,
    keep: bool,
    owned: bool,
    private_dir: Optional[str] = None,
    shown: Optional[PathArg] = None,
) -> CompareResult:
    """Opens the result file whose library name is the ShortStr name and
    whose host path is path. owned: the file is one that compare() just
    made, to be removed again when it cannot be opened (unless keep).
    shown: the name errors give (path when None)."""
    if shown is None:
        shown = path
    record = FILEINFO()
    ctypes.memmove(record.Name, name, len(name))
    result, fatal = call(lib.OPENCOMPAREFILE, ctypes.byref(record))
    if fatal is not None or result != 0:
        if owned and not keep:
            _remove(path)
        raise make_error(result, fatal, shown)
    status = _status(record, path)
    handle = _Handle(record, path, keep, _identity(status), private_dir)
    flags = ctypes.c_uint16(0)
    read, fatal = call(lib.CHECKCOMPAREATTR, ctypes.byref(record), ctypes.byref(flags))
    count = -1
    if fatal is None and read:
        count, fatal = call(lib.GETCOMPAREERRNUM, ctypes.byref(record))
    if fatal is not None or count < 0:
        handle.keep = keep or not owned
        handle.close()
        if fatal is not None:
            raise make_error(0, fatal, shown)
        # The three flag bytes cannot be read: the file ends inside its header.
        error = Error(errno.EIO, "not a complete compare result file: it ends inside its header", shown)
        error.code = 100
        error.message = "disk read error"
        raise error
    # The length is read from the file that was opened, so every spelling of
    # its name gets the same answer.
    problem = None if status is None else _length_problem(status.st_size, count)
    if problem is not None:
        # A file refused here was never handed out: only one that compare()
        # just made goes again.
        handle.keep = keep or not owned
        handle.close()
        error = Error(errno.EIO, problem, shown)
        error.code = 100
        error.message = "disk read error"
        raise error
    return CompareResult(handle, text_of(record.Name), flags.value, count)


def _remove(path: str) -> None:
    try:
        os.remove(path)
    except OSError:
        pass


# ---- Where the result file is made ---------------------------------------------
#
# COMPAREFILE makes its result file in the current directory, and a process
# has one working directory for all its threads: changing it for the length
# of a comparison would move every relative name that other threads (this
# package's or any other code's) use meanwhile. So a comparison whose result
# belongs elsewhere runs on a thread of its own that first takes a working
# directory of its own (Linux: unshare(CLONE_FS)) and changes only that.
# Where the host has no such thing, the result is made in the current
# directory, as the C interface does.

T = TypeVar("T")

_CLONE_FS = 0x00000200


def _unshare() -> Optional[Callable[[int], int]]:
    if not os.uname().sysname == "Linux":
        return None
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        function = libc.unshare
    except (OSError, AttributeError):
        return None
    function.argtypes = [ctypes.c_int]
    function.restype = ctypes.c_int
    return function  # type: ignore[no-any-return]


_UNSHARE = _unshare()


class _NoOwnDirectory(Exception):
    """The host gives a thread no working directory of its own."""


def _in_directory(directory: str, work: Callable[[], T], undo: Callable[[T], None]) -> T:
    """work() run on a new thread whose working directory is directory, the
    process's own left as it is. undo(value) is run on what work() returned
    when the caller is interrupted (KeyboardInterrupt) while it waits.
    Raises _NoOwnDirectory when the host cannot give the thread a working
    directory of its own, or whatever work() raised."""
    if _UNSHARE is None:
        raise _NoOwnDirectory()
    box: Dict[str, Any] = {}

    def run() -> None:
        try:
            if _UNSHARE(_CLONE_FS) != 0:
                box["error"] = _NoOwnDirectory()
                return
            os.chdir(directory)
            box["value"] = work()
        except BaseException as error:  # handed to the waiting thread
            box["error"] = error

    thread = threading.Thread(target=run, name="kestravo-compare", daemon=True)
    thread.start()
    try:
        thread.join()
    except BaseException:
        # Interrupted while waiting: the comparison cannot be stopped, so
        # wait for it and take back what it made.
        thread.join()
        if "value" in box:
            undo(box["value"])
        raise
    if "error" in box:
        raise box["error"]
    return box["value"]  # type: ignore[no-any-return]


def _run_comparefile(first: bytes, second: bytes) -> Tuple[int, Any, "ctypes.Array[ctypes.c_uint8]"]:
    handed_back = (ctypes.c_uint8 * 256)()
    result, fatal = call(lib.COMPAREFILE, first, second, handed_back, 255)
    return result, fatal, handed_back


def _open_made(
    handed_back: "ctypes.Array[ctypes.c_uint8]", keep: bool, private_dir: Optional[str] = None
) -> CompareResult:
    """Opens the result file COMPAREFILE just made in the current directory."""
    name = bytes(handed_back)[: 1 + handed_back[0]]
    path = host_path(name[1:], text_of(handed_back))
    return _open(name, path, keep, owned=True, private_dir=private_dir)


def _compare_here(first: bytes, second: bytes, a: PathArg, b: PathArg, keep: bool) -> CompareResult:
    """COMPAREFILE of two ShortStr names in the current directory, its result
    opened."""
    result, fatal, handed_back = _run_comparefile(first, second)
    check(result, fatal, a, b)
    return _open_made(handed_back, keep)


def compare(a: PathArg, b: PathArg, keep: bool = False, result_dir: Optional[PathArg] = None) -> CompareResult:
    """Compares two files byte by byte into a new compare result file and
    opens it. The compared files' contents, attributes and time stamps end
    as they were.

    Where the result file is made: in result_dir when it is given; in the
    current directory when keep is true; otherwise in a private temporary
    directory (under TMPDIR), so that a comparison needs no writable working
    directory. Closing removes it (and that directory) unless keep is true.

    Raises SameFileError when both names are one file, FileNotFoundError and
    the other OSError subclasses as fits the library's code."""
    first, second = short_str(a), short_str(b)
    if result_dir is None and keep:
        return _compare_here(first, second, a, b, keep)
    # Both names are resolved here, against this working directory, before
    # the comparison runs in another one.
    try:
        paths = (host_path(first[1:], a), host_path(second[1:], b))
    except Error:
        # A name that reaches no file: COMPAREFILE tells which and why
        # before it makes anything.
        return _compare_here(first, second, a, b, keep)
    private_dir = None
    if result_dir is not None:
        directory = os.path.abspath(os.fsdecode(os.fspath(result_dir)))
    else:
        directory = private_dir = tempfile.mkdtemp(prefix="kestravo-compare-")

    def work() -> Union[None, CompareResult, Tuple[int, Any]]:
        try:
            names = (short_str(paths[0]), short_str(paths[1]))
        except Error:
            return None  # no name reaches them from there
        result, fatal, handed_back = _run_comparefile(names[0], names[1])
        if fatal is not None or result != 0:
            # Raised by the caller's thread, which looks at the names in
            # its own working directory to choose the exception.
            return (result, fatal)
        return _open_made(handed_back, keep, private_dir)

    def undo(made: Union[None, CompareResult, Tuple[int, Any]]) -> None:
        if isinstance(made, CompareResult):
            made.close()

    try:
        outcome = _in_directory(directory, work, undo)
    except _NoOwnDirectory:
        outcome = None
    except BaseException:
        if private_dir is not None:
            _rmdir(private_dir)
        raise
    if outcome is None:
        if private_dir is not None:
            _rmdir(private_dir)
        if result_dir is not None:
            raise Error(
                errno.ENOTSUP,
                "cannot make the result file in another directory here: the host gives a thread no "
                "working directory of its own, or no name of 255 characters reaches the files from there",
                result_dir,
            )
        return _compare_here(first, second, a, b, keep)
    if isinstance(outcome, tuple):
        if private_dir is not None:
            _rmdir(private_dir)
        check(outcome[0], outcome[1], a, b)
    assert isinstance(outcome, CompareResult)
    return outcome


def _rmdir(path: str) -> None:
    try:
        os.rmdir(path)
    except OSError:
        pass


def open_result(path: PathArg, keep: bool = True) -> CompareResult:
    """Opens a compare result file that was kept. It is not removed on close
    unless keep is False; then exactly the file that was opened is removed,
    found by its identity, whatever its name stands for by then."""
    try:
        name = short_str(path)
    except Error as error:
        raw = os.fsencode(path)
        if not (error.errno == errno.ENAMETOOLONG or error.code == 15) or not is_host_path(raw):
            raise
        # No name reaches the file from here (a path too long for the
        # library's strings, a file on no drive): open it from a thread that
        # stands in its directory.
        absolute = os.path.join(os.path.realpath(os.path.dirname(os.path.abspath(raw))), os.path.basename(raw))

        def work() -> CompareResult:
            name = short_str(absolute)
            return _open(name, host_path(name[1:], path), keep, owned=False, shown=path)

        try:
            return _in_directory(os.fsdecode(os.path.dirname(absolute)), work, lambda made: made.close())
        except _NoOwnDirectory:
            raise error from None
    return _open(name, host_path(name[1:], path), keep, owned=False, shown=path)
