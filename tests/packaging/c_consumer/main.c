/* SPDX-License-Identifier: MIT */
/* A C program built against an installed kestravo through pkg-config. It
 * checks the version, probes a file it makes and one that is not there,
 * splits a name, and copies into a missing directory in return mode. */
#include <stdio.h>
#include <string.h>

#include <kestravo.h>
#include <kestravo_ext.h>

static void set_short(uint8_t *dst, const char *text) {
    size_t n = strlen(text);
    dst[0] = (uint8_t)n;
    memcpy(dst + 1, text, n);
}

int main(void) {
    uint8_t name[256];
    uint8_t dir[256], base[256], ext[256];
    char drive = 0;
    int failures = 0;
    FILE *f;

    if (KESTRAVOVER() != KESTRAVO_VERSION) {
        fprintf(stderr, "version %lx\n", (unsigned long)KESTRAVOVER());
        ++failures;
    }

    f = fopen("present.txt", "w");
    if (f == NULL) return 2;
    fputs("x", f);
    fclose(f);
    set_short(name, "present.txt");
    if (FILEEXIST(name) != RC_OK) ++failures;
    set_short(name, "absent.txt");
    if (FILEEXIST(name) != RC_FILENOTFOUND) ++failures;

    set_short(name, "c:\\sub\\report.txt");
    SEPARATEFILENAME(name, &drive, dir, 255, base, 255, ext, 255);
    if (drive != 'C' || dir[0] != 5 || memcmp(dir + 1, "\\SUB\\", 5) != 0 || base[0] != 6 ||
        memcmp(base + 1, "REPORT", 6) != 0 || ext[0] != 3 || memcmp(ext + 1, "TXT", 3) != 0)
        ++failures;

    /* In return mode the failed create comes back as code 3, not as the end
     * of this program. */
    {
        uint8_t dest[256];
        kestravo_fatal_info fatal;
        if (kestravo_ext_version() != KESTRAVO_EXT_VERSION) ++failures;
        if (kestravo_fatal_mode(KESTRAVO_FATAL_RETURN) != KESTRAVO_FATAL_EXIT) ++failures;
        set_short(name, "present.txt");
        set_short(dest, "nodir/copy.txt");
        if (COPYFILE(name, dest) != RC_PATHNOTFOUND) ++failures;
        if (kestravo_last_fatal(&fatal) != 1 || fatal.number != 3 ||
            strncmp(fatal.message, "Runtime error 003 at 0001:", 26) != 0)
            ++failures;
        if (FILEEXIST(name) != RC_OK || kestravo_last_fatal(&fatal) != 0) ++failures;
    }

    remove("present.txt");
    printf("c consumer: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
