#include "platform/dispatch.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvern"));
    QApplication::setOrganizationDomain(QStringLiteral("com.vexo"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::DispatchQueue::main(); // binds the main queue to this thread's event loop
    return app.exec();
}
