/*
 * Puts one window, its view and the shared audio engine together. The view's clicks and the
 * engine's reports both arrive at Bridge, which passes them to the controller or, where only the
 * display changes, straight to the view. Because windows share one engine, each keeps its own
 * folder list and current record, plus the playlist it last gave the engine, and compares that
 * with the engine's when it is shown again. The bridge has to exist before the view and engine are
 * bound, and the view before the engine starts to report.
 */
#include "media/windows/AFAudioPlayerController.h"

#include "media/AFAudioPlayerManager.h"
#include "media/AFAudioPlayerModel.h"
#include "media/AFAudioPlaybackBackend.h"
#include "media/windows/AFAudioPlayerRecords.h"
#include "media/windows/AFAudioPlayerRules.h"
#include "media/windows/AFAudioPlayerView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace Records = AFAudioPlayerRecords;

namespace {

const QString kWindowTitle = QStringLiteral("音乐播放器");

// Tells the controller that the user is closing the window. The controller is not the window's
// QObject parent, so the link back is a weak pointer.
class PlayerWindow : public QWidget {
public:
    explicit PlayerWindow(AFAudioPlayerController *controller) : m_controller(controller) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_controller)
            m_controller->windowWillClose();
        // The base handler accepts the event. With no delete-on-close attribute set here, closing
        // hides the widget and keeps it, which is what lets showPlayer bring the same window back.
        QWidget::closeEvent(event);
    }

private:
    QPointer<AFAudioPlayerController> m_controller;
};

} // namespace

// The controller's face to the view and the engine, which hold their delegates weakly.
class AFAudioPlayerController::Bridge : public AFAudioPlayerViewDelegate, public AFAudioPlayerManagerDelegate {
public:
    explicit Bridge(AFAudioPlayerController *controller) : m_controller(controller) {}

    // ---- the view ----
    void audioPlayerViewDidClickPlayPause(AFAudioPlayerView *) override
    {
        if (m_controller)
            m_controller->audioPlayerViewDidClickPlayPause();
    }
    void audioPlayerViewDidClickNext(AFAudioPlayerView *) override
    {
        // Next and previous go to the controller's walk through its folder list, not to the
        // engine.
        if (m_controller)
            m_controller->playNextTrack();
    }
    void audioPlayerViewDidClickPrevious(AFAudioPlayerView *) override
    {
        if (m_controller)
            m_controller->playPreviousTrack();
    }
    void audioPlayerViewDidClickPlayMode(AFAudioPlayerView *) override
    {
        if (m_controller)
            m_controller->audioPlayerViewDidClickPlayMode();
    }
    void audioPlayerViewDidClickPlaylist(AFAudioPlayerView *) override
    {
        if (m_controller)
            m_controller->audioPlayerViewDidClickPlaylist();
    }
    void audioPlayerViewDidSeekToProgress(AFAudioPlayerView *, double fraction) override
    {
        if (m_controller)
            m_controller->audioPlayerViewDidSeekToProgress(fraction);
    }
    void audioPlayerViewDidChangeVolume(AFAudioPlayerView *, float volume) override
    {
        if (m_controller)
            m_controller->audioPlayerViewDidChangeVolume(volume);
    }
    void audioPlayerViewDidChangePlaybackRate(AFAudioPlayerView *, float rate) override
    {
        if (m_controller)
            m_controller->audioPlayerViewDidChangePlaybackRate(rate);
    }
    void audioPlayerViewDidSelectMusicFile(AFAudioPlayerView *, const AFFileInfoPtr &fileInfo) override
    {
        if (m_controller)
            m_controller->audioPlayerViewDidSelectMusicFile(fileInfo);
    }

    // ---- the engine ----
    void audioPlayerManagerDidChangePlayState(AFAudioPlayerManager *, qint64 state) override
    {
        // Play state, progress, buffering and errors change nothing in the controller, so they go
        // directly to the view.
        if (m_controller && m_controller->m_playerView)
            m_controller->m_playerView->updatePlayState(state);
    }
    void audioPlayerManagerDidUpdateProgress(AFAudioPlayerManager *, double currentTime, double duration) override
    {
        if (m_controller && m_controller->m_playerView)
            m_controller->m_playerView->updateProgress(currentTime, duration);
    }
    void audioPlayerManagerDidUpdateBufferProgress(AFAudioPlayerManager *, float fraction) override
    {
        if (m_controller && m_controller->m_playerView)
            m_controller->m_playerView->updateBufferProgress(fraction);
    }
    void audioPlayerManagerDidChangeCurrentAudio(AFAudioPlayerManager *, const AFAudioInfoPtr &audio) override
    {
        // A change of track also moves the window title and the current record, so the controller
        // handles it.
        if (m_controller)
            m_controller->audioPlayerManagerDidChangeCurrentAudio(audio);
    }
    void audioPlayerManagerDidFailWithError(AFAudioPlayerManager *, const platform::Error &error) override
    {
        if (m_controller && m_controller->m_playerView)
            m_controller->m_playerView->showPlaybackError(AFAudioPlayerRules::failureMessage(error));
    }

private:
    // Weak, so that a bridge held a little longer by a caller forwards nothing once the controller
    // is gone.
    QPointer<AFAudioPlayerController> m_controller;
};

