#pragma once

#include "platform/ui/constraints.h"
#include "platform/ui/table_view.h"
#include "transferpages/AFCloudDownloadRecords.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QVariantList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {
class ScheduledTimer;
}

// The cloud-download page's state. The views are made anew on every showing; the rows, the page
// asked for and the totals outlive them, so a new visit shows the rows kept from the last one
// until its first reply arrives.
struct AFCloudDownloadState {
    QPointer<platform::ui::TableView> linkTaskTableView;
    // Every row of the last reply that carried a task list; none before the first one.
    std::optional<AFCloudDownloadRecords::TaskRows> allCloudDownloadTaskArray;
    // The rows on show: those the current tab keeps.
    AFCloudDownloadRecords::TaskRows linkTaskDataArray;
    qint64 currentCloudDownloadTab = 0;
    QList<QPointer<QPushButton>> cloudDownloadTabs;
    QPointer<QWidget> cloudDownloadTabUnderline;
    std::vector<platform::ui::LayoutConstraintPtr> cloudDownloadTabUnderlineConstraints;
    // Per tab: the table's scroll offset when it was last left.
    QHash<qint64, QPoint> cloudDownloadScrollPositions;
    QHash<qint64, qint64> cloudDownloadPageNumbers;
    // The page the next load asks for: 0 until a page is chosen, which the service answers as its
    // first page (the bar shows it as "1").
    qint64 currentLinkTaskPage = 0;
    qint64 totalLinkTaskCount = 0;
    qint64 totalLinkTaskPages = 1;
    std::shared_ptr<platform::ui::ScheduledTimer> cloudDownloadRefreshTimer;
    bool isShowingCloudDownload = false;
    QPointer<QWidget> linkTaskPaginationView;
    // The load whose reply may still be applied: every load takes the next number and a reply
    // of an earlier one is dropped.
    quint64 loadTicket = 0;
    // The newest load that has had its answer (equal to loadTicket once nothing is on the way).
    quint64 answeredTicket = 0;
};
