/*
 * Starts the media back end on a background queue before playback needs it, either at once or
 * after a window has first been shown. The delayed route installs an event filter on the
 * application and sets a fallback timer; whichever comes first triggers the warm-up. A count of
 * running jobs, guarded by a mutex and paired with a condition variable, lets callers and the
 * application's teardown wait for them.
 */
#include "media/AFMediaWarmUp.h"

#include "platform/dispatch.h"
#include "platform/dynamic_library.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <atomic>

#include <condition_variable>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcMediaWarmUp, "halvern.media.warmup")

using StartBackendFunction = bool (*)();
constexpr const char kWarmUpModuleFileName[] = "libhalvern-media.so";
constexpr const char kStartSymbol[] = "halvern_media_start_backend";

// The module is looked for once; later warm-ups reuse what was found.
StartBackendFunction backendStarter()
{
#ifdef HALVERN_MEDIA_MODULE_PATH
    static const QString buildPath = QStringLiteral(HALVERN_MEDIA_MODULE_PATH);
#else
    static const QString buildPath;
#endif
    // Initialisation of a function static is thread-safe, so warm-ups running at the same time
    // wait for one load. A null result is kept as well, so a failed look-up is not repeated.
    static const auto start = reinterpret_cast<StartBackendFunction>(
        platform::loadModuleEntry(kWarmUpModuleFileName, buildPath, kStartSymbol, QStringLiteral("媒体模块"), lcMediaWarmUp()));
    return start;
}

// Turns true once the start function has returned, whatever it answered; it stays false if the
// module has no entry to call.
std::atomic<bool> backendAnswered{false};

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
        // Several exposures and the fallback timer can each get here; only the first has an
        // effect.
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
            // Expose events also arrive when a window becomes hidden, so the event type alone is
            // not enough.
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
    // The watcher deletes itself after firing; the guarded pointer is then null and a late
    // fallback does nothing.
    QPointer<FirstWindowWatcher> guard(watcher);
    QTimer::singleShot(fallback, app, [guard] {
        if (guard)
            guard->fire();
    });
}

void InitializeAVFoundation()
{
    // The application waits for running warm-ups when it is torn down: the back end's plug-in
    // loader reads the application's library paths, which go with it.
    static std::once_flag teardownWait;
    if (QCoreApplication::instance())
        std::call_once(teardownWait, [] { qAddPostRoutine([] { AFMediaWarmUpWaitUntilFinished(std::chrono::seconds(10)); }); });
    ++warmUpsStarted;
    {
        // Counted before the job is queued, so a wait that begins right after this call cannot see
        // zero and return early.
        std::lock_guard<std::mutex> lock(warmUpMutex);
        ++warmUpsRunning;
    }
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->async([] {
        const QUrl placeholder(QString::fromLatin1(AFMediaWarmUpPlaceholderAddress()));
        // Matches by file extension only, so nothing is opened or downloaded.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(placeholder.fileName(), QMimeDatabase::MatchExtension);
        // Starting the back end is the point; the answer is not used.
        if (const StartBackendFunction start = backendStarter()) {
            // start() stands first because "&&" would skip it if the type were not valid.
            [[maybe_unused]] const bool decodable = start() && type.isValid();
            backendAnswered = true;
        }
        std::lock_guard<std::mutex> lock(warmUpMutex);
        --warmUpsRunning;
        warmUpDone.notify_all();
    });
}

bool AFMediaBackendStarted()
{
    return backendAnswered.load();
}

// Returns true at once when nothing is running, and false if jobs are still running at the
// timeout.
bool AFMediaWarmUpWaitUntilFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(warmUpMutex);
    return warmUpDone.wait_for(lock, timeout, [] { return warmUpsRunning == 0; });
}
