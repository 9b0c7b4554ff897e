#pragma once

#include "media/windows/AFPlayerWindowController.h"

#include <QList>

#include <memory>

class AFFileNode;

// The video player's window controller. Its window is titled "视频播放器", and
// "视频播放器 - <name>" once a video is current. It does not register in the application's
// player-window list.
class AFVideoPlayerController : public AFPlayerWindowController {
    Q_OBJECT
public:
    explicit AFVideoPlayerController(const std::shared_ptr<AFFileNode> &fileNode, QObject *parent = nullptr);
    // With the files of the video's folder, the source of the episode list.
    AFVideoPlayerController(const std::shared_ptr<AFFileNode> &fileNode,
                            const QList<std::shared_ptr<AFFileNode>> &filesInDirectory, QObject *parent = nullptr);
    ~AFVideoPlayerController() override;

    QWidget *window() const override;
    void showWindow();
    void showPlayer() { showWindow(); }
    QList<std::shared_ptr<AFFileNode>> filesInDirectory() const { return m_filesInDirectory; }
    void setCurrentVideoName(const QString &name);

private:
    std::shared_ptr<AFFileNode> m_fileNode;
    QList<std::shared_ptr<AFFileNode>> m_filesInDirectory;
    QPointer<QWidget> m_window;
};
