#include "media/windows/AFAudioPlayerController.h"

#include "model/AFFileNode.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class PlayerWindow : public QWidget {
public:
    explicit PlayerWindow(AFAudioPlayerController *controller) : m_controller(controller) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_controller)
            m_controller->windowWillClose();
        QWidget::closeEvent(event);
    }

private:
    QPointer<AFAudioPlayerController> m_controller;
};

} // namespace

AFAudioPlayerController::AFAudioPlayerController(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList,
                                                 QObject *parent)
    : AFPlayerWindowController(parent), m_fileNode(fileNode), m_fileList(fileList)
{
    auto *window = new PlayerWindow(this);
    m_window = window;
    window->setWindowTitle(QStringLiteral("音乐播放器"));
    window->resize(360, 160);
    auto *layout = new QVBoxLayout(window);
    m_trackLabel = new QLabel(window);
    m_trackLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_trackLabel);
    if (fileNode)
        m_trackLabel->setText(fileNode->fileName());
    if (AFPlayerWindowHost *host = AFPlayerWindowHost::sharedHost())
        host->addPlayerWindow(this);
}

AFAudioPlayerController::~AFAudioPlayerController()
{
    if (AFPlayerWindowHost *host = AFPlayerWindowHost::sharedHost())
        host->removePlayerWindow(this);
    delete m_window.data();
}

QWidget *AFAudioPlayerController::window() const
{
    return m_window;
}

void AFAudioPlayerController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AFAudioPlayerController::play()
{
    m_playing = true;
}

void AFAudioPlayerController::stop()
{
    m_playing = false;
}

void AFAudioPlayerController::setCurrentAudioName(const QString &name)
{
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("音乐播放器 - %1").arg(name));
    if (m_trackLabel)
        m_trackLabel->setText(name);
}

void AFAudioPlayerController::windowWillClose()
{
    stop();
    if (AFPlayerWindowHost *host = AFPlayerWindowHost::sharedHost())
        host->removePlayerWindow(this);
}

void AFAudioPlayerController::updateFileNode(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList)
{
    stop();
    m_fileNode = fileNode;
    m_fileList = fileList;
    if (m_trackLabel)
        m_trackLabel->setText(fileNode ? fileNode->fileName() : QString());
}
