/* SPDX-License-Identifier: MIT */
/* A Windows caller of kestravo.dll through the public header: the import
 * library (names bound at link time) and GetProcAddress by name and by
 * ordinal must reach the same functions, and the results must come back
 * right, which they do not when the calling convention is wrong (a 32-bit
 * __stdcall function called as cdecl leaves its arguments on the stack).
 * It prints how many checks ran, so that a run that never started cannot
 * pass for one that did. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "kestravo.h"
#include "kestravo_ext.h"

static int checks;
static int failures;

static void check(int ok, const char *what) {
    ++checks;
    if (!ok) {
        ++failures;
        printf("FAILED: %s\n", what);
    }
}

typedef uint32_t(KESTRAVO_CALL *VersionFn)(void);
typedef void(KESTRAVO_CALL *SplitFn)(const uint8_t *, char *, uint8_t *, uint16_t, uint8_t *, uint16_t,
                                     uint8_t *, uint16_t);
typedef int16_t(KESTRAVO_CALL *WepFn)(int16_t);

static int same_text(const uint8_t *s, const char *want) {
    return s[0] == strlen(want) && memcmp(s + 1, want, s[0]) == 0;
}

int main(void) {
    HMODULE dll = GetModuleHandleA("kestravo.dll");
    check(dll != NULL, "kestravo.dll is loaded by its import library");
    if (dll == NULL) return 1;

    check(KESTRAVOVER() == KESTRAVO_VERSION, "KESTRAVOVER through the import library");
    check(WEP(7) == 1, "WEP through the import library");

    VersionFn byName = (VersionFn)(void *)GetProcAddress(dll, "KESTRAVOVER");
    VersionFn byOrdinal = (VersionFn)(void *)GetProcAddress(dll, MAKEINTRESOURCEA(KESTRAVO_ORD_KESTRAVOVER));
    check(byName != NULL && byName == byOrdinal, "KESTRAVOVER by name and by ordinal 1 are one function");
    check(byOrdinal != NULL && byOrdinal() == 0x00010000u, "KESTRAVOVER by ordinal");

    SplitFn split = (SplitFn)(void *)GetProcAddress(dll, MAKEINTRESOURCEA(KESTRAVO_ORD_SEPARATEFILENAME));
    check(split == (SplitFn)(void *)GetProcAddress(dll, "SEPARATEFILENAME"), "SEPARATEFILENAME at ordinal 4");
    if (split != NULL) {
        uint8_t path[256] = {15};
        memcpy(path + 1, "c:\\dir\\file.txt", 15);
        char drive = 0;
        uint8_t dir[256], name[256], ext[256];
        /* Eight arguments, the caller's stack checked after the call: a
         * wrong convention moves it by 32 bytes on 32-bit x86. */
        volatile uint32_t guard = 0x5A5AA5A5u;
        split(path, &drive, dir, 255, name, 255, ext, 255);
        check(guard == 0x5A5AA5A5u, "the stack is whole after SEPARATEFILENAME");
        check(drive == 'C', "SEPARATEFILENAME drive");
        check(same_text(dir, "\\DIR\\"), "SEPARATEFILENAME directory");
        check(same_text(name, "FILE"), "SEPARATEFILENAME name");
        check(same_text(ext, "TXT"), "SEPARATEFILENAME extension");
    }

    WepFn wep = (WepFn)(void *)GetProcAddress(dll, MAKEINTRESOURCEA(KESTRAVO_ORD_WEP));
    check(wep != NULL && wep(0) == 1, "WEP by ordinal 15");

    const char *ordinalNames[15] = {"KESTRAVOVER", "FILEEXIST", "GETFREEFILE", "SEPARATEFILENAME",
                                    "GETFILEINFO", "SETFILEINFO", "COPYFILE", "RENAMEFILE",
                                    "COMPAREFILE", "OPENCOMPAREFILE", "CHECKCOMPAREATTR",
                                    "GETCOMPAREERRNUM", "GETCOMPAREERRREC", "CLOSECOMPAREFILE", "WEP"};
    for (int i = 0; i < 15; ++i) {
        FARPROC a = GetProcAddress(dll, ordinalNames[i]);
        FARPROC b = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        char what[64];
        snprintf(what, sizeof what, "%s at ordinal %d", ordinalNames[i], i + 1);
        check(a != NULL && a == b, what);
    }

    uint8_t missing[256] = {22};
    memcpy(missing + 1, "no-such-file-here.kstv", 22);
    check(FILEEXIST(missing) == RC_FILENOTFOUND, "FILEEXIST of a missing file gives 2");

    printf("%d checks, %d failed\n", checks, failures);
    return failures == 0 && checks > 0 ? 0 : 1;
}
