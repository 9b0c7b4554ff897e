// The backup window, offscreen: the contacts kind with 2,000 rows, against a plain QTableView
// over a QStandardItemModel of the same checkbox rows (row height 60), in the same run; then a
// run's progress messages at 200 a second for 10 s.
//
//   select-all   clicking "全选" on (every row ticked, the visible rows rebuilt and painted), median of 7
//   scroll       a full scroll from the top to the end, one row (60 pt) a step, each step painted:
//                the whole scroll and its longest frame
//   stall        the longest gap between two turns of the main loop while the messages arrive
//                (each re-posted to the main queue, the bar and the status text updated)
//
// Aim: select-all and scroll within 2× the plain table's; longest frame and longest stall under
// 16 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_backup_window
#include "backup/AFBackupManager.h"
#include "backup/windows/AFBackupManaging.h"
#include "backup/windows/AFBackupWindowController.h"
#include "bench/bench_stats.h"
#include "platform/ui/table_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kRows = 2000;
constexpr int kRepeats = 7;

using bench::msSince;
using bench::percentile;

class Manager : public AFBackupManaging {
public:
    Manager()
    {
        for (qint64 type = 0; type <= 6; ++type)
            items << AFBackupItem::initWithType(type);
    }
    void setDelegate(std::weak_ptr<AFBackupManagerDelegate> d) override { delegate = std::move(d); }
    QList<AFBackupItemPtr> fetchBackupItems() const override { return items; }
    bool startBackupWithItems(const QList<AFBackupItemPtr> &) override { return running = true; }
    bool isBackingUp() const override { return running; }
    void cancelBackup() override { running = false; }

    QList<AFBackupItemPtr> items;
    std::weak_ptr<AFBackupManagerDelegate> delegate;
    bool running = false;
};

struct Scroll {
    double total = 0;
    double longestFrame = 0;
    QList<double> frames;
};

Scroll fullScroll(QAbstractScrollArea *view)
{
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    Scroll result;
    QElapsedTimer whole;
    whole.start();
    for (int value = 0; value <= bar->maximum(); value += 60) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(value);
        view->viewport()->repaint();
        QApplication::processEvents();
        result.frames << msSince(frame);
        result.longestFrame = std::max(result.longestFrame, result.frames.last());
    }
    result.total = msSince(whole);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));

    QList<platform::VCardContact> contacts;
    for (int i = 0; i < kRows; ++i) {
        platform::VCardContact contact;
        contact.givenName = QStringLiteral("联系人%1").arg(i);
        contact.phoneNumbers << platform::LabeledValue{QStringLiteral("main"), QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'))};
        contacts << contact;
    }

    auto manager = std::make_shared<Manager>();
    AFBackupWindowController controller(manager);
    controller.showBackupWindow();
    controller.setContacts(contacts);
    QApplication::processEvents();
    QWidget *window = controller.backupWindow();
    auto *table = window->findChild<platform::ui::TableView *>(QStringLiteral("contentTableView"));
    auto *selectAll = window->findChild<QCheckBox *>(QStringLiteral("selectAllButton"));

    // The peer: the same rows as checkable items of a plain model.
    QStandardItemModel model(kRows, 1);
    for (int i = 0; i < kRows; ++i) {
        auto *item = new QStandardItem(contacts.at(i).givenName + QLatin1Char('\n') + contacts.at(i).phoneNumbers.first().value);
        item->setCheckable(true);
        model.setItem(i, 0, item);
    }
    QTableView peer;
    peer.setModel(&model);
    peer.horizontalHeader()->hide();
    peer.verticalHeader()->hide();
    peer.verticalHeader()->setDefaultSectionSize(60);
    peer.horizontalHeader()->setStretchLastSection(true);
    peer.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel); // as ours: one row is 60 steps of the bar
    peer.resize(table->size());
    peer.show();
    QApplication::processEvents();

    QList<double> ours, theirs;
    for (int r = 0; r < kRepeats; ++r) {
        if (selectAll->isChecked())
            selectAll->click();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        selectAll->click();
        table->viewport()->repaint();
        ours << msSince(clock);

        for (int i = 0; i < kRows; ++i)
            model.item(i)->setCheckState(Qt::Unchecked);
        QApplication::processEvents();
        clock.restart();
        for (int i = 0; i < kRows; ++i)
            model.item(i)->setCheckState(Qt::Checked);
        peer.viewport()->repaint();
        theirs << msSince(clock);
    }
    const Scroll ourScroll = fullScroll(table);
    const Scroll peerScroll = fullScroll(&peer);

    // Progress messages: 200 a second for 10 s, each through the manager's delegate.
    const auto real = AFBackupManager::create();
    const AFBackupItemPtr documents = manager->items.at(4);
    QTimer sender;
    int sent = 0;
    sender.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        if (const auto d = manager->delegate.lock())
            d->backupManagerDidUpdateProgress(*real, double(sent % 100) / 100, documents);
        ++sent;
    });
    double longestStall = 0;
    QList<double> stalls;
    QElapsedTimer turn;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        stalls << msSince(turn);
        longestStall = std::max(longestStall, stalls.last());
        turn.restart();
    });
    QElapsedTimer run;
    run.start();
    sender.start(5);
    probe.start(0);
    turn.start();
    while (run.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    sender.stop();
    probe.stop();

    std::printf("backup window, %d contact rows (offscreen)\n", kRows);
    std::printf("  select-all   ours %.2f ms   plain table %.2f ms   ratio %.2f (median of %d)\n", percentile(ours, 0.5),
                percentile(theirs, 0.5), percentile(ours, 0.5) / std::max(0.001, percentile(theirs, 0.5)), kRepeats);
    std::printf("  full scroll  ours %.1f ms (frame p99 %.2f ms, longest %.2f ms)   plain table %.1f ms (frame p99 %.2f ms, "
                "longest %.2f ms)   ratio %.2f\n",
                ourScroll.total, percentile(ourScroll.frames, 0.99), ourScroll.longestFrame, peerScroll.total,
                percentile(peerScroll.frames, 0.99), peerScroll.longestFrame, ourScroll.total / std::max(0.001, peerScroll.total));
    std::printf("  progress     %d messages in 10 s, main-loop gap p99 %.2f ms, p99.9 %.2f ms, longest %.2f ms\n", sent,
                percentile(stalls, 0.99), percentile(stalls, 0.999), longestStall);
    return 0;
}
