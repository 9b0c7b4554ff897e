// The recent-operations list against a plain QTableView, offscreen, both fed with the same
// history replies of the stand-in service on 127.0.0.1 (5,000 records over 300 days, 30 entries a
// page, fetched by the service client before the measurement).
//
//   reload   one reply: read → appended → regrouped by day → rows → table reloaded → painted,
//            for the reply that brings the list to 1,000 records and the one that ends at 5,000
//   scroll   one frame: scroll 180 points down and paint, over the whole list (p95 and max)
//
// The list side is the page's own pieces (history, row map, drawn cells, table); the peer is a
// QTableView over a QAbstractTableModel of the same rows (the same history, one text per row).
// Aim: reload ≤ 3× peer, scroll p95 under 16 ms. Run: QT_QPA_PLATFORM=offscreen ./bench_recent_operations
#include "bench/bench_stats.h"
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_recent.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "viewers/AFRecentOperationCells_p.h"
#include "viewers/AFRecentOperationTable.h"
#include "viewers/core/AFRecentOperationHistory.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Feeds the same stored history replies to the recent-operations table and to a plain Qt table,
// and prints how long each takes to reload and to scroll. It keeps its own clock and does not use
// the benchmark library. Setup fills the service with files and history entries, signs a user in
// and fetches the pages until one comes back empty, all before timing starts. The replies are then
// replayed one by one into two separate histories, one per side, with a forced repaint inside the
// timed span. Scrolling comes last, when both tables hold the full list.
constexpr int kRecords = 5000;
constexpr int kDays = 300;

using bench::percentile;

// The page's data source, as the page serves it.
class ListSide : public AFRecentOperationTable::DataSource {
public:
    // The single source of the table's rows: the methods below look a row up in its row map, so
    // the history has to be updated before the table is told to reload.
    AFRecentOperationHistory history;
    qint64 numberOfRowsInTableView(AFRecentOperationTable *) override { return history.rows().count(); }
    double heightOfRow(AFRecentOperationTable *, qint64 row) override
    {
        return AFRecentOperationRows::heightOf(history.rows().rowAt(row).kind);
    }
    bool shouldSelectRow(AFRecentOperationTable *, qint64 row) override
    {
        return AFRecentOperationRows::isSelectable(history.rows().rowAt(row).kind);
    }
    std::unique_ptr<platform::ui::TableCell> cellForRow(AFRecentOperationTable *, qint64 row) override
    {
        // Makes a new cell on every call and hands its ownership to the caller, so building cells
        // is part of the list's measured cost.
        return recent_operations::cellForRow(history, row, {});
    }
};

// The peer: a plain model of one text per row.
class PlainModel : public QAbstractTableModel {
public:
    // A valid parent has no children, as Qt expects of a flat table; rows exist only under the
    // invalid root index.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(m_rows.at(index.row())) : QVariant();
    }
    // Flattens the groups into single texts, a date title followed by its file names, so a day
    // with 3 records takes 4 rows. The reset calls around the change make the view drop its old
    // row count and indexes; without them it would go on showing the previous state.
    void setGroups(const QList<AFRecentOperationGroup> &groups)
    {
        beginResetModel();
        m_rows.clear();
        for (const AFRecentOperationGroup &group : groups) {
            m_rows << group.dateTitle;
            for (const AFOperationRecord &record : group.records)
                m_rows << record.fileName;
        }
        endResetModel();
    }

private:
    QStringList m_rows;
};

