/*
 * Adapts the callbacks of six media view and controller types to one AFMediaPage, so that the page
 * itself need not inherit their delegate interfaces for these messages. Each override names the
 * page method of the same name and passes it, with its own arguments, to one private template,
 * which checks that the page still exists before calling. A message that arrives after the page is
 * gone is dropped without a trace. The object keeps no state besides its pointer to the page, so
 * the order of the messages does not matter here.
 */
#pragma once

#include "mainwindow/AFMediaPage.h"
#include "media/windows/AFCollectionDetailView.h"
#include "media/windows/AFMyListenView.h"
#include "media/windows/AFMyListenViewRevised.h"
#include "media/windows/AFMyWatchView.h"
#include "media/windows/AFMyWatchViewRevised.h"
#include "media/windows/AFVideoShelfWebViewController.h"

#include <QPointer>

#include <utility>

// The media pages' delegate: the views hold it weakly, and it hands every message to the page
// while the page lives.
class AFMediaPage::Delegates final : public AFMyWatchViewRevisedDelegate,
                                     public AFMyWatchViewDelegate,
                                     public AFCollectionDetailViewDelegate,
                                     public AFVideoShelfWebViewControllerDelegate,
                                     public AFMyListenViewRevisedDelegate,
                                     public AFMyListenViewDelegate {
public:
    // The page is observed, not owned: destroying this object leaves the page alone, and the page
    // may be destroyed first.
    explicit Delegates(AFMediaPage *page) : m_page(page) { }

    void myWatchViewRevisedDidSelectVideo(AFMyWatchViewRevised *v, const QVariantMap &item) override
    {
        forward(&AFMediaPage::myWatchViewRevisedDidSelectVideo, v, item);
    }
    void myWatchViewRevisedDidSelectCollection(AFMyWatchViewRevised *v, const QVariantMap &item) override
    {
        forward(&AFMediaPage::myWatchViewRevisedDidSelectCollection, v, item);
    }
    void myWatchViewRevisedDidRequestRefresh(AFMyWatchViewRevised *v) override
    {
        forward(&AFMediaPage::myWatchViewRevisedDidRequestRefresh, v);
    }
    void myWatchViewDidSelectVideo(AFMyWatchView *v, const QVariantMap &item) override
    {
        forward(&AFMediaPage::myWatchViewDidSelectVideo, v, item);
    }
    void myWatchViewDidSelectCollection(AFMyWatchView *v, const QVariantMap &item) override
    {
        forward(&AFMediaPage::myWatchViewDidSelectCollection, v, item);
    }
    void myWatchViewDidRequestRefresh(AFMyWatchView *v) override
    {
        forward(&AFMediaPage::myWatchViewDidRequestRefresh, v);
    }
    void collectionDetailViewDidClickBack(AFCollectionDetailView *v) override
    {
        forward(&AFMediaPage::collectionDetailViewDidClickBack, v);
    }
    void collectionDetailViewDidSelectFile(AFCollectionDetailView *v, const AFFileNodePtr &file) override
    {
        forward(&AFMediaPage::collectionDetailViewDidSelectFile, v, file);
    }
    void collectionDetailViewDidPlayFile(AFCollectionDetailView *v, const AFFileNodePtr &file) override
    {
        forward(&AFMediaPage::collectionDetailViewDidPlayFile, v, file);
    }
    void videoShelfWebViewControllerDidClose(AFVideoShelfWebViewController *c) override
    {
        forward(&AFMediaPage::videoShelfWebViewControllerDidClose, c);
    }
    void videoShelfWebViewControllerDidFailWithError(AFVideoShelfWebViewController *c,
                                                     const platform::Error &e) override
    {
        forward(&AFMediaPage::videoShelfWebViewControllerDidFailWithError, c, e);
    }
    void videoShelfWebViewControllerDidFinishLoad(AFVideoShelfWebViewController *c) override
    {
        forward(&AFMediaPage::videoShelfWebViewControllerDidFinishLoad, c);
    }
    void myListenViewRevisedDidSelectAudio(AFMyListenViewRevised *v, const QVariantMap &item) override
    {
        forward(&AFMediaPage::myListenViewRevisedDidSelectAudio, v, item);
    }
    void myListenViewRevisedDidSelectCollection(AFMyListenViewRevised *v, const QVariantMap &item) override
    {
        forward(&AFMediaPage::myListenViewRevisedDidSelectCollection, v, item);
    }
    void myListenViewRevisedDidRequestRefresh(AFMyListenViewRevised *v) override
    {
        forward(&AFMediaPage::myListenViewRevisedDidRequestRefresh, v);
    }
    void myListenViewDidSelectAudio(AFMyListenView *v, const QVariantMap &item) override
    {
        forward(&AFMediaPage::myListenViewDidSelectAudio, v, item);
    }
    void myListenViewDidRequestRefresh(AFMyListenView *v) override
    {
        forward(&AFMediaPage::myListenViewDidRequestRefresh, v);
    }

private:
    // The two packs are deduced apart, Parameters from the page method's signature and Arguments
    // from the call. In a call with a view and an item, the view pointer deduces as an lvalue
    // reference among the Arguments but as a plain pointer among the Parameters, so one shared
    // pack would not compile. The method must return void, be non-const and have no overloads, or
    // the deduction fails.
    template <typename... Parameters, typename... Arguments>
    void forward(void (AFMediaPage::*method)(Parameters...), Arguments &&...arguments)
    {
        // The one place where the page's life is checked; an override that called the page
        // directly would bypass it.
        if (m_page)
            (m_page->*method)(std::forward<Arguments>(arguments)...);
    }

    // QPointer turns null when the page is destroyed, which is what makes the test in forward()
    // meaningful; a raw pointer would dangle.
    QPointer<AFMediaPage> m_page;
};
