#pragma once

#include "social/AFRecommendFollowView.h"
#include "social/AFZadididGridView.h"
#include "social/AFZadididLegendCardCell.h"
#include "social/core/AFZadididAPI.h"
#include "social/core/AFZadididFeedState.h"

#include <QList>
#include <QWidget>

class QPushButton;
class QSplitter;
namespace platform::ui {
class ProgressIndicator;
}

// The native community feed page: four tabs over a grid of post cards on the left (70 %), the
// recommended follows panel on the right. Nothing in the application opens it; a host creates it
// and shows it.
//
// first appearance wider than 100 → load tab 0 | tab click → select, restyle, load (tabs 1–3 answer
// an empty list at once) | reply of the current load → replace the grid (a reply of a tab the user
// has left is dropped) | like → request → state, count ±1, toast | follow → request → toast, the
// panel refreshed when the first post's author was followed.
//
// Child object names: "splitView", "tabButton0" to "tabButton3", "collectionView",
// "loadingIndicator", "recommendView".
class AFZadididSimpleViewController : public QWidget,
                                      public AFZadididGridDataSource,
                                      public AFZadididLegendCardCellDelegate,
                                      public AFRecommendFollowViewDelegate {
    Q_OBJECT
public:
    static constexpr double kFallbackItemWidth = 680;
    static constexpr double kFallbackItemHeight = 200;

    explicit AFZadididSimpleViewController(QWidget *parent = nullptr);
    ~AFZadididSimpleViewController() override;

    void loadDataForCurrentTab();
    void refreshData() { loadDataForCurrentTab(); }
    void resetCollectionViewWithNewData(const AFZadididAPI::LegendList &legends);
    // Replaces the grid's content with a copy of the posts it shows (they stay).
    void performSafeReloadData();
    void tabButtonClicked(qint64 index);

    const AFZadididAPI::LegendList &legends() const { return m_legends; }
    qint64 selectedTabIndex() const { return m_state.selectedTabIndex(); }
    bool hasLoadedData() const { return m_hasLoadedData; }
    bool isLoading() const { return m_state.isLoading(); }

    // AFZadididGridDataSource
    qint64 numberOfItems() override;
    QSizeF sizeForItem(qint64 index) override;
    void configureItem(AFZadididCollectionViewItem *item, qint64 index) override;

    // AFZadididLegendCardCellDelegate
    void legendCardCellDidClickLike(AFZadididLegendCardCell *cell, const AFZadididLegendPtr &legend) override;
    void legendCardCellDidClickComment(AFZadididLegendCardCell *cell, const AFZadididLegendPtr &legend) override;
    void legendCardCellDidClickShare(AFZadididLegendCardCell *cell, const AFZadididLegendPtr &legend) override;
    void legendCardCellDidClickAvatar(AFZadididLegendCardCell *cell, const AFZadididLegendPtr &legend) override;
    void legendCardCellDidClickImage(AFZadididLegendCardCell *cell, const QImage &image, qint64 index) override;

    // AFRecommendFollowViewDelegate
    void recommendFollowViewDidSelectUser(AFRecommendFollowView *view, const AFRecommendUserPtr &user) override;
    void recommendFollowViewDidFollowUser(AFRecommendFollowView *view, const AFRecommendUserPtr &user) override;

    // Where the divider may go for a split view of `width`: from 600 to width − 300 (the left
    // pane's minimum when the page is too narrow for both).
    static int constrainedDividerPosition(int position, int width);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void setupTabBar(QWidget *leftPane);
    void styleTabButtons();
    void placeDivider();
    void layoutLeftPane();

    AFZadididAPI m_zadididAPI;
    AFZadididFeedState m_state;
    AFZadididAPI::LegendList m_legends;
    bool m_hasLoadedData = false;
    bool m_isUpdatingData = false;
    QSplitter *m_splitView = nullptr;
    QWidget *m_leftContainerView = nullptr;
    QWidget *m_tabBarView = nullptr;
    QList<QPushButton *> m_tabButtons;
    AFZadididGridView *m_collectionView = nullptr;
    platform::ui::ProgressIndicator *m_loadingIndicator = nullptr;
    AFRecommendFollowView *m_recommendView = nullptr;
};
