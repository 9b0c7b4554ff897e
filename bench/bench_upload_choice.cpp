// Choosing a folder of 100,000 files, ten levels deep, for upload in the main window (offscreen):
// the main thread's time from the panel's answer until the toast is on screen, against
// `find DIR -printf '%s\n'` over the same warm tree in the same run (the walk alone, as a floor).
// Aim: at most 3x find.
//
// BM_BuildFolderTree: the tree scan alone (AFUploadChoice::buildFolderTree), for the share of
// the total it takes.
//
//   QT_QPA_PLATFORM=offscreen ./bench_upload_choice [--benchmark_repetitions=3]
//   HALVERN_BENCH_UPLOAD_FILES=<n> changes the file count (default 100000).
#include "fileactions/AFDriveFileActions.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "app/AFDataCenter.h"
#include "fileactions/core/AFUploadChoice.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "ui/AFToastView.h"
#include "upload/AFUploadManager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString g_folder;
int g_files = 100000;
AFMainWindowController *g_window = nullptr;
constexpr int kDepth = 10;

// Ten nested folders (L0/L1/.../L9), each holding an equal share of the files, one byte each.
void makeTree(const QString &base)
{
    g_folder = base + QStringLiteral("/Chosen");
    QString dir = g_folder;
    const int perLevel = g_files / kDepth;
    for (int level = 0; level < kDepth; ++level) {
        dir += QStringLiteral("/L%1").arg(level);
        QDir().mkpath(dir);
        for (int f = 0; f < perLevel; ++f) {
            QFile file(QStringLiteral("%1/IMG_%2.JPG").arg(dir).arg(f, 5, 10, QLatin1Char('0')));
            if (file.open(QIODevice::WriteOnly))
                file.write("x", 1);
        }
    }
}

QList<AFToastView *> toasts()
{
    return g_window->window()->findChildren<AFToastView *>();
}

void clearToastsAndTasks()
{
    for (AFToastView *toast : toasts())
        delete toast;
    const auto manager = AFUploadManager::sharedManager();
    // A large folder task is prepared off the main thread and joins the list a little later.
    while (manager->allTasks().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    manager->removeAllTasks();
}

void BM_ChooseFolderUntilToast(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        g_window->page<AFDriveFileActions>().handleSelectedFiles({QUrl::fromLocalFile(g_folder)});
        while (toasts().isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        clearToastsAndTasks();
        state.ResumeTiming();
    }
    state.counters["files"] = g_files;
}
BENCHMARK(BM_ChooseFolderUntilToast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildFolderTree(benchmark::State &state)
{
    for (auto _ : state) {
        AFFileNodePtr root = AFUploadChoice::buildFolderTree(QStringLiteral("Chosen"), g_folder, QStringLiteral("0"));
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_BuildFolderTree)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindPrintf(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        find.start(QStringLiteral("find"), {g_folder, QStringLiteral("-printf"), QStringLiteral("%s\\n")});
        find.waitForFinished(-1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_FindPrintf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, home.path().toUtf8());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false"));
    if (const int files = qEnvironmentVariableIntValue("HALVERN_BENCH_UPLOAD_FILES"); files >= kDepth)
        g_files = files;
    makeTree(home.path());
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("1001"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    // Uploads are not started: only the choice's way into the task list is measured.
    AFUploadManager::sharedManager()->setMaxConcurrentUploads(0);

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
    AFMainWindowController window(std::move(options));
    window.windowDidLoad();
    window.window()->resize(1200, 750);
    window.window()->show();
    g_window = &window;
    // The transfer page is made by the first choice; one warm-up choice keeps that out of the figures.
    window.page<AFDriveFileActions>().handleSelectedFiles({QUrl::fromLocalFile(g_folder)});
    while (toasts().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clearToastsAndTasks();
    QProcess::execute(QStringLiteral("find"), {g_folder, QStringLiteral("-printf"), QStringLiteral("")});
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
