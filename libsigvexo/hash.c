/*
 * Computes MD4 over input that arrives in pieces: h_i sets the starting words, h_u may be called
 * repeatedly, and h_f pads and writes the digest. Full blocks go through h_p, while a remainder
 * waits in the buffer. The low six bits of the byte count are also the buffer's fill level, so the
 * two must change together. h_f feeds its padding through h_u and so alters the context; call h_i
 * before starting another message.
 */
#include "libsigvexo/hash.h"
#include "libsigvexo/bytes.h"

#include <string.h>

/* One 0x80 byte, then zeros. 64 bytes suffice, as the longest padding is 120 - 56 = 64. */
static const uint8_t hash_padding[64] = {0x80};

static void wr_le32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

#define ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))
#define F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define H(x, y, z) ((x) ^ (y) ^ (z))
/* The round macros read the message words from a local array X in the function that uses them. */
#define R1(a, b, c, d, k, s) a = ROTL(a + F(b, c, d) + X[k], s)
#define R2(a, b, c, d, k, s) a = ROTL(a + G(b, c, d) + X[k] + 0x5A827999u, s)
#define R3(a, b, c, d, k, s) a = ROTL(a + H(b, c, d) + X[k] + 0x6ED9EBA1u, s)

void h_p(h_ctx *ctx, const uint8_t block[64])
{
    uint32_t X[16];
    for (int i = 0; i < 16; ++i)
        X[i] = rd_le32(block + 4 * i);
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];

    for (int i = 0; i < 16; i += 4) {
        R1(a, b, c, d, i + 0, 3);
        R1(d, a, b, c, i + 1, 7);
        R1(c, d, a, b, i + 2, 11);
        R1(b, c, d, a, i + 3, 19);
    }
    for (int i = 0; i < 4; ++i) {
        R2(a, b, c, d, i + 0, 3);
        R2(d, a, b, c, i + 4, 5);
        R2(c, d, a, b, i + 8, 9);
        R2(b, c, d, a, i + 12, 13);
    }
    /* The third round takes the words in the order 0, 8, 4, 12, then 2, 10, 6, 14, and so on. */
    static const int order3[4] = {0, 2, 1, 3};
    for (int j = 0; j < 4; ++j) {
        const int i = order3[j];
        R3(a, b, c, d, i + 0, 3);
        R3(d, a, b, c, i + 8, 9);
        R3(c, d, a, b, i + 4, 11);
        R3(b, c, d, a, i + 12, 15);
    }

    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
}

void h_i(h_ctx *ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    ctx->count[0] = 0;
    ctx->count[1] = 0;
    ctx->state[0] = a;
    ctx->state[1] = b;
    ctx->state[2] = c;
    ctx->state[3] = d;
}

void h_u(h_ctx *ctx, const void *data, uint32_t len)
{
    if (data == NULL || len == 0)
        return;
    const uint8_t *in = (const uint8_t *)data;
    uint32_t fill = ctx->count[0] & 63u;

    ctx->count[0] += len;
    /* A sum smaller than len means the low word wrapped, so one is carried. */
    if (ctx->count[0] < len)
        ctx->count[1] += 1;

    /* With 60 bytes waiting and 10 arriving, 4 complete the block and 6 are left for the buffer. */
    if (fill != 0 && len >= 64u - fill) {
        const uint32_t missing = 64u - fill;
        memcpy(ctx->buffer + fill, in, missing);
        h_p(ctx, ctx->buffer);
        in += missing;
        len -= missing;
        fill = 0;
    }
    if (fill == 0) {
        while (len >= 64u) {
            h_p(ctx, in);
            in += 64;
            len -= 64;
        }
    }
    if (len != 0)
        memcpy(ctx->buffer + fill, in, len);
}

void h_f(uint8_t digest[16], h_ctx *ctx)
{
    uint8_t length[8];
    /* Taken before padding, because h_u adds the padding to the count. */
    const uint64_t bits = ((((uint64_t)ctx->count[1]) << 32) | ctx->count[0]) << 3;
    for (int i = 0; i < 8; ++i)
        length[i] = (uint8_t)(bits >> (8 * i));

    /* Pads to 56 modulo 64, leaving room for the 8 length bytes: a fill of 3 takes 53 bytes, a
       fill of 60 takes 60 and spills into another block. */
    const uint32_t fill = ctx->count[0] & 63u;
    h_u(ctx, hash_padding, fill < 56u ? 56u - fill : 120u - fill);
    h_u(ctx, length, sizeof length);

    for (int i = 0; i < 4; ++i)
        wr_le32(digest + 4 * i, ctx->state[i]);
}
