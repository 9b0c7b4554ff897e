#pragma once

#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class AFMyWatchView;
class QLabel;
class QScrollArea;

namespace platform::ui {
class ImageView;
class ProgressIndicator;
} // namespace platform::ui

// One card of a strip (160 × 240): cover, play mark, title of up to two lines and the date. A
// selected card has a blue border and is drawn 5 % larger.
class AFMyWatchCollectionItem : public QWidget {
    Q_OBJECT
public:
    explicit AFMyWatchCollectionItem(QWidget *parent = nullptr);

    void setEntry(const QVariantMap &entry);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *m_borderBox = nullptr;
    platform::ui::ImageView *m_coverImageView = nullptr;
    QWidget *m_playIconView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_dateLabel = nullptr;
    quint64 m_configuration = 0;
    bool m_selected = false;
};

// One titled strip of cards that scrolls sideways, with its spinner and "暂无数据".
class AFMyWatchSectionView : public QWidget {
    Q_OBJECT
public:
    explicit AFMyWatchSectionView(const QString &title, QWidget *parent = nullptr);

    void showLoading(bool shown);
    void showEmpty(bool shown);
    // Shows these entries (the selection goes with them); a click on card i calls the handler.
    void reloadItems(const QVariantList &entries, const std::function<void(qint64)> &clicked);
    QList<AFMyWatchCollectionItem *> items() const { return m_items; }
    std::function<void()> viewAllHandler;
    void viewAllClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QLabel> m_titleLabel;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_row;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QPointer<QLabel> m_emptyLabel;
    QList<AFMyWatchCollectionItem *> m_items;
};

// Receiver of the sectioned page's events; every callback is optional.
class AFMyWatchViewDelegate {
public:
    virtual ~AFMyWatchViewDelegate() = default;
    // A video card was clicked, after the video was handed to the file opener.
    virtual void myWatchViewDidSelectVideo(AFMyWatchView *, const QVariantMap &) {}
    virtual void myWatchViewDidSelectCollection(AFMyWatchView *, const QVariantMap &) {}
    virtual void myWatchViewDidRequestRefresh(AFMyWatchView *) {}
};

// The older "我看" page: four strips of 15 cards ("还未看过", "自建合集", "最近观看", "最近添加"), each
// loaded by its own request with its own busy flag.
class AFMyWatchView : public QWidget {
    Q_OBJECT
public:
    static AFMyWatchView *watchView(QWidget *parent = nullptr);
    explicit AFMyWatchView(QWidget *parent = nullptr);

    void setDelegate(std::weak_ptr<AFMyWatchViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void loadInitialData();
    void refreshAllData();
    const QVariantList &itemsOfStrip(qint64 strip) const { return m_items[size_t(strip)]; }
    bool isLoadingStrip(qint64 strip) const { return m_loading[size_t(strip)]; }
    AFMyWatchSectionView *section(qint64 strip) const { return m_sections[size_t(strip)]; }
    // A click on card `index` of `strip`.
    void selectItem(qint64 strip, qint64 index);

private:
    void loadStrip(qint64 strip);
    void handleReply(qint64 strip, const std::optional<QByteArray> &data, bool failed);

    std::weak_ptr<AFMyWatchViewDelegate> m_delegate;
    QPointer<QScrollArea> m_mainScrollView;
    QPointer<QWidget> m_contentView;
    std::array<QPointer<AFMyWatchSectionView>, 4> m_sections;
    std::array<QVariantList, 4> m_items;
    std::array<bool, 4> m_loading{};
    std::array<qint64, 4> m_selected{-1, -1, -1, -1};
};
