#pragma once

#include "ui/AFPageViewController.h"
#include "viewers/AFRecentOperationTable.h"
#include "viewers/core/AFRecentOperationHistory.h"

#include <QPointer>

#include <functional>
#include <memory>

class AFRecentOperationViewController;
class QButtonGroup;
class QLabel;

namespace platform::ui {
class ProgressIndicator;
}

class AFRecentOperationViewControllerDelegate {
public:
    virtual ~AFRecentOperationViewControllerDelegate() = default;
    // The user picked a file of the list.
    virtual void recentOperationViewController(AFRecentOperationViewController *controller, const QString &fileId) = 0;
};

// The recent-operations page: the files the user viewed, watched, listened to or read lately,
// grouped by day, newest first, filtered by kind, with further pages loaded near the end of the
// list and a link on each row to the file's folder.
class AFRecentOperationViewController : public AFPageViewController,
                                        private AFRecentOperationTable::DataSource {
    Q_OBJECT
public:
    explicit AFRecentOperationViewController(QObject *parent = nullptr);
    ~AFRecentOperationViewController() override;

    std::shared_ptr<AFRecentOperationViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<AFRecentOperationViewControllerDelegate> &delegate) { m_delegate = delegate; }

    // How a folder link reaches the drive browser (folder, file to select). It is used only while
    // the page's view is inside `window`; a page shown anywhere else follows no link.
    using DirectoryNavigator = std::function<void(const QString &folderID, const QString &fileID)>;
    void setDirectoryNavigator(QWidget *window, DirectoryNavigator navigator);

    // Loads the history again from its start.
    void refreshData();
    // The next page, when there is one and no request is out.
    void loadMoreData();
    // Segment 0 "全部", 1 "图片", 2 "视频", 3 "音频", 4 "文档": a refresh with that filter.
    void filterChanged(int segment);
    // Follows the folder link of an operation row.
    void parentDirectoryClicked(qint64 row);

    // Read-only, for tests: what has been loaded and how it is grouped.
    const AFRecentOperationHistory &history() const { return m_history; }

protected:
    void loadView(QWidget *view) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI(QWidget *view);
    void loadData();
    void handleReply(quint64 token, const std::optional<QByteArray> &body, const std::optional<QString> &errorText);
    void scrollViewDidScroll();
    void tableViewSelectionDidChange();
    void showError(const QString &text);
    void showEmptyState();
    void setLoadingIndicatorShown(bool shown);
    void layoutOverlays();

    qint64 numberOfRowsInTableView(AFRecentOperationTable *table) override;
    double heightOfRow(AFRecentOperationTable *table, qint64 row) override;
    bool shouldSelectRow(AFRecentOperationTable *table, qint64 row) override;
    std::unique_ptr<platform::ui::TableCell> cellForRow(AFRecentOperationTable *table, qint64 row) override;

    AFRecentOperationHistory m_history;
    std::weak_ptr<AFRecentOperationViewControllerDelegate> m_delegate;
    QPointer<QWidget> m_navigatorWindow;
    DirectoryNavigator m_navigator;

    QPointer<QWidget> m_toolbarView;
    QPointer<QButtonGroup> m_filterControl;
    QPointer<AFRecentOperationTable> m_tableView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QPointer<QLabel> m_emptyStateLabel;
};
