#include "settings/windows/AFSettingsWindowController.h"

#include "model/AFConstants.h"
#include "platform/ui/window_order.h"
#include "platform/user_defaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
// A stored count outside 1 to 5, or none, counts as 3.
int storedCount(const QString &key)
{
    const qint64 value = platform::UserDefaults::standardUserDefaults().integerForKey(key);
    return value >= 1 && value <= 5 ? int(value) : 3;
}
} // namespace

AFSettingsWindowController::AFSettingsWindowController(QObject *parent) : QObject(parent)
{
    buildWindow();
}

AFSettingsWindowController::~AFSettingsWindowController()
{
    delete m_window.data();
}

void AFSettingsWindowController::buildWindow()
{
    if (m_window)
        return;
    m_window = platform::ui::makeWindow(QStringLiteral("SettingsWindow"), QStringLiteral("设置"), QSize(600, 450));
}

void AFSettingsWindowController::showWindow(QObject *)
{
    buildWindow();
    m_maxUploadTasks = storedCount(AFMaxUploadTasks);
    m_maxDownloadTasks = storedCount(AFMaxDownloadTasks);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    platform::ui::makeKeyAndOrderFront(m_window);
}
