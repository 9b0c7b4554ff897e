#pragma once

#include "media/AFAudioInfo.h"
#include "media/AFMusicPlaylist.h"
#include "model/AFFileNode.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class AFAudioPlayerView;
class AFCoverImageView;
class AFCustomSliderCell;
class AFMusicListView;
class QComboBox;
class QLabel;
class QParallelAnimationGroup;
class QPushButton;
class QSlider;
class QTableWidget;
class QTextEdit;
class QVariantAnimation;
namespace platform::ui {
class Popover;
}

// What the audio player view reports of the user's actions; every callback is optional.
class AFAudioPlayerViewDelegate {
public:
    virtual ~AFAudioPlayerViewDelegate() = default;
    virtual void audioPlayerViewDidClickPlayPause(AFAudioPlayerView *) {}
    virtual void audioPlayerViewDidClickNext(AFAudioPlayerView *) {}
    virtual void audioPlayerViewDidClickPrevious(AFAudioPlayerView *) {}
    virtual void audioPlayerViewDidClickPlayMode(AFAudioPlayerView *) {}
    // The playlist button was pressed while the sidebar is hidden and holds no files.
    virtual void audioPlayerViewDidClickPlaylist(AFAudioPlayerView *) {}
    virtual void audioPlayerViewDidSeekToProgress(AFAudioPlayerView *, double /*fraction*/) {}
    virtual void audioPlayerViewDidChangeVolume(AFAudioPlayerView *, float /*volume*/) {}
    virtual void audioPlayerViewDidChangePlaybackRate(AFAudioPlayerView *, float /*rate*/) {}
    virtual void audioPlayerViewDidSelectMusicFile(AFAudioPlayerView *, const AFFileInfoPtr & /*fileInfo*/) {}
};

