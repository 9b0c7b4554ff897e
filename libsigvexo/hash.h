/* hash: MD4 whose four starting chaining words are chosen by the caller. With the classic
 * starting words 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 it is plain MD4. */
#ifndef SIGVEXO_HASH_H
#define SIGVEXO_HASH_H

#include <stdint.h>

#include "libsigvexo/export.h"

SIGVEXO_BEGIN_DECLS

typedef struct h_ctx {
    uint32_t count[2]; /* bytes fed: low word, high word */
    uint32_t state[4]; /* chaining words */
    uint8_t buffer[64]; /* bytes waiting for a full block */
} h_ctx;

SIGVEXO_API void h_i(h_ctx *ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
SIGVEXO_API void h_u(h_ctx *ctx, const void *data, uint32_t len);
SIGVEXO_API void h_f(uint8_t digest[16], h_ctx *ctx);

/* One 64-byte block through the compression function (internal). */
void h_p(h_ctx *ctx, const uint8_t block[64]);

SIGVEXO_END_DECLS

#endif
