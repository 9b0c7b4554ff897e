// The GoogleTest entry point of every Qt-based suite: a QApplication on the offscreen platform,
// one temporary home for the process, and every case started as a new process would start it.
#include "tests/support/crash_report.h"
#include "tests/support/fresh_state.h"
#include "tests/support/temp_home.h"

#include "platform/dispatch.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Before each case: the shared instances of every folder linked into the binary dropped and the
// home emptied, so that a binary run whole passes as one case per process does.
class FreshStateListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo &info) override
    {
        tests::caseStarted(info.test_suite_name(), info.name());
        tests::startLikeNewProcess();
    }
    void OnTestEnd(const testing::TestInfo &) override { tests::caseEnded(); }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Redirect the home before Qt reads it.
    tests::TempHome::installProcessHome();
    tests::installCrashReport();
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvern"));
    QApplication::setOrganizationDomain(QStringLiteral("com.vexo"));
    platform::DispatchQueue::main();
    testing::UnitTest::GetInstance()->listeners().Append(new FreshStateListener);
    return RUN_ALL_TESTS();
}
