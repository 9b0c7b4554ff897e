/*
 * Shows short messages above everything else and takes them away after a set time. showToast moves
 * to the main queue, where present builds, places and lists a toast and fades it in; a delayed
 * step then fades it out, and the end of that fade calls dismiss. These later steps hold the
 * manager weakly and the toast through a QPointer, so either may be gone when they run.
 */
#include "ui/AFToastManager.h"

#include "platform/dispatch.h"
#include "platform/ui/frame.h"
#include "ui/AFMainQueueScheduler.h"
#include "ui/AFToastPlacement.h"
#include "ui/AFToastWindow.h"
#include "ui/AFUIKitSharedInstances_p.h"

#include <QApplication>
#include <QScreen>

std::shared_ptr<AFToastManager> AFToastManager::sharedManager()
{
    return afui::toastManagerInstance().get([] { return std::make_shared<AFToastManager>(); });
}

AFToastManager::AFToastManager() = default;

AFToastManager::~AFToastManager()
{
    // The shared manager can outlive the application object (it ends with the process): widgets
    // cannot be deleted once the application is gone, and the process takes them with it.
    if (!QApplication::instance())
        return;
    // Entries whose window is already gone read null, and deleting null does nothing.
    for (const QPointer<AFToastWindow> &window : m_toastWindows)
        delete window.data();
}

bool AFToastManager::showsToastsAsWindows()
{
    // An explicit choice wins over the platform test below.
    if (const std::optional<bool> chosen = afui::screenToastsAsWindows())
        return *chosen;
    // The prefix also covers plugin names such as wayland-egl.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void AFToastManager::showToast(const QString &message) { showToast(message, AFToastPlacement::kWindowDefaultDuration); }

void AFToastManager::showToast(const QString &message, double duration)
{
    showToast(message, duration, AFToastPositionCenter);
}

void AFToastManager::showToast(const QString &message, double duration, int position)
{
    // Only a null string stops here; an empty but non-null one goes on.
    if (message.isNull())
        return;
    // weak_from_this is empty unless a shared_ptr owns the manager, and then nothing would be
    // presented.
    std::weak_ptr<AFToastManager> weak = weak_from_this();
    platform::runOnMain([weak, message, duration, position] {
        if (auto self = weak.lock())
            self->present(message, duration, position);
    });
}

QList<AFToastWindow *> AFToastManager::toastWindows() const
{
    QList<AFToastWindow *> windows;
    for (const QPointer<AFToastWindow> &window : m_toastWindows) {
        if (window)
            windows << window.data();
    }
    return windows;
}

void AFToastManager::present(const QString &message, double duration, int position)
{
    AFToastWindow *window = nullptr;
    if (showsToastsAsWindows()) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        window = new AFToastWindow(message);
        // Qt's screen geometry has y running down, while windowFrame expects the origin at the
        // bottom left.
        const platform::ui::Rect visible = platform::ui::fromQtGeometry(screen->availableGeometry(), platform::ui::screenHeight());
        platform::ui::setFrame(window, AFToastPlacement::windowFrame(visible, window->size(), position));
    } else {
        QWidget *host = QApplication::activeWindow();
        if (!host) {
            for (QWidget *candidate : QApplication::topLevelWidgets()) {
                // A toast is passed over as host because it soon goes away itself.
                if (candidate->isVisible() && !qobject_cast<AFToastWindow *>(candidate)) {
                    host = candidate;
                    break;
                }
            }
        }
        if (!host)
            return;
        window = new AFToastWindow(message, host);
        const platform::ui::Rect area(0, 0, host->width(), host->height());
        platform::ui::setFrame(window, AFToastPlacement::windowFrame(area, window->size(), position));
    }
    // Opacity drops to 0 before show, or the toast would flash up fully opaque ahead of its
    // fade-in.
    window->setToastOpacity(0);
    window->show();
    window->raise();
    m_toastWindows.append(window);
    window->fadeTo(1.0, AFToastPlacement::kFadeSeconds, {});

    QPointer<AFToastWindow> guarded(window);
    std::weak_ptr<AFToastManager> weak = weak_from_this();
    // The delay counts from now, not from the end of the fade-in: with 2 s, the toast is fully
    // opaque for about 1.7 s and gone after about 2.3 s.
    AFMainQueueScheduler::after(AFMainQueueScheduler::fromSeconds(duration), [weak, guarded] {
        if (!guarded)
            return;
        guarded->fadeTo(0.0, AFToastPlacement::kFadeSeconds, [weak, guarded] {
            if (auto self = weak.lock())
                self->dismiss(guarded.data());
            else if (guarded)
                guarded->deleteLater();
        });
    });
}

void AFToastManager::dismiss(AFToastWindow *window)
{
    // Entries of windows destroyed elsewhere are dropped along the way, so a null window still
    // tidies the list.
    m_toastWindows.removeIf([window](const QPointer<AFToastWindow> &entry) { return !entry || entry == window; });
    if (window) {
        window->hide();
        // The call comes from the window's own fade completion, so deletion waits until that has
        // returned.
        window->deleteLater();
    }
}
