#pragma once

#include "platform/ui/table_view.h"
#include "transferpages/AFCloudDownloadState.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class AFMainWindowContext;
class AFAddCloudDownloadWindowControllerDelegate;
namespace platform::ui {
class TimerSource;
}

// The cloud-download page ("云下载") of the drive area: the user's cloud (offline) download tasks
// as the service's offline-task host lists them, a page at a time, under three tabs ("正在下载",
// "下载失败", "完成记录"), with an add button, a page-number bar, a floating menu over each row's
// progress and the row actions (view in the drive, open, retry, copy the link, delete).
//
// showCloudDownloadPage → views anew, tab 0 → loadLinkTaskList (newest load only) →
//   parseLinkTaskListResponse → all rows → tab filter → table, page-number bar
// refresh timer: every 30 s while the page is on show; every other page of the window stops it.
class AFCloudDownloadPage : public QObject, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    AFCloudDownloadPage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFCloudDownloadPage() override;

    // Where the refresh timer runs (the main run loop when none).
    void setTimerSource(platform::ui::TimerSource *timers);

    // ---- the page and the list (AFCloudDownloadPage.cpp) ----
    void showCloudDownloadPage();
    void createCloudDownloadTable(QWidget *page);
    void setupLinkTaskTableColumns(platform::ui::TableView *table);
    void loadLinkTaskList();
    void parseLinkTaskListResponse(const QByteArray &data);
    void filterCloudDownloadTasksByTab();
    void cloudDownloadTabClicked(qint64 tag);
    void animateCloudDownloadUnderlineToTab(qint64 index);
    void startCloudDownloadRefreshTimer();
    void stopCloudDownloadRefreshTimer();
    void refreshCloudDownloadList();
    // The window shows another page: the refresh stops.
    void leaveCloudDownloadPage();
    void addCloudDownloadWindowControllerDidAddTasksSuccessfully();
    void createMockLinkTaskData();
    // ---- the page-number bar ----
    void createLinkTaskPaginationView(QWidget *container);
    void updateLinkTaskPaginationUI();
    QList<qint64> calculateLinkTaskPagesToShow() const;
    void linkTaskPaginationButtonClicked(qint64 tag);
    void linkTaskJumpToPage(const QString &typedPage);
    void linkTaskGoToPage(qint64 page);

    // ---- the cells (AFCloudDownloadPage_cells.cpp) ----
    QWidget *createLinkTaskCellForIdentifier(const QString &identifier, const QVariantMap &linkTaskData, qint64 row);
    QWidget *createHoverMenuButton(const QString &title, const QString &imageName, void (AFCloudDownloadPage::*action)(qint64),
                                   qint64 tag, QWidget *parent);

    // ---- clicks and row actions (AFCloudDownloadPage_actions.cpp); `row` indexes the rows on show ----
    void linkTaskTableViewSingleClick();
    void linkTaskTableViewDoubleClick();
    void openCloudDownloadFile(const QString &fileID, const QString &fileName, const QString &pickcode,
                               const QVariantMap &taskData);
    void linkTaskViewClicked(qint64 row);
    void linkTaskOpenClicked(qint64 row);
    void linkTaskRetryClicked(qint64 row);
    void linkTaskCopyClicked(qint64 row);
    void linkTaskDeleteClicked(qint64 row);
    void deleteCloudDownloadTasks(const QVariantList &tasks);
    void clearAllCloudDownloadTasks();

    const AFCloudDownloadState &state() const { return m_state; }

private:
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *table, qint64 row) override;

    void rememberScrollPosition();
    void openFinishedRow(qint64 row, const char *notFinishedLog, const char *noFileLog);
    std::optional<QVariantMap> rowAt(qint64 row) const;
    // The deletion ("task_del") or clearing ("task_clear") request and what its reply does.
    void sendTaskRequest(const QString &action, const QByteArray &form, bool clearing);
    void scheduleRefreshTick();

    AFMainWindowContext &m_context;
    AFCloudDownloadState m_state;
    platform::ui::TimerSource *m_timers = nullptr;
    // The add window's listener: reloads the list after tasks were added.
    std::shared_ptr<AFAddCloudDownloadWindowControllerDelegate> m_addWindowDelegate;
};
