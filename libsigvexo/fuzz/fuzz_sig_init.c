/* Feeds arbitrary blobs to sig_init, signs with whatever got installed, and walks the input as
 * a record chain: every read must stay inside the caller's bytes and the library's buffers. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "libsigvexo/r15.h"
#include "libsigvexo/sig.h"
#include "libsigvexo/sig_state.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    const uint32_t len = (uint32_t)size;

    const int32_t rc = sig_init(data, len);
    if (rc != 0 && rc != -1 && rc != -99)
        abort();
    if (g_data_len > SIG_DATA_MAX)
        abort();

    char out[2048] = {0};
    const int32_t n = sig_calc(data, len < 64u ? len : 64u, out);
    if ((n != 32 && n != 42) || strlen(out) != (size_t)n)
        abort();

    uint8_t record[SIG_RECORD_SIZE];
    const int32_t walk = get_key(data, len, record, (int32_t)SIG_RECORD_SIZE);
    if (walk != 0 && walk != -1)
        abort();
    return 0;
}
