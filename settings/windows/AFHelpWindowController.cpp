#include "settings/windows/AFHelpWindowController.h"

#include <QWidget>

AFHelpWindowController::AFHelpWindowController(QObject *parent) : QObject(parent)
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("HelpWindow"));
    window->setWindowTitle(QStringLiteral("帮助与反馈"));
    window->resize(800, 600);
    m_window = window;
}

AFHelpWindowController::~AFHelpWindowController()
{
    delete m_window.data();
}

void AFHelpWindowController::showWindow(QObject *)
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
