#include "settings/windows/AFSettingsWindowController.h"

#include "model/AFConstants.h"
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
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->setWindowTitle(QStringLiteral("设置"));
    window->resize(600, 450);
    m_window = window;
}

void AFSettingsWindowController::showWindow(QObject *)
{
    buildWindow();
    m_maxUploadTasks = storedCount(AFMaxUploadTasks);
    m_maxDownloadTasks = storedCount(AFMaxDownloadTasks);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
