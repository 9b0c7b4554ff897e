#include "settings/windows/AFHelpWindowController.h"

#include "platform/ui/window_order.h"

#include <QWidget>

AFHelpWindowController::AFHelpWindowController(QObject *parent) : QObject(parent)
{
    m_window = platform::ui::makeWindow(QStringLiteral("HelpWindow"), QStringLiteral("帮助与反馈"), QSize(800, 600));
}

AFHelpWindowController::~AFHelpWindowController()
{
    delete m_window.data();
}

void AFHelpWindowController::showWindow(QObject *)
{
    platform::ui::makeKeyAndOrderFront(m_window);
}
