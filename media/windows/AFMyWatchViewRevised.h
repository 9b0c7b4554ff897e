#pragma once

#include "media/windows/AFWatchPageRules.h"
#include "platform/error.h"

#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <memory>

class AFListenGridView;
class AFMyWatchViewRevised;
class QLabel;
class QPushButton;

namespace platform::ui {
class ProgressIndicator;
class ScheduledTimer;
class TimerSource;
} // namespace platform::ui

// Receiver of the watch page's events; every callback is optional.
class AFMyWatchViewRevisedDelegate {
public:
    virtual ~AFMyWatchViewRevisedDelegate() = default;
    // A video card was clicked; the page opens the video itself right after.
    virtual void myWatchViewRevisedDidSelectVideo(AFMyWatchViewRevised *, const QVariantMap & /*entry*/) {}
    // Any other card (a collection) was clicked.
    virtual void myWatchViewRevisedDidSelectCollection(AFMyWatchViewRevised *, const QVariantMap & /*entry*/) {}
    // Part of the interface only: the page never sends it.
    virtual void myWatchViewRevisedDidRequestRefresh(AFMyWatchViewRevised *) {}
};

// The "我看" page: four tabs over a grid of 200 × 200 video cards, one list per tab kept until a
// refresh. A video card opens its video through the file opener; a collection goes to the delegate.
//
// load:  signed in? → a request in flight? (owed to the tab, run after that reply if it is still
//        current and empty) → GET the tab's list → reply: failed: "暂无数据", lists kept |
//        list → that tab's list → the grid shows the current tab's list (its own copy)
class AFMyWatchViewRevised : public QWidget {
    Q_OBJECT
public:
    static AFMyWatchViewRevised *revisedWatchView(QWidget *parent = nullptr);
    explicit AFMyWatchViewRevised(QWidget *parent = nullptr);
    ~AFMyWatchViewRevised() override;

    void setDelegate(std::weak_ptr<AFMyWatchViewRevisedDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<AFMyWatchViewRevisedDelegate> delegate() const { return m_delegate.lock(); }
    // Where the 0.5 s wait of loadInitialData runs (the main run loop unless a test hands a clock).
    void setTimerSource(platform::ui::TimerSource *source);

    // Shows the current tab from its list, or loads it 0.5 s later when the list is empty.
    void loadInitialData();
    // Empties the four lists and loads the current tab.
    void refreshAllData();
    void switchToTab(qint64 index);
    qint64 currentTab() const { return m_currentTab; }
    bool isLoading() const { return m_isLoading; }

    // A tab's list (tab 0's for an index outside 0 to 3).
    const QVariantList &getDataArrayForTab(qint64 index) const;
    // What the grid shows.
    const QVariantList &currentDataArray() const { return m_currentDataArray; }

    void loadDataForCurrentTab();
    bool checkUserLoginStatus() const;
    void updateCurrentDataArray();
    void handleVideoCardClick(const QVariantMap &entry);
    void showLoading(bool shown);
    void showEmptyState(bool shown);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupTabBar();
    void setupCollectionView();
    void setupLoadingAndEmptyViews();
    void layoutTabBar();
    void tabButtonClicked(qint64 tag);
    void loadTab(qint64 tab);
    void handleReply(qint64 tab, const std::optional<QByteArray> &data, const platform::OptionalError &error);
    QVariantList &listForTab(qint64 index);

    std::weak_ptr<AFMyWatchViewRevisedDelegate> m_delegate;
    platform::ui::TimerSource *m_timerSource = nullptr;
    std::shared_ptr<platform::ui::ScheduledTimer> m_initialLoadTimer;

    QPointer<QWidget> m_tabBarView;
    QList<QPointer<QPushButton>> m_tabButtons;
    QPointer<QWidget> m_tabIndicator;
    QPointer<AFListenGridView> m_collectionView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QPointer<QLabel> m_emptyLabel;

    std::array<QVariantList, AFWatchTabs::kTabCount> m_lists;
    QVariantList m_currentDataArray;
    qint64 m_currentTab = 0;
    bool m_isLoading = false;
    std::optional<qint64> m_owedTab; // a tab whose load was skipped while another ran
};