// The order matters: setupUI hands the bridge to the view, and setupPlayer may start playback at
// once, whose reports need the view. Playback can therefore begin before the window is first
// shown.
AFAudioPlayerController::AFAudioPlayerController(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList,
                                                 QObject *parent)
    : AFPlayerWindowController(parent), m_fileNode(fileNode), m_fileList(fileList)
{
    m_bridge = std::make_shared<Bridge>(this);
    setupUI();
    setupPlayer();
    if (AFPlayerWindowHost *host = AFPlayerWindowHost::sharedHost())
        host->addPlayerWindow(this);
}

// With an empty list the file is played alone if it is audio, and next and previous do nothing,
// since a walk needs at least two records.
AFAudioPlayerController::AFAudioPlayerController(const FileNodePtr &fileNode, QObject *parent)
    : AFAudioPlayerController(fileNode, {}, parent)
{
}

AFAudioPlayerController::~AFAudioPlayerController()
{
    if (AFPlayerWindowHost *host = AFPlayerWindowHost::sharedHost())
        host->removePlayerWindow(this);
    // The window has no parent, so it is deleted here. The weak pointer reads null if the widget
    // is already gone, and deleting null does nothing.
    delete m_window.data();
}

void AFAudioPlayerController::setupUI()
{
    auto *window = new PlayerWindow(this);
    m_window = window;
    window->setWindowTitle(kWindowTitle);
    window->resize(800, 500);
    QPalette palette = window->palette();
    const QColor background = QColor::fromRgbF(0.12f, 0.12f, 0.18f, 1.0f);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half of the 800 × 500 size above, so both must change together. An available area of
        // 1920 × 1040 at the origin has its centre at (959, 519), which puts the window at (559,
        // 269).
        window->move(area.center() - QPoint(400, 250));
    }

    m_playerView = new AFAudioPlayerView(QRect(0, 0, 800, 500), window);
    m_playerView->setDelegate(m_bridge);
    // The layout makes the view fill the window at every size; the rectangle given to the view is
    // only its starting geometry.
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_playerView);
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
    // Showing a minimized window leaves it minimized, so it has to be restored separately.
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    // Shown from a click in another window (a double-click in the drive list), the window can
    // lose the front to that window while the window manager still restores it: raise it once
    // more when this turn of the event loop is over.
    QTimer::singleShot(0, m_window, [window = m_window] {
        // The window is also the timer's context, so its destruction cancels the call. The
        // visibility test covers a window closed before the timer fires, which must not be raised.
        if (!window || !window->isVisible())
            return;
        window->raise();
        window->activateWindow();
    });
}

void AFAudioPlayerController::showPlayer()
{
    // A window closed earlier left the list; showing it again puts it back.
    if (AFPlayerWindowHost *host = AFPlayerWindowHost::sharedHost())
        host->addPlayerWindow(this);
    // Done before showing, so that the window does not appear with an outdated track or title.
    followEngine();
    showWindow();
}

void AFAudioPlayerController::followEngine()
{
    // Another player window may have bound the engine since this one was set up, and what this
    // window last heard may be long out of date.
    m_playerManager->setDelegate(m_bridge);
    const AFAudioPlayerModel *model = m_playerManager->playerModel();

    // Next and previous walk this window's list and give it to the engine. When someone else has
    // given the engine another playlist since, that is the list to walk, not the window's old one.
    const QList<AFAudioInfoPtr> playlist = model->playlist();
    const AFAudioInfoPtr current = model->currentAudio();
    // Compares shared pointers, not fields: a list of other track objects counts as another
    // playlist even if it names the same files. This is why m_givenPlaylist is set after each
    // setPlaylist call.
    if (playlist != m_givenPlaylist) {
        m_givenPlaylist = playlist;
        m_fileList = Records::convertAudioInfosToFileNodes(playlist);
        // The records were just created, so the current one must be taken from this new list.
        // folderNeighbour searches by identity and would not find the old record, even with an
        // equal fileID.
        m_fileNode = current ? Records::fileNodeWithID(m_fileList, current->fileID()) : nullptr;
        if (m_playerView->sidebarVisible())
            m_playerView->updateSidebarData(Records::convertFileNodesToFileInfos(m_fileList),
                                            Records::convertFileNodeToFileInfo(m_fileNode));
    }

    // Comes after the list is replaced, because it looks the track up in m_fileList.
    audioPlayerManagerDidChangeCurrentAudio(current);
    m_playerView->updatePlayState(model->playState());
    m_playerView->updatePlayMode(model->playMode());
    m_playerView->updatePlaybackRate(model->playbackRate());
    m_playerView->updateVolume(model->volume());
    AFAudioPlaybackBackend *player = m_playerManager->player();
    // The length is asked only of a player that has a source. A missing, infinite, NaN or zero
    // length falls to the reset below, which uses the length stored in the track, or 0 without a
    // track.
    const std::optional<double> duration = player && player->hasSource() ? player->duration() : std::nullopt;
    if (current && duration && std::isfinite(*duration) && *duration > 0)
        m_playerView->updateProgress(model->currentTime(), *duration);
    else
        m_playerView->resetProgress(current ? current->duration() : 0);
}

