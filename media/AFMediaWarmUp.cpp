#include "media/AFMediaWarmUp.h"

#include "platform/dispatch.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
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

#include <dlfcn.h>

namespace {
Q_LOGGING_CATEGORY(lcMediaWarmUp, "halvern.media.warmup")

using StartBackendFunction = bool (*)();
constexpr const char kModuleFileName[] = "libhalvern-media.so";
constexpr const char kStartSymbol[] = "halvern_media_start_backend";

// Where the module may be: beside the executable in the bundle, then where this build put it.
QStringList moduleCandidates()
{
    QStringList paths;
    if (QCoreApplication::instance())
        paths << QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks/") + QLatin1String(kModuleFileName);
#ifdef HALVERN_MEDIA_MODULE_PATH
    paths << QStringLiteral(HALVERN_MEDIA_MODULE_PATH);
#endif
    return paths;
}

StartBackendFunction loadBackendModule()
{
    for (const QString &path : moduleCandidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // Every symbol is bound now, so that a module that does not fit fails here, not mid-call.
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCWarning(lcMediaWarmUp).noquote() << QStringLiteral("媒体模块无法加载: %1").arg(QString::fromLocal8Bit(dlerror()));
            continue;
        }
        if (auto start = reinterpret_cast<StartBackendFunction>(dlsym(handle, kStartSymbol)))
            return start;
        qCWarning(lcMediaWarmUp).noquote() << QStringLiteral("媒体模块缺少入口: %1").arg(path);
        dlclose(handle);
    }
    qCWarning(lcMediaWarmUp).noquote() << QStringLiteral("找不到媒体模块 %1").arg(QLatin1String(kModuleFileName));
    return nullptr;
}

// The module is looked for once; later warm-ups reuse what was found.
StartBackendFunction backendStarter()
{
    static const StartBackendFunction start = loadBackendModule();
    return start;
}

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
        // Starting the back end is the point; the answer is not used.
        if (const StartBackendFunction start = backendStarter()) {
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

bool AFMediaWarmUpWaitUntilFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(warmUpMutex);
    return warmUpDone.wait_for(lock, timeout, [] { return warmUpsRunning == 0; });
}
