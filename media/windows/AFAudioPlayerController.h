#pragma once

#include "media/AFAudioInfo.h"
#include "media/windows/AFPlayerWindowController.h"
#include "model/AFFileNode.h"

#include <QList>

#include <memory>

class AFAudioPlayerManager;
class AFAudioPlayerView;

// The audio player window: an 800 × 500 dark window titled "音乐播放器" ("音乐播放器 - <name>"
// once a track is current) around an AFAudioPlayerView. The controller is the view's delegate and
// the delegate of the one audio engine (the window that set itself up last hears the engine), turns
// the cloud file records it is opened with into tracks and sidebar entries, and walks its folder
// list with next and previous. It joins the application's list of player windows when it is made
// and when it is shown again, and leaves it (stopping the engine) when its window closes.
//
// open:   window → view → setupPlayer (bind the engine; playlist of the list's audio files; play
//         the opened one; fetch the listen lists, which nothing shows) → join the list
// reuse:  updateFileNode (stop, setupPlayer, refresh a visible sidebar) → showPlayer, which binds
//         the engine again and shows its present track, state and list (another window may have
//         bound it meanwhile)
class AFAudioPlayerController : public AFPlayerWindowController {
    Q_OBJECT
public:
    using FileNodePtr = AFFileNodePtr;

    AFAudioPlayerController(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList, QObject *parent = nullptr);
    explicit AFAudioPlayerController(const FileNodePtr &fileNode, QObject *parent = nullptr);
    ~AFAudioPlayerController() override;

    QWidget *window() const override;
    // Shows the window and brings it to the front.
    void showWindow();
    // Joins the application's list of player windows again, takes the engine's events back and
    // shows what the engine plays now (see followEngine), and shows the window.
    void showPlayer();
    // Reuses the window for another file of another folder (without showing it).
    void updateFileNode(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList);

    FileNodePtr fileNode() const { return m_fileNode; }
    QList<FileNodePtr> fileList() const { return m_fileList; }
    AFAudioPlayerView *playerView() const { return m_playerView; }
    std::shared_ptr<AFAudioPlayerManager> playerManager() const { return m_playerManager; }
    bool isPlaylistVisible() const { return m_isPlaylistVisible; }
    // Whether the engine plays.
    bool isPlaying() const;

    // Retitles the window "音乐播放器 - <name>".
    void setCurrentAudioName(const QString &name);
    // The window is about to close: stops the engine and leaves the list.
    void windowWillClose();

private:
    class Bridge;
    friend class Bridge;

    void setupUI();
    void setupPlayer();
    // Binds the engine to this window again and brings the window up to date from it: the
    // engine's playlist as the window's list (when it is another one), the current track and
    // title, play state, mode, speed, volume and position.
    void followEngine();
    void setupPlaylistWithFileNode(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList);
    void loadPlaylists();
    void playNextTrack();
    void playPreviousTrack();
    void switchToFileNode(const FileNodePtr &fileNode);

    // The view's requests.
    void audioPlayerViewDidClickPlayPause();
    void audioPlayerViewDidClickPlayMode();
    void audioPlayerViewDidClickPlaylist();
    void audioPlayerViewDidSeekToProgress(double fraction);
    void audioPlayerViewDidChangeVolume(float volume);
    void audioPlayerViewDidChangePlaybackRate(float rate);
    void audioPlayerViewDidSelectMusicFile(const AFFileInfoPtr &fileInfo);
    // The engine's reports.
    void audioPlayerManagerDidChangeCurrentAudio(const AFAudioInfoPtr &audio);

    FileNodePtr m_fileNode;
    QList<FileNodePtr> m_fileList;
    QPointer<QWidget> m_window;
    AFAudioPlayerView *m_playerView = nullptr;
    std::shared_ptr<AFAudioPlayerManager> m_playerManager;
    std::shared_ptr<Bridge> m_bridge;
    // The tracks this window last gave the engine as its playlist.
    QList<AFAudioInfoPtr> m_givenPlaylist;
    bool m_isPlaylistVisible = false;
};
