#pragma once

#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;

namespace platform::ui {
class ImageView;
}

// One card of the "我看" grid (200 × 200): a rounded tile with the cover, a play mark over it while
// the pointer is on the card, a title of up to two lines, the duration and the date. A click goes
// to the click handler with the entry. The grid reuses a card for another entry by giving it the
// new entry; a cover still on its way for the previous one is then dropped.
class AFWatchVideoCardView : public QWidget {
    Q_OBJECT
public:
    using ClickHandler = std::function<void(const QVariantMap &entry)>;

    explicit AFWatchVideoCardView(QWidget *parent = nullptr);

    void setVideoData(const QVariantMap &entry);
    const QVariantMap &videoData() const { return m_videoData; }
    void loadThumbnailFromURL(const QString &address);

    void setClickHandler(ClickHandler handler) { m_clickHandler = std::move(handler); }
    const ClickHandler &clickHandler() const { return m_clickHandler; }

    // The placeholder cover "videoshelf_default_thumbnail_vertical".
    static QPixmap defaultThumbnail();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void cardClicked();
    void layoutContents();
    void showDefaultThumbnail();

    platform::ui::ImageView *m_thumbnailImageView = nullptr;
    QWidget *m_playOverlay = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_dateLabel = nullptr;
    QVariantMap m_videoData;
    quint64 m_configuration = 0; // changes with every setVideoData
    bool m_pressed = false;
    ClickHandler m_clickHandler;
};
