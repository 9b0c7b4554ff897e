/*
 * Implements an erasure code over GF(256): k data blocks gain n - k parity blocks, and any k
 * distinct blocks of the n restore the data. encode runs the forward direction, calc_out parses a
 * blob of numbered shares and rebuilds the data, and get_key picks bytes out of such data by
 * following offsets. Both coding directions go through r15_n, which fills the shared field tables
 * on its first call. The multiplying and inverting functions read those tables, so they need a
 * code to have been created first.
 */
#include "libsigvexo/r15.h"
#include "libsigvexo/bytes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Powers of the generator 2, stored twice in a row, so a sum of two logarithms (at most 508) is
   still a valid index. */
uint8_t uc_exp[510];
int32_t uc_log[256];
uint8_t inverse[256];
uint8_t uc_mul_table[256][256];
int r15_i;

/* Internal consistency checks that no input can reach; they stop the process like assert(),
 * but stay in release builds. */
#define R15_ASSERT(cond) ((cond) ? (void)0 : r15_fail(#cond, __LINE__))

static void r15_fail(const char *what, int line)
{
    fprintf(stderr, "r15.c:%d: assertion failed: %s\n", line, what);
    abort();
}

/* Reduces modulo 255 without dividing: 256 leaves remainder 1, so the high part can be added to
   the low byte. 600 becomes 345, then 1 + 89 = 90. */
static unsigned r15_modnn(unsigned x)
{
    while (x >= 255u) {
        x -= 255u;
        x = (x >> 8) + (x & 255u);
    }
    return x;
}

static void r15_tables(void)
{
    unsigned x = 1;
    for (unsigned i = 0; i < 255u; ++i) {
        uc_exp[i] = (uint8_t)x;
        uc_log[x] = (int32_t)i;
        x <<= 1;
        /* The value left the 8 bits, so it is reduced by the field polynomial: 0x80 doubles to
           0x100 and becomes 0x1D. */
        if (x & 0x100u)
            x ^= 0x11Du; /* x^8 + x^4 + x^3 + x^2 + 1 */
    }
    /* Zero has no logarithm. 255 lies outside the real range 0 to 254, and the code below handles
       zero before using a logarithm. */
    uc_log[0] = 255;
    for (unsigned i = 0; i < 255u; ++i)
        uc_exp[i + 255u] = uc_exp[i];

    inverse[0] = 0;
    inverse[1] = 1;
    /* The inverse of a^i is a^(255 - i): for 2 that is a^254 = 0x8E. */
    for (unsigned i = 2; i < 256u; ++i)
        inverse[i] = uc_exp[255 - uc_log[i]];

    for (unsigned a = 0; a < 256u; ++a)
        for (unsigned b = 0; b < 256u; ++b)
            uc_mul_table[a][b] =
                (a == 0 || b == 0) ? 0 : uc_exp[r15_modnn((unsigned)(uc_log[a] + uc_log[b]))];
    r15_i = 1;
}

/* Adds f times src to dst; addition in this field is XOR. Callers that want a plain product clear
   dst first. A length of 35 takes two rounds of 16 and three single bytes. */
void _amu1(uint8_t *dst, const uint8_t *src, uint8_t f, size_t len)
{
    if (f == 0)
        return;
    const uint8_t *row = uc_mul_table[f];
    size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        dst[i + 0] ^= row[src[i + 0]];
        dst[i + 1] ^= row[src[i + 1]];
        dst[i + 2] ^= row[src[i + 2]];
        dst[i + 3] ^= row[src[i + 3]];
        dst[i + 4] ^= row[src[i + 4]];
        dst[i + 5] ^= row[src[i + 5]];
        dst[i + 6] ^= row[src[i + 6]];
        dst[i + 7] ^= row[src[i + 7]];
        dst[i + 8] ^= row[src[i + 8]];
        dst[i + 9] ^= row[src[i + 9]];
        dst[i + 10] ^= row[src[i + 10]];
        dst[i + 11] ^= row[src[i + 11]];
        dst[i + 12] ^= row[src[i + 12]];
        dst[i + 13] ^= row[src[i + 13]];
        dst[i + 14] ^= row[src[i + 14]];
        dst[i + 15] ^= row[src[i + 15]];
    }
    for (; i < len; ++i)
        dst[i] ^= row[src[i]];
}

