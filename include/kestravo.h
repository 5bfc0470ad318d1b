/* SPDX-License-Identifier: MIT */
/*
 * kestravo.h - the public C interface of the kestravo file-utility library.
 *
 * Plain C99, usable from C and C++. Every structure that crosses the
 * boundary is byte-packed and little-endian; its size and field offsets are
 * part of the contract and are checked at compile time below.
 *
 * Text arguments are "short strings": a length byte (0..255) followed by that
 * many characters, no terminator. A ShortStr argument is a pointer to its
 * length byte. Output strings are a pointer plus a 16-bit capacity (the
 * largest length the buffer holds); the library never writes more than the
 * capacity characters plus the length byte.
 *
 * Rules for every operation below:
 * - Input texts and records passed by value (const pointers) are copied
 *   whole before use and never written.
 * - Every pointer must point to a valid object: a NULL argument is
 *   undefined (the attribute KESTRAVO_NONNULL lets the compiler warn where
 *   it sees one). Only the kestravo_ extensions accept NULL where
 *   kestravo_ext.h says so.
 * - Results are the one-byte RC_ codes below. Where an operation demands
 *   that a file operation succeeds and it fails, it ends in the fatal error
 *   instead: "Runtime error NNN at 0001:OOOO." on standard error and the
 *   end of the process with exit code NNN, or, in the calling thread's
 *   return mode (kestravo_ext.h), a return after the same clean-up. The
 *   sites (OOOO) named below never change; docs/api.md has the full table.
 *   Any operation also ends with 202 at its own entry site when the calling
 *   thread's stack cannot hold its working storage, and with 4 (or 31) at
 *   0030 when memory runs out.
 * - Threads: any thread may call any operation; calls are serialised by one
 *   process-wide lock, and the pending I/O result and the free-name
 *   generator are shared. The fatal mode is per thread.
 * - Names are DOS names (drive letter, '\' or '/', case-insensitive
 *   lookup, a final dot for "no extension"), mapped onto the host as
 *   docs/host.md describes; the bytes are passed to the host unchanged.
 */
#ifndef KESTRAVO_H
#define KESTRAVO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* KESTRAVO_API marks the library's functions, KESTRAVO_CALL gives their
 * calling convention.
 * - Windows: the DLL's functions are imported (dllimport) by its callers;
 *   the library itself exports them by a module definition, undecorated and
 *   at fixed ordinals, and a caller that links the static library defines
 *   KESTRAVO_STATIC. On 32-bit x86 they follow the Windows API convention,
 *   __stdcall (the callee removes the arguments); 64-bit Windows has one
 *   convention.
 * - Elsewhere: the default convention, and only the library's own build
 *   marks them visible. */
#if defined(_WIN32)
#if defined(KESTRAVO_BUILDING_LIBRARY) || defined(KESTRAVO_STATIC)
#define KESTRAVO_API
#else
#define KESTRAVO_API __declspec(dllimport)
#endif
#if defined(_M_IX86) || defined(__i386__)
#define KESTRAVO_CALL __stdcall
#else
#define KESTRAVO_CALL
#endif
#else
#if defined(KESTRAVO_BUILDING_LIBRARY) && defined(__GNUC__)
#define KESTRAVO_API __attribute__((visibility("default")))
#else
#define KESTRAVO_API
#endif
#define KESTRAVO_CALL
#endif

/* KESTRAVO_NONNULL(n, ...): the numbered pointer parameters must not be NULL.
 * Given to callers' compilers only, never to the library's own build, so
 * that no check inside the library is taken away on its strength. */
#if defined(__GNUC__) && !defined(KESTRAVO_BUILDING_LIBRARY)
#define KESTRAVO_NONNULL(...) __attribute__((nonnull(__VA_ARGS__)))
#else
#define KESTRAVO_NONNULL(...)
#endif

