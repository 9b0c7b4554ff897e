/* sig: the library's entry points. sig_init installs a parameter blob from the service;
 * sig_calc signs a message with what is installed. Single-threaded: calls must not overlap. */
#ifndef SIGVEXO_SIG_H
#define SIGVEXO_SIG_H

#include <stdint.h>

#include "libsigvexo/export.h"

SIGVEXO_BEGIN_DECLS

/* 0 installed; -1 blob shorter than 12 bytes, malformed, or its record walk failed (the data is
 * installed all the same); -99 decoded data longer than 65536 bytes. */
SIGVEXO_API int32_t sig_init(const void *blob, uint32_t len);

/* Writes the signature as NUL-terminated lower-case hexadecimal into out (at least 43 bytes) and
 * returns its length: 42, or 32 random characters when no record is installed. */
SIGVEXO_API int32_t sig_calc(const void *msg, uint32_t len, char *out);

/* Moves byte 21 to 16 and bytes 24-27 to 17-20 of a 28-byte signature buffer; returns the
 * moved four bytes as a native 32-bit value. */
SIGVEXO_API uint32_t s_v(uint8_t *sig);

/* n * (n - 1) / 2 in 32-bit arithmetic. */
SIGVEXO_API uint32_t _m(uint32_t n);

SIGVEXO_END_DECLS

#endif
