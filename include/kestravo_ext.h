/* SPDX-License-Identifier: MIT */
/*
 * kestravo_ext.h - the kestravo_ extensions to the classic C interface.
 *
 * Plain C99, usable from C and C++, with the same rules as kestravo.h (which
 * it includes). Everything declared here is exported with the kestravo_
 * prefix in the symbol version node KESTRAVO_EXT_1.0; the 15 classic
 * operations of kestravo.h keep their node KESTRAVO_1.0 and their behaviour.
 *
 * Fatal errors. A classic operation that meets a failure it cannot answer
 * with a result code ends in the fatal run-time error: by default the line
 * "Runtime error NNN at 0001:OOOO." on standard error, then the end of the
 * process with exit code NNN mod 256. A thread that sets KESTRAVO_FATAL_RETURN
 * gets errors as values instead: the operation cleans up as it does before
 * ending the process (every file it opened is closed, a compare result file
 * it had begun is removed, the library's lock is released), writes nothing
 * on standard error and returns:
 *   - operations that return a result code return the error number's low
 *     byte (FILEEXIST, GETFILEINFO, SETFILEINFO, COPYFILE, RENAMEFILE,
 *     COMPAREFILE, OPENCOMPAREFILE, GETCOMPAREERRREC, kestravo_read_records);
 *   - CHECKCOMPAREATTR returns 0 and leaves *flags alone;
 *   - GETCOMPAREERRNUM returns -1;
 *   - KESTRAVOVER and WEP return 0;
 *   - GETFREEFILE stores the empty name; SEPARATEFILENAME and
 *     CLOSECOMPAREFILE just return.
 * kestravo_last_fatal then tells what happened. The pending I/O result is
 * cleared, so the next operation starts afresh.
 */
#ifndef KESTRAVO_EXT_H
#define KESTRAVO_EXT_H

#include <stddef.h>

#include "kestravo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface that kestravo_ext_version returns:
 * (major << 16) | (minor << 8) | patch. */
#define KESTRAVO_EXT_VERSION 0x00010000u

#define KESTRAVO_FATAL_EXIT   0 /* default: the message on stderr, then the process ends */
#define KESTRAVO_FATAL_RETURN 1 /* the operation cleans up and returns; nothing on stderr */

/* kestravo_read_records: a negative count. The DOS code for an invalid
 * parameter. */
#ifndef RC_INVALIDPARAM
#define RC_INVALIDPARAM 87
#endif

typedef struct kestravo_fatal_info {
    uint16_t number;      /* the run-time error number (e.g. 3, 5, 101, 202) */
    uint16_t unit;        /* the code unit of the failed check */
    uint16_t offset;      /* the site (offset) of the failed check */
    uint16_t reserved;    /* 0 */
    char     message[64]; /* NUL-terminated, exactly the line exit mode prints
                             (without its newline), e.g.
                             "Runtime error 003 at 0001:0301." */
} kestravo_fatal_info;    /* 72 bytes */

#define KESTRAVO_EXT_LAYOUT_CHECK(name, cond) typedef char kestravo_ext_layout_##name[(cond) ? 1 : -1]
KESTRAVO_EXT_LAYOUT_CHECK(fatal_info_size, sizeof(kestravo_fatal_info) == 72);
KESTRAVO_EXT_LAYOUT_CHECK(fatal_info_unit, offsetof(kestravo_fatal_info, unit) == 2);
KESTRAVO_EXT_LAYOUT_CHECK(fatal_info_offset, offsetof(kestravo_fatal_info, offset) == 4);
KESTRAVO_EXT_LAYOUT_CHECK(fatal_info_message, offsetof(kestravo_fatal_info, message) == 8);
#undef KESTRAVO_EXT_LAYOUT_CHECK

/* Set how fatal errors end the calling thread's operations:
 * KESTRAVO_FATAL_EXIT or KESTRAVO_FATAL_RETURN. Returns the previous mode, or
 * -1 (mode unchanged) for an unknown mode. Each thread starts in
 * KESTRAVO_FATAL_EXIT. */
KESTRAVO_API int KESTRAVO_CALL kestravo_fatal_mode(int mode);

/* 1 and *out filled when the calling thread's last operation ended in a
 * fatal error (in return mode), else 0 and *out untouched. Every operation
 * that works on files or names (the 15 classic ones, kestravo_read_records)
 * clears it when it starts; kestravo_fatal_mode, kestravo_last_fatal and
 * kestravo_ext_version leave it alone. */
KESTRAVO_API int KESTRAVO_CALL kestravo_last_fatal(kestravo_fatal_info *out);

/* Up to count records from record number first (0-based, as
 * GETCOMPAREERRREC's index) of the compare result file open in *info, read
 * in one pass (one positioning, then one read per 10920 records) straight
 * into out; *got receives how many were stored (got may be NULL). The same
 * bounds and codes as GETCOMPAREERRREC, record by record:
 *   - count 0: RC_OK, *got = 0, nothing read;
 *   - count negative, or out NULL with count > 0: RC_INVALIDPARAM (87), *got = 0;
 *   - first negative, or at or past the last record, or beyond the reach of
 *     32-bit positioning: the code GETCOMPAREERRREC gives for that index
 *     (RC_DISKREAD, 100), *got = 0; out[0] then holds what GETCOMPAREERRREC
 *     would have left in its buffer (the bytes that were there, if any);
 *   - a file that is not open: RC_NOTOPEN (103), *got = 0;
 *   - a range that runs past the end stops at the end: RC_OK, *got smaller.
 * Records past *got in out are unspecified. Nothing in it is fatal except a
 * stack too small to run it (202). */
KESTRAVO_API uint8_t KESTRAVO_CALL kestravo_read_records(const FILEINFO *info, int32_t first, int32_t count,
                                           DIFFREC *out, int32_t *got);

