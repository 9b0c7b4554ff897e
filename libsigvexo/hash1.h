/* hash1: xxHash's 32- and 64-bit functions under the library's own H1 names, behaving as the
 * 0.6.2 release does (version number 602; streaming updates refuse a null input). */
#ifndef SIGVEXO_HASH1_H
#define SIGVEXO_HASH1_H

#include <stddef.h>
#include <xxhash.h>

#include "libsigvexo/export.h"

/* C linkage keeps these names unmangled, so C and C++ callers link to the same symbols. Hash,
   state and canonical types are xxHash's own. */
SIGVEXO_BEGIN_DECLS

#define H1_VERSION_NUMBER 602u

SIGVEXO_API unsigned H1_versionNumber(void);

SIGVEXO_API XXH32_hash_t H132(const void *input, size_t length, XXH32_hash_t seed);
/* A new state must go through H132_reset before its first update, and is released with
   H132_freeState. */
SIGVEXO_API XXH32_state_t *H132_createState(void);
SIGVEXO_API XXH_errorcode H132_freeState(XXH32_state_t *state);
SIGVEXO_API void H132_copyState(XXH32_state_t *dst, const XXH32_state_t *src);
/* Starts a new message with its own seed; the same state can be reused this way. */
SIGVEXO_API XXH_errorcode H132_reset(XXH32_state_t *state, XXH32_hash_t seed);
SIGVEXO_API XXH_errorcode H132_update(XXH32_state_t *state, const void *input, size_t length);
SIGVEXO_API XXH32_hash_t H132_digest(const XXH32_state_t *state);
/* The canonical form is big-endian, so stored hashes read back alike on any host. */
SIGVEXO_API void H132_cFromHash(XXH32_canonical_t *dst, XXH32_hash_t hash);
SIGVEXO_API XXH32_hash_t H132_hashFromC(const XXH32_canonical_t *src);

SIGVEXO_API XXH64_hash_t H164(const void *input, size_t length, XXH64_hash_t seed);
/* Same life cycle as the 32-bit state, but a separate type: the two families cannot share one. */
SIGVEXO_API XXH64_state_t *H164_createState(void);
SIGVEXO_API XXH_errorcode H164_freeState(XXH64_state_t *state);
SIGVEXO_API void H164_copyState(XXH64_state_t *dst, const XXH64_state_t *src);
SIGVEXO_API XXH_errorcode H164_reset(XXH64_state_t *state, XXH64_hash_t seed);
SIGVEXO_API XXH_errorcode H164_update(XXH64_state_t *state, const void *input, size_t length);
SIGVEXO_API XXH64_hash_t H164_digest(const XXH64_state_t *state);
SIGVEXO_API void H164_cFromHash(XXH64_canonical_t *dst, XXH64_hash_t hash);
SIGVEXO_API XXH64_hash_t H164_hashFromC(const XXH64_canonical_t *src);

SIGVEXO_END_DECLS

#endif
