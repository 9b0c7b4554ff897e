// The GoogleTest entry point of every Qt-based suite: a QApplication on the offscreen platform,
// one temporary home for the process, and every case started as a new process would start it.
#include "tests/support/crash_report.h"
#include "tests/support/fresh_state.h"
#include "tests/support/temp_home.h"

#include "platform/dispatch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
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

// The offscreen platform's own screen is 800 × 800 points, smaller than the windows of the
// application (which fit themselves to a smaller screen): the cases run on a desktop's screen.
void useDesktopSizedOffscreenScreen()
{
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    // In the system's temporary folder, not the cases' home (emptied before each case), where the
    // processes a case starts find it too; one file for every suite, put in place whole.
    const QString path = QDir::temp().filePath(QStringLiteral("halvern-tests-offscreen-screen.json"));
    const QByteArray config = R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != config) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size() || !file.commit())
            return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    useDesktopSizedOffscreenScreen();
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