/* KESTRAVO_EXT_VERSION: 0x00010000 for 1.0.0. */
KESTRAVO_API uint32_t KESTRAVO_CALL kestravo_ext_version(void);

/* ---- Drive letters ------------------------------------------------------ */
/* The drive table is C at / and what KESTRAVO_DRIVES maps when the library
 * loads ("D=/srv/data;E=/mnt/backup"); the current drive is the one whose
 * root is the deepest that holds the working directory. See docs/host.md.
 *
 * On Windows the drives are the system's own: kestravo_map_drive gives
 * RC_ACCESSDENIED (5) for every letter, kestravo_drive_info shows "X:\\" as a
 * drive's root and its current directory as the system keeps it, and
 * KESTRAVO_DRIVES is not read (kestravo_drive_problem gives 0).
 *
 * Threads: the table is one for the process. These functions take the lock
 * that every exported operation holds for its whole run: a mapping waits for
 * the operations running on other threads and is seen by every operation that
 * starts after it returns. */

/* Map a drive letter ('A'..'Z', either case) to an absolute host directory
 * at run time; hostRoot NULL removes the letter. Returns 0 on success, or
 * RC_INVALIDDRIVE (15) for a bad letter, RC_PATHNOTFOUND (3) for a root that
 * is not an absolute existing directory (nothing changes then). */
KESTRAVO_API uint8_t KESTRAVO_CALL kestravo_map_drive(char letter, const char *hostRoot);

/* The drive letter ('A'..'Z', either case) as the table holds it. Returns -1
 * when the letter names no drive; else 1 for the current drive, 2 for the
 * current drive when the working directory lies on no drive (names without a
 * drive letter that do not start with a backslash then stay in the working
 * directory), 0 for any other drive, and stores the drive's host root into
 * root and its current directory below the root into dir ("" at the root,
 * "IN\\SUB" below it), each NUL-terminated and cut to its capacity (a NULL
 * buffer or a capacity of 0 stores nothing). */
KESTRAVO_API int KESTRAVO_CALL kestravo_drive_info(char letter, char *root, size_t rootCap, char *dir,
                                     size_t dirCap);

/* The index-th (from 0) entry of KESTRAVO_DRIVES that was left out at load,
 * as "ENTRY: REASON" (e.g. "F=backup: the host path is not absolute"),
 * NUL-terminated and cut to cap. Returns 1, or 0 (text untouched) when there
 * is no such entry. */
KESTRAVO_API int KESTRAVO_CALL kestravo_drive_problem(int index, char *text, size_t cap);

/* ---- Names and host paths ---------------------------------------------- */
/* Between the names the operations take and the host's own paths. Both run
 * as one exported operation (under the library's lock, with the working
 * directory read once) and create, open or change nothing.
 *
 * Texts are NUL-terminated. The path or name goes into out whole or not at
 * all: when out is NULL or cap is not more than its length, nothing is
 * stored and the result is RC_BUFFERTOOSMALL. *length (length may be NULL)
 * receives its length without the NUL both on success and with
 * RC_BUFFERTOOSMALL, so a caller may ask with out NULL and cap 0 first. */

/* kestravo_host_path, kestravo_dos_name: out cannot hold the whole text. */
#ifndef RC_BUFFERTOOSMALL
#define RC_BUFFERTOOSMALL 122
#endif

/* The absolute host path of the file that dosName reaches: the file every
 * operation given this name probes, opens, creates or erases (drive letter,
 * current drive and directory, "." and "..", the final dot and the lookup
 * that ignores case, as in docs/host.md). The file need not exist (a missing
 * last component is the path a copy would create), its directory must.
 * Names of any length are taken. Returns RC_OK; RC_INVALIDPARAM (87) for a
 * NULL dosName; RC_FILENOTFOUND (2) for the empty name; RC_PATHNOTFOUND (3)
 * for a name that reaches no host path (a directory on its way that is
 * missing or no directory, a network name, a drive that does not exist, a
 * working directory that is gone); RC_BUFFERTOOSMALL. */
KESTRAVO_API uint8_t KESTRAVO_CALL kestravo_host_path(const char *dosName, char *out, size_t cap,
                                        size_t *length);

/* A name that reaches the host file at hostPath (absolute, or relative to the
 * working directory): the drive letter of the drive whose root is the
 * deepest that holds the file, ":\" and the components below that root in
 * their host spelling, joined by '\' ("C:\tmp\report.txt" for
 * /tmp/report.txt with C: at /). ".." is resolved as the host resolves it
 * (through symbolic links); "." and empty components are dropped. A last
 * component that ends in a dot gets one more, which the name rules take off
 * again. When that full name is longer than 255 characters, or no drive
 * holds the file, the name relative to the working directory is given where
 * one reaches it: going down from it, or climbing with ".." on the drive
 * that holds both (".\" in front when its second character is a colon).
 * When no name fits 255 characters the full name is given, which no classic
 * operation takes. Returns RC_OK; RC_INVALIDPARAM (87) for a NULL hostPath;
 * RC_FILENOTFOUND (2) for the empty path; RC_INVALIDDRIVE (15) when no name
 * reaches the file (no drive holds it, and it is not below a working
 * directory that lies on no drive); RC_PATHNOTFOUND (3) for a path with a
 * component that holds a backslash (which the name rules would split) or a
 * relative path while the working directory is gone; RC_BUFFERTOOSMALL. */
KESTRAVO_API uint8_t KESTRAVO_CALL kestravo_dos_name(const char *hostPath, char *out, size_t cap,
                                       size_t *length);

#ifdef __cplusplus
}
#endif

#endif /* KESTRAVO_EXT_H */
