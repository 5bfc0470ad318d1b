/* SPDX-License-Identifier: MIT */
/* The public C headers on their own as strict C99. */
#include "kestravo_ext.h"

uint8_t header_check(FILEINFO *info, DIFFREC *rec);

uint8_t header_check(FILEINFO *info, DIFFREC *rec) {
    kestravo_fatal_info fatal;
    int32_t got = 0;
    uint8_t code = GETFILEINFO(info);
    if (kestravo_fatal_mode(KESTRAVO_FATAL_RETURN) < 0) return RC_INVALIDPARAM;
    /* Only the low byte of the fatal number survives the cast. */
    if (kestravo_last_fatal(&fatal)) return (uint8_t)fatal.number;
    /* The sum is computed as int and cut to a byte, so codes add modulo 256: 250 + 10 gives 4. */
    code = (uint8_t)(code + kestravo_read_records(info, 0, 1, rec, &got));
    return (uint8_t)(code + (rec->Position == 1 && kestravo_ext_version() == KESTRAVO_EXT_VERSION
                                 ? RC_OK : RC_NOTOPEN));
}