// Returns one time in milliseconds per scroll step. The list is empty when the bar has no range to
// scroll.
QList<double> scrollFrames(QAbstractScrollArea *view)
{
    QList<double> frames;
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    // Lets pending layout work finish, so that the bar's maximum is up to date before the loop
    // tests it.
    QApplication::processEvents();
    QElapsedTimer clock;
    while (bar->value() < bar->maximum()) {
        clock.start();
        // The bar clamps the value, so the last step lands exactly on the maximum and ends the
        // loop. With a maximum of 400 the stops are 180, 360 and 400: three frames.
        bar->setValue(bar->value() + 180);
        // repaint() paints before it returns, which puts the painting inside the clock; update()
        // would only queue it.
        view->viewport()->repaint();
        frames << double(clock.nsecsElapsed()) / 1e6;
    }
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // already in the environment is kept, so the run can also be made on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Redirected before the application object exists, so that paths derived from these variables
    // lead into the temporary directory.
    for (const char *name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, home.path().toUtf8());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nhalvern.*.warning=false"));
    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    auto tree = standin::RemoteTree::of(service);
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("历史"));
    const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("mp4"), QStringLiteral("mp3"), QStringLiteral("pdf"),
                                 QStringLiteral("zip")};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < kRecords; ++i) {
        // The number is padded to five digits and the extension goes round the five kinds: i = 7
        // gives 00007 and, as 7 % 5 is 2, mp3.
        const QString id = tree->addFile(folder, QStringLiteral("记录-%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(extensions.at(i % 5)));
        // Entries lie 300 × 86400 / 5000 = 5184 seconds apart, going back from now, which makes 16
        // or 17 a day. The last one, i = 4999, is just under 300 days old.
        const double when = double(now - qint64(i) * (qint64(kDays) * 86400 / kRecords));
        standin::recentHistoryStandin(service).addEntry(QStringLiteral("1001"), *tree, {{id, when, 0}});
    }
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    // Every page of the history, fetched by the service client.
    QList<QByteArray> replies;
    // Has no end condition of its own: it stops at the first page with no body or no entries. At
    // 30 entries a page, 5,000 records fill 167 pages, the last with 20, and the 168th request
    // comes back empty.
    for (qint64 start = 0;; start += AFRecentOperationRequest::kPageSize) {
        std::optional<QByteArray> body;
        bool done = false;
        AFNetworkManager::sharedManager()->sendRequest(AFRecentOperationRequest::historyAddress(start), QStringLiteral("GET"), {},
                                                       std::nullopt, [&](const std::optional<QByteArray> &data, const auto &) {
                                                           body = data;
                                                           done = true;
                                                       });
        while (!done)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!body || AFRecentOperationReply::read(*body, 0).entryCount == 0) {
            if (replies.isEmpty())
                std::fprintf(stderr, "no history: %s\n", body ? body->left(200).constData() : "(request failed)");
            break;
        }
        replies << *body;
    }

    // Declared before the table, which is given a pointer to it, so the data source is destroyed
    // after the table.
    ListSide list;
    AFRecentOperationTable table;
    table.setDataSource(&list);
    table.resize(800, 550);
    table.show();
    // The peer reads and regroups the replies in a history of its own. Sharing one would let the
    // second side skip work the first had already done.
    AFRecentOperationHistory peerHistory;
    PlainModel model;
    QTableView peer;
    peer.setModel(&model);
    // One fixed height for all rows and no visible headers: the peer is left with little more to
    // do than draw text. Both tables are 800 by 550, so they paint areas of equal size.
    peer.verticalHeader()->setDefaultSectionSize(45);
    peer.verticalHeader()->hide();
    peer.horizontalHeader()->hide();
    peer.horizontalHeader()->setStretchLastSection(true);
    peer.resize(800, 550);
    peer.show();
    QApplication::processEvents();

    list.history.refreshData();
    peerHistory.refreshData();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::printf("%-8s %-6s %10s\n", "records", "side", "reload_ms");
    bool reported1000 = false;
    for (qsizetype i = 0; i < replies.size(); ++i) {
        // Read once per reply, outside the clock, and given to both sides, so that they group by
        // the same day even if midnight passes between them.
        const QDateTime clockNow = QDateTime::currentDateTime();
        QElapsedTimer clock;
        clock.start();
        // The token ties finishLoad to the load just begun, so the two calls belong together and
        // in this order.
        const auto request = list.history.beginLoad();
        list.history.finishLoad(request->token, replies.at(i), std::nullopt, clockNow, zone);
        table.reloadData();
        table.viewport()->repaint();
        const double mine = double(clock.nsecsElapsed()) / 1e6;
        // Restarted so that the peer's time covers only its own read, regrouping, model reset and
        // paint.
        clock.start();
        const auto peerRequest = peerHistory.beginLoad();
        peerHistory.finishLoad(peerRequest->token, replies.at(i), std::nullopt, clockNow, zone);
        model.setGroups(peerHistory.dataGroups());
        peer.viewport()->repaint();
        const double theirs = double(clock.nsecsElapsed()) / 1e6;
        const qsizetype count = list.history.allRecords().size();
        // Prints two moments: the first reply that brings the list to 1,000 or more, and the last
        // one. At 30 records a reply, 33 replies give 990 and the 34th gives 1,020, so the first
        // line reads 1020. If one reply is both, it is printed once.
        if ((!reported1000 && count >= 1000) || i == replies.size() - 1) {
            reported1000 = reported1000 || count >= 1000;
            std::printf("%-8lld %-6s %10.2f\n%-8lld %-6s %10.2f\n", static_cast<long long>(count), "list", mine,
                        static_cast<long long>(count), "peer", theirs);
        }
    }
    // Runs after the last reply, so the frames cover the complete list. The two sides are scrolled
    // one after the other, not interleaved.
    const QList<double> mine = scrollFrames(&table);
    const QList<double> theirs = scrollFrames(&peer);
    std::printf("scroll frames over %lld rows: list p95 %.2f ms max %.2f ms; peer p95 %.2f ms max %.2f ms\n",
                static_cast<long long>(table.numberOfRows()), percentile(mine, 0.95), percentile(mine, 1.0),
                percentile(theirs, 0.95), percentile(theirs, 1.0));
    return 0;
}