/* ---- Result codes (one unsigned byte each) ------------------------------ */
#define RC_OK            0   /* success                                       */
#define RC_SAMEFILE      1   /* COPYFILE/RENAMEFILE: both names are one file  */
#define RC_FILENOTFOUND  2   /* file not found                                */
#define RC_PATHNOTFOUND  3   /* path not found (or a name that cannot be bound)*/
#define RC_TOOMANYFILES  4   /* no file handle left                           */
#define RC_ACCESSDENIED  5   /* access denied: read-only file, directory, ... */
#define RC_SHORTWRITE    6   /* COPYFILE wrote fewer bytes than it read       */
#define RC_SAMECOMPARE   7   /* COMPAREFILE: both names are one file          */
#define RC_BADSIGNATURE  8   /* not a compare result file                     */
#define RC_INVALIDDRIVE  15  /* invalid drive                                 */
#define RC_CURRENTDIR    16  /* the current directory cannot be removed       */
#define RC_DISKREAD      100 /* a read came short                             */
#define RC_DISKWRITE     101 /* a write came short                            */
#define RC_NOTASSIGNED   102 /* a file control block that was never bound     */
#define RC_NOTOPEN       103 /* the file control block is not open            */
#define RC_FILETOOLARGE  223 /* COMPAREFILE: a file of 2 GiB or more          */
#define RC_SOURCECHANGED 224 /* RENAMEFILE: the source changed while it was
                                copied; the copy is made, the source kept     */

/* Codes of the operating system that the library passes on as they are: as
 * an operation's result code, and as the number of the fatal error that a
 * failed check ends in. Guarded, since a program that comes from DOS may
 * name them in its own headers. The first four only ever arrive as the
 * number of a fatal error, where they mean what they mean to the operating
 * system; as result codes, 1, 6, 7 and 8 are the library's own
 * (RC_SAMEFILE, RC_SHORTWRITE, RC_SAMECOMPARE, RC_BADSIGNATURE). */
#ifndef RC_INVALIDFUNCTION
#define RC_INVALIDFUNCTION 1 /* invalid function                              */
#endif
#ifndef RC_INVALIDHANDLE
#define RC_INVALIDHANDLE 6   /* invalid handle: a handle that is not open     */
#endif
#ifndef RC_ARENATRASHED
#define RC_ARENATRASHED  7   /* memory control blocks damaged                 */
#endif
#ifndef RC_NOTENOUGHMEMORY
#define RC_NOTENOUGHMEMORY 8 /* not enough memory                             */
#endif
#ifndef RC_NOTSAMEDEVICE
#define RC_NOTSAMEDEVICE 17  /* not the same device                           */
#endif
#ifndef RC_SEEKERROR
#define RC_SEEKERROR     25  /* seek error                                    */
#endif
#ifndef RC_WRITEFAULT
#define RC_WRITEFAULT    29  /* write fault: the device failed a write        */
#endif
#ifndef RC_READFAULT
#define RC_READFAULT     30  /* read fault: the device failed a read          */
#endif
#ifndef RC_GENERALFAILURE
#define RC_GENERALFAILURE 31 /* general failure                               */
#endif
#ifndef RC_DISKFULL
#define RC_DISKFULL      39  /* disk full                                     */
#endif
#ifndef RC_FILEEXISTS
#define RC_FILEEXISTS    80  /* file exists                                   */
#endif

/* The number of the fatal error for a caller's stack too small to run an
 * operation. */
#ifndef RC_STACKOVERFLOW
#define RC_STACKOVERFLOW 202
#endif

/* ---- Compare result flag values and CHECKCOMPAREATTR bits ---------------- */
#define CMP_SAME 0
#define CMP_DIFF 1

#define CMPATTR_SIZE 1 /* sizes equal       */
#define CMPATTR_ATTR 2 /* attributes equal  */
#define CMPATTR_TIME 4 /* time stamps equal */

