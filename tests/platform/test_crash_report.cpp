// The report a crashing test process leaves on standard error.
#include "tests/support/crash_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

// EXPECT_EXIT runs the block in a child process and matches the child's standard error against the
// pattern. KilledBySignal also requires that, after printing the report, the process still dies by
// the raised signal instead of exiting with a code.
TEST(CrashReportTest, ACrashNamesItsCaseShowsTheStacksAndEndsTheProcessByItsSignal)
{
#ifdef HALVERN_TEST_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer reports a crash itself";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                tests::caseStarted("SomeSuite", "SomeCase");
                std::raise(signal);
            },
            ::testing::KilledBySignal(signal),
            "\\*\\*\\* crash: signal [0-9]+ \\([^)]+\\) in SomeSuite\\.SomeCase\n.*#0 .*\\*\\*\\* end of the crash report\n");
    }
}

TEST(CrashReportTest, ACaseThatOutlivesItsTimeGetsTheStacksPrintedAndGoesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The sleep outlasts the limit passed to caseStarted, so the report appears while the case is
    // running. Exit code 0 shows that the process survived it and reached caseEnded.
    EXPECT_EXIT(
        {
            tests::caseStarted("SomeSuite", "SlowCase", 1);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            tests::caseEnded();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\*\\*\\* hang: SomeSuite\\.SlowCase is still running.*#0 .*\\*\\*\\* end of the hang report\n");
}
