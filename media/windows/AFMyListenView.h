#pragma once

#include "media/windows/AFAudioListenItem.h"
#include "platform/error.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class AFMyListenView;
class QLabel;
class QScrollArea;

namespace platform::ui {
class ProgressIndicator;
}

// One titled strip of the sectioned listen page: 280 × 180 cards side by side (x = 295 × i),
// scrolling sideways.
class AFMyListenSectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 280;
    static constexpr int kCardHeight = 180;
    static constexpr int kCardPitch = 295;
    static constexpr int kStripHeight = 240;

    explicit AFMyListenSectionView(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString category() const { return m_category; }
    void setCategory(const QString &category) { m_category = category; }

    void updateWithItems(const QList<AFAudioListenItemPtr> &items);
    QWidget *createCardViewForItem(const AFAudioListenItemPtr &item);
    const QList<QPointer<QWidget>> &cardViews() const { return m_cardViews; }
    QWidget *contentView() const { return m_contentView; }

    // The x and width of the strip's content for `count` cards (0 wide without cards).
    static int cardX(qint64 index) { return int(index) * kCardPitch; }
    static int contentWidth(qint64 count) { return count > 0 ? int(count) * kCardPitch - (kCardPitch - kCardWidth) : 0; }

    void setOnCardClick(std::function<void(const AFAudioListenItemPtr &)> handler) { m_onCardClick = std::move(handler); }
    void setOnMoreClick(std::function<void()> handler) { m_onMoreClick = std::move(handler); }
    void moreButtonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void cardClicked(QWidget *card);

    QLabel *m_titleLabel = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_contentView = nullptr;
    QList<QPointer<QWidget>> m_cardViews;
    QString m_category;
    std::function<void(const AFAudioListenItemPtr &)> m_onCardClick;
    std::function<void()> m_onMoreClick;
};

// Receiver of the sectioned page's clicks; every callback is optional.
class AFMyListenViewDelegate {
public:
    virtual ~AFMyListenViewDelegate() = default;
    // {"id": number, "title": text, "pick_code": text, "files_count": number}
    virtual void myListenViewDidSelectAudio(AFMyListenView *, const QVariantMap & /*selection*/) {}
    // Part of the interface only: the page never sends it.
    virtual void myListenViewDidRequestRefresh(AFMyListenView *) {}
};

// The older, sectioned "我听" page: four strips (最近在听, 自建听单, 最近添加, 还未听过), each filled by
// a request of its own (first 10 entries) when told to load; a card click goes to the delegate as
// a selection of four keys. Nothing in the application creates it.
class AFMyListenView : public QWidget {
    Q_OBJECT
public:
    enum Strip { RecentListen, CustomList, RecentAdd, NotListened };

    static AFMyListenView *listenView(QWidget *parent = nullptr);
    explicit AFMyListenView(QWidget *parent = nullptr);

    void setDelegate(std::weak_ptr<AFMyListenViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void loadInitialData();
    void refreshAllData();
    void loadRecentListenData() { loadStrip(RecentListen); }
    void loadCustomListData() { loadStrip(CustomList); }
    void loadRecentAddData() { loadStrip(RecentAdd); }
    void loadNotListenedData() { loadStrip(NotListened); }

    void handleAudioItemClick(const AFAudioListenItemPtr &item);
    // The selection handed to the delegate for a record.
    static QVariantMap selectionForItem(const AFAudioListenItem &item);

    AFMyListenSectionView *section(Strip strip) const { return m_sections[strip]; }
    const QList<AFAudioListenItemPtr> &items(Strip strip) const { return m_items[strip]; }
    // The request address of a strip on the webapi host.
    static QString addressForStrip(Strip strip);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadStrip(Strip strip);
    void handleStripReply(Strip strip, quint64 request, const std::optional<QByteArray> &data, const platform::OptionalError &error);

    std::weak_ptr<AFMyListenViewDelegate> m_delegate;
    QScrollArea *m_mainScrollView = nullptr;
    QWidget *m_mainContentView = nullptr;
    std::array<AFMyListenSectionView *, 4> m_sections{};
    std::array<QList<AFAudioListenItemPtr>, 4> m_items;
    std::array<quint64, 4> m_latestRequest{};
    platform::ui::ProgressIndicator *m_loadingIndicator = nullptr;
};