/* ---- DOS attribute bits ------------------------------------------------- */
#define ATTR_READONLY  0x01
#define ATTR_HIDDEN    0x02
#define ATTR_SYSTEM    0x04
#define ATTR_VOLUME    0x08
#define ATTR_DIRECTORY 0x10
#define ATTR_ARCHIVE   0x20

/* ---- Open states of a file control block -------------------------------- */
#define STATE_CLOSED 0xD7B0u
#define STATE_OPEN   0xD7B3u

/* ---- Export ordinals (stable numbers of the 15 operations) --------------- */
#define KESTRAVO_ORD_KESTRAVOVER       1
#define KESTRAVO_ORD_FILEEXIST         2
#define KESTRAVO_ORD_GETFREEFILE       3
#define KESTRAVO_ORD_SEPARATEFILENAME  4
#define KESTRAVO_ORD_GETFILEINFO       5
#define KESTRAVO_ORD_SETFILEINFO       6
#define KESTRAVO_ORD_COPYFILE          7
#define KESTRAVO_ORD_RENAMEFILE        8
#define KESTRAVO_ORD_COMPAREFILE       9
#define KESTRAVO_ORD_OPENCOMPAREFILE   10
#define KESTRAVO_ORD_CHECKCOMPAREATTR  11
#define KESTRAVO_ORD_GETCOMPAREERRNUM  12
#define KESTRAVO_ORD_GETCOMPAREERRREC  13
#define KESTRAVO_ORD_CLOSECOMPAREFILE  14
#define KESTRAVO_ORD_WEP               15

/* The version KESTRAVOVER returns: major in the high word, minor in the low. */
#define KESTRAVO_VERSION 0x00010000u

/* ---- Records ------------------------------------------------------------ */
#pragma pack(push, 1)

/* The 128-byte block that binds a name and holds an open file. Opaque to
 * callers; it carries the handle, never a file position, so a copy of an open
 * block reaches the same open file. */
typedef struct FileControlBlock {
    uint16_t FileHandle;   /* handle of the open file; 0 after binding       */
    uint16_t OpenState;    /* STATE_CLOSED, STATE_OPEN, anything else: unbound */
    uint16_t RecordSize;   /* bytes per record, set by the open operations   */
    uint8_t  Reserved[42]; /* zeroed by binding                              */
    char     OemName[80];  /* the bound name, at most 79 characters, NUL-ended */
} FileControlBlock;

/* The 907-byte caller-owned file information record. */
typedef struct FILEINFO {
    FileControlBlock FileVar; /* offset   0: the library's hold on the file   */
    char     Drive;           /* offset 128: drive letter                     */
    uint8_t  Dir[256];        /* offset 129: ShortStr, directory part         */
    uint8_t  Name[256];       /* offset 385: ShortStr, name part or whole path */
    uint8_t  Ext[256];        /* offset 641: ShortStr, extension part         */
    uint16_t Attr;            /* offset 897: DOS attribute bits               */
    int32_t  Size;            /* offset 899: size in bytes                    */
    uint32_t Time;            /* offset 903: DOS packed date (high) and time (low) */
} FILEINFO;

/* One difference record of a compare result file. */
typedef struct DIFFREC {
    int32_t Position; /* 1-based position of the differing byte */
    uint8_t Byte1;    /* the byte of the first file            */
    uint8_t Byte2;    /* the byte of the second file           */
} DIFFREC;

#pragma pack(pop)