// The new file and list are stored first because setupPlayer reads them from the members.
void AFAudioPlayerController::updateFileNode(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList)
{
    m_fileNode = fileNode;
    m_fileList = fileList;
    // setupPlaylistWithFileNode leaves the engine alone when it finds no audio, so without this
    // stop the previous track would play on.
    if (m_playerManager)
        m_playerManager->stop();
    setupPlayer();
    // An empty list leaves the sidebar's entries as they are.
    if (m_playerView->sidebarVisible() && !fileList.isEmpty())
        m_playerView->updateSidebarData(Records::convertFileNodesToFileInfos(fileList),
                                        Records::convertFileNodeToFileInfo(fileNode));
}

// Asks the shared engine, so the answer is also true while a track started from another window
// plays.
bool AFAudioPlayerController::isPlaying() const
{
    return m_playerManager && m_playerManager->isPlaying();
}

void AFAudioPlayerController::setCurrentAudioName(const QString &name)
{
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("音乐播放器 - %1").arg(name));
}

// Controller and window both survive this, and showPlayer can join the list again later.
void AFAudioPlayerController::windowWillClose()
{
    if (m_playerManager)
        m_playerManager->stop();
    if (AFPlayerWindowHost *host = AFPlayerWindowHost::sharedHost())
        host->removePlayerWindow(this);
}

// ---- the engine and the playlist ---------------------------------------------------------------

void AFAudioPlayerController::setupPlayer()
{
    m_playerManager = AFAudioPlayerManager::sharedManager();
    // Bound before the playlist is set, so that reports about the first track reach this window.
    m_playerManager->setDelegate(m_bridge);
    // Without a file the engine keeps its playlist and only its delegate changes.
    if (m_fileNode)
        setupPlaylistWithFileNode(m_fileNode, m_fileList);
    loadPlaylists();
}

void AFAudioPlayerController::setupPlaylistWithFileNode(const FileNodePtr &fileNode, const QList<FileNodePtr> &fileList)
{
    const Records::InitialPlaylist playlist = Records::initialPlaylist(fileNode, fileList);
    // Nothing to play: neither the engine's playlist nor m_givenPlaylist is touched, so
    // followEngine can still tell whether the two differ.
    if (playlist.tracks.isEmpty())
        return;
    m_playerManager->setPlaylist(playlist.tracks);
    m_givenPlaylist = playlist.tracks;
    m_playerManager->playAudioAtIndex(playlist.startIndex);
}

void AFAudioPlayerController::loadPlaylists()
{
    // The answer may come after the controller is destroyed, so the callback holds it weakly and
    // checks it before use.
    QPointer<AFAudioPlayerController> self(this);
    m_playerManager->fetchMusicPlaylistsWithCompletion(
        [self](const std::optional<QList<AFMusicPlaylistPtr>> &playlists, const platform::OptionalError &error) {
            // On an error or a missing result the view keeps the playlist data it has.
            if (error || !self || !self->m_playerView || !playlists)
                return;
            self->m_playerView->updatePlaylistData(*playlists);
        });
}

// Follows the order of the folder list, wrapping at its ends, and does not consult the play mode.
// Without a neighbour nothing changes.
void AFAudioPlayerController::playNextTrack()
{
    if (FileNodePtr next = Records::folderNeighbour(m_fileList, m_fileNode, +1)) {
        m_fileNode = next;
        switchToFileNode(next);
    }
}

void AFAudioPlayerController::playPreviousTrack()
{
    if (FileNodePtr previous = Records::folderNeighbour(m_fileList, m_fileNode, -1)) {
        m_fileNode = previous;
        switchToFileNode(previous);
    }
}

