#pragma once

// The video player's window controller: one window per opened video, holding the controls view
// over the whole window and one playback engine. It turns the view's clicks into engine calls and
// the engine's reports (on the main thread) into view updates, plays the folder's next video on
// request and at the end of one, shows the episode panel ("选集列表") and toggles full screen.
// Closing the window runs the engine's cleanup. It does not register in the application's
// player-window list.
#include "media/windows/AFPlayerWindowController.h"

#include <QList>
#include <QListWidget>

#include <memory>
#include <optional>

class AFFileNode;
class AFVideoPlayerModel;
class AFVideoPlayerView;


class AFVideoPlayerController : public AFPlayerWindowController {
    Q_OBJECT
public:
    explicit AFVideoPlayerController(const std::shared_ptr<AFFileNode> &fileNode, QObject *parent = nullptr);
    // With the files of the video's folder, the source of Next, auto-next and the episode panel.
    AFVideoPlayerController(const std::shared_ptr<AFFileNode> &fileNode,
                            const QList<std::shared_ptr<AFFileNode>> &filesInDirectory, QObject *parent = nullptr);
    ~AFVideoPlayerController() override;

    QWidget *window() const override;
    void showWindow();
    // Brings the window to the front, shows the spinner and opens the video.
    void showPlayer();
    QList<std::shared_ptr<AFFileNode>> filesInDirectory() const { return m_filesInDirectory; }
    void setCurrentVideoName(const QString &name);

    AFVideoPlayerView *playerView() const { return m_view; }
    std::shared_ptr<AFVideoPlayerModel> playerModel() const { return m_model; }
    std::shared_ptr<AFFileNode> fileNode() const { return m_fileNode; }
    std::shared_ptr<AFFileNode> firstPlayedFile() const { return m_firstPlayedFile; }
    bool isEpisodeListVisible() const { return m_isEpisodeListVisible; }
    bool isFullScreen() const { return m_isFullScreen; }
    // The episode panel while it exists, and its list.
    QWidget *episodePanel() const { return m_panel; }
    QListWidget *episodeTable() const { return m_table; }

    QList<std::shared_ptr<AFFileNode>> getVideoFilesFromDirectory() const;
    void playNextVideo();
    void autoPlayNextVideo();
    void switchToVideo(const std::shared_ptr<AFFileNode> &file);
    void showEpisodeList();
    void hideEpisodeList();
    void enterFullScreen();
    void exitFullScreen();

    static constexpr int kPanelWidth = 260;
    static constexpr int kPanelFadeMs = 300;

    struct Bridge;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void engineStateChanged(qint64 state);
    void loadVideoFilesForTableView();
    void episodeChosen(int row);
    void animatePanel(bool show);
    void layoutEpisodePanel();
    // Whether what the engine reports now comes from the stream of the video before the one
    // switched to (which goes on until the new address has been fetched).
    bool reportsPreviousStream();

    std::shared_ptr<AFFileNode> m_fileNode;
    std::shared_ptr<AFFileNode> m_firstPlayedFile;
    QList<std::shared_ptr<AFFileNode>> m_filesInDirectory;
    QList<std::shared_ptr<AFFileNode>> m_panelVideos;
    QPointer<QWidget> m_window;
    AFVideoPlayerView *m_view = nullptr;
    std::shared_ptr<AFVideoPlayerModel> m_model;
    std::shared_ptr<Bridge> m_bridge;
    QPointer<QWidget> m_panel;
    QPointer<QListWidget> m_table;
    bool m_isEpisodeListVisible = false;
    bool m_isFullScreen = false;
    bool m_panelHiding = false;
    // Set by a switch to another video: the stream that was open then, whose pictures and
    // position are not shown any more. Cleared once another stream reports.
    std::optional<QString> m_previousStream;
    quint64 m_switches = 0;
};
