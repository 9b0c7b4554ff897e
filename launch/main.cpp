// The process entry: the media warm-up, the application delegate and the event loop.
#include "account/AFAuthenticationManager.h"
#include "account/windows/AFQRCodePictures.h"
#include "app/windows/AFAppDelegate.h"
#include "launch/AFCoreServices.h"
#include "media/AFMediaWarmUp.h"
#include "media/windows/AFWatchFileOpener.h"
#include "offline/extract/windows/AFCloudExtractWindowPresenter.h"
#include "platform/allocator.h"
#include "platform/deferred_writes.h"
#include "platform/dispatch.h"
#include "platform/log_output.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "settings/AFUpgradeManager.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fontconfig/fontconfig.h>
#include <thread>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (the session ending, Ctrl-C) take the delegate's quit sequence.
void routeTerminationSignals(AFAppDelegate &delegate)
{
    if (::pipe(signalPipe) != 0)
        return;
    std::signal(SIGTERM, onTerminationSignal);
    std::signal(SIGINT, onTerminationSignal);
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        delegate.terminate();
    });
}

// Development aid: with HALVERN_SCREENSHOT_DIR set, the screen is saved there as
// screen-<n>.png every 1.5 s.
void startScreenshotsIfAsked()
{
    const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [folder] {
        static int shot = 0;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(QStringLiteral("%1/screen-%2.png").arg(folder).arg(++shot, 3, 10, QLatin1Char('0')));
    });
    timer->start(1500);
}

// Where the image-format plug-ins load at launch, joined before the application object goes.
// Never destroyed: a process ended on another road must not find it still joinable.
std::thread &imagePluginThread()
{
    static auto *thread = new std::thread;
    return *thread;
}

} // namespace

int main(int argc, char *argv[])
{
    platform::keepStreamingBuffersInHeap(); // before any other thread starts
    platform::installBufferedLogOutput();
    // The font system reads its configuration and caches on first use, which the first window's
    // text would otherwise wait for: read them now, beside the application's own start.
    std::thread([] { FcInit(); }).detach();
    // The web engine loads later, as a module, with the first window that shows a web page; the
    // shared drawing context it needs is made then, not here (it loads the graphics driver).
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvern"));
    QApplication::setOrganizationDomain(QStringLiteral("com.vexo"));
    QApplication::setApplicationVersion(QStringLiteral(HALVERN_VERSION));
    // Quitting after the last window is the delegate's decision.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::ui::prepareSystemFontsAtLaunch();
    AFQRCodePictures::prepareLoadingPicture(); // the login window shows it first thing
    platform::DispatchQueue::main(); // binds the main queue to this thread's event loop

    InitializeAVFoundationAfterFirstWindow();
    // A process started by the relaunch after a login waits for its parent to end first.
    AFAuthenticationManager::waitForRelaunchedParent(QApplication::arguments());

    AFAppDelegate::setCoreServiceRegistration(&AFCoreServices::registerCoreServices);
    AFCloudExtractWindowPresenter::install(); // the extraction manager's windows and toasts
    // The watch pages open their videos through the file-open dispatcher.
    AFWatchFileOpener::setOpener([](const AFFileNodePtr &file) { AFSimpleFileOpenManager::sharedManager()->openFile(file); });
    // A verified update package goes to the desktop's handler of its type (it asks to authenticate).
    AFUpgradeManager::setFileOpener([](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    AFAppDelegate delegate;
    routeTerminationSignals(delegate);
    startScreenshotsIfAsked();
    if (delegate.applicationWillFinishLaunching()) {
        platform::runOnMain([&delegate] { delegate.applicationDidFinishLaunching(); });
        // The image-format plug-ins load all at once with the first picture whose format is
        // sniffed (the menu bar's own icon, on the first window's path: about 7 ms). They load on a
        // thread of their own once the launch's first request is out, while its answer is awaited
        // and the main thread loads no library itself.
        platform::runOnMain([] { imagePluginThread() = std::thread(&platform::ui::loadImagePlugins); });
        // The launch's first requests are out by then; the first window's faces load while they
        // are answered.
        platform::runOnMain(&platform::ui::warmSystemFonts);
    }
    const int result = app.exec();
    platform::waitForDeferredWrites();
    AFMediaWarmUpWaitUntilFinished(std::chrono::seconds(10));
    // Before the application object goes: the plug-in loader reads its library paths.
    if (imagePluginThread().joinable())
        imagePluginThread().join();
    return result;
}
