// The saved download list: writing and reading "TransferTasks.plist" for 5 folder tasks of
// 10,000 children each, against libplist's own writing and reading of the same file in the same
// run (the task list is a keyed archive inside a binary property list, so libplist alone is the
// floor). Counters: file size, and the peak memory of one save or load (measured in a forked
// child, so the runs do not see each other's heap).
//
// BM_FolderResumeRecord*: one folder's resume record ("main.plist" body, 10,000 children) as the
// folder scheduler makes it every second while children end: the first save, a later save that
// keeps the unchanged children's entries (one child changed), and the road through libplist's
// tree and writer (nodeFromVariant, plist_to_bin) as the peer.
//
// BM_TaskListSaveIntoFile: the same save, each task archived into the file as it comes (the file
// written in pieces) instead of the whole archive built in memory first.
//
// BM_FolderFileList/<files>/<streamed>: a folder upload's file list (one dictionary a file) written
// as the folder's first save writes it: all dictionaries made and archived in memory, then written
// (0), or each made from the compact record and archived into the file in turn (1). Counters: the
// peak per file, in bytes.
//
// BM_FlatList/<items>/<reader>: one binary property list holding a flat list of short strings, read
// into values (1) against libplist's parse of the same bytes alone (0), and written back (2).
//
// BM_StatusBurst: 1,000 status changes spread over one second, each asking for a save; reports
// how many writes reached the disk and whether the file ends holding the last state.
//
//   bench_tasklist --benchmark_repetitions=3

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/keyed_archive.h"
#include "platform/keyed_archive_list_writer.h"
#include "platform/property_list.h"
#include "transfer/AFFolderResumeData.h"
#include "transfer/AFTaskListFile.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferManager.h"
#include "upload/AFUploadResumeManager.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Five folders of 10,000 children give 50,000 child entries in one saved list.
constexpr int kFolders = 5;
constexpr int kChildren = 10000;

// Points at the QTemporaryDir on main's stack, set there before the benchmarks run; the path
// helpers dereference it without a check, so nothing here may be called earlier.
QTemporaryDir *g_dir = nullptr;

// Both ways of saving write this one file and both readers read it, so our reading and libplist's
// work on the same bytes.
QString listPath() { return g_dir->path() + QStringLiteral("/TransferTasks.plist"); }

// Builds the folder tasks in memory only. A child's id is "folder-index", such as "0-123", and the
// status maps and the later benchmarks address children by that id.
QList<AFTransferTaskPtr> makeTasks()
{
    QList<AFTransferTaskPtr> tasks;
    for (int f = 0; f < kFolders; ++f) {
        auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("Folder %1").arg(f), QStringLiteral("pc%1").arg(f),
                                                               QStringLiteral("/home/u/Downloads/Folder %1").arg(f));
        // File i goes under directory i % 50, so each directory holds 200 files: file "0-123" has
        // the parent "0-d23".
        AFFileNodeList files, directories;
        for (int d = 0; d < 50; ++d)
            directories << AFFileNode::create(QStringLiteral("%1-d%2").arg(f).arg(d), QStringLiteral("root%1").arg(f),
                                              QStringLiteral("dir %1").arg(d), true);
        for (int i = 0; i < kChildren; ++i) {
            auto file = AFFileNode::create(QStringLiteral("%1-%2").arg(f).arg(i), QStringLiteral("%1-d%2").arg(f).arg(i % 50),
                                           QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
            file->setFileSize(1000000 + i);
            // Pads the hexadecimal index to 40 characters with 'A', so 255 becomes 38 times 'A'
            // and "ff". No two children of a folder share a hash, which keeps the strings in the
            // file distinct.
            file->setSha1(QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('A')));
            file->setPickCode(QStringLiteral("pc%1x%2").arg(f).arg(i));
            files << file;
        }
        task->setFolderStructureWithFiles(files, directories, QStringLiteral("root%1").arg(f));
        // Maps filled at once (each single update recounts the whole map).
        QVariantMap statuses = task->childFileStatus(), progress = task->childFileProgress();
        // Every third child is completed: 0, 3, up to 9999, which makes 3,334 of the 10,000. The
        // others keep what setting the structure gave them.
        for (int i = 0; i < kChildren; i += 3) {
            statuses.insert(QStringLiteral("%1-%2").arg(f).arg(i), qint64(AFTransferTask::Completed));
            progress.insert(QStringLiteral("%1-%2").arg(f).arg(i), 1.0);
        }
        task->setChildFileStatus(statuses);
        task->setChildFileProgress(progress);
        // Child 0 is already completed in the map. This single update brings one recount over the
        // filled map, where updating child by child would have brought 3,334.
        task->updateChildFileStatus(AFTransferTask::Completed, QStringLiteral("%1-0").arg(f));
        // Set last, so that the task is saved as paused whatever the child update did to its
        // status.
        task->setStatus(AFTransferTask::Paused);
        tasks << task;
    }
    return tasks;
}