/* Gauss-Jordan inversion of a k x k matrix, row by row in m, which is overwritten. The matrix must
   be invertible; otherwise the process ends at the pivot assertion. */
void r15_invert(uint8_t *m, uint32_t k)
{
    /* Full pivoting: ipiv marks the columns already used, the swaps are undone at the end. */
    uint8_t ipiv[256] = {0};
    uint16_t indxr[256], indxc[256];
    R15_ASSERT(k <= 256u);

    for (uint32_t col = 0; col < k; ++col) {
        uint32_t irow = k, icol = k;
        /* The diagonal is tried first because it needs no swap. Field arithmetic is exact, so any
           non-zero pivot will do and there is no search for a largest one. */
        if (ipiv[col] == 0 && m[col * k + col] != 0) {
            irow = col;
            icol = col;
        } else {
            for (uint32_t row = 0; row < k && irow == k; ++row) {
                if (ipiv[row])
                    continue;
                for (uint32_t ix = 0; ix < k; ++ix) {
                    R15_ASSERT(ipiv[ix] <= 1);
                    if (ipiv[ix] == 0 && m[row * k + ix] != 0) {
                        irow = row;
                        icol = ix;
                        break;
                    }
                }
            }
        }
        /* irow is still k when no unused row and column hold a non-zero entry, which means the
           matrix is singular. */
        uint8_t c = irow < k ? m[irow * k + icol] : 0;
        R15_ASSERT(c != 0);
        ipiv[icol] = 1;

        /* Brings the pivot onto the diagonal at (icol, icol). The swap is recorded below so it can
           be undone. */
        if (irow != icol) {
            for (uint32_t ix = 0; ix < k; ++ix) {
                const uint8_t t = m[irow * k + ix];
                m[irow * k + ix] = m[icol * k + ix];
                m[icol * k + ix] = t;
            }
        }
        indxr[col] = (uint16_t)irow;
        indxc[col] = (uint16_t)icol;

        uint8_t *pivot_row = m + (size_t)icol * k;
        /* In-place inversion: the pivot's own place takes the inverse's entry, 1 / c. */
        if (c != 1) {
            const uint8_t *scale = uc_mul_table[inverse[c]];
            pivot_row[icol] = 1;
            for (uint32_t ix = 0; ix < k; ++ix)
                pivot_row[ix] = scale[pivot_row[ix]];
        }

        /* A pivot row that is already a unit row would leave the other rows unchanged, so the
           elimination is skipped. Decoding benefits, since each data block received gives such a
           row. */
        int unit = 1;
        for (uint32_t ix = 0; ix < k && unit; ++ix)
            unit = pivot_row[ix] == (ix == icol ? 1 : 0);
        if (!unit) {
            for (uint32_t row = 0; row < k; ++row) {
                if (row == icol)
                    continue;
                uint8_t *p = m + (size_t)row * k;
                const uint8_t f = p[icol];
                /* Cleared first, so that the addition leaves f times the pivot's inverse here,
                   which is the inverse's own entry. */
                p[icol] = 0;
                _amu1(p, pivot_row, f, k);
            }
        }
    }

    /* Row swaps of the matrix become column swaps of its inverse, undone last to first. */
    for (uint32_t col = k; col > 0; --col) {
        const uint32_t r = indxr[col - 1], c = indxc[col - 1];
        if (r == c)
            continue;
        for (uint32_t row = 0; row < k; ++row) {
            const uint8_t t = m[row * k + r];
            m[row * k + r] = m[row * k + c];
            m[row * k + c] = t;
        }
    }
}

/* Builds a code for k data blocks out of n in total. Only the low 16 bits of both arguments count.
   n stops at 256 because the field has that many distinct points. Returns NULL for a bad range or
   when memory runs out; otherwise the caller releases the code with r15_free. */
