#include "media/windows/AFVideoPlayerController.h"

#include "model/AFFileNode.h"

#include <QWidget>

AFVideoPlayerController::AFVideoPlayerController(const std::shared_ptr<AFFileNode> &fileNode, QObject *parent)
    : AFPlayerWindowController(parent), m_fileNode(fileNode), m_window(new QWidget(nullptr, Qt::Window))
{
    m_window->setWindowTitle(QStringLiteral("视频播放器"));
    m_window->resize(800, 480);
}

AFVideoPlayerController::AFVideoPlayerController(const std::shared_ptr<AFFileNode> &fileNode,
                                                 const QList<std::shared_ptr<AFFileNode>> &filesInDirectory,
                                                 QObject *parent)
    : AFVideoPlayerController(fileNode, parent)
{
    m_filesInDirectory = filesInDirectory;
}

AFVideoPlayerController::~AFVideoPlayerController()
{
    delete m_window.data();
}

QWidget *AFVideoPlayerController::window() const
{
    return m_window;
}

void AFVideoPlayerController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AFVideoPlayerController::setCurrentVideoName(const QString &name)
{
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("视频播放器 - %1").arg(name));
}
