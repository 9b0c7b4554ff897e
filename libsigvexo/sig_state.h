/* Process-wide state of the library and the fixed parameters of the signature. Internal: not
 * exported from the shared library; tests read it through the static build. */
#ifndef SIGVEXO_SIG_STATE_H
#define SIGVEXO_SIG_STATE_H

#include <stdint.h>

#include "libsigvexo/export.h"

SIGVEXO_BEGIN_DECLS

#define SIG_DATA_MAX 65536u
#define SIG_RECORD_SIZE 40u

/* Record layout: key_byte at 0, four starting words at 4..19, key_id at 36..39. */
#define SIG_RECORD_KEY_BYTE 0u
#define SIG_RECORD_START_WORDS 4u
#define SIG_RECORD_KEY_ID 36u

/* The spread of a signature covers the first g_data_len >> SIG_SPREAD_SHIFT installed bytes in
 * SIG_SPREAD_K data blocks plus SIG_SPREAD_N - SIG_SPREAD_K parity blocks; the verifying service
 * uses the same three values. */
#define SIG_SPREAD_SHIFT 2u
#define SIG_SPREAD_K 8u
#define SIG_SPREAD_N 12u

#define SIG_SPREAD_BLOCK_MAX \
    (((SIG_DATA_MAX >> SIG_SPREAD_SHIFT) + SIG_SPREAD_K - 1u) / SIG_SPREAD_K)
#define SIG_WORK_SIZE (SIG_SPREAD_K * SIG_SPREAD_BLOCK_MAX)
#define SIG_SPREAD_SIZE (SIG_SPREAD_N * SIG_SPREAD_BLOCK_MAX)

extern uint8_t DATA_BUF[SIG_DATA_MAX];
extern uint32_t g_data_len;
extern uint8_t G_SIG_PARAM_T[SIG_RECORD_SIZE];
extern const uint8_t *pSig;
extern uint32_t h_int[4];
extern uint8_t DHASH[16];

SIGVEXO_END_DECLS

#endif
