#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"
#include "platform/notification_center.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class AFAudioPlayerController;
class AFCollectionDetailView;
class AFListenDetailViewController;
class AFMainWindowContext;
class AFMyListenView;
class AFMyListenViewRevised;
class AFMyWatchView;
class AFMyWatchViewRevised;
class AFVideoShelfWebViewController;
class AFWatchDetailViewController;
class QWidget;

// The media pages of the drive area, "我看" and "我听", with what the window does around them: it
// makes each page on its first show and keeps it, opens and closes their detail pages, and runs
// the listen road from a clicked card to sound.
//
// listen card ─ no title: nothing
//      └ pick code? ─ yes: one-track playlist → engine (listen road) → player window (made once)
//                   └ no: GET /multimedia/listen ─ the first audio entry with a pick code: played
//                                               └ anything else: the listen detail page
// A reply that arrives after another card was chosen is dropped. A detail page is closed only by
// the back notification of the page this window opened.
//
// The pages the window keeps (both media pages and an open detail page) wait hidden in the
// window when another page takes the drive area; they are never released there.
class AFMediaPage : public QObject {
    Q_OBJECT
public:
    struct State {
        // The last listen item that entered the play road.
        QVariantMap currentPlayingAudioInfo;
        // Counts the cards chosen, so that a reply of an earlier one is dropped.
        quint64 listenSelection = 0;
    };

    AFMediaPage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFMediaPage() override;

    const State &state() const { return m_state; }
    AFMyWatchViewRevised *myWatchViewRevised() const;
    AFMyListenViewRevised *myListenViewRevised() const;
    AFWatchDetailViewController *currentWatchDetailController() const;
    AFListenDetailViewController *currentListenDetailController() const;
    AFVideoShelfWebViewController *videoShelfWebViewController() const;
    AFAudioPlayerController *audioPlayerController() const;

    // ---- watch ----
    void showMyWatchPage();
    void openVideoShelf();
    void myWatchViewRevisedDidSelectVideo(AFMyWatchViewRevised *view, const QVariantMap &item);
    void myWatchViewRevisedDidSelectCollection(AFMyWatchViewRevised *view, const QVariantMap &item);
    void myWatchViewRevisedDidRequestRefresh(AFMyWatchViewRevised *view);
    void myWatchViewDidSelectVideo(AFMyWatchView *view, const QVariantMap &item);
    void myWatchViewDidSelectCollection(AFMyWatchView *view, const QVariantMap &item);
    void myWatchViewDidRequestRefresh(AFMyWatchView *view);
    void watchDetailBackNotification(const platform::Notification &notification);
    void collectionDetailViewDidClickBack(AFCollectionDetailView *view);
    void collectionDetailViewDidSelectFile(AFCollectionDetailView *view, const AFFileNodePtr &file);
    void collectionDetailViewDidPlayFile(AFCollectionDetailView *view, const AFFileNodePtr &file);
    void videoShelfWebViewControllerDidClose(AFVideoShelfWebViewController *controller);
    void videoShelfWebViewControllerDidFailWithError(AFVideoShelfWebViewController *controller,
                                                     const platform::Error &error);
    void videoShelfWebViewControllerDidFinishLoad(AFVideoShelfWebViewController *controller);

    // ---- listen ----
    void showMyListenPage();
    void myListenViewRevisedDidSelectAudio(AFMyListenViewRevised *view, const QVariantMap &item);
    void myListenViewRevisedDidSelectCollection(AFMyListenViewRevised *view, const QVariantMap &item);
    void myListenViewRevisedDidRequestRefresh(AFMyListenViewRevised *view);
    void myListenViewDidSelectAudio(AFMyListenView *view, const QVariantMap &item);
    void myListenViewDidRequestRefresh(AFMyListenView *view);
    void handleMyListenAudioSelection(const platform::Notification &notification);
    void playAudioDirectlyWithFallback(const QVariantMap &item);
    void playWithPickCode(const QString &pickCode, const QString &fileName, const QString &audioId);
    void tryPlayWithAPIFallback(const QString &listID, const QString &title, const QVariantMap &item);
    void showListenDetailPage(const QVariantMap &item);
    void showListenDetailView(const QVariantMap &item) { showListenDetailPage(item); }
    void handleListenDetailBack(const platform::Notification &notification);
    void showAudioPlayerWindow();

    // The collection road (nothing in the window starts it).
    void checkAndPlayOrShowDetail(const QVariantMap &item);
    void playAudioDirectly(const QVariantMap &item);
    void showAudioCollectionDetail(const QVariantMap &item);
    void loadAudioCollectionFiles(const QString &collectionID, const QString &pickCode, const QString &title);
    static bool isAudioFile(const QString &extension);

    // After each login: both pages that exist load afresh.
    void refreshMediaModulesIfNeeded();

private:
    class Delegates;

    // Adds `view` to the drive area over what is there, pinned to the area's edges.
    void pinToFileMainArea(QWidget *view);
    // Keeps `view` in the window, hidden, when the shell takes the pages out of the drive area.
    static void keepWhenDetached(QWidget *view);
    void openWatchDetailPage(const QVariantMap &item);
    void closeWatchDetailPage();
    void closeListenDetailPage();
    void closeVideoShelf(AFVideoShelfWebViewController *controller);
    void handleListenReply(quint64 selection, const QString &title, const QVariantMap &item,
                           const std::optional<QByteArray> &data, const platform::OptionalError &error);

    AFMainWindowContext &m_context;
    State m_state;
    std::shared_ptr<Delegates> m_delegates;

    QPointer<AFMyWatchViewRevised> m_myWatchViewRevised;
    QPointer<AFMyWatchView> m_myWatchView; // the older watch page: nothing gives it a view
    QPointer<AFWatchDetailViewController> m_currentWatchDetailController;
    QPointer<AFVideoShelfWebViewController> m_videoShelfWebViewController;
    QPointer<AFCollectionDetailView> m_currentCollectionDetailView; // only cleared
    QPointer<AFMyListenViewRevised> m_myListenViewRevised;
    QPointer<AFMyListenView> m_myListenView; // the older listen page: nothing gives it a view
    QPointer<AFListenDetailViewController> m_currentListenDetailController;
    QPointer<AFAudioPlayerController> m_audioPlayerController;
    platform::ObserverGuard m_watchBackObserver;
    platform::ObserverGuard m_listenBackObserver;
};