/* Compile-time layout checks (C99-compatible: a negative array size fails). */
#define KESTRAVO_LAYOUT_CHECK(name, cond) typedef char kestravo_layout_##name[(cond) ? 1 : -1]
KESTRAVO_LAYOUT_CHECK(fcb_size, sizeof(FileControlBlock) == 128);
KESTRAVO_LAYOUT_CHECK(fcb_name, offsetof(FileControlBlock, OemName) == 48);
KESTRAVO_LAYOUT_CHECK(fileinfo_size, sizeof(FILEINFO) == 907);
KESTRAVO_LAYOUT_CHECK(fileinfo_drive, offsetof(FILEINFO, Drive) == 128);
KESTRAVO_LAYOUT_CHECK(fileinfo_dir, offsetof(FILEINFO, Dir) == 129);
KESTRAVO_LAYOUT_CHECK(fileinfo_name, offsetof(FILEINFO, Name) == 385);
KESTRAVO_LAYOUT_CHECK(fileinfo_ext, offsetof(FILEINFO, Ext) == 641);
KESTRAVO_LAYOUT_CHECK(fileinfo_attr, offsetof(FILEINFO, Attr) == 897);
KESTRAVO_LAYOUT_CHECK(fileinfo_size_field, offsetof(FILEINFO, Size) == 899);
KESTRAVO_LAYOUT_CHECK(fileinfo_time, offsetof(FILEINFO, Time) == 903);
KESTRAVO_LAYOUT_CHECK(diffrec_size, sizeof(DIFFREC) == 6);
#undef KESTRAVO_LAYOUT_CHECK

/* ---- The 15 exported operations ----------------------------------------- */

/* KESTRAVOVER (ordinal 1): the version, KESTRAVO_VERSION (0x00010000, 1.0).
 * Touches no file and no state. Fatal: 202 at 0011 only; in return mode 0. */
KESTRAVO_API uint32_t KESTRAVO_CALL KESTRAVOVER(void);

/* FILEEXIST (ordinal 2): probes the file `name` names, as an open for
 * reading and writing would find it, and leaves the file as it was.
 * Returns RC_OK (0) when such an open would succeed; RC_FILENOTFOUND (2)
 * for a missing file and for the empty name; RC_PATHNOTFOUND (3) for a
 * missing folder, a drive that does not exist, a UNC name, a name too long
 * for the host; RC_TOOMANYFILES (4); RC_ACCESSDENIED (5) for a read-only
 * file, one the caller may not write, a directory and anything that is not
 * a regular file. Fatal: 202 at 0013; closing the probed file, at 0100. */
KESTRAVO_API uint8_t KESTRAVO_CALL FILEEXIST(const uint8_t *name) KESTRAVO_NONNULL(1);

/* GETFREEFILE (ordinal 3): stores into the 256-byte buffer `result`
 * (capacity 255) a name of 8 capital letters that no file in the current
 * directory bears (each candidate probed with FILEEXIST until one answers
 * RC_FILENOTFOUND). The empty name: no free name could be had (the current
 * directory is gone, no handle left), also after a fatal error in return
 * mode. Two calls may hand out the same name: create the file at once.
 * Fatal: 202 at 0014; FILEEXIST's. */
KESTRAVO_API void KESTRAVO_CALL GETFREEFILE(uint8_t *result) KESTRAVO_NONNULL(1);

/* SEPARATEFILENAME (ordinal 4): splits `path` by text alone (no file is
 * looked at) into its drive letter (upper case) in *drive, its directory
 * from the root with a leading and a closing '\' into `dir`, its name
 * without the extension into `name` and the extension without its dot into
 * `ext`, all in upper case (a..z only), each stored within its capacity
 * (0..255; the rest is dropped). A missing drive or a relative directory is
 * filled in from the current drive and its current directory. No result
 * code. Fatal: 202 at 0015 only; in return mode nothing is written. */
KESTRAVO_API void KESTRAVO_CALL SEPARATEFILENAME(const uint8_t *path, char *drive,
                                   uint8_t *dir, uint16_t dirCap,
                                   uint8_t *name, uint16_t nameCap,
                                   uint8_t *ext, uint16_t extCap)
    KESTRAVO_NONNULL(1, 2, 3, 5, 7);