// The audio player window's content: a dark panel with a sidebar playlist on the left (hidden at
// first) and, on the right, three bands: the track (round turning cover, title, artist line and
// scrolling lyrics), the progress (elapsed time, slider, duration) and the controls (playlist,
// mode, previous, play/pause, next, speed, volume, minimise). It tells its delegate what the user
// does and shows what the window controller passes on from the engine. Main thread only.
//
// Files: AFAudioPlayerView.cpp (structure, controls, track display), _lyrics.cpp, _cover.cpp,
// _sidebar.cpp (the sidebar and the popover list).
class AFAudioPlayerView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double mainContentLeading READ mainContentLeading WRITE setMainContentLeading)
public:
    static constexpr int kSidebarWidth = 250;
    static constexpr int kSidebarAnimationMs = 300;
    static constexpr int kLyricScrollMs = 300;

    explicit AFAudioPlayerView(const QRect &frame, QWidget *parent = nullptr);
    ~AFAudioPlayerView() override;

    std::shared_ptr<AFAudioPlayerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<AFAudioPlayerViewDelegate> &delegate) { m_delegate = delegate; }

    // ---- display (the window controller passes these on from the engine) ----
    void updatePlayState(qint64 state);
    void updatePlayMode(qint64 mode);
    void updateProgress(double currentTime, double duration);
    // Shows a track (none: "未播放"). Another track than the one shown so far also starts the
    // progress band again (see resetProgress) and drops a failure message.
    void updateWithAudioInfo(const AFAudioInfoPtr &audio);
    // The start of a track: the slider at 0, "00:00", and the duration when it is above 0
    // ("--:--" otherwise).
    void resetProgress(double duration);
    // The track cannot be played: the message (red, centred) takes the lyrics' place until
    // another track is shown or the track is started again (play state 3), and the progress band
    // starts again with the track's own duration.
    void showPlaybackError(const QString &message);
    QString playbackError() const { return m_playbackError; }
    // Shown nowhere: the buffer and the listen lists.
    void updateBufferProgress(float progress);
    void updatePlaylistData(const QList<AFMusicPlaylistPtr> &playlists);
    // The engine's volume and speed: the slider and the speed item (the one whose rate it is)
    // follow them without sending them back.
    void updateVolume(float volume);
    void updatePlaybackRate(float rate);
    static QString formatTime(double seconds);

    qint64 currentState() const { return m_currentState; }
    qint64 currentMode() const { return m_currentMode; }
    bool isSliderDragging() const { return m_isSliderDragging; }
    double currentPlayTime() const { return m_currentPlayTime; }

    // ---- lyrics (AFAudioPlayerView_lyrics.cpp) ----
    void updateLyricsDisplay(const QString &lyricText);
    void displayAllLyrics();
    void updateLyricHighlight();
    void scrollToHighlightedLyric(qint64 start, qint64 length);
    QList<AFLyricLine> parsedLyricLines() const { return m_parsedLyricLines; }
    qint64 currentLyricIndex() const { return m_currentLyricIndex; }
    // Where the lyrics scroll to (the end of the running scroll, else the present offset).
    int lyricScrollTarget() const;

    // ---- cover (AFAudioPlayerView_cover.cpp) ----
    static QImage defaultCoverImage();
    // Only http and https addresses are fetched; the picture is shown when it arrives, as long as
    // no other track has been shown since.
    void loadCoverImageFromURL(const QString &address);
    void startCoverRotation();
    void pauseCoverRotation();
    void resumeCoverRotation();
    void stopCoverRotation();
    bool shouldRotate() const { return m_shouldRotate; }

    // ---- sidebar (AFAudioPlayerView_sidebar.cpp) ----
    void showMusicListWithFiles(const QList<AFFileInfoPtr> &files, const AFFileInfoPtr &currentFile);
    void updateSidebarData(const QList<AFFileInfoPtr> &files, const AFFileInfoPtr &currentFile);
    void updateSidebarHighlight(const AFFileInfoPtr &fileInfo);
    void showOrHideMusicList();
    void showSidebar();
    void hideSidebar();
    bool sidebarVisible() const { return m_sidebarVisible; }
    QList<AFFileInfoPtr> musicFiles() const { return m_musicFiles; }
    AFFileInfoPtr currentMusicFile() const { return m_currentMusicFile; }
    double mainContentLeading() const { return m_mainContentLeading; }
    void setMainContentLeading(double leading);

    // ---- the popover list ----
    void createMusicListPopover();
    platform::ui::Popover *musicListPopover() const { return m_musicListPopover; }
    AFMusicListView *musicListView() const { return m_musicListView; }
    void musicListViewDidSelectFileInfo(AFMusicListView *list, const AFFileInfoPtr &fileInfo);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class MusicListDelegate;

    void setupUI();
    void setupMainLayout();
    void setupTopContent();
    void setupMiddleControl();
    void setupBottomControl();
    void setupSpeedButton();
    void setupSidebar();
    void setupLyricsView();
    void layoutContent();
    QPushButton *createControlButton(const QString &symbol, const QString &objectName, const QString &toolTip);
    void setButtonImage(QPushButton *button, const QString &imageName);

    void playlistButtonClicked();
    void playModeButtonClicked();
    void previousButtonClicked();
    void playPauseButtonClicked();
    void nextButtonClicked();
    void volumeButtonClicked();
    void minimizeButtonClicked();
    void speedButtonChanged();
    void volumeSliderChanged();
    void progressSliderChanged();
    void progressSliderPressed();
    void progressSliderReleased();

    void reloadSidebarTable();
    void selectSidebarRowByName(const AFFileInfoPtr &currentFile);
    void tableViewSelectionDidChange();
    void animateSidebar(bool show);
    void showLyricsPlaceholder(const QString &text);
    void styleLyricLine(qint64 index, bool current);
    void applyCoverAction(int action);

    std::weak_ptr<AFAudioPlayerViewDelegate> m_delegate;
    std::shared_ptr<MusicListDelegate> m_musicListDelegate;

    QWidget *m_sidebarView = nullptr;
    QTableWidget *m_sidebarTableView = nullptr;
    QWidget *m_mainContentView = nullptr;
    QWidget *m_topContentView = nullptr;
    QWidget *m_coverInfoView = nullptr;
    QWidget *m_lyricsView = nullptr;
    QWidget *m_middleControlView = nullptr;
    QWidget *m_bottomControlView = nullptr;
    AFCoverImageView *m_coverImageView = nullptr;
    QLabel *m_songNameLabel = nullptr;
    QLabel *m_songInfoLabel = nullptr;
    QTextEdit *m_lyricsTextView = nullptr;
    QVariantAnimation *m_lyricScroll = nullptr;
    QSlider *m_progressSlider = nullptr;
    QLabel *m_currentTimeLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    QPushButton *m_playlistButton = nullptr;
    QPushButton *m_playModeButton = nullptr;
    QPushButton *m_previousButton = nullptr;
    QPushButton *m_playPauseButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_volumeButton = nullptr;
    QPushButton *m_minimizeButton = nullptr;
    QComboBox *m_speedButton = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QPointer<QParallelAnimationGroup> m_sidebarAnimation;

    QList<AFFileInfoPtr> m_musicFiles;
    AFFileInfoPtr m_currentMusicFile;
    bool m_sidebarVisible = false;
    bool m_isUpdatingSelection = false;
    double m_mainContentLeading = 0;

    QList<AFLyricLine> m_parsedLyricLines;
    qint64 m_currentLyricIndex = -1;
    double m_currentPlayTime = 0;
    // The text shows the highlight style (after the first change of line), one block per line with
    // text: moving the highlight then restyles two blocks instead of rebuilding the text.
    bool m_lyricsHighlightStyled = false;

    // The track shown, to tell another track from the same one shown again (its music
    // information, or the window's own record of it).
    AFAudioInfoPtr m_shownAudio;
    QString m_playbackError;

    QString m_pendingCoverURL;
    bool m_shouldRotate = false;
    bool m_isSliderDragging = false;
    qint64 m_currentState = 0;
    qint64 m_currentMode = 0;

    platform::ui::Popover *m_musicListPopover = nullptr;
    AFMusicListView *m_musicListView = nullptr;
};
