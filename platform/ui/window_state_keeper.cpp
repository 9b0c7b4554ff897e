#include "platform/ui/window_state_keeper.h"

#include "platform/ui/application_filter_p.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace platform::ui {

namespace {

constexpr Qt::WindowStates kKeptStates = Qt::WindowMaximized | Qt::WindowFullScreen;
// The new native window reports its state right after it is made; a later change is the user's.
constexpr qint64 kReportWindowMs = 2000;

class WindowStateKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::WinIdChange && type != QEvent::WindowStateChange)
            return false;
        auto *window = qobject_cast<QWidget *>(watched);
        if (!window || !window->isWindow())
            return false;
        if (type == QEvent::WinIdChange)
            nativeWindowReplaced(window);
        else
            stateChanged(window);
        return false;
    }

private:
    // A window whose native window was replaced while maximised or full screen: first the new
    // native window's report of the normal state is awaited (the state goes back then), then the
    // user's own return to the normal state (the size of before goes back then: the window manager
    // knows the new native window only at its full size).
    struct Replaced {
        QPointer<QWidget> window;
        Qt::WindowStates states;
        QRect normalGeometry;
        QElapsedTimer since;
        bool stateGivenBack = false;
    };

    void nativeWindowReplaced(QWidget *window)
    {
        // The old native window goes first (no id), then the new one comes.
        if (!window->testAttribute(Qt::WA_WState_Created) || window->internalWinId() == 0)
            return;
        const Qt::WindowStates states = window->windowState();
        if (!(states & kKeptStates) || (states & Qt::WindowMinimized))
            return;
        forget(window);
        Replaced replaced{window, states, window->normalGeometry(), {}};
        replaced.since.start();
        m_replaced.push_back(replaced);
    }

    void stateChanged(QWidget *window)
    {
        // A change that keeps the state (or minimises) is not one awaited.
        if (!inNormalState(window))
            return;
        const auto found = std::find_if(m_replaced.begin(), m_replaced.end(),
                                        [window](const Replaced &r) { return r.window == window; });
        if (found == m_replaced.end())
            return;
        QPointer<QWidget> guard(window);
        if (found->stateGivenBack) {
            const QRect normal = found->normalGeometry;
            m_replaced.erase(found);
            if (normal.isValid())
                QTimer::singleShot(0, window, [guard, normal] {
                    if (guard && inNormalState(guard) && guard->geometry() != normal)
                        guard->setGeometry(normal);
                });
            return;
        }
        if (found->since.elapsed() > kReportWindowMs) {
            m_replaced.erase(found);
            return;
        }
        found->stateGivenBack = true;
        // Not from inside the platform's own report of the state.
        QTimer::singleShot(0, window, [guard, states = found->states] {
            if (guard && inNormalState(guard))
                guard->setWindowState(states);
        });
    }

    static bool inNormalState(const QWidget *window)
    {
        return !(window->windowState() & (kKeptStates | Qt::WindowMinimized));
    }

    void forget(const QWidget *window)
    {
        m_replaced.erase(std::remove_if(m_replaced.begin(), m_replaced.end(),
                                        [window](const Replaced &r) {
                                            return !r.window || r.window == window
                                                   || (!r.stateGivenBack && r.since.elapsed() > kReportWindowMs);
                                        }),
                         m_replaced.end());
    }

    std::vector<Replaced> m_replaced;
};

} // namespace

void installWindowStateKeeper()
{
    detail::installApplicationFilter<WindowStateKeeper>(QStringLiteral("platform.windowStateKeeper"));
}

} // namespace platform::ui
