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
 */
#ifndef KESTRAVO_H
#define KESTRAVO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KESTRAVO_BUILDING_LIBRARY) && defined(__GNUC__)
#define KESTRAVO_API __attribute__((visibility("default")))
#else
#define KESTRAVO_API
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

/* Version: 0x00010000 (1.0). */
KESTRAVO_API uint32_t KESTRAVOVER(void);

/* Probe a file: RC_OK when it could be opened for reading and writing, else
 * the code such an open gives (2, 3, 4, 5, ...); 5 also for a directory and
 * for anything that is not a regular file. The file is not changed. */
KESTRAVO_API uint8_t FILEEXIST(const uint8_t *name);

/* Store an 8-capital-letter name that no file in the current directory bears
 * into a 256-byte buffer (capacity 255). An empty result means that no free
 * name could be found (the current directory is gone, no handle is left). */
KESTRAVO_API void GETFREEFILE(uint8_t *result);

/* Split a path into drive letter, directory, name and extension (upper case),
 * filling in the current drive and directory where the path leaves them out. */
KESTRAVO_API void SEPARATEFILENAME(const uint8_t *path, char *drive,
                                   uint8_t *dir, uint16_t dirCap,
                                   uint8_t *name, uint16_t nameCap,
                                   uint8_t *ext, uint16_t extCap);

/* Read the attributes, size and time stamp of the file whose whole path is in
 * info->Name into info->Attr, Size and Time. The file is not changed. The
 * empty name gives RC_FILENOTFOUND. */
KESTRAVO_API uint8_t GETFILEINFO(FILEINFO *info);

/* Apply info->Attr and info->Time to the file named by info->Name. The
 * record is not changed. The empty name gives RC_FILENOTFOUND. */
KESTRAVO_API uint8_t SETFILEINFO(const FILEINFO *info);

/* Copy a file; the copy gets the source's attributes and its modification
 * time to the nanosecond. The source is not changed. */
KESTRAVO_API uint8_t COPYFILE(const uint8_t *source, const uint8_t *destination);

/* Move a file: in one step where the file system allows it with the same
 * outcome, else copy it and erase the source, but only when the source is
 * still the file that was read, unchanged (else RC_SOURCECHANGED). */
KESTRAVO_API uint8_t RENAMEFILE(const uint8_t *source, const uint8_t *destination);

/* Compare two files byte by byte into a new compare result file in the
 * current directory; its full path goes to resultName (capacity resultCap). */
KESTRAVO_API uint8_t COMPAREFILE(const uint8_t *file1, const uint8_t *file2,
                                 uint8_t *resultName, uint16_t resultCap);

/* Open the compare result file named by info->Name; RC_BADSIGNATURE when it is
 * not one. */
KESTRAVO_API uint8_t OPENCOMPAREFILE(FILEINFO *info);

/* Read the three flags as CMPATTR_ bits into *flags: 1 when read, else 0. */
KESTRAVO_API uint8_t CHECKCOMPAREATTR(const FILEINFO *info, uint16_t *flags);

/* The number of difference records. */
KESTRAVO_API int32_t GETCOMPAREERRNUM(const FILEINFO *info);

/* Read record number index (from 0) into rec (6 bytes): 0 or a failure code. */
KESTRAVO_API uint8_t GETCOMPAREERRREC(const FILEINFO *info, int32_t index, uint8_t rec[6]);

/* Close the compare result file opened through info. */
KESTRAVO_API void CLOSECOMPAREFILE(const FILEINFO *info);

/* Exit procedure; returns 1. */
KESTRAVO_API int16_t WEP(int16_t reason);

#ifdef __cplusplus
}
#endif

#endif /* KESTRAVO_H */
