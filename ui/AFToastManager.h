#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class AFToastWindow;
class QWidget;

// Screen toasts: a message in a window of its own on the primary screen's visible area, at the top
// (100 below its top edge), the centre or the bottom (100 above its bottom edge). It fades in over
// 0.3 s; the duration after it began to show, it fades out over 0.3 s and goes. The calls may come
// from any thread; the work runs on the main queue. A null message shows nothing.
//
// Where the window system does not let a program place its windows (Wayland), the toast is shown
// the same way as an overlay in the active window instead; with no window open it is not shown.
class AFToastManager : public std::enable_shared_from_this<AFToastManager> {
public:
    static std::shared_ptr<AFToastManager> sharedManager();

    AFToastManager();
    ~AFToastManager(); // closes the toasts still shown

    void showToast(const QString &message);                    // 2 s, centre
    void showToast(const QString &message, double duration);   // centre
    void showToast(const QString &message, double duration, int position);

    // Every toast from its show until its fade-out ends.
    QList<AFToastWindow *> toastWindows() const;

    // Whether screen toasts are windows (the window system places them) or overlays.
    static bool showsToastsAsWindows();

private:
    void present(const QString &message, double duration, int position);
    void dismiss(AFToastWindow *window);

    QList<QPointer<AFToastWindow>> m_toastWindows; // main thread only
};
