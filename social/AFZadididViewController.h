#pragma once

#include "social/AFZadididLegendCell.h"
#include "social/AFZadididPublishView.h"
#include "social/AFZadididTableView.h"
#include "social/core/AFZadididAPI.h"
#include "social/core/AFZadididPagingState.h"

#include <QWidget>

class QPushButton;
class QTabBar;
namespace platform::ui {
class ProgressIndicator;
}

// The older community feed page: a header with the filter ("推荐", "最新", "关注") and "刷新", the
// composer (120 high) and below them a one-column list of simple post cells that pages on as the
// user scrolls. Nothing in the application opens it; a host creates it and shows it.
//
// first appearance → 0.1 s → first page (option 1) | building row count − 3 → the next page
// (the last id, option 0) | 刷新 or a filter → first page again, a reply in flight dropped |
// publish → toast, the new post first, composer cleared | like, star → the state asked for once
// the service accepts it.
//
// Child object names: "headerView", "filterSegment", "refreshButton", "publishView",
// "loadingIndicator", "tableView".
class AFZadididViewController : public QWidget,
                                public AFZadididTableDataSource,
                                public AFZadididPublishViewDelegate,
                                public AFZadididLegendCellDelegate {
    Q_OBJECT
public:
    static constexpr int kInitialLoadDelayMs = 100;
    static constexpr double kFallbackRowHeight = 120;

    explicit AFZadididViewController(QWidget *parent = nullptr);
    ~AFZadididViewController() override;

    void loadInitialData();
    void loadMoreData();
    void refreshData();
    void publishNewLegend();

    const AFZadididAPI::LegendList &legends() const { return m_legends; }
    const AFZadididPagingState &paging() const { return m_paging; }
    bool hasLoadedInitialData() const { return m_hasLoadedInitialData; }
    AFZadididTableView *tableView() const { return m_tableView; }
    AFZadididPublishView *publishView() const { return m_publishView; }

    // AFZadididTableDataSource
    qint64 numberOfRows(AFZadididTableView *table) override;
    double heightOfRow(AFZadididTableView *table, qint64 row) override;
    QWidget *viewForRow(AFZadididTableView *table, qint64 row) override;

    // AFZadididPublishViewDelegate
    void zadididPublishView(AFZadididPublishView *view, const QString &content, const QStringList &tags) override;

    // AFZadididLegendCellDelegate
    void legendCellDidClickLike(AFZadididLegendCell *cell, const AFZadididLegendPtr &legend) override;
    void legendCellDidClickStar(AFZadididLegendCell *cell, const AFZadididLegendPtr &legend) override;
    void legendCellDidClickComment(AFZadididLegendCell *cell, const AFZadididLegendPtr &legend) override;
    void legendCellDidClickShare(AFZadididLegendCell *cell, const AFZadididLegendPtr &legend) override;
    void legendCellDidClickUser(AFZadididLegendCell *cell, const QString &user) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setupUI();
    void layoutSubviews();
    void startFirstPage(const AFZadididPagingState::Ticket &ticket);

    AFZadididAPI m_zadididAPI;
    AFZadididPagingState m_paging;
    AFZadididAPI::LegendList m_legends;
    bool m_hasLoadedInitialData = false;
    QWidget *m_headerView = nullptr;
    QTabBar *m_filterSegment = nullptr;
    QPushButton *m_refreshButton = nullptr;
    AFZadididPublishView *m_publishView = nullptr;
    platform::ui::ProgressIndicator *m_loadingIndicator = nullptr;
    AFZadididTableView *m_tableView = nullptr;
};
