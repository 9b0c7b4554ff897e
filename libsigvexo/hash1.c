/*
 * Exposes xxHash's one-shot, streaming and canonical functions under H1 names by forwarding each
 * call to the xxHash library. The wrappers hold no state of their own; a streaming state belongs
 * to the caller from createState to freeState. The two update functions add a null check of their
 * own before forwarding.
 */
#include "libsigvexo/hash1.h"

/* Reports the fixed number from the header, not the version of the xxHash library in use. */
unsigned H1_versionNumber(void)
{
    return H1_VERSION_NUMBER;
}

XXH32_hash_t H132(const void *input, size_t length, XXH32_hash_t seed)
{
    return XXH32(input, length, seed);
}

XXH32_state_t *H132_createState(void)
{
    return XXH32_createState();
}

XXH_errorcode H132_freeState(XXH32_state_t *state)
{
    return XXH32_freeState(state);
}

void H132_copyState(XXH32_state_t *dst, const XXH32_state_t *src)
{
    XXH32_copyState(dst, src);
}

XXH_errorcode H132_reset(XXH32_state_t *state, XXH32_hash_t seed)
{
    return XXH32_reset(state, seed);
}

XXH_errorcode H132_update(XXH32_state_t *state, const void *input, size_t length)
{
    /* Refused even with a length of 0, before the state is touched. */
    if (input == NULL)
        return XXH_ERROR;
    return XXH32_update(state, input, length);
}

/* The state is only read, so more input may follow and a later digest covers all of it. */
XXH32_hash_t H132_digest(const XXH32_state_t *state)
{
    return XXH32_digest(state);
}

void H132_cFromHash(XXH32_canonical_t *dst, XXH32_hash_t hash)
{
    XXH32_canonicalFromHash(dst, hash);
}

XXH32_hash_t H132_hashFromC(const XXH32_canonical_t *src)
{
    return XXH32_hashFromCanonical(src);
}

XXH64_hash_t H164(const void *input, size_t length, XXH64_hash_t seed)
{
    return XXH64(input, length, seed);
}

XXH64_state_t *H164_createState(void)
{
    return XXH64_createState();
}

XXH_errorcode H164_freeState(XXH64_state_t *state)
{
    return XXH64_freeState(state);
}

void H164_copyState(XXH64_state_t *dst, const XXH64_state_t *src)
{
    XXH64_copyState(dst, src);
}

XXH_errorcode H164_reset(XXH64_state_t *state, XXH64_hash_t seed)
{
    return XXH64_reset(state, seed);
}

XXH_errorcode H164_update(XXH64_state_t *state, const void *input, size_t length)
{
    /* The same rule as H132_update: a null input is an error whatever its length. */
    if (input == NULL)
        return XXH_ERROR;
    return XXH64_update(state, input, length);
}

XXH64_hash_t H164_digest(const XXH64_state_t *state)
{
    return XXH64_digest(state);
}

void H164_cFromHash(XXH64_canonical_t *dst, XXH64_hash_t hash)
{
    XXH64_canonicalFromHash(dst, hash);
}

XXH64_hash_t H164_hashFromC(const XXH64_canonical_t *src)
{
    return XXH64_hashFromCanonical(src);
}
