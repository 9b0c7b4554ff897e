/*
 * Installs a decoded parameter blob and signs messages with it. sig_init fills the process-wide
 * state (the data, its length, a 40-byte record, four starting words and a digest of the data);
 * sig_calc reads that state without changing it, so an install has to come first for a real
 * signature. Signing hashes twice: the first digest covers the message and the installed state and
 * is stamped into a copy of the data, and the second covers the blocks that encode makes from that
 * copy.
 */
#include "libsigvexo/sig.h"
#include "libsigvexo/bytes.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "libsigvexo/hash.h"
#include "libsigvexo/hash1.h"
#include "libsigvexo/r15.h"
#include "libsigvexo/sig_state.h"

_Static_assert(SIG_SPREAD_SHIFT <= 16u, "spread shift out of range");
_Static_assert(SIG_SPREAD_K >= 1u && SIG_SPREAD_K <= 16u, "spread data blocks out of range");
_Static_assert(SIG_SPREAD_N >= SIG_SPREAD_K && SIG_SPREAD_N <= 256u, "spread blocks out of range");

uint8_t DATA_BUF[SIG_DATA_MAX];
uint32_t g_data_len = SIG_DATA_MAX;
uint8_t G_SIG_PARAM_T[SIG_RECORD_SIZE];
const uint8_t *pSig;
uint32_t h_int[4];
uint8_t DHASH[16];

/* Working storage of sig_calc. It can reach megabytes for some parameter choices, so it lives in
 * static storage rather than on the caller's stack; the library is single-threaded by contract. */
static uint8_t sc_work[SIG_WORK_SIZE];
static uint8_t sc_spread[SIG_SPREAD_SIZE];

int32_t sig_init(const void *blob, uint32_t len)
{
    if (blob == NULL || len < 12u)
        return -1;

    uint8_t *work = (uint8_t *)malloc(len);
    if (work == NULL)
        return -1;
    const int64_t decoded = calc_out((const uint8_t *)blob, len, work);
    if (decoded < 0) {
        free(work);
        return -1;
    }
    /* Checked before anything global is written, so a return of -1 or -99 up to here leaves the
       previous install in force. */
    if (decoded > (int64_t)SIG_DATA_MAX) {
        free(work);
        return -99;
    }

    const uint32_t data_len = (uint32_t)decoded;
    memcpy(DATA_BUF, work, data_len);
    g_data_len = data_len;

    uint8_t record[SIG_RECORD_SIZE] = {0};
    const int32_t walk = get_key(work, data_len, record, (int32_t)SIG_RECORD_SIZE);

    for (int i = 0; i < 4; ++i)
        h_int[i] = rd_le32(record + SIG_RECORD_START_WORDS + 4 * i);
    memcpy(G_SIG_PARAM_T, record, SIG_RECORD_SIZE);
    pSig = G_SIG_PARAM_T;

    h_ctx ctx;
    /* Depends on h_int being set just above. Keeping the digest spares sig_calc from hashing up to
       64 KiB of data for each message. */
    h_i(&ctx, h_int[0], h_int[1], h_int[2], h_int[3]);
    h_u(&ctx, work, data_len);
    h_f(DHASH, &ctx);

    free(work);
    return walk == 0 ? 0 : -1;
}

uint32_t s_v(uint8_t *sig)
{
    uint32_t key_id;
    sig[16] = sig[21];
    memcpy(&key_id, sig + 24, 4);
    memmove(sig + 17, sig + 24, 4);
    return key_id;
}

/* The product wraps before it is halved: 5 gives 10, but 65537 gives 32768, because 65537 * 65536
   leaves 65536 in 32 bits. */
uint32_t _m(uint32_t n)
{
    return (uint32_t)(n * (n - 1u)) / 2u;
}

static void to_hex(char *out, const uint8_t *bytes, unsigned count)
{
    static const char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15u];
    }
    out[2 * count] = '\0';
}

int32_t sig_calc(const void *msg, uint32_t len, char *out)
{
    srand((unsigned)time(NULL));
    if (msg == NULL)
        len = 0;

    if (pSig == NULL || rd_le32(pSig + SIG_RECORD_KEY_ID) == 0) {
        uint8_t random[16];
        for (int i = 0; i < 16; ++i)
            random[i] = (uint8_t)(rand() & 0xFF);
        to_hex(out, random, sizeof random);
        return 32;
    }

    /* The stamps of the spread write into this copy, never into the installed data. */
    const size_t copied = SIG_WORK_SIZE < SIG_DATA_MAX ? SIG_WORK_SIZE : SIG_DATA_MAX;
    memcpy(sc_work, DATA_BUF, copied);
    memset(sc_work + copied, 0, SIG_WORK_SIZE - copied);

    const uint64_t x = H164(msg, len, (uint64_t)h_int[1]);
    uint8_t x_le[8];
    for (int i = 0; i < 8; ++i)
        x_le[i] = (uint8_t)(x >> (8 * i));

    uint8_t first[16];
    h_ctx ctx;
    h_i(&ctx, h_int[0], h_int[1], h_int[2], h_int[3]);
    h_u(&ctx, DHASH, sizeof DHASH);
    h_u(&ctx, msg, len);
    h_u(&ctx, x_le, sizeof x_le);
    h_u(&ctx, pSig, SIG_RECORD_SIZE);
    h_f(first, &ctx);

    /* With 1000 installed bytes, 1000 >> 2 = 250 bytes go into 8 blocks of 32, and the 12 blocks
       make spread 384. */
    const int32_t spread = encode(sc_work, (int32_t)(g_data_len >> SIG_SPREAD_SHIFT), first,
                                  sizeof first, sc_spread, SIG_SPREAD_K, SIG_SPREAD_N);
    if (spread < 0) {
        out[0] = '\0';
        return 0;
    }

    uint8_t sig[28] = {0};
    h_i(&ctx, h_int[0], h_int[1], h_int[2], h_int[3]);
    h_u(&ctx, sc_spread, (uint32_t)spread);
    h_f(sig, &ctx);

    sig[21] = pSig[SIG_RECORD_KEY_BYTE];
    memcpy(sig + 24, pSig + SIG_RECORD_KEY_ID, 4);
    /* Packs the key byte and key id right behind the 16 digest bytes, giving the 21 bytes that
       print as 42 digits. */
    s_v(sig);

    to_hex(out, sig, 21);
    return 42;
}
