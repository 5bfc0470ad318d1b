/* SPDX-License-Identifier: MIT */
/* A caller that passes NULL where kestravo.h says a pointer must not be
 * NULL: the compiler must say so (the test expects its nonnull warning). */
#include "kestravo.h"

uint8_t probe_nothing(void);

uint8_t probe_nothing(void) { return FILEEXIST(NULL); }
