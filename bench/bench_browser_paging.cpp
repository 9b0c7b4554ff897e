// The drive browser's page switches and scrolling against a plain QTableView, offscreen, both
// fed with the same pages of a 100,000-entry folder from the stand-in service on 127.0.0.1.
//
//   switch   reply in → row records built → list reloaded → painted (median and p95 of 20)
//   scroll   one frame: scroll three rows down and paint, over a 1,000-row page (p95 and max)
//   RSS      peak, and after 50 page switches compared with after the first 5 (freed memory is
//            handed back to the system before each reading: the stand-in service runs in this
//            process and copies the whole folder per request, which the allocator would keep),
//            with the heap in use at both readings (what the RSS holds beyond it is free memory
//            the allocator could not hand back, mostly left by the stand-in's copies)
//   memory   the heap each side holds for the page it shows: the browser's with the page against
//            the browser emptied, the peer's with its model filled against emptied, the records
//            kept by the bench in both (medians of 5). The process's RSS cannot tell them apart:
//            both sides and the stand-in share it.
//
// The peer is a QTableView over a QAbstractTableModel of the same records (name, size, type,
// date texts made by the same formatters). Aim: switch ≤ 3× peer, scroll p95 ≤ 2× peer and
// below 16 ms, no RSS growth. Run: QT_QPA_PLATFORM=offscreen ./bench_browser_paging
#include "bench/bench_stats.h"
#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "app/AFDataCenter.h"
#include "browser/AFBrowserFormatters.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileTypeTables.h"
#include "browser/BrowserState.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <functional>

namespace {

constexpr qint64 kEntries = 100000;
constexpr int kSwitches = 20;

struct Reply {
    AFFileNodeList files;
    AFFileNodeList path;
    qint64 total = 0;
    platform::OptionalError error;
};

void spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Inside a measurement: the condition is checked after every pass over the pending events, so the
// time measured ends when the work is done rather than at the end of a time slice.
void spinUntilDone(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents);
}

using bench::percentile;

qint64 statusKB(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The peer: a plain model of text records.
class PlainModel : public QAbstractTableModel {
public:
    struct Record {
        QString name, size, type, date;
    };
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        const Record &r = m_rows.at(index.row());
        switch (index.column()) {
        case 0: return r.name;
        case 1: return r.size;
        case 2: return r.type;
        default: return r.date;
        }
    }
    void setFiles(const AFFileNodeList &files)
    {
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(files.size());
        const QDateTime now = QDateTime::currentDateTime();
        for (const AFFileNodePtr &n : files)
            m_rows.append({n->fileName(), n->isDirectory() ? QString() : AFBrowserFormatters::formatFileSize(n->fileSize()),
                           n->isDirectory() ? AFFileTypeTables::kFolderType : AFFileTypeTables::getFileTypeFromExtension(n->fileExtension()),
                           AFBrowserFormatters::formatFileDate(n->modifyTime(), now)});
        endResetModel();
    }

private:
    QList<Record> m_rows;
};

struct Result {
    double switchMedian = 0, switchP95 = 0, scrollP95 = 0, scrollMax = 0;
};

// The heap in use, after the pending events have run and freed memory has gone back.
qint64 liveHeapBytes()
{
    for (int pass = 0; pass < 5; ++pass)
        QApplication::processEvents();
    malloc_trim(0);
    return qint64(mallinfo2().uordblks);
}

