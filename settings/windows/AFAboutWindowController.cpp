/*
 * Lays out the About window and brings it to the front on request. The first call of
 * sharedController() constructs the controller, and its constructor builds all the widgets in
 * setupWindow(), so showAboutWindow() and versionText() find them ready. Name, version and icon
 * are read during that one build and are not refreshed when the window is shown again.
 */
#include "settings/windows/AFAboutWindowController.h"

#include "platform/standard_paths.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "ui/AFBrandResourceManager.h"

#include <QApplication>
#include <QLabel>
#include <QShortcut>

namespace {

// Makes a centred, non-interactive label. The window is its parent and deletes it; placing it is
// left to the caller.
QLabel *aboutLabel(QWidget *window, const QString &objectName, const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text, window);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Prefers the icon set on the application and falls back to the brand image. That image keeps its
// proportions: one of 140 by 70 asked for at 70 by 70 comes out as 70 by 35.
QPixmap applicationIcon(QSize size)
{
    const QIcon windowIcon = QApplication::windowIcon();
    if (!windowIcon.isNull())
        return windowIcon.pixmap(size);
    const QImage icon = AFBrandResourceManager::sharedManager()->appIcon();
    return QPixmap::fromImage(icon.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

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
    using platform::ui::Rect;
    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("AboutWindow"));
    m_window = window;
    window->setWindowTitle(QString());
    // The frames below are absolute numbers for this size, so a change here means working them out
    // again.
    window->setFixedSize(330, 230);
    // The background colour as it is now; a later change of appearance does not repaint it.
    platform::ui::Layer::of(window)->setBackgroundColor(platform::ui::controlBackgroundColor());

    m_iconImageView = new QLabel(window);
    m_iconImageView->setObjectName(QStringLiteral("iconImageView"));
    m_iconImageView->setAlignment(Qt::AlignCenter);
    m_iconImageView->setPixmap(applicationIcon(QSize(70, 70)));
    // Centred across the width, as (330 - 70) / 2 = 130. The top edge lies at 130 + 70 = 200,
    // which leaves 30 above it.
    platform::ui::setFrame(m_iconImageView, Rect(130, 130, 70, 70));

    m_appNameLabel = aboutLabel(window, QStringLiteral("appNameLabel"), QStringLiteral("Halvern"),
                               platform::ui::boldSystemFont(20), platform::ui::labelColor());
    // As wide as the window, so the label's centred text sits in the middle. It reaches from 90 to
    // 120, 10 below the icon.
    platform::ui::setFrame(m_appNameLabel, Rect(0, 90, 330, 30));

    const QString version = platform::Bundle::mainBundle().shortVersionString();
    m_versionLabel = aboutLabel(window, QStringLiteral("versionLabel"), QStringLiteral("版本 %1").arg(version),
                               platform::ui::systemFont(12), platform::ui::secondaryLabelColor());
    platform::ui::setFrame(m_versionLabel, Rect(0, 60, 330, 20));

    // No copyright line is shown; the label is there, empty and without a frame of its own.
    m_copyrightLabel = aboutLabel(window, QStringLiteral("copyrightLabel"), QString(), platform::ui::systemFont(12),
                                 platform::ui::secondaryLabelColor());
    m_copyrightLabel->hide();

    for (QWidget *view : {static_cast<QWidget *>(m_iconImageView), static_cast<QWidget *>(m_appNameLabel),
                          static_cast<QWidget *>(m_versionLabel)})
        platform::ui::addSubview(window, view);
    platform::ui::centerWindow(window);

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
    // For a window already open behind others show() changes nothing; raising and activating it
    // bring it forward.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