// Made on the first call and then shared by all benchmarks, which is why some call it before their
// loop: the building stays out of the time. The pointers are shared too, so the child changes made
// by BM_FolderResumeRecordAgain and BM_StatusBurst stay in the first task for whatever runs after
// them.
const QList<AFTransferTaskPtr> &tasks()
{
    static const QList<AFTransferTaskPtr> list = makeTasks();
    return list;
}

// Holds the whole encoded list in memory before the write, which is the peak that saveIntoFile()
// is compared with. The load and libplist benchmarks also call it to put the file in place.
void save()
{
    const QByteArray data = AFTaskListFile::encode(tasks());
    platform::writeFileAtomically(listPath(), data, 0600);
}

// Gives the number of tasks, or -1 when the list does not decode. The file must exist, so save()
// has to come first: the read's result is dereferenced unchecked.
qsizetype load()
{
    const auto data = platform::readWholeFile(listPath());
    const auto result = AFTaskListFile::decode(*data);
    return result.tasks ? result.tasks->size() : -1;
}

// Leaves `root` to the caller, so one tree can be written again and again. It writes to a file of
// its own, so the list that the readers use is not replaced.
void libplistWrite(plist_t root)
{
    char *out = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &out, &length);
    // QByteArray copies the bytes here, so libplist's buffer can be freed with libplist's own
    // function right after.
    platform::writeFileAtomically(g_dir->path() + QStringLiteral("/libplist.plist"), QByteArray(out, qsizetype(length)), 0600);
    plist_to_bin_free(out);
}

// Stops at the property list's tree and does not turn the keyed archive into tasks, which is the
// part of load() that comes on top.
void libplistRead()
{
    const auto data = platform::readWholeFile(listPath());
    plist_t root = nullptr;
    plist_from_bin(data->constData(), uint32_t(data->size()), &root);
    plist_free(root);
}

// The caller owns the returned tree and releases it with plist_free.
plist_t parsedList()
{
    const auto data = platform::readWholeFile(listPath());
    plist_t root = nullptr;
    plist_from_bin(data->constData(), uint32_t(data->size()), &root);
    return root;
}

// Peak resident memory added by `work`, in KiB, measured in a forked child.
double peakKiB(const std::function<void()> &work)
{
    // Carries one number, the child's result, back to the parent.
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    // The child starts with a copy of the parent's memory, so `work` finds the tasks and trees
    // already made. Only the calling thread exists in the child, so `work` must not wait for
    // another one.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Picks the number out of a line such as "VmRSS:   1234 kB", here 1234; 0 when the key is
        // not there.
        auto status = [](const char *key) {
            QFile file(QStringLiteral("/proc/self/status"));
            file.open(QIODevice::ReadOnly);
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith(key))
                    return line.mid(int(strlen(key))).trimmed().split(' ').first().toLongLong();
            }
            return 0LL;
        };
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5"); // resets the peak to the current size
        reset.close();
        // Read after the reset and before the work, so the data already in memory is taken off: a
        // base of 300,000 and a peak of 420,000 report 120,000 KiB.
        const long long before = status("VmRSS:");
        work();
        // The child then leaves through _exit, which skips exit handlers and does not flush output
        // buffers inherited from the parent, so nothing is printed twice.
        const long long peak = status("VmHWM:") - before;
        (void)!::write(fds[1], &peak, sizeof peak);
        ::_exit(0);
    }
    ::close(fds[1]);
    // Stays -1 when the child ends without writing. The parent has closed its own writing end, so
    // the read then returns at the end of the pipe instead of blocking.
    long long peak = -1;
    (void)!::read(fds[0], &peak, sizeof peak);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return double(peak);
}

