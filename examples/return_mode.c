/* SPDX-License-Identifier: MIT */
/* return_mode SOURCE DESTINATION
 *
 * A failure that the classic interface answers with its fatal error (here:
 * COPYFILE into a folder that does not exist) ends the calling process with
 * "Runtime error 003 at 0001:0301." on standard error. A thread that chose
 * return mode gets the error back instead, after the same clean-up, and
 * reads its number and site with kestravo_last_fatal. Exit status 0 when the
 * copy was made, else the error's number. */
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
    uint8_t source[256], destination[256];
    kestravo_fatal_info fatal;
    uint8_t code;

    if (argc != 3 || !to_short(source, argv[1]) || !to_short(destination, argv[2])) {
        fprintf(stderr, "usage: return_mode SOURCE DESTINATION\n");
        return 2;
    }
    kestravo_fatal_mode(KESTRAVO_FATAL_RETURN); /* this thread only */
    code = COPYFILE(source, destination);
    if (code == RC_OK) {
        printf("copied\n");
        return 0;
    }
    if (kestravo_last_fatal(&fatal)) {
        /* The operation would have ended the process: number and site. */
        printf("fatal error %u at %04X:%04X: %s\n", fatal.number, fatal.unit, fatal.offset,
               fatal.message);
        return fatal.number;
    }
    printf("COPYFILE: result code %u\n", code);
    return code;
}
