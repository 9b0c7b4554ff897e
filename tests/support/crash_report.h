// What a test process prints when it crashes or a case hangs: the case it was running and every
// thread's stack, so that a failure seen once on a loaded machine can be read from the test log.
#pragma once

// Under a sanitizer, which reports crashes itself and owns the crash signals.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALVERN_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HALVERN_TEST_UNDER_SANITIZER 1
#endif
#endif

namespace tests {

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (not under a sanitizer,
// which reports crashes itself). The handler prints to stderr, then lets the signal end the
// process as it would have. Hang reports need it called too (it finds gdb).
void installCrashReport();

// The case named in a report (GoogleTest's "Suite.Name"), called as each case starts; a case still
// running after `hangAfterSeconds` gets the stacks printed once (it goes on running: CTest's own
// time-out ends it). A report under way when the case ends is finished before the next starts.
void caseStarted(const char *suite, const char *name, int hangAfterSeconds = 90);
void caseEnded();

} // namespace tests
