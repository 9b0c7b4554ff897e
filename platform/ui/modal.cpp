#include "platform/ui/modal.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace platform::ui {
namespace {

struct Session : QObject {
    QPointer<QWidget> window;
    QEventLoop loop;
    int response = ModalResponseAbort;
    int closedResponse = ModalResponseAbort;
    bool ended = false;

    void end(int code)
    {
        if (ended)
            return;
        ended = true;
        response = code;
        loop.exit(0);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A closed window is hidden by its close(); a close it refuses keeps the session running.
        // Spontaneous hides (minimising) do not end it either.
        if (watched == window && event->type() == QEvent::Hide && !event->spontaneous())
            end(closedResponse);
        return false;
    }
};

std::vector<Session *> &sessions()
{
    static std::vector<Session *> stack;
    return stack;
}

} // namespace

int runModal(QWidget *window, int closedResponse)
{
    if (!window)
        return closedResponse;
    Session session;
    session.window = window;
    session.closedResponse = closedResponse;
    QObject::connect(window, &QObject::destroyed, &session, [&session] { session.end(session.closedResponse); });

    const Qt::WindowModality previous = window->windowModality();
    if (window->isVisible())
        window->hide(); // modality applies when a window is shown
    window->setWindowModality(Qt::ApplicationModal);
    // The session exists before the window shows, so that a stop while showing ends it.
    window->installEventFilter(&session);
    sessions().push_back(&session);
    window->show();
    window->raise();
    window->activateWindow();
    if (!session.ended)
        session.loop.exec(QEventLoop::DialogExec);
    sessions().erase(std::find(sessions().begin(), sessions().end(), &session));

    if (session.window) {
        session.window->removeEventFilter(&session);
        const bool visible = session.window->isVisible();
        if (visible)
            session.window->hide();
        session.window->setWindowModality(previous);
        if (visible)
            session.window->show(); // stopModal leaves the window on screen, as AppKit does
    }
    return session.response;
}

void stopModal(int response)
{
    if (!sessions().empty())
        sessions().back()->end(response);
}

void abortModal()
{
    stopModal(ModalResponseAbort);
}

QWidget *modalWindow()
{
    return sessions().empty() ? nullptr : sessions().back()->window.data();
}

} // namespace platform::ui
