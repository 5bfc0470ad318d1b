/* SPDX-License-Identifier: MIT */
/* A C program built against an installed kestravo through pkg-config. It
 * checks the version, probes a file it makes and one that is not there, and
 * splits a name. */
#include <stdio.h>
#include <string.h>

#include <kestravo.h>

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

    remove("present.txt");
    printf("c consumer: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