/* GETFILEINFO (ordinal 5): reads the attributes, size and time stamp of the
 * file whose whole path is in info->Name into info->Attr, Size (2147483647
 * for a file of 2 GiB or more) and Time (DOS packed local time), and leaves
 * info->FileVar bound and closed; Drive, Dir, Name and Ext are not touched.
 * The file is only read. Returns RC_OK, or FILEEXIST's code when it is
 * neither 0 nor 5 (the record then untouched): 2 (the empty name too), 3,
 * 4. Fatal: 202 at 0016; FILEEXIST's; opening the file 0200, reading its
 * size 0201, closing it 0202 (5 for a directory or a device). */
KESTRAVO_API uint8_t KESTRAVO_CALL GETFILEINFO(FILEINFO *info) KESTRAVO_NONNULL(1);

/* SETFILEINFO (ordinal 6): applies info->Attr and info->Time to the file
 * named by info->Name; the record is passed by value and not changed. A
 * file whose time already packs to Time keeps its exact modification time.
 * Returns RC_OK, or FILEEXIST's code when it is neither 0 nor 5 (nothing
 * touched): 2 (the empty name too), 3, 4. Fatal: 202 at 0017; FILEEXIST's;
 * opening the file 0210 (5: a file the caller may not change, a directory,
 * a read-only mount), closing it 0211. */
KESTRAVO_API uint8_t KESTRAVO_CALL SETFILEINFO(const FILEINFO *info) KESTRAVO_NONNULL(1);

/* COPYFILE (ordinal 7): copies `source` to `destination` (overwritten when
 * it exists, read-only or not); the copy gets the source's attributes and
 * its modification time to the nanosecond, the source is only read.
 * Returns RC_OK; RC_SAMEFILE (1) when both names reach one file (nothing
 * touched); the source's probe code when it is neither 0 nor 5 (2, 3, 4);
 * RC_SHORTWRITE (6) when a write came short (what was written stays).
 * Fatal: 202 at 0018; FILEEXIST's, GETFILEINFO's, SETFILEINFO's; opening
 * the source 0300, creating the destination 0301 (3: a missing folder,
 * 5: a directory or an unwritable file), reading 0302, writing 0303 (29,
 * 39), closing the source 0304, the destination 0305. */
KESTRAVO_API uint8_t KESTRAVO_CALL COPYFILE(const uint8_t *source, const uint8_t *destination)
    KESTRAVO_NONNULL(1, 2);

/* RENAMEFILE (ordinal 8): moves `source` to `destination`: in one step where
 * the file system gives the same outcome, else by COPYFILE and then erasing
 * the source, but only when the source is still the file that was read,
 * unchanged. Returns what COPYFILE returns (0, 1, 2, 3, 4, 6), or
 * RC_SOURCECHANGED (224): the source changed while it was copied, the copy
 * is made and the source kept. Fatal: 202 at 0019; COPYFILE's sites 0300 to
 * 0305 and what COPYFILE meets; erasing the source 0310. */
KESTRAVO_API uint8_t KESTRAVO_CALL RENAMEFILE(const uint8_t *source, const uint8_t *destination)
    KESTRAVO_NONNULL(1, 2);

/* COMPAREFILE (ordinal 9): compares `file1` and `file2` byte by byte into a
 * new compare result file (docs/compare-format.md) under a free name in the
 * current directory, and stores its full path (or its name relative to the
 * working directory where no drive holds that) into `resultName` within
 * `resultCap`. The compared files are only read. The result file is the
 * caller's: the library never removes a complete one. Returns RC_OK;
 * RC_SAMECOMPARE (7) when both names reach one file; the first probe code
 * that is neither 0 nor 5, first file first (2, 3, 4); RC_PATHNOTFOUND (3)
 * for a name that reaches no host file; RC_FILETOOLARGE (223) for a file of
 * 2 GiB or more. In every case but RC_OK nothing is created and resultName
 * is not written. Fatal: 202 at 001A; FILEEXIST's, GETFILEINFO's,
 * GETFREEFILE's, SETFILEINFO's; creating the result file 0400 (5 for a
 * current directory that may not be written, 80), writing its header
 * 0401-0404 and count 0407, opening the files 0405/0406, reading them
 * 0408/0409 (100), writing records 040B (101: a full disk), patching the
 * count 040C/040D, closing 040E-0410, sizing a large file 0411/0412. A
 * result file begun before a fatal error is removed. */
