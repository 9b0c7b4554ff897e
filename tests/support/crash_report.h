// What a test process prints when it crashes or a case hangs: the case it was running and every
// thread's stack, so that a failure seen once on a loaded machine can be read from the test log.
#pragma once

namespace tests {

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (not under a sanitizer,
// which reports crashes itself). The handler prints to stderr, then lets the signal end the
// process as it would have.
void installCrashReport();

// The case named in a report (GoogleTest's "Suite.Name"), called as each case starts; a case still
// running after `hangAfterSeconds` gets the stacks printed once (it goes on running: CTest's own
// time-out ends it).
void caseStarted(const char *suite, const char *name, int hangAfterSeconds = 90);
void caseEnded();

} // namespace tests
