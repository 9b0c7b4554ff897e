#include "social/AFChatWindowController.h"

#include "platform/ui/window_order.h"

#include <QWidget>

AFChatWindowController::AFChatWindowController(QObject *parent) : QObject(parent)
{
    m_window = platform::ui::makeWindow(QStringLiteral("ChatWindow"), QStringLiteral("我聊"), QSize(900, 640));
}

AFChatWindowController::~AFChatWindowController()
{
    delete m_window.data();
}

void AFChatWindowController::showChatWindow()
{
    platform::ui::makeKeyAndOrderFront(m_window);
}