void BM_TaskListSave(benchmark::State &state)
{
    // Builds the shared tasks before the clock runs; otherwise the first iteration would pay for
    // them.
    tasks();
    for (auto _ : state)
        save();
    state.counters["bytes"] = double(QFileInfo(listPath()).size());
    state.counters["peak_KiB"] = peakKiB(save);
}

// Same path and mode as save(), so the two differ only in how the archive reaches the disk.
void saveIntoFile()
{
    platform::AtomicWriteOptions options;
    options.mode = 0600;
    AFTaskListFile::write(listPath(), tasks(), options);
}

void BM_TaskListSaveIntoFile(benchmark::State &state)
{
    tasks();
    for (auto _ : state)
        saveIntoFile();
    state.counters["bytes"] = double(QFileInfo(listPath()).size());
    state.counters["peak_KiB"] = peakKiB(saveIntoFile);
}

// Entry 12 is "f000012.bin" in "d2" with the path "/Bench/d2/f000012.bin". The values are given by
// position, so they must follow the order of FileListEntry's fields.
std::vector<AFUploadResumeManager::FileListEntry> fileListEntries(int count)
{
    std::vector<AFUploadResumeManager::FileListEntry> entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        entries.push_back({QString(), QStringLiteral("f%1.bin").arg(i, 6, 10, QLatin1Char('0')), QString(), QString(),
                           QStringLiteral("d%1").arg(i % 10), QStringLiteral("/Bench/d%1/f%2.bin").arg(i % 10).arg(i, 6, 10, QLatin1Char('0')),
                           4096, false});
    return entries;
}

void BM_FolderFileList(benchmark::State &state)
{
    // The compact records are made outside both the timing and the peak, so the figures show only
    // what writing them costs.
    const auto entries = fileListEntries(int(state.range(0)));
    const bool streamed = state.range(1) != 0;
    const QString path = g_dir->path() + QStringLiteral("/child.files");
    const auto write = [&] {
        if (streamed) {
            // Each dictionary is a temporary that goes after its append, so the dictionaries are
            // never all alive together.
            platform::KeyedArchiveListWriter list(path);
            for (const auto &entry : entries)
                list.append(AFUploadResumeManager::serializeFileListEntry(entry));
            list.finish();
            return;
        }
        // Here all dictionaries stay alive while the archive is made from them, so the peak holds
        // both.
        QVariantList dictionaries;
        for (const auto &entry : entries)
            dictionaries.append(AFUploadResumeManager::serializeFileListEntry(entry));
        platform::writeFileAtomically(path, platform::archivedData(QVariant(dictionaries)));
    };
    for (auto _ : state)
        write();
    state.counters["bytes"] = double(QFileInfo(path).size());
    // KiB turned into bytes and shared among the files: 20,000 KiB over 10,000 files is 2,048
    // bytes each.
    state.counters["peak_B_per_file"] = peakKiB(write) * 1024.0 / double(entries.size());
}

void BM_TaskListLoad(benchmark::State &state)
{
    // Writes the file itself, so the benchmark also works when a filter selects it alone.
    save();
    for (auto _ : state)
        benchmark::DoNotOptimize(load());
    // One more load outside the timing; it shows 5 when the list decodes and -1 when it does not.
    state.counters["tasks"] = double(load());
    state.counters["peak_KiB"] = peakKiB([] { load(); });
}