r15_code *r15_n(uint32_t k32, uint32_t n32)
{
    const uint32_t k = k32 & 0xFFFFu, n = n32 & 0xFFFFu;
    if (k == 0 || k > n || n > 256u)
        return NULL;
    if (!r15_i)
        r15_tables();

    r15_code *code = (r15_code *)malloc(sizeof *code);
    uint8_t *enc = (uint8_t *)malloc((size_t)n * k);
    uint8_t *vdm = (uint8_t *)malloc((size_t)n * k);
    if (!code || !enc || !vdm) {
        free(code);
        free(enc);
        free(vdm);
        return NULL;
    }
    code->k = (uint16_t)k;
    code->n = (uint16_t)n;
    code->enc_matrix = enc;
    /* Ties k, n and the matrix address together; r15_free recomputes it before releasing anything. */
    code->magic = ((FEC_MAGIC ^ code->k) ^ code->n) ^ (unsigned long)(code->enc_matrix);

    /* Vandermonde matrix of the points 0, a^0, a^1, ..., a^(n-2). */
    memset(vdm, 0, k);
    /* The row of point 0: its zeroth power is 1 and the others are 0. */
    vdm[0] = 1;
    for (uint32_t r = 1; r < n; ++r)
        for (uint32_t u = 0; u < k; ++u)
            vdm[r * k + u] = uc_exp[r15_modnn((r - 1) * u)];

    /* E = V * T^-1 with T the top k x k part of V, which makes the top of E the identity. */
    r15_invert(vdm, k);
    memset(enc, 0, (size_t)k * k);
    for (uint32_t r = 0; r < k; ++r)
        enc[r * k + r] = 1;
    /* The inversion touched only the top k rows, so the rows from k on still hold V and can be
       multiplied by the inverse. */
    for (uint32_t r = k; r < n; ++r) {
        for (uint32_t c = 0; c < k; ++c) {
            uint8_t acc = 0;
            for (uint32_t u = 0; u < k; ++u)
                acc ^= uc_mul_table[vdm[r * k + u]][vdm[u * k + c]];
            enc[r * k + c] = acc;
        }
    }
    free(vdm);
    return code;
}

/* NULL or a code whose magic does not match ends the process. */
void r15_free(r15_code *test)
{
    R15_ASSERT(test != NULL && test->magic == (((FEC_MAGIC ^ test->k) ^ test->n) ^ (unsigned long) (test->enc_matrix)));
    free(test->enc_matrix);
    free(test);
}

/* Builds the k x k decoding matrix: row i says how received block i was made from the data, and
   the inverse turns received blocks back into data. With k = 3 and idx {0, 4, 2}, rows 0 and 2 are
   unit rows and row 1 is the encoder's row 4. A data block must already sit at its own index. */
void bu_m(const r15_code *code, const uint32_t *idx, uint32_t k, uint8_t *matrix)
{
    for (uint32_t i = 0; i < k; ++i) {
        uint8_t *p = matrix + (size_t)i * k;
        R15_ASSERT(idx[i] < code->n);
        if (idx[i] < k) {
            memset(p, 0, k);
            p[i] = 1;
        } else {
            memcpy(p, code->enc_matrix + (size_t)idx[i] * code->k, k);
        }
    }
    r15_invert(matrix, k);
}

/* Expects the k data blocks at the front of blocks and writes the parity blocks behind them, so
   the buffer holds n * block_len bytes. Working in strips lets the same short pieces of data serve
   each parity row in turn. */
void r15_encode_blocks(const r15_code *code, uint8_t *blocks, size_t block_len)
{
    const uint32_t k = code->k, n = code->n;
    for (size_t off = 0; off < block_len; off += R15_STRIDE) {
        const size_t len = block_len - off < R15_STRIDE ? block_len - off : R15_STRIDE;
        for (uint32_t fecnum = k; fecnum < n; ++fecnum) {
            uint8_t *dst = blocks + fecnum * block_len + off;
            const uint8_t *row = code->enc_matrix + (size_t)fecnum * k;
            memset(dst, 0, len);
            for (uint32_t u = 0; u < k; ++u)
                _amu1(dst, blocks + u * block_len + off, row[u], len);
        }
    }
}

/* Rebuilds only the data blocks that are absent: out[row] is written where idx[row] is k or more,
   and the caller copies the others. in must hold k distinct blocks. Returns -1 only when memory
   runs out. */
