// The GoogleTest entry point of every Qt-based suite: a QApplication on the offscreen platform,
// and each test run with its own temporary home (see TempHome).
#include "tests/support/temp_home.h"

#include "platform/dispatch.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Redirect the home before Qt reads it; each test case runs in its own process under CTest.
    tests::TempHome::installProcessHome();
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvern"));
    QApplication::setOrganizationDomain(QStringLiteral("com.vexo"));
    platform::DispatchQueue::main();
    return RUN_ALL_TESTS();
}
