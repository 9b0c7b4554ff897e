#include "media/AFMediaWarmUp.h"

#include "platform/dispatch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMediaFormat>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <atomic>

#include <condition_variable>
#include <mutex>

namespace {
std::mutex warmUpMutex;
std::condition_variable warmUpDone;
int warmUpsRunning = 0;
std::atomic<int> warmUpsStarted{0};

// Starts the warm-up at the first exposure of a window, once.
class FirstWindowWatcher : public QObject {
public:
    explicit FirstWindowWatcher(QObject *parent) : QObject(parent) {}

    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        QCoreApplication::instance()->removeEventFilter(this);
        InitializeAVFoundation();
        deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()) {
                // After this exposure has been drawn.
                QPointer<FirstWindowWatcher> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self)
                        self->fire();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_fired = false;
};

} // namespace

const char *AFMediaWarmUpPlaceholderAddress()
{
    return "https://media.vexo.com/warmup/placeholder.mp4";
}

int AFMediaWarmUpsStarted()
{
    return warmUpsStarted.load();
}

void InitializeAVFoundationAfterFirstWindow(std::chrono::milliseconds fallback)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        InitializeAVFoundation();
        return;
    }
    auto *watcher = new FirstWindowWatcher(app);
    app->installEventFilter(watcher);
    QPointer<FirstWindowWatcher> guard(watcher);
    QTimer::singleShot(fallback, app, [guard] {
        if (guard)
            guard->fire();
    });
}

void InitializeAVFoundation()
{
    ++warmUpsStarted;
    {
        std::lock_guard<std::mutex> lock(warmUpMutex);
        ++warmUpsRunning;
    }
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->async([] {
        const QUrl placeholder(QString::fromLatin1(AFMediaWarmUpPlaceholderAddress()));
        const QMimeType type = QMimeDatabase().mimeTypeForFile(placeholder.fileName(), QMimeDatabase::MatchExtension);
        QMediaFormat format;
        format.setFileFormat(QMediaFormat::MPEG4);
        // Starting the back end is the point; the answer is not used.
        [[maybe_unused]] const bool decodable = format.isSupported(QMediaFormat::Decode) && type.isValid();
        std::lock_guard<std::mutex> lock(warmUpMutex);
        --warmUpsRunning;
        warmUpDone.notify_all();
    });
}

bool AFMediaWarmUpWaitUntilFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(warmUpMutex);
    return warmUpDone.wait_for(lock, timeout, [] { return warmUpsRunning == 0; });
}