int r15_decode(const r15_code *code, const uint8_t *const *in, const uint32_t *idx,
               uint8_t *const *out, size_t block_len)
{
    const uint32_t k = code->k;
    int missing = 0;
    for (uint32_t row = 0; row < k; ++row) {
        R15_ASSERT((idx[row] >= code->k) || (idx[row] == row));
        missing |= idx[row] >= k;
    }
    if (!missing)
        return 0;

    uint8_t *dec = (uint8_t *)malloc((size_t)k * k);
    if (!dec)
        return -1;
    bu_m(code, idx, k, dec);
    for (size_t off = 0; off < block_len; off += R15_STRIDE) {
        const size_t len = block_len - off < R15_STRIDE ? block_len - off : R15_STRIDE;
        for (uint32_t row = 0; row < k; ++row) {
            if (idx[row] < k)
                continue;
            uint8_t *dst = out[row] + off;
            memset(dst, 0, len);
            for (uint32_t u = 0; u < k; ++u)
                _amu1(dst, in[u] + off, dec[row * k + u], len);
        }
    }
    free(dec);
    return 0;
}

int32_t encode(uint8_t *work, int32_t a, const uint8_t *src, uint32_t w, uint8_t *out, uint16_t k,
               uint16_t n)
{
    if (k == 0 || n < k || (w != 0 && w < k))
        return -1;
    /* Rounded up: 10 bytes over k = 3 give blocks of 4, so work must have 12 readable bytes and,
       with n = 5, out takes 20. */
    const int32_t block_len = a > 0 ? a / k + (a % k != 0) : 0;
    if ((int64_t)n * block_len > INT32_MAX)
        return -1;
    const size_t L = (size_t)block_len;

    /* The first two bytes of block j are replaced by src's byte j from the front and from the
       back. With w = 5 and k = 3 the pairs are (0, 4), (1, 3), (2, 2). w of at least k keeps both
       indexes in range. */
    if (w != 0) {
        for (uint32_t j = 0; j < k; ++j) {
            work[j * L] = src[j];
            work[j * L + 1] = src[w - 1 - j];
        }
    }
    memcpy(out, work, (size_t)k * L);

    r15_code *code = r15_n(k, n);
    if (!code)
        return -1;
    r15_encode_blocks(code, out, L);
    r15_free(code);
    return (int32_t)(n * L);
}

int32_t div_ceil(int32_t a, int32_t b)
{
    /* C leaves both of these divisions undefined, so they yield 0 instead. */
    if (b == 0 || (a == INT32_MIN && b == -1))
        return 0;
    return a / b + (a % b != 0);
}

int32_t in_arr(const int32_t *arr, int32_t key, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (arr[i] == key)
            return 1;
    return 0;
}

/* Counts entries that differ from their own index: {0, 2, 1} gives 2. */
int32_t cal_m(const uint32_t *arr, int32_t count)
{
    int32_t differing = 0;
    for (int32_t i = 0; i < count; ++i)
        differing += arr[i] != (uint32_t)i;
    return differing;
}

/* Draws from the process-wide rand() sequence, which calc_out restarts on each call. */
int32_t t_random(void)
{
    return rand();
}

/* Highest block number a share may carry, and the most blocks a blob may describe. */
#define BLOB_MAX_BLOCKS 31u

/* Decodes a blob of three little-endian words (k, share count, block length) and then the shares,
   each a block followed by its number. out needs k * block_len + 1 bytes, the last for the closing
   zero. Returns the decoded length, or -1; after a failed decode out may already hold some data
   blocks. */
