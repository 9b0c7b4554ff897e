#pragma once

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;

namespace platform::ui {
class ImageView;
}

// One card of the listen page's grid: a rounded tile with a square cover, a title of up to two
// lines, an artist line and a duration. Highlights while the pointer is over it and reports a
// press to its click handler. The grid reuses a card for another item by configuring it again.
class AFListenAudioCardView : public QWidget {
    Q_OBJECT
public:
    using ClickHandler = std::function<void(const QVariantMap &item)>;

    explicit AFListenAudioCardView(QWidget *parent = nullptr);

    void configureWithAudioData(const QVariantMap &item);
    QVariantMap audioData() const { return m_audioData; }
    // Loads the cover from the address; what arrives is shown only while the card still shows the
    // item it was asked for.
    void loadCoverImageFromURL(const QUrl &address);

    void setClickHandler(ClickHandler handler) { m_clickHandler = std::move(handler); }
    const ClickHandler &clickHandler() const { return m_clickHandler; }

    // The placeholder cover "audioshelf_default_thumbnail_vertical".
    static QPixmap defaultCoverImage();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showDefaultCover();
    void layoutContents();

    platform::ui::ImageView *m_coverImageView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_artistLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    QVariantMap m_audioData;
    quint64 m_configuration = 0; // changes with every configureWithAudioData
    ClickHandler m_clickHandler;
};
