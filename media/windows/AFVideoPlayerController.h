#pragma once

#include "media/windows/AFPlayerWindowController.h"

#include <memory>

class AFFileNode;

// The video player's window controller. Its window is titled "视频播放器", and
// "视频播放器 - <name>" once a video is current. It does not register in the application's
// player-window list.
class AFVideoPlayerController : public AFPlayerWindowController {
    Q_OBJECT
public:
    explicit AFVideoPlayerController(const std::shared_ptr<AFFileNode> &fileNode, QObject *parent = nullptr);
    ~AFVideoPlayerController() override;

    QWidget *window() const override;
    void showWindow();
    void setCurrentVideoName(const QString &name);

private:
    std::shared_ptr<AFFileNode> m_fileNode;
    QPointer<QWidget> m_window;
};