void BM_LibplistWrite(benchmark::State &state)
{
    save();
    // Parsed once outside the loop, so the time covers making the binary form and writing the
    // file, not building the tree.
    plist_t root = parsedList();
    for (auto _ : state)
        libplistWrite(root);
    state.counters["bytes"] = double(QFileInfo(g_dir->path() + QStringLiteral("/libplist.plist")).size());
    // The forked child works on its own copy of the tree, so the parent still has to free it
    // below.
    state.counters["peak_KiB"] = peakKiB([root] { libplistWrite(root); });
    plist_free(root);
}

void BM_LibplistRead(benchmark::State &state)
{
    save();
    for (auto _ : state)
        libplistRead();
    state.counters["peak_KiB"] = peakKiB(libplistRead);
}

// The save time is a fixed value rather than the clock's, so every record is encoded from the same
// state.
folder_resume::SchedulerState resumeState()
{
    folder_resume::SchedulerState state;
    state.isRunning = true;
    state.saveTime = 1.7e9;
    return state;
}

void BM_FolderResumeRecord(benchmark::State &state)
{
    const AFTransferTaskPtr task = tasks().first();
    qsizetype bytes = 0;
    for (auto _ : state) {
        // A new cache for each iteration leaves no entry to reuse, which makes every pass a first
        // save. A failed write shows as 0 bytes.
        folder_resume::EntryCache cache;
        bytes = platform::dataFromPropertyList(folder_resume::encode(*task, resumeState(), &cache),
                                               platform::PropertyListFormat::Binary)
                    .value_or(QByteArray())
                    .size();
    }
    state.counters["bytes"] = double(bytes);
}

void BM_FolderResumeRecordAgain(benchmark::State &state)
{
    const AFTransferTaskPtr task = tasks().first();
    folder_resume::EntryCache cache;
    // Fills the cache before the loop, so that already the first timed pass is a later save.
    folder_resume::encode(*task, resumeState(), &cache);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The changed child moves on by one each pass, "0-1", "0-2" and so on, back to "0-0" after
        // 10,000. The update recounts the whole map, so it is kept out of the timing.
        task->updateChildFileProgress(double(i % 100) / 100.0, QStringLiteral("0-%1").arg(++i % kChildren));
        state.ResumeTiming();
        benchmark::DoNotOptimize(platform::dataFromPropertyList(folder_resume::encode(*task, resumeState(), &cache),
                                                                platform::PropertyListFormat::Binary));
    }
}

void BM_FolderResumeRecordLibplist(benchmark::State &state)
{
    const AFTransferTaskPtr task = tasks().first();
    qsizetype bytes = 0;
    for (auto _ : state) {
        // No cache is passed, so all entries are made anew as in BM_FolderResumeRecord. The tree
        // made here is released by freeNode in the same pass, and both are part of the time.
        void *tree = platform::plist_detail::nodeFromVariant(folder_resume::encode(*task, resumeState()));
        char *out = nullptr;
        uint32_t length = 0;
        plist_to_bin(static_cast<plist_t>(tree), &out, &length);
        bytes = qsizetype(length);
        plist_to_bin_free(out);
        platform::plist_detail::freeNode(tree);
    }
    state.counters["bytes"] = double(bytes);
}

// Gives an empty array when the list cannot be written; BM_FlatList checks for that.
QByteArray flatListBytes(int count)
{
    QVariantList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("child-%1.dat").arg(i));
    return platform::dataFromPropertyList(list).value_or(QByteArray());
}

