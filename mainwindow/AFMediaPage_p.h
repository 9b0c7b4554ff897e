#pragma once

#include "mainwindow/AFMediaPage.h"
#include "media/windows/AFCollectionDetailView.h"
#include "media/windows/AFMyListenView.h"
#include "media/windows/AFMyListenViewRevised.h"
#include "media/windows/AFMyWatchView.h"
#include "media/windows/AFMyWatchViewRevised.h"
#include "media/windows/AFVideoShelfWebViewController.h"

#include <QPointer>

// The media pages' delegate: the views hold it weakly, and it hands every message to the page
// while the page lives.
class AFMediaPage::Delegates final : public AFMyWatchViewRevisedDelegate,
                                     public AFMyWatchViewDelegate,
                                     public AFCollectionDetailViewDelegate,
                                     public AFVideoShelfWebViewControllerDelegate,
                                     public AFMyListenViewRevisedDelegate,
                                     public AFMyListenViewDelegate {
public:
    explicit Delegates(AFMediaPage *page) : m_page(page) { }

    void myWatchViewRevisedDidSelectVideo(AFMyWatchViewRevised *v, const QVariantMap &item) override
    {
        if (m_page)
            m_page->myWatchViewRevisedDidSelectVideo(v, item);
    }
    void myWatchViewRevisedDidSelectCollection(AFMyWatchViewRevised *v, const QVariantMap &item) override
    {
        if (m_page)
            m_page->myWatchViewRevisedDidSelectCollection(v, item);
    }
    void myWatchViewRevisedDidRequestRefresh(AFMyWatchViewRevised *v) override
    {
        if (m_page)
            m_page->myWatchViewRevisedDidRequestRefresh(v);
    }
    void myWatchViewDidSelectVideo(AFMyWatchView *v, const QVariantMap &item) override
    {
        if (m_page)
            m_page->myWatchViewDidSelectVideo(v, item);
    }
    void myWatchViewDidSelectCollection(AFMyWatchView *v, const QVariantMap &item) override
    {
        if (m_page)
            m_page->myWatchViewDidSelectCollection(v, item);
    }
    void myWatchViewDidRequestRefresh(AFMyWatchView *v) override
    {
        if (m_page)
            m_page->myWatchViewDidRequestRefresh(v);
    }
    void collectionDetailViewDidClickBack(AFCollectionDetailView *v) override
    {
        if (m_page)
            m_page->collectionDetailViewDidClickBack(v);
    }
    void collectionDetailViewDidSelectFile(AFCollectionDetailView *v, const AFFileNodePtr &file) override
    {
        if (m_page)
            m_page->collectionDetailViewDidSelectFile(v, file);
    }
    void collectionDetailViewDidPlayFile(AFCollectionDetailView *v, const AFFileNodePtr &file) override
    {
        if (m_page)
            m_page->collectionDetailViewDidPlayFile(v, file);
    }
    void videoShelfWebViewControllerDidClose(AFVideoShelfWebViewController *c) override
    {
        if (m_page)
            m_page->videoShelfWebViewControllerDidClose(c);
    }
    void videoShelfWebViewControllerDidFailWithError(AFVideoShelfWebViewController *c,
                                                     const platform::Error &e) override
    {
        if (m_page)
            m_page->videoShelfWebViewControllerDidFailWithError(c, e);
    }
    void videoShelfWebViewControllerDidFinishLoad(AFVideoShelfWebViewController *c) override
    {
        if (m_page)
            m_page->videoShelfWebViewControllerDidFinishLoad(c);
    }
    void myListenViewRevisedDidSelectAudio(AFMyListenViewRevised *v, const QVariantMap &item) override
    {
        if (m_page)
            m_page->myListenViewRevisedDidSelectAudio(v, item);
    }
    void myListenViewRevisedDidSelectCollection(AFMyListenViewRevised *v, const QVariantMap &item) override
    {
        if (m_page)
            m_page->myListenViewRevisedDidSelectCollection(v, item);
    }
    void myListenViewRevisedDidRequestRefresh(AFMyListenViewRevised *v) override
    {
        if (m_page)
            m_page->myListenViewRevisedDidRequestRefresh(v);
    }
    void myListenViewDidSelectAudio(AFMyListenView *v, const QVariantMap &item) override
    {
        if (m_page)
            m_page->myListenViewDidSelectAudio(v, item);
    }
    void myListenViewDidRequestRefresh(AFMyListenView *v) override
    {
        if (m_page)
            m_page->myListenViewDidRequestRefresh(v);
    }

private:
    QPointer<AFMediaPage> m_page;
};
