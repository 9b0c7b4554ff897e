// Dropping a folder of 100,000 entries onto the cloud file table (offscreen): the main thread's
// time from the drop until the toast is on screen, against `find DIR -printf '%s\n'` over the same
// warm tree in the same run (the walk alone, as a floor). Aim: at most 3x find.
//
// BM_SaveTasksWithLargeFolder: the upload manager's saveTasks with that folder task in the list;
// counters: the archive's and the property list's size.
//
//   bench_drag_upload [--benchmark_repetitions=3]
//   HALVERN_BENCH_DROP_ENTRIES=<n> changes the entry count (default 100000).

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "ui/AFToastView.h"
#include "upload/AFUploadManager.h"
#include "upload/windows/AFDragUploadDropTarget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

QTemporaryDir *g_dir = nullptr;
QString g_folder;
int g_entries = 100000;

// 100 folders of files of one byte each, 100,000 entries in all (folders included).
void makeTree()
{
    g_folder = QDir(g_dir->path()).filePath(QStringLiteral("Dropped"));
    const int folders = 100;
    const int filesPerFolder = g_entries / folders - 1;
    for (int d = 0; d < folders; ++d) {
        const QString dir = QStringLiteral("%1/d%2").arg(g_folder).arg(d);
        QDir().mkpath(dir);
        for (int f = 0; f < filesPerFolder; ++f) {
            QFile file(QStringLiteral("%1/IMG_%2.JPG").arg(dir).arg(f, 5, 10, QLatin1Char('0')));
            if (file.open(QIODevice::WriteOnly))
                file.write("x", 1);
        }
    }
}

struct Window {
    QWidget window;
    QStandardItemModel model;
    QTableView *table = nullptr;
    Window()
    {
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        table = new QTableView(&window);
        table->setModel(&model);
        layout->addWidget(table);
        window.show();
        AFDragUploadDropTarget::sharedTarget()->setupDragSupportForTableView(
            table, [] { return QStringLiteral("0"); }, nullptr);
    }
};

Window *g_window = nullptr;

void dropFolder()
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(g_folder)});
    QWidget *viewport = g_window->table->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
}

void waitForToast()
{
    while (g_window->window.findChildren<AFToastView *>().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void clearToastsAndTasks()
{
    for (AFToastView *toast : g_window->window.findChildren<AFToastView *>())
        delete toast;
    const auto manager = AFUploadManager::sharedManager();
    // The folder task reaches the manager shortly after the toast.
    while (manager->allTasks().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    manager->removeAllTasks();
}

void BM_DropUntilToast(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        dropFolder();
        waitForToast();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        clearToastsAndTasks();
        state.ResumeTiming();
    }
    state.counters["entries"] = g_entries;
}
BENCHMARK(BM_DropUntilToast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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

void BM_SaveTasksWithLargeFolder(benchmark::State &state)
{
    const auto manager = AFUploadManager::sharedManager();
    manager->removeAllTasks();
    dropFolder();
    waitForToast();
    while (manager->allTasks().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto _ : state)
        manager->saveTasks();
    state.counters["archive_bytes"] = double(QFileInfo(manager->archiveFilePath()).size());
    state.counters["plist_bytes"] = double(QFileInfo(manager->tasksFilePath()).size());
    state.counters["child_files"] = double(manager->allTasks().first()->childFiles().value_or(AFFileNodeList()).size());
}
BENCHMARK(BM_SaveTasksWithLargeFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const int entries = qEnvironmentVariableIntValue("HALVERN_BENCH_DROP_ENTRIES"); entries >= 200)
        g_entries = entries;
    QTemporaryDir dir;
    g_dir = &dir;
    makeTree();
    AFUploadManager::Options options;
    options.documentsFolder = QDir(dir.path()).filePath(QStringLiteral("Documents"));
    AFUploadManager::installSharedOptions(options);
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("1001"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    Window window;
    g_window = &window;
    // Warm the page cache with one walk of each kind.
    QProcess::execute(QStringLiteral("find"), {g_folder, QStringLiteral("-printf"), QStringLiteral("")});
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