void BM_FlatList(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray bytes = flatListBytes(count);
    const QVariant value = platform::propertyListFromData(bytes).value_or(QVariant());
    // Checked before timing, so that a failed write or a list that lost items is reported as an
    // error and not as a fast run.
    if (bytes.isEmpty() || value.toList().size() != count) {
        state.SkipWithError("the list did not make the round trip");
        return;
    }
    for (auto _ : state) {
        // The second argument selects the road. Bytes and values are both ready before the loop,
        // so reading does not include writing, nor the other way round.
        switch (state.range(1)) {
        case 0: {
            plist_t root = nullptr;
            plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
            benchmark::DoNotOptimize(root);
            plist_free(root);
            break;
        }
        case 1:
            benchmark::DoNotOptimize(platform::propertyListFromData(bytes));
            break;
        default:
            benchmark::DoNotOptimize(platform::dataFromPropertyList(value));
            break;
        }
    }
    state.counters["bytes"] = double(bytes.size());
}

void BM_StatusBurst(benchmark::State &state)
{
    for (auto _ : state) {
        // A new folder for each pass, so the manager finds no list from an earlier one.
        QTemporaryDir folder;
        AFTransferManager::Options options;
        options.supportFolder = folder.path();
        options.config = std::make_shared<AFTransferConfig>();
        auto manager = AFTransferManager::create(options);
        for (const AFTransferTaskPtr &task : tasks())
            manager->addTask(task);
        // Adding the tasks may ask for saves of its own; they are waited for before the count is
        // taken, so that only the burst's writes are in the difference.
        manager->waitForPendingSaves(std::chrono::seconds(60));
        const qint64 before = manager->writeCount();
        const AFTransferTaskPtr target = tasks().first();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) {
            // Odd steps set Running and even ones Completed, each on a child of its own. The last
            // step, 999, leaves child "0-999" running and a transferred size of 999, which is what
            // the check below looks for.
            target->updateChildFileStatus(i % 2 ? AFTransferTask::Running : AFTransferTask::Completed,
                                          QStringLiteral("0-%1").arg(i));
            target->setTransferredSize(i);
            manager->saveTasks();
            // Waits for a point counted from the start, not for a length of time, so a slow step
            // does not shift the later ones: step i ends at i + 1 ms, and the 1,000 steps fill one
            // second.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i + 1));
        }
        // The last request may still be pending here; both the count and the file are read only
        // after it has been written.
        manager->waitForPendingSaves(std::chrono::seconds(60));
        state.counters["writes"] = double(manager->writeCount() - before);
        const auto data = platform::readWholeFile(manager->tasksFilePath());
        const auto result = data ? AFTaskListFile::decode(*data) : AFTaskListFile::ReadResult();
        // The changed task was added first and is looked for first in the file. Size and child
        // status must both be those of the last step, so a file from an earlier step gives 0.
        const bool last = result.tasks && result.tasks->first()->transferredSize() == 999
                          && result.tasks->first()->childFileStatus().value(QStringLiteral("0-999")).toLongLong()
                                 == AFTransferTask::Running;
        state.counters["last_holds_last"] = last ? 1 : 0;
        manager.reset();
    }
}

} // namespace

// Real time is used throughout because a save also waits for the disk, which processor time would
// leave out.
BENCHMARK(BM_TaskListSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_TaskListSaveIntoFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
// Four sizes times two ways of writing make eight runs; the first value is range(0), the second
// range(1).
BENCHMARK(BM_FolderFileList)
    ->ArgsProduct({{2000, 10000, 50000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_LibplistWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_TaskListLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_LibplistRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_FolderResumeRecord)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_FolderResumeRecordAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_FolderResumeRecordLibplist)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_FlatList)
    ->ArgsProduct({{10000, 80000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);
// Fixed to one pass, since a burst takes a second by design and the counters describe a single
// burst.
BENCHMARK(BM_StatusBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The environment is changed before the application and the platform code start, so that paths
    // derived from it lie in the temporary home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QCoreApplication app(argc, argv);
    platform::DispatchQueue::main();
    QTemporaryDir dir;
    // `dir` lives until main returns, so the pointer holds for all the benchmarks run below.
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