// Gives the engine the whole folder list again and starts the file in it. The file must not be
// null, as its display record is used unchecked.
void AFAudioPlayerController::switchToFileNode(const FileNodePtr &fileNode)
{
    const AFAudioInfoPtr display = Records::displayAudioInfoFromFileNode(fileNode);
    const QList<AFAudioInfoPtr> tracks = Records::convertFileNodesToAudioInfos(m_fileList);
    m_playerManager->setPlaylist(tracks);
    m_givenPlaylist = tracks;
    // Looked up by fileID, since null records are skipped in the conversion and positions in the
    // two lists can differ.
    const qint64 index = Records::indexOfAudioWithID(tracks, display->fileID());
    if (index >= 0)
        m_playerManager->playAudioAtIndex(index);
    // Shows name and size at once, without depending on the engine's report of the new track.
    m_playerView->updateWithAudioInfo(display);
    m_playerView->showMusicListWithFiles(Records::convertFileNodesToFileInfos(m_fileList),
                                         Records::convertFileNodeToFileInfo(fileNode));
}

// ---- what the view asks ------------------------------------------------------------------------

void AFAudioPlayerController::audioPlayerViewDidClickPlayPause()
{
    // The engine's state decides, not what the button shows.
    if (m_playerManager->isPlaying())
        m_playerManager->pause();
    else
        m_playerManager->play();
}

void AFAudioPlayerController::audioPlayerViewDidClickPlayMode()
{
    // The mode is read from the engine and steps through 0, 1, 2, 3 and back to 0.
    const qint64 mode = AFAudioPlayerRules::nextPlayMode(m_playerManager->playerModel()->playMode());
    m_playerManager->setPlayMode(mode);
    m_playerView->updatePlayMode(mode);
}

void AFAudioPlayerController::audioPlayerViewDidClickPlaylist()
{
    if (m_fileList.isEmpty())
        return;
    m_playerView->showMusicListWithFiles(Records::convertFileNodesToFileInfos(m_fileList),
                                         Records::convertFileNodeToFileInfo(m_fileNode));
}

void AFAudioPlayerController::audioPlayerViewDidSeekToProgress(double fraction)
{
    // Only once the stream knows its length.
    AFAudioPlaybackBackend *player = m_playerManager->player();
    if (!player || !player->hasSource())
        return;
    const std::optional<double> duration = player->duration();
    // A length of 0 passes here and seeks to 0; NaN, infinite and negative ones are refused.
    if (!duration || !std::isfinite(*duration) || *duration < 0)
        return;
    // A fraction of 0.25 in a track of 240 seconds seeks to 60.
    m_playerManager->seekToTime(*duration * fraction);
}

void AFAudioPlayerController::audioPlayerViewDidChangeVolume(float volume)
{
    m_playerManager->setVolume(volume);
}

void AFAudioPlayerController::audioPlayerViewDidChangePlaybackRate(float rate)
{
    m_playerManager->setPlaybackRate(rate);
}

void AFAudioPlayerController::audioPlayerViewDidSelectMusicFile(const AFFileInfoPtr &fileInfo)
{
    if (!fileInfo)
        return;
    // Searched in the engine's playlist, because playAudioAtIndex counts in that one. A file
    // listed in the sidebar but left out of the playlist, such as a text file dropped by
    // initialPlaylist, gives -1 and the click is ignored.
    const qint64 index = Records::indexOfAudioWithID(m_playerManager->playerModel()->playlist(), fileInfo->fileID());
    if (index < 0)
        return;
    // Keeps next and previous starting from the chosen file.
    if (FileNodePtr node = Records::fileNodeWithID(m_fileList, fileInfo->fileID()))
        m_fileNode = node;
    m_playerManager->playAudioAtIndex(index);
}

// ---- what the engine reports -------------------------------------------------------------------

void AFAudioPlayerController::audioPlayerManagerDidChangeCurrentAudio(const AFAudioInfoPtr &audio)
{
    // A null track is passed on to the view as well, but the window title and current record then
    // stay as they were.
    m_playerView->updateWithAudioInfo(audio);
    if (!audio)
        return;
    setCurrentAudioName(audio->fileName());
    if (!m_fileList.isEmpty()) {
        // Looking up by fileID yields the window's own record, which folderNeighbour can later
        // find by identity. This keeps next and previous in step when the track was changed
        // elsewhere.
        if (FileNodePtr node = Records::fileNodeWithID(m_fileList, audio->fileID())) {
            m_fileNode = node;
            m_playerView->updateSidebarHighlight(Records::convertFileNodeToFileInfo(node));
        }
    }
}
