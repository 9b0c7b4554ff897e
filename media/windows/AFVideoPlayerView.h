#pragma once

// The whole content of a video player window: the picture, painted from the engine's frames
// (letterboxed, in the left `videoLayerWidth` points when that is above 0), and the control
// overlay over it: a top bar with the title; a centre play button, spinner and error line; and a
// bottom bar with the progress slider, play/pause, next, "00:00 / 00:00", the speed menu, "选集",
// the quality menu, the volume button and slider, and full screen.
#include "media/windows/AFVideoPlayerRules.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <memory>

class AFVideoPlayerView;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

// Every message is optional: the defaults do nothing.
class AFVideoPlayerViewDelegate {
public:
    virtual ~AFVideoPlayerViewDelegate() = default;
    virtual void videoPlayerViewDidClickPlayPause(AFVideoPlayerView *) {}
    virtual void videoPlayerViewDidClickFullScreen(AFVideoPlayerView *) {}
    virtual void videoPlayerViewDidChangeVolume(AFVideoPlayerView *, float /*volume*/) {}
    virtual void videoPlayerViewDidSeekToProgress(AFVideoPlayerView *, double /*progress*/) {}
    virtual void videoPlayerViewDidSelectQuality(AFVideoPlayerView *, qint64 /*quality*/) {}
    virtual void videoPlayerViewDidSelectSpeed(AFVideoPlayerView *, float /*speed*/) {}
    virtual void videoPlayerViewDidClickClose(AFVideoPlayerView *) {}
    virtual void videoPlayerViewDidClickEpisode(AFVideoPlayerView *) {}
    virtual void videoPlayerViewDidClickNext(AFVideoPlayerView *) {}
};

class AFVideoPlayerView : public QWidget {
public:
    explicit AFVideoPlayerView(QWidget *parent = nullptr);

    void setDelegate(const std::weak_ptr<AFVideoPlayerViewDelegate> &delegate) { m_delegate = delegate; }

    // The newest picture of the stream.
    void setFrame(const QImage &frame);
    // Another video is coming: no picture (black), "00:00 / 00:00" and the knob at the start.
    void clearPicture();
    bool hasPicture() const { return !m_frame.isNull(); }
    void updateTitle(const QString &title);
    void updateWithCurrentTime(double currentTime, double duration);
    void updateBufferProgress(double) {}
    void updatePlayPauseButton(bool playing);
    void setAvailableQualities(const QList<qint64> &qualities, qint64 currentQuality);
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void showError(const QString &message);
    void hideError();
    void showCenterPlayButton();
    void hideCenterPlayButton();
    void updateEpisodeButtonState(bool open);
    void setIsFullScreen(bool fullScreen) { m_isFullScreen = fullScreen; }
    bool isFullScreen() const { return m_isFullScreen; }
    void updateFullScreenButton();
    void adjustVideoLayerWidth(double width);
    double videoLayerWidth() const { return m_videoLayerWidth; }
    // Where the picture is drawn: the picture area, letterboxed to the frame's shape.
    QRect pictureRect() const;
    QRect videoLayerRect() const;
    bool isMuted() const { return m_volume.muted; }
    // The name of the icon the volume button shows.
    QString volumeIconName() const { return m_volume.iconName(); }

    // A control's icon: its artwork from "video_player", at `size` points, or the drawn
    // replacement when the artwork is missing. Volume and full screen are 16 points, others 20.
    static QPixmap iconImage(const QString &name, int size);
    static int iconSize(const QString &name);
    static constexpr int kCentreIconSize = 30;

    static constexpr int kBottomBarHeight = 60;
    static constexpr int kTopBarHeight = 40;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void tell(const std::function<void(AFVideoPlayerViewDelegate &)> &call);
    QToolButton *iconButton(const QString &name, const QString &iconName, int size);
    static void setButtonIcon(QToolButton *button, const QString &name, int size);
    void refreshVolumeIcon();
    void layoutOverlay();

    std::weak_ptr<AFVideoPlayerViewDelegate> m_delegate;
    QImage m_frame;
    double m_videoLayerWidth = 0;
    bool m_isFullScreen = false;
    bool m_playing = false;
    AFVideoPlayerRules::VolumeState m_volume;
    QWidget *m_topBar;
    QLabel *m_title;
    QToolButton *m_centerButton;
    QLabel *m_spinner;
    QLabel *m_errorLabel;
    QWidget *m_bottomBar;
    QSlider *m_progress;
    QToolButton *m_playPauseSmall;
    QToolButton *m_next;
    QLabel *m_timeLabel;
    QComboBox *m_speed;
    QPushButton *m_episode;
    QComboBox *m_quality;
    QToolButton *m_volumeButton;
    QSlider *m_volumeSlider;
    QToolButton *m_fullScreen;
    bool m_qualitiesFilled = false;
};