KESTRAVO_API uint8_t KESTRAVO_CALL COMPAREFILE(const uint8_t *file1, const uint8_t *file2,
                                 uint8_t *resultName, uint16_t resultCap)
    KESTRAVO_NONNULL(1, 2, 3);

/* OPENCOMPAREFILE (ordinal 10): opens the compare result file named by
 * info->Name and keeps it open in info->FileVar until CLOSECOMPAREFILE.
 * Returns RC_OK, or RC_BADSIGNATURE (8) for a file that is too short or
 * does not begin with the signature (then closed again). Fatal: 202 at
 * 001B; opening 0500 (2, 3, 5: the open asks for writing, so a read-only
 * result file ends here), reading the signature 0501, closing a refused
 * file 0502/0503. */
KESTRAVO_API uint8_t KESTRAVO_CALL OPENCOMPAREFILE(FILEINFO *info) KESTRAVO_NONNULL(1);

/* CHECKCOMPAREATTR (ordinal 11): reads the three flags of the result file
 * open in `info` and stores them into *flags as CMPATTR_ bits, each set when
 * that property is equal. Returns 1 when read, 0 when not (*flags then
 * untouched). Fatal: 202 at 001C; positioning 0510 (103: not open). */
KESTRAVO_API uint8_t KESTRAVO_CALL CHECKCOMPAREATTR(const FILEINFO *info, uint16_t *flags)
    KESTRAVO_NONNULL(1, 2);

/* GETCOMPAREERRNUM (ordinal 12): the number of difference records of the
 * result file open in `info`, as its header gives it (a header cut inside
 * the count gives the bytes that are there, 0 for none). A record that is
 * not open gives 103 (RC_NOTOPEN) in the count's place; a fatal error in
 * return mode gives -1. Fatal: 202 at 001D only. */
KESTRAVO_API int32_t KESTRAVO_CALL GETCOMPAREERRNUM(const FILEINFO *info) KESTRAVO_NONNULL(1);

/* GETCOMPAREERRREC (ordinal 13): reads difference record `index` (from 0)
 * of the result file open in `info` into the 6 bytes at `rec` (a DIFFREC:
 * 1-based position, the byte of file 1, the byte of file 2). Returns RC_OK;
 * RC_DISKREAD (100) for an index past the end or negative (rec then
 * unspecified); RC_NOTOPEN (103) for a record that is not open. Fatal: 202
 * at 001E only. kestravo_read_records (kestravo_ext.h) reads many at once. */
KESTRAVO_API uint8_t KESTRAVO_CALL GETCOMPAREERRREC(const FILEINFO *info, int32_t index, uint8_t rec[6])
    KESTRAVO_NONNULL(1, 3);

/* CLOSECOMPAREFILE (ordinal 14): closes the result file open in `info`. The
 * record is passed by value: its FileVar still says open, so close each
 * opened record once. Fatal: 202 at 001F; closing 0520 (103: not open). */
KESTRAVO_API void KESTRAVO_CALL CLOSECOMPAREFILE(const FILEINFO *info) KESTRAVO_NONNULL(1);

/* WEP (ordinal 15): the exit procedure of the classic interface; returns 1
 * whatever `reason` is, and closes nothing: files open through callers'
 * records stay open. Fatal: 202 at 0012 only; in return mode 0. */
KESTRAVO_API int16_t KESTRAVO_CALL WEP(int16_t reason);

#ifdef __cplusplus
}
#endif

#endif /* KESTRAVO_H */