QList<double> scrollFrames(QAbstractItemView *view)
{
    QList<double> frames;
    view->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    QElapsedTimer clock;
    for (int step = 0; step < 150; ++step) {
        clock.start();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 180);
        view->viewport()->repaint();
        frames << double(clock.nsecsElapsed()) / 1e6;
    }
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, home.path().toUtf8());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nhalvern.*.warning=false"));

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    // HALVERN_BENCH_ENTRIES shrinks the folder for quick profiling runs.
    const qint64 entries = qEnvironmentVariableIsSet("HALVERN_BENCH_ENTRIES") ? qEnvironmentVariableIntValue("HALVERN_BENCH_ENTRIES") : kEntries;
    const QString folder = standin::RemoteTree::of(service)->seedLargeFolder(QStringLiteral("0"), QStringLiteral("big"), entries);
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("42"));
    user->setCookie(QStringLiteral("UID=42_a1; CID=c1; SEID=s1; KID=k1"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
    AFMainWindowController window(std::move(options));
    window.windowDidLoad();
    window.window()->resize(1200, 750);
    window.window()->show();
    BrowserState &b = window.page<AFDrivePage>().browserState();
    platform::ui::TableView *table = b.fileTableView;

    // Replies are held until the measurement starts, so that only the window's work is timed.
    const auto lister = b.lister;
    std::optional<Reply> held;
    std::function<void(const AFFileNodeList &, const AFFileNodeList &, qint64, const platform::OptionalError &)> pending;
    // Only the reply of the latest request is held: a page-size change and the navigation after
    // it both ask, and the window drops the earlier one anyway.
    int requests = 0;
    b.lister = [&](const QString &f, qint64 page, qint64 limit, const QString &sort, bool asc, auto done) {
        const int request = ++requests;
        lister(f, page, limit, sort, asc, [&, done, request](auto files, auto path, qint64 total, auto error) {
            platform::runOnMain([&, done, request, files, path, total, error] {
                if (request != requests)
                    return;
                pending = done;
                held = Reply{files, path, total, error};
            });
        });
    };
    QTableView peer;
    PlainModel model;
    peer.setModel(&model);
    peer.verticalHeader()->setDefaultSectionSize(60);
    peer.verticalHeader()->hide();
    peer.resize(table->size());
    peer.show();

    // Shows `files` as the browser's next page (another page number, answered with them).
    const auto showInBrowser = [&](const AFFileNodeList &files) {
        held.reset();
        AFDrivePage &drive = window.page<AFDrivePage>();
        drive.goToPage(drive.currentPage() == 1 ? 2 : 1);
        spinUntil([&] { return held.has_value(); });
        pending(files, held->path, held->total, held->error);
        spinUntilDone([&] { return drive.fileDataArray().size() == files.size(); });
        table->viewport()->repaint();
    };
    // The heap each side holds for `files` (both show them on entry and on return), in bytes.
    const auto viewMemory = [&](const AFFileNodeList &files) {
        QList<double> ours, peers;
        for (int round = 0; round < 5; ++round) {
            const qint64 shown = liveHeapBytes();
            model.setFiles({});
            peer.viewport()->repaint();
            peers << double(shown - liveHeapBytes());
            model.setFiles(files);
            peer.viewport()->repaint();
            const qint64 shownAgain = liveHeapBytes();
            showInBrowser({});
            ours << double(shownAgain - liveHeapBytes());
            showInBrowser(files);
        }
        return std::pair{percentile(ours, 0.5), percentile(peers, 0.5)};
    };
    // The heap of the browser's row records alone (one dictionary a row), in bytes: the share of
    // the browser's memory that its record form sets, whatever the view does.
    const auto recordMemory = [](const AFFileNodeList &files) {
        const qint64 before = liveHeapBytes();
        QVariantList rows;
        rows.reserve(files.size());
        for (const AFFileNodePtr &node : files)
            rows.append(AFDriveRowRecord::createDisplayDictForFileNode(node));
        return double(liveHeapBytes() - before);
    };
    QStringList memoryLines;

    std::printf("%-6s %-8s %10s %10s %10s %10s\n", "size", "side", "switch_md", "switch_95", "scroll_95", "scroll_max");
    qint64 rssAfter5 = 0, rssAfter50 = 0, heapAfter5 = 0, heapAfter50 = 0;
    int switches = 0;
    for (qint64 pageSize : {50, 200, 1000}) {
        center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), pageSize}});
        QApplication::processEvents();
        QList<double> ours, theirs;
        AFFileNodeList lastFiles;
        for (int i = 0; i < kSwitches + 1; ++i) {
            held.reset();
            const qint64 page = 1 + (i % 40);
            if (i == 0)
                window.page<AFDrivePage>().navigateToCloudDirectory(folder);
            else
                window.page<AFDrivePage>().goToPage(page == window.page<AFDrivePage>().currentPage() ? page + 1 : page);
            spinUntil([&] { return held.has_value(); });
            const Reply reply = *held;
            QElapsedTimer clock;
            clock.start();
            pending(reply.files, reply.path, reply.total, reply.error);
            spinUntilDone([&] { return window.page<AFDrivePage>().fileDataArray().size() == reply.files.size(); });
            table->viewport()->repaint();
            const double mine = double(clock.nsecsElapsed()) / 1e6;
            clock.start();
            model.setFiles(reply.files);
            peer.viewport()->repaint();
            const double peers = double(clock.nsecsElapsed()) / 1e6;
            if (i > 0) { // the first switch warms both sides up
                ours << mine;
                theirs << peers;
            }
            lastFiles = reply.files;
            ++switches;
        }
        Result me{percentile(ours, 0.5), percentile(ours, 0.95)};
        Result pe{percentile(theirs, 0.5), percentile(theirs, 0.95)};
        if (pageSize == 1000) {
            const QList<double> mine = scrollFrames(table);
            const QList<double> peers = scrollFrames(&peer);
            me.scrollP95 = percentile(mine, 0.95);
            me.scrollMax = percentile(mine, 1.0);
            pe.scrollP95 = percentile(peers, 0.95);
            pe.scrollMax = percentile(peers, 1.0);
        }
        const auto [ourBytes, peerBytes] = viewMemory(lastFiles);
        const double recordBytes = recordMemory(lastFiles);
        memoryLines << QString::asprintf("memory, %lld rows: browser %.0f KB (%.0f B a row, its row records alone %.0f B), "
                                         "peer %.0f KB (%.0f B a row), %.1fx",
                                         static_cast<long long>(pageSize), ourBytes / 1024, ourBytes / double(pageSize),
                                         recordBytes / double(pageSize), peerBytes / 1024, peerBytes / double(pageSize),
                                         ourBytes / std::max(1.0, peerBytes));
        std::printf("%-6lld %-8s %10.2f %10.2f %10.2f %10.2f\n", static_cast<long long>(pageSize), "browser", me.switchMedian,
                    me.switchP95, me.scrollP95, me.scrollMax);
        std::printf("%-6lld %-8s %10.2f %10.2f %10.2f %10.2f\n", static_cast<long long>(pageSize), "peer", pe.switchMedian,
                    pe.switchP95, pe.scrollP95, pe.scrollMax);
    }
    // The memory trend: 5 switches at 200 rows a page, then 50 more.
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 200}});
    switches = 0;
    while (switches < 55) {
        if (switches == 5) {
            heapAfter5 = liveHeapBytes();
            rssAfter5 = statusKB("VmRSS:");
        }
        held.reset();
        window.page<AFDrivePage>().goToPage(1 + (switches % 40) == window.page<AFDrivePage>().currentPage() ? 2 + (switches % 40) : 1 + (switches % 40));
        spinUntil([&] { return held.has_value(); });
        pending(held->files, held->path, held->total, held->error);
        spinUntil([&] { return !window.page<AFDrivePage>().fileDataArray().isEmpty(); });
        table->viewport()->repaint();
        ++switches;
    }
    heapAfter50 = liveHeapBytes();
    rssAfter50 = statusKB("VmRSS:");
    for (const QString &line : std::as_const(memoryLines))
        std::printf("%s\n", qPrintable(line));
    std::printf("RSS: peak %lld KB, after 5 switches %lld KB, after 50 more %lld KB\n",
                static_cast<long long>(statusKB("VmHWM:")), static_cast<long long>(rssAfter5),
                static_cast<long long>(rssAfter50));
    std::printf("heap in use: after 5 switches %lld KB, after 50 more %lld KB\n", static_cast<long long>(heapAfter5 / 1024),
                static_cast<long long>(heapAfter50 / 1024));
    return 0;
}
