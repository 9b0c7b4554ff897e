/* Writes a small seed corpus of real parameter blobs (data and parity shares made with the
 * library's own encoder) into the folder given as the only argument. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libsigvexo/r15.h"

/* Little-endian byte by byte, the order rd_le32 reads, so the seeds are the same on any host. */
static void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

/* data: a record chain of 40 bytes (5 bytes a link) followed by filler, k * block_len bytes. */
static void make_data(uint8_t *data, uint32_t len, uint32_t seed, uint32_t chain)
{
    for (uint32_t i = 0; i < len; ++i)
        data[i] = (uint8_t)(i * 31u + seed);
    /* A link is a 4-byte offset followed by its value byte. The link at 5 holds offset 9, its
       value sits at 9, and the walk goes on at 10, the next link. */
    uint32_t pos = 0;
    for (uint32_t i = 0; i < chain && pos + 5 <= len; ++i) {
        put32(data + pos, pos + 4);
        data[pos + 4] = (uint8_t)(0x40 + i + seed);
        pos += 5;
    }
}

static int write_blob(const char *dir, const char *name, const uint8_t *data, uint32_t k,
                      uint32_t n, const uint32_t *shares, uint32_t share_count, uint32_t block_len)
{
    uint8_t *blocks = calloc((size_t)n * block_len + k + 2, 1);
    uint8_t *work = calloc((size_t)k * block_len + k + 2, 1);
    const size_t blob_len = 12 + (size_t)share_count * (block_len + 4);
    uint8_t *blob = malloc(blob_len);
    if (!blocks || !work || !blob)
        return -1;
    memcpy(work, data, (size_t)k * block_len);
    /* The length is an exact multiple of k, so encode arrives at the same block_len and block s
       starts at s * block_len. With w at 0 no source bytes are mixed in. */
    if (encode(work, (int32_t)(k * block_len), NULL, 0, blocks, (uint16_t)k, (uint16_t)n) < 0)
        return -1;
    put32(blob, k);
    put32(blob + 4, share_count);
    put32(blob + 8, block_len);
    for (uint32_t i = 0; i < share_count; ++i) {
        /* A share is its block followed by the block's number, block_len + 4 bytes in all. */
        uint8_t *share = blob + 12 + (size_t)i * (block_len + 4);
        memcpy(share, blocks + (size_t)shares[i] * block_len, block_len);
        put32(share + block_len, shares[i]);
    }

    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *f = fopen(path, "wb");
    const int ok = f && fwrite(blob, 1, blob_len, f) == blob_len;
    if (f)
        fclose(f);
    free(blocks);
    free(work);
    free(blob);
    return ok ? 0 : -1;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
        return 2;
    }
    const char *dir = argv[1];
    uint8_t data[4096];
    /* Failures are collected with |=, so one failed seed does not stop the later ones from being
       written. */
    int failed = 0;

    make_data(data, 256, 1, 40);
    const uint32_t one[] = {0};
    failed |= write_blob(dir, "single_share", data, 1, 1, one, 1, 256);

    make_data(data, 3 * 100, 2, 40);
    /* Data block 1 is absent, so it has to be rebuilt from parity. */
    const uint32_t mixed[] = {4, 0, 5, 2, 3};
    failed |= write_blob(dir, "parity_shares", data, 3, 6, mixed, 5, 100);

    make_data(data, 4 * 64, 3, 40);
    const uint32_t plain[] = {3, 1, 0, 2};
    failed |= write_blob(dir, "data_shares", data, 4, 4, plain, 4, 64);

    /* Only 12 links, 60 bytes: the walk then reads the filler 72, 103, 134, 165 as an offset far
       past the 100 bytes, and get_key returns -1 for a longer count. */
    make_data(data, 2 * 50, 4, 12);
    const uint32_t parity_only[] = {7, 9};
    failed |= write_blob(dir, "walk_fails", data, 2, 10, parity_only, 2, 50);

    make_data(data, 31 * 8, 5, 40);
    uint32_t wide[31];
    /* Numbers 31 down to 1: the largest share count and number calc_out accepts, with data block 0
       absent. */
    for (uint32_t i = 0; i < 31; ++i)
        wide[i] = 31 - i;
    failed |= write_blob(dir, "wide", data, 30, 32, wide, 31, 8);

    return failed ? 1 : 0;
}
