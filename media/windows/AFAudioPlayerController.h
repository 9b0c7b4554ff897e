#pragma once

#include "media/windows/AFPlayerWindowController.h"

#include <QList>

#include <memory>

class AFFileNode;
class QLabel;

// The audio player's window controller. Its window is titled "音乐播放器", and
// "音乐播放器 - <name>" once an audio is current. It registers itself with the application's
// player-window list when it is created and leaves it when its window closes.
class AFAudioPlayerController : public AFPlayerWindowController {
    Q_OBJECT
public:
    using FileNodePtr = std::shared_ptr<AFFileNode>;

    AFAudioPlayerController(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList,
                            QObject *parent = nullptr);
    ~AFAudioPlayerController() override;

    QWidget *window() const override;
    void showWindow();
    void showPlayer() { showWindow(); }
    // Plays another file with another playlist: stops, then takes them.
    void updateFileNode(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList);
    QList<FileNodePtr> fileList() const { return m_fileList; }

    FileNodePtr currentFileNode() const { return m_fileNode; }
    bool isPlaying() const { return m_playing; }
    void play();
    void stop();
    // Retitles the window "音乐播放器 - <name>".
    void setCurrentAudioName(const QString &name);
    // Called when the window is about to close: stops playback and leaves the list.
    void windowWillClose();

private:
    FileNodePtr m_fileNode;
    QList<FileNodePtr> m_fileList;
    QPointer<QWidget> m_window;
    QLabel *m_trackLabel = nullptr;
    bool m_playing = false;
};
