/* SPDX-License-Identifier: MIT */
/* compare_records FILE1 FILE2
 *
 * Compares two files (COMPAREFILE) into a compare result file in the
 * current directory, reads it back (OPENCOMPAREFILE, CHECKCOMPAREATTR,
 * GETCOMPAREERRNUM, GETCOMPAREERRREC, CLOSECOMPAREFILE) and prints each
 * differing byte as `cmp -l` does: its position and both bytes in octal
 * (without the blanks that align cmp's positions).
 * The result file belongs to the caller: this program removes it at the
 * end, through its host path (kestravo_host_path). Exit status 0 when the
 * files are the same, 1 when they differ, 2 on trouble. */
#include <stdio.h>
#include <string.h>

#include <kestravo.h>
#include <kestravo_ext.h>

static int to_short(uint8_t out[256], const char *text) {
    size_t n = strlen(text);
    if (n > 255) return 0;
    out[0] = (uint8_t)n;
    memcpy(out + 1, text, n);
    return 1;
}

int main(int argc, char **argv) {
    uint8_t file1[256], file2[256], result[256];
    char result_text[256], host[4096];
    FILEINFO info;
    uint16_t flags = 0;
    int32_t count, i;
    int status = 0;
    uint8_t code;

    if (argc != 3 || !to_short(file1, argv[1]) || !to_short(file2, argv[2])) {
        fprintf(stderr, "usage: compare_records FILE1 FILE2\n");
        return 2;
    }
    code = COMPAREFILE(file1, file2, result, 255);
    if (code == RC_SAMECOMPARE) {
        printf("%s and %s are one file\n", argv[1], argv[2]);
        return 0;
    }
    if (code != RC_OK) {
        fprintf(stderr, "COMPAREFILE: %u\n", code);
        return 2;
    }

    /* The reader takes the result file's name in the record's Name. */
    memset(&info, 0, sizeof info);
    memcpy(info.Name, result, 1u + result[0]);
    if (OPENCOMPAREFILE(&info) != RC_OK) return 2;
    if (CHECKCOMPAREATTR(&info, &flags)) {
        fprintf(stderr, "size %s, attributes %s, time stamp %s\n",
                (flags & CMPATTR_SIZE) ? "same" : "different",
                (flags & CMPATTR_ATTR) ? "same" : "different",
                (flags & CMPATTR_TIME) ? "same" : "different");
        if (!(flags & CMPATTR_SIZE)) status = 1;
    }
    count = GETCOMPAREERRNUM(&info);
    for (i = 0; i < count; ++i) {
        DIFFREC rec;
        if (GETCOMPAREERRREC(&info, i, (uint8_t *)&rec) != RC_OK) break;
        printf("%ld %o %o\n", (long)rec.Position, rec.Byte1, rec.Byte2);
        status = 1;
    }
    CLOSECOMPAREFILE(&info);

    memcpy(result_text, result + 1, result[0]);
    result_text[result[0]] = '\0';
    if (kestravo_host_path(result_text, host, sizeof host, NULL) != RC_OK || remove(host) != 0) {
        fprintf(stderr, "cannot remove the result file %s\n", result_text);
        return 2;
    }
    return status;
}