int64_t calc_out(const uint8_t *blob, uint32_t len, uint8_t *out)
{
    srand((unsigned)time(NULL));
    if (blob == NULL || len < 12u)
        return -1;

    const uint32_t k = rd_le32(blob);
    const uint32_t share_count = rd_le32(blob + 4);
    const uint32_t block_len = rd_le32(blob + 8);
    if (k < 1 || k > BLOB_MAX_BLOCKS || share_count < 1 || share_count > BLOB_MAX_BLOCKS)
        return -1;
    /* Computed in 64 bits so that a huge block_len cannot wrap. The exact match puts all share
       reads below inside the blob: 5 shares of 100 bytes need 12 + 5 * 104 = 532. */
    if (12u + (uint64_t)share_count * ((uint64_t)block_len + 4u) != len)
        return -1;
    /* Fewer shares than data blocks cannot be decoded (and k * block_len would outgrow a buffer
     * as long as the blob). */
    if (share_count < k)
        return -1;

    const size_t share_size = (size_t)block_len + 4u;
    uint32_t numbers[BLOB_MAX_BLOCKS];
    uint32_t seen = 0;
    for (uint32_t i = 0; i < share_count; ++i) {
        const uint32_t num = rd_le32(blob + 12 + i * share_size + block_len);
        /* The range is tested before the shift, which is defined only up to 31. A repeated number
           would give two equal rows and a matrix that cannot be inverted. */
        if (num > BLOB_MAX_BLOCKS || (seen & (1u << num)))
            return -1;
        seen |= 1u << num;
        numbers[i] = num;
    }

    uint32_t order[BLOB_MAX_BLOCKS];
    for (uint32_t i = 0; i < share_count; ++i)
        order[i] = i;
    if (share_count >= 2) {
        /* Shuffles which k shares are used. Shares from one encoding give the same data whichever
           are picked. */
        for (uint32_t t = share_count - 1; t >= 1; --t) {
            const uint32_t r = (uint32_t)rand() % share_count;
            const uint32_t tmp = order[t];
            order[t] = order[r];
            order[r] = tmp;
        }
    }

    uint32_t idx[BLOB_MAX_BLOCKS];
    const uint8_t *in[BLOB_MAX_BLOCKS];
    for (uint32_t j = 0; j < k; ++j) {
        idx[j] = numbers[order[j]];
        in[j] = blob + 12 + order[j] * share_size;
    }

    /* Every data block goes to its own position. */
    for (uint32_t j = 0; j < k; ++j) {
        /* Each swap brings one data block home, so the loop ends, provided the numbers are
           distinct. With k = 3, {2, 0, 4} becomes {4, 0, 2} at j = 0 and {0, 4, 2} at j = 1. */
        while (idx[j] < k && idx[j] != j) {
            const uint32_t m = idx[j];
            const uint32_t ti = idx[m];
            const uint8_t *tp = in[m];
            idx[m] = idx[j];
            in[m] = in[j];
            idx[j] = ti;
            in[j] = tp;
        }
    }

    uint32_t max_num = 0;
    int missing = 0;
    uint8_t *dst[BLOB_MAX_BLOCKS];
    for (uint32_t j = 0; j < k; ++j) {
        dst[j] = out + (size_t)j * block_len;
        if (idx[j] > max_num)
            max_num = idx[j];
        if (idx[j] == j)
            memcpy(dst[j], in[j], block_len);
        else
            missing = 1;
    }

    if (missing) {
        /* A parity row does not depend on n, so a code just large enough for the highest number in
           use has the encoder's rows. */
        r15_code *code = r15_n(k, max_num + 1);
        if (!code)
            return -1;
        const int rc = r15_decode(code, in, idx, dst, block_len);
        r15_free(code);
        if (rc != 0)
            return -1;
    }

    const uint64_t decoded = (uint64_t)k * block_len;
    out[decoded] = 0;
    return (int64_t)decoded;
}

/* Bytes at or past len read as zero: the zero byte that follows the data, and beyond it. */
static uint8_t byte_at(const uint8_t *data, uint32_t len, uint64_t pos)
{
    return pos < len ? data[pos] : 0;
}

/* Follows a chain of count links from position 0: four little-endian bytes give an offset, the
   byte there goes to dst, and the next link starts right after it. On -1 the bytes found before
   the bad link remain in dst. */
int32_t get_key(const uint8_t *data, uint32_t len, uint8_t *dst, int32_t count)
{
    uint64_t pos = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t offset = (uint32_t)byte_at(data, len, pos) |
                                ((uint32_t)byte_at(data, len, pos + 1) << 8) |
                                ((uint32_t)byte_at(data, len, pos + 2) << 16) |
                                ((uint32_t)byte_at(data, len, pos + 3) << 24);
        /* An offset equal to len is allowed and yields the zero byte behind the data. */
        if (offset > len)
            return -1;
        dst[i] = byte_at(data, len, offset);
        /* Widened before adding, so the highest 32-bit offset does not wrap to 0. */
        pos = (uint64_t)offset + 1;
    }
    return 0;
}
