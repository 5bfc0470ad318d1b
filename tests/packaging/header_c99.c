/* SPDX-License-Identifier: MIT */
/* The public C header on its own as strict C99. */
#include "kestravo.h"

uint8_t header_check(FILEINFO *info, DIFFREC *rec);

uint8_t header_check(FILEINFO *info, DIFFREC *rec) {
    uint8_t code = GETFILEINFO(info);
    return (uint8_t)(code + (rec->Position == 1 ? RC_OK : RC_NOTOPEN));
}
