/* r15: systematic Reed-Solomon erasure code over GF(2^8) (Vandermonde construction), and the
 * decoding of the server's parameter blob that is built on it. */
#ifndef SIGVEXO_R15_H
#define SIGVEXO_R15_H

#include <stddef.h>
#include <stdint.h>

#include "libsigvexo/export.h"

SIGVEXO_BEGIN_DECLS

#define FEC_MAGIC 0xFECC0DECu

/* Bulk work runs in strides of this many bytes so that each block's stride stays in cache. */
#define R15_STRIDE 8192u

typedef struct r15_code {
    uint64_t magic; /* FEC_MAGIC ^ k ^ n ^ address of enc_matrix */
    uint16_t k; /* data blocks */
    uint16_t n; /* blocks in all */
    uint8_t *enc_matrix; /* n x k, row-major; the top k rows are the identity */
} r15_code;

/* Field tables, built on the first r15_n. */
extern uint8_t uc_exp[510];
extern int32_t uc_log[256];
extern uint8_t inverse[256];
extern uint8_t uc_mul_table[256][256];
extern int r15_i;

/* New code for k data blocks out of n (low 16 bits of each; 1 <= k <= n <= 256, else NULL). */
SIGVEXO_API r15_code *r15_n(uint32_t k, uint32_t n);
void r15_free(r15_code *code);

/* Fills matrix (k x k) with the matrix that rebuilds the data blocks from the blocks numbered
 * idx[0..k-1]: the inverse of the rows of the encoding matrix that those blocks came from. */
SIGVEXO_API void bu_m(const r15_code *code, const uint32_t *idx, uint32_t k, uint8_t *matrix);

/* Stamps src into work (bytes j and w-1-j at the start of data block j), writes the k data
 * blocks of L = ceil(a / k) bytes and their n - k parity blocks to out; returns n * L, or -1
 * for k = 0, n < k, or a stamp source shorter than k. */
SIGVEXO_API int32_t encode(uint8_t *work, int32_t a, const uint8_t *src, uint32_t w, uint8_t *out,
                           uint16_t k, uint16_t n);

/* Parity blocks k..n-1 of blocks laid out one after another, block_len bytes each. */
void r15_encode_blocks(const r15_code *code, uint8_t *blocks, size_t block_len);

/* Rebuilds every data block i whose idx[i] >= k into out[i]. in[u] is the block numbered idx[u];
 * data blocks must sit at their own position (idx[i] == i). Returns 0, or -1 when out of memory. */
int r15_decode(const r15_code *code, const uint8_t *const *in, const uint32_t *idx,
               uint8_t *const *out, size_t block_len);

/* dst[i] ^= f * src[i] for i < len. */
void _amu1(uint8_t *dst, const uint8_t *src, uint8_t f, size_t len);

/* Gauss-Jordan inversion of a k x k matrix in place. */
void r15_invert(uint8_t *m, uint32_t k);

SIGVEXO_API int32_t div_ceil(int32_t a, int32_t b);
SIGVEXO_API int32_t in_arr(const int32_t *arr, int32_t key, int32_t count);
SIGVEXO_API int32_t cal_m(const uint32_t *arr, int32_t count);
SIGVEXO_API int32_t t_random(void);

/* Decodes a parameter blob into out (at least k * block_len + 1 bytes; a buffer as long as the
 * blob always is): returns the decoded length, or -1 for a malformed blob. */
SIGVEXO_API int64_t calc_out(const uint8_t *blob, uint32_t len, uint8_t *out);

/* Gathers count bytes into dst by following the chain of 4-byte offsets laid out in data;
 * returns 0, or -1 when an offset points past len. Reads nothing beyond data[len - 1]. */
SIGVEXO_API int32_t get_key(const uint8_t *data, uint32_t len, uint8_t *dst, int32_t count);

SIGVEXO_END_DECLS

#endif
