#pragma once

#include "media/windows/AFListenPageRules.h"
#include "platform/error.h"

#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <memory>

class AFMyListenViewRevised;
class AFListenGridView;
class QJsonDocument;
class QLabel;
class QPushButton;
class QTimer;

namespace platform {
class URLSessionTask;
namespace ui {
class ProgressIndicator;
}
} // namespace platform

// Receiver of the listen page's events; every callback is optional.
class AFMyListenViewRevisedDelegate {
public:
    virtual ~AFMyListenViewRevisedDelegate() = default;
    virtual void myListenViewRevisedDidSelectAudio(AFMyListenViewRevised *, const QVariantMap & /*item*/) {}
    // Part of the interface only: the page never sends it.
    virtual void myListenViewRevisedDidSelectCollection(AFMyListenViewRevised *, const QVariantMap & /*item*/) {}
    virtual void myListenViewRevisedDidRequestRefresh(AFMyListenViewRevised *) {}
};

// The "我听" page: four tabs over a grid of listen cards, one cache per tab for the page's life.
// A card press goes to the delegate; the page plays nothing itself.
//
// load:  in flight? (owed) → signed in? → 0.5 s since the last? (owed) → GET the tab's list →
//        main queue: -999 silent | error, no body, bad JSON, bad state, no list: empty label |
//        list → the requested tab's cache → the grid shows the current tab
// A load refused by the in-flight or 0.5 s rule runs once the reply is handled or the 0.5 s have
// passed, when the tab then current still has nothing to show.
class AFMyListenViewRevised : public QWidget {
    Q_OBJECT
public:
    static AFMyListenViewRevised *revisedListenView(QWidget *parent = nullptr);
    // Builds the page and loads the current tab.
    explicit AFMyListenViewRevised(QWidget *parent = nullptr);
    ~AFMyListenViewRevised() override;

    void setDelegate(std::weak_ptr<AFMyListenViewRevisedDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<AFMyListenViewRevisedDelegate> delegate() const { return m_delegate.lock(); }

    void loadInitialData();
    void refreshAllData();
    void switchToTab(qint64 index);
    qint64 currentTabIndex() const { return m_currentTabIndex; }
    bool isLoading() const { return m_guard.isLoading(); }

    // The cache of a tab (tab 0's for an index outside 0 to 3).
    const QVariantList &getDataArrayForTab(qint64 index) const;
    QString getAPIURLForTab(qint64 index) const { return AFListenTabs::addressForTab(index); }
    // What the grid shows: a copy of the current tab's cache.
    const QVariantList &audioDataArray() const { return m_audioDataArray; }

    void handleAudioCardClicked(const QVariantMap &item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildView();
    void layoutHeader();
    void placeIndicator(bool animated);
    void tintTabs();
    void tabButtonClicked(qint64 tag);
    void refreshButtonClicked();

    void loadDataForCurrentTab();
    void handleReply(qint64 tab, const std::optional<QByteArray> &data, const platform::OptionalError &error);
    void handleDataResponse(const QJsonDocument &document, qint64 tab);
    void updateCurrentDataArray();
    void runOwedLoad();

    void showLoadingState();
    void hideLoadingState();
    void showEmptyState();
    void hideEmptyState();

    std::weak_ptr<AFMyListenViewRevisedDelegate> m_delegate;
    QPointer<QWidget> m_headerView;
    QList<QPointer<QPushButton>> m_tabButtons;
    QPointer<QWidget> m_tabIndicator;
    QPointer<QPushButton> m_refreshButton;
    QPointer<AFListenGridView> m_collectionView;
    QPointer<QLabel> m_emptyStateLabel;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QPointer<QTimer> m_owedTimer;

    QVariantList m_audioDataArray;
    std::array<QVariantList, AFListenTabs::kTabCount> m_caches;
    qint64 m_currentTabIndex = 0;
    AFListenLoadGuard m_guard;
    std::shared_ptr<platform::URLSessionTask> m_currentTask;
};
