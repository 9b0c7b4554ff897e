#include "social/AFChatWindowController.h"

#include <QWidget>

AFChatWindowController::AFChatWindowController(QObject *parent) : QObject(parent)
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("ChatWindow"));
    window->setWindowTitle(QStringLiteral("我聊"));
    window->resize(900, 640);
    m_window = window;
}

AFChatWindowController::~AFChatWindowController()
{
    delete m_window.data();
}

void AFChatWindowController::showChatWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
