/* SPDX-License-Identifier: MIT */
/* probe_and_copy SOURCE DESTINATION
 *
 * Probes SOURCE as a DOS program would (FILEEXIST), copies it with its
 * attributes and time stamp (COPYFILE), and shows what GETFILEINFO reads
 * back from the copy. Names are DOS names: "C:\DATA\REPORT.TXT",
 * "report.txt" and "sub/report.txt" all work. Exit status 0 when the copy
 * was made, 1 when an operation answered with a result code. */
#include <stdio.h>
#include <string.h>

#include <kestravo.h>

/* A ShortStr: the length byte, then the characters (at most 255). */
static int to_short(uint8_t out[256], const char *text) {
    size_t n = strlen(text);
    if (n > 255) return 0;
    out[0] = (uint8_t)n;
    memcpy(out + 1, text, n);
    return 1;
}

int main(int argc, char **argv) {
    uint8_t source[256], destination[256];
    FILEINFO info;
    uint8_t code;

    if (argc != 3 || !to_short(source, argv[1]) || !to_short(destination, argv[2])) {
        fprintf(stderr, "usage: probe_and_copy SOURCE DESTINATION (names of at most 255 characters)\n");
        return 2;
    }

    /* 0: readable and writable; 5: there, but read-only (or a directory);
     * 2 and 3: not there. */
    code = FILEEXIST(source);
    printf("FILEEXIST %s: %u\n", argv[1], code);
    if (code != RC_OK && code != RC_ACCESSDENIED) return 1;

    code = COPYFILE(source, destination);
    printf("COPYFILE %s %s: %u\n", argv[1], argv[2], code);
    if (code != RC_OK) return 1;

    /* GETFILEINFO reads the file whose whole name is in Name. */
    memset(&info, 0, sizeof info);
    memcpy(info.Name, destination, 1u + destination[0]);
    code = GETFILEINFO(&info);
    if (code != RC_OK) return 1;
    /* Time: the DOS date in the high word, the time in the low word. */
    printf("copy: attributes 0x%02X, %ld bytes, %04u-%02u-%02u %02u:%02u:%02u\n", info.Attr,
           (long)info.Size, 1980u + (info.Time >> 25), (info.Time >> 21) & 15u,
           (info.Time >> 16) & 31u, (info.Time >> 11) & 31u, (info.Time >> 5) & 63u,
           (info.Time & 31u) * 2u);
    return 0;
}
