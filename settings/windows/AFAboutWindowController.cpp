#include "settings/windows/AFAboutWindowController.h"

#include "platform/standard_paths.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

AFAboutWindowController *AFAboutWindowController::sharedController()
{
    static AFAboutWindowController *controller = new AFAboutWindowController; // lives until exit
    return controller;
}

AFAboutWindowController::AFAboutWindowController()
{
    setupWindow();
}

void AFAboutWindowController::setupWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_window = window;
    window->setWindowTitle(QString());
    window->setFixedSize(330, 230);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 30, 0, 20);
    auto *icon = new QLabel(window);
    icon->setAlignment(Qt::AlignCenter);
    QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull())
        appIcon = window->style()->standardIcon(QStyle::SP_ComputerIcon);
    icon->setPixmap(appIcon.pixmap(70, 70));
    layout->addWidget(icon);
    m_appNameLabel = new QLabel(QStringLiteral("Halvern"), window);
    m_appNameLabel->setAlignment(Qt::AlignCenter);
    m_appNameLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 20px;"));
    layout->addWidget(m_appNameLabel);
    m_versionLabel =
        new QLabel(QStringLiteral("版本 %1").arg(platform::Bundle::mainBundle().shortVersionString()), window);
    m_versionLabel->setAlignment(Qt::AlignCenter);
    m_versionLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: palette(mid);"));
    layout->addWidget(m_versionLabel);
    layout->addStretch();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // Esc and Ctrl+W close it, as they close any small window.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(key, window);
        connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

QString AFAboutWindowController::versionText() const
{
    return m_versionLabel ? m_versionLabel->text() : QString();
}

void AFAboutWindowController::showAboutWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
