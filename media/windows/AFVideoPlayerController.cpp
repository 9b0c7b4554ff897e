/*
 * Runs one player window by passing messages between the controls view and the playback engine
 * through Bridge. Clicks call the engine or the controller directly, while state, progress,
 * buffer, error and end reports are queued to the controller's event loop. Every change of video
 * goes through switchToVideo(), which marks the stream being left so that its late pictures and
 * times are dropped. The episode panel is built on demand and destroyed after its fade-out;
 * m_isEpisodeListVisible and m_panelHiding together tell whether it is open, closing or gone.
 */
#include "media/windows/AFVideoPlayerController.h"

#include "media/AFVideoPlayerModel.h"
#include "media/windows/AFVideoPlayerRules.h"
#include "media/windows/AFVideoPlayerView.h"
#include "model/AFFileNode.h"
#include "platform/ui/frame.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListWidget>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
const QColor kSystemBlue(0, 122, 255);
}

// The controller's side of the view's and the engine's delegate messages. Engine reports are
// moved to the main loop before they touch the window.
struct AFVideoPlayerController::Bridge : AFVideoPlayerViewDelegate, AFVideoPlayerModelDelegate {
    QPointer<AFVideoPlayerController> owner;

    // Posts work to the controller's thread, even when called from that thread, so it runs after
    // the engine's call has returned. The pointer is tested twice because the controller may be
    // destroyed while the work waits in the queue.
    void later(std::function<void(AFVideoPlayerController &)> work)
    {
        QPointer<AFVideoPlayerController> target = owner;
        if (!target)
            return;
        QMetaObject::invokeMethod(target.data(), [target, work = std::move(work)] {
            if (target)
                work(*target);
        }, Qt::QueuedConnection);
    }

    void videoPlayerViewDidClickPlayPause(AFVideoPlayerView *) override
    {
        // Any state but Playing leads to play(), so the same button also serves a paused, finished
        // or failed video.
        if (owner->m_model->state() == AFVideoPlayerModel::Playing)
            owner->m_model->pause();
        else
            owner->m_model->play();
    }
    void videoPlayerViewDidClickFullScreen(AFVideoPlayerView *) override
    {
        if (owner->m_isFullScreen)
            owner->exitFullScreen();
        else
            owner->enterFullScreen();
    }
    void videoPlayerViewDidChangeVolume(AFVideoPlayerView *, float volume) override { owner->m_model->setVolume(volume); }
    void videoPlayerViewDidSeekToProgress(AFVideoPlayerView *, double progress) override { owner->m_model->seekToProgress(progress); }
    void videoPlayerViewDidSelectQuality(AFVideoPlayerView *, qint64 quality) override { owner->m_model->switchToQuality(quality); }
    void videoPlayerViewDidSelectSpeed(AFVideoPlayerView *, float speed) override { owner->m_model->setPlaybackSpeed(speed); }
    void videoPlayerViewDidClickClose(AFVideoPlayerView *) override
    {
        // close() sends a Close event, for which eventFilter() calls cleanup() again, so on this
        // path cleanup() runs twice.
        owner->m_model->cleanup();
        if (owner->m_window)
            owner->m_window->close();
    }
    void videoPlayerViewDidClickEpisode(AFVideoPlayerView *) override
    {
        // A panel that is fading out still counts as present here. The click then goes to
        // hideEpisodeList(), which returns at once because the visible flag is already false.
        if (owner->m_panel && owner->m_panel->parentWidget())
            owner->hideEpisodeList();
        else
            owner->showEpisodeList();
    }
    void videoPlayerViewDidClickNext(AFVideoPlayerView *) override { owner->playNextVideo(); }

    void videoPlayerModelDidChangeState(AFVideoPlayerModel *, qint64 state) override
    {
        later([state](AFVideoPlayerController &c) { c.engineStateChanged(state); });
    }
    void videoPlayerModelDidUpdateProgress(AFVideoPlayerModel *, double time, double duration) override
    {
        if (!owner || owner->reportsPreviousStream())
            return;
        // A switch between the report and its showing makes it the previous video's.
        const quint64 switches = owner->m_switches;
        // This covers reports already in the queue, which the stream test above let through. If
        // one was taken at count 3 and the user switches before it runs, the count is 4 and the
        // old time is not shown.
        later([time, duration, switches](AFVideoPlayerController &c) {
            if (c.m_switches == switches)
                c.m_view->updateWithCurrentTime(time, duration);
        });
    }
    void videoPlayerModelDidUpdateBufferProgress(AFVideoPlayerModel *, double progress) override
    {
        later([progress](AFVideoPlayerController &c) { c.m_view->updateBufferProgress(progress); });
    }
    void videoPlayerModelDidFailWithError(AFVideoPlayerModel *, const platform::Error &error) override
    {
        // Only the text is captured, since the error reference need not outlive this call.
        const QString text = error.localizedDescription;
        later([text](AFVideoPlayerController &c) { c.m_view->showError(text); });
    }
    void videoPlayerModelDidFinishPlaying(AFVideoPlayerModel *) override
    {
        later([](AFVideoPlayerController &c) { c.autoPlayNextVideo(); });
    }
    void videoPlayerModelDidOutputFrame(AFVideoPlayerModel *, const QImage &frame) override
    {
        // Without this test the old stream could paint over the picture that switchToVideo() has
        // just cleared, as it runs on until the new address is fetched.
        if (owner && !owner->reportsPreviousStream())
            owner->m_view->setFrame(frame);
    }
};

// With no folder files, m_panelVideos stays empty and the episode panel opens without rows.
AFVideoPlayerController::AFVideoPlayerController(const std::shared_ptr<AFFileNode> &fileNode, QObject *parent)
    : AFVideoPlayerController(fileNode, {}, parent)
{
}

AFVideoPlayerController::AFVideoPlayerController(const std::shared_ptr<AFFileNode> &fileNode,
                                                 const QList<std::shared_ptr<AFFileNode>> &filesInDirectory, QObject *parent)
    : AFPlayerWindowController(parent), m_fileNode(fileNode), m_firstPlayedFile(fileNode), m_filesInDirectory(filesInDirectory),
      m_window(new QWidget(nullptr, Qt::Window)), m_bridge(std::make_shared<Bridge>())
{
    // The owner is set before the bridge is handed to the view and the engine, so their first
    // message already finds the controller.
    m_bridge->owner = this;
    m_window->setObjectName(QStringLiteral("videoPlayerWindow"));
    m_window->setWindowTitle(QStringLiteral("视频播放器"));
    m_window->resize(1024, 768);
    m_window->setMinimumSize(640, 480);
    platform::ui::centerWindow(m_window);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    // The window is a plain QWidget without handlers of its own, so its close, state and resize
    // events are caught by this filter.
    m_window->installEventFilter(this);

    m_view = new AFVideoPlayerView(m_window);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setDelegate(m_bridge);
    m_view->updateTitle(fileNode ? fileNode->fileName() : QString());

    m_model = AFVideoPlayerModel::create();
    m_model->setDelegate(m_bridge);
}

AFVideoPlayerController::~AFVideoPlayerController()
{
    // Cleared first, so reports sent during cleanup() find no controller and are dropped.
    m_bridge->owner = nullptr;
    if (m_model)
        m_model->cleanup();
    // The window has no parent, so it is deleted here, and the view goes with it as its child. If
    // the window is already gone the pointer is null and the delete does nothing.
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

void AFVideoPlayerController::showPlayer()
{
    showWindow();
    m_view->showLoadingIndicator();
    if (m_fileNode)
        m_model->loadVideoWithFileNode(m_fileNode);
}

void AFVideoPlayerController::setCurrentVideoName(const QString &name)
{
    // Changes the window's title only; the title inside the view is set by switchToVideo(). The
    // name "a.mp4" gives "视频播放器 - a.mp4".
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("视频播放器 - %1").arg(name));
}

bool AFVideoPlayerController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Close) {
            m_model->cleanup();
        } else if (event->type() == QEvent::WindowStateChange) {
            // Read from the window itself, so the button is also right when the system changed the
            // state.
            m_view->setIsFullScreen(m_window->isFullScreen());
            m_view->updateFullScreenButton();
        } else if (event->type() == QEvent::Resize) {
            // The panel is in no layout and has to be placed by hand at each resize.
            layoutEpisodePanel();
        }
    }
    // The base class returns false, so the window still handles the event and a close goes ahead.
    return AFPlayerWindowController::eventFilter(watched, event);
}

void AFVideoPlayerController::engineStateChanged(qint64 state)
{
    switch (state) {
    case AFVideoPlayerModel::Loading:
        m_view->showLoadingIndicator();
        break;
    // Also reached on resuming after a pause, so the quality list is read again each time, and an
    // error left from an earlier failure is removed.
    case AFVideoPlayerModel::Playing:
        m_view->hideLoadingIndicator();
        m_view->hideError();
        m_view->updatePlayPauseButton(true);
        m_view->hideCenterPlayButton();
        m_view->setAvailableQualities(m_model->availableQualities(), m_model->currentQuality());
        break;
    case AFVideoPlayerModel::Paused:
        m_view->hideLoadingIndicator();
        m_view->updatePlayPauseButton(false);
        m_view->showCenterPlayButton();
        break;
    case AFVideoPlayerModel::Finished:
        m_view->updatePlayPauseButton(false);
        m_view->showCenterPlayButton();
        break;
    // Only the spinner goes here; the message arrives separately through
    // videoPlayerModelDidFailWithError().
    case AFVideoPlayerModel::Failed:
        m_view->hideLoadingIndicator();
        break;
    default:
        break;
    }
}

QList<std::shared_ptr<AFFileNode>> AFVideoPlayerController::getVideoFilesFromDirectory() const
{
    return AFVideoPlayerRules::videoFilesFromDirectory(m_filesInDirectory);
}

void AFVideoPlayerController::playNextVideo()
{
    if (!m_fileNode)
        return;
    const auto target = AFVideoPlayerRules::nextVideoOnRequest(getVideoFilesFromDirectory(), m_fileNode->fileID());
    if (!target)
        return;
    m_firstPlayedFile = target; // a new run
    switchToVideo(target);
}

// Automatic steps leave m_firstPlayedFile alone, while Next and a chosen row move it. Open A and
// let B and C follow by themselves: the first file is still A. Press Next to reach D and it
// becomes D. Without a target, nothing is switched.
void AFVideoPlayerController::autoPlayNextVideo()
{
    if (!m_fileNode || !m_firstPlayedFile)
        return;
    const auto target = AFVideoPlayerRules::autoNextVideo(getVideoFilesFromDirectory(), m_fileNode->fileID(), m_firstPlayedFile->fileID());
    if (target)
        switchToVideo(target);
}

void AFVideoPlayerController::switchToVideo(const std::shared_ptr<AFFileNode> &file)
{
    m_fileNode = file;
    // Nothing of the video before stays under the new title: not its last picture, not its time
    // (also when the new one cannot be played, or while its address is fetched).
    m_previousStream = m_model->streamToken();
    // The count and the stream token above are both taken before the load below, which may open
    // another stream. The file must not be null, as its name is read next.
    ++m_switches;
    m_view->clearPicture();
    m_view->updateTitle(file->fileName());
    m_view->showLoadingIndicator();
    m_model->loadVideoWithFileNode(file);
    // Moves the highlight to the new video's row while the panel is open.
    if (m_isEpisodeListVisible && m_table)
        loadVideoFilesForTableView();
}

// Not a plain query: the first call that sees another token clears the mark, and later calls
// return at the first test. With "a" marked, reports are held back while the token is "a"; once it
// is "b", they pass until the next switch.
bool AFVideoPlayerController::reportsPreviousStream()
{
    if (!m_previousStream)
        return false;
    if (m_model->streamToken() == *m_previousStream)
        return true;
    m_previousStream.reset();
    return false;
}

// ---- the episode panel ----

void AFVideoPlayerController::showEpisodeList()
{
    // The panel is already open, so only the flag and the button are brought into line and no
    // second panel is made.
    if (m_panel && m_panel->parentWidget() && !m_panelHiding) {
        m_isEpisodeListVisible = true;
        m_view->updateEpisodeButtonState(true);
        return;
    }
    if (m_panelHiding)
        return; // the button while the panel fades out does nothing
    m_isEpisodeListVisible = true;
    auto *panel = new QWidget(m_window);
    panel->setObjectName(QStringLiteral("episodePanel"));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    panel->setPalette(palette);
    auto *title = new QLabel(QStringLiteral("选集列表"), panel);
    title->setObjectName(QStringLiteral("episodePanelTitle"));
    title->setGeometry(10, 10, 240, 30);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: bold;"));
    auto *table = new QListWidget(panel);
    table->setObjectName(QStringLiteral("episodeTable"));
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setStyleSheet(QStringLiteral("QListWidget { background: black; outline: none; } "
                                        "QListWidget::item { height: 40px; margin-bottom: 1px; padding-left: 10px; }"
                                        "QListWidget::item:selected { background: transparent; }"));
    table->setTextElideMode(Qt::ElideMiddle);
    // A click chooses a row without selecting it: the playing row keeps its own colours.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // Connected before the list is filled; loadVideoFilesForTableView() blocks the table's signals
    // so that filling it chooses nothing.
    connect(table, &QListWidget::currentRowChanged, this, [this](int row) { episodeChosen(row); });
    m_panel = panel;
    m_table = table;
    layoutEpisodePanel();
    loadVideoFilesForTableView();
    panel->show();
    panel->raise();
    animatePanel(true);
    m_view->updateEpisodeButtonState(true);
}

// The panel keeps its distances to the window's right and bottom edges and 40 points to the top;
// its list fills it below the title. Once shown, the picture takes the width left beside it.
void AFVideoPlayerController::layoutEpisodePanel()
{
    if (!m_panel)
        return;
    // In a 1024 × 768 window the panel stands at x 749, y 40 and measures 260 × 668, which leaves
    // 15 on the right and 60 below. The list starts 50 down inside it and is 618 high.
    const int width = m_window->width();
    const int height = m_window->height();
    m_panel->setGeometry(width - 275, 40, kPanelWidth, height - 100);
    if (m_table)
        m_table->setGeometry(0, 50, kPanelWidth, height - 150);
    // A video layer width of 0 stands for the full width, so the picture is left alone until the
    // opening animation has begun to narrow it.
    if (m_isEpisodeListVisible && !m_panelHiding && m_view->videoLayerWidth() > 0)
        m_view->adjustVideoLayerWidth(m_view->width() - kPanelWidth);
}

void AFVideoPlayerController::hideEpisodeList()
{
    if (!m_panel || !m_panel->parentWidget()) {
        m_isEpisodeListVisible = false;
        m_view->updateEpisodeButtonState(false);
        return;
    }
    // The panel exists but is marked invisible, so it is already fading out; a second fade must
    // not start.
    if (!m_isEpisodeListVisible)
        return;
    m_isEpisodeListVisible = false;
    m_view->updateEpisodeButtonState(false);
    animatePanel(false);
}

// Fades the panel and changes the picture's width together. With a view 1024 wide, showing goes
// from 1024 to 764 and hiding from 764 back to 1024.
void AFVideoPlayerController::animatePanel(bool show)
{
    auto *effect = new QGraphicsOpacityEffect(m_panel);
    effect->setOpacity(show ? 0.0 : 1.0);
    // The panel takes ownership of the effect and deletes the one from an earlier fade.
    m_panel->setGraphicsEffect(effect);
    auto *group = new QParallelAnimationGroup(m_panel);
    auto *fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setDuration(kPanelFadeMs);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // No start value is set, so the fade begins at the opacity given to the effect above.
    fade->setEndValue(show ? 1.0 : 0.0);
    auto *narrow = new QVariantAnimation(group);
    narrow->setDuration(kPanelFadeMs);
    narrow->setEasingCurve(QEasingCurve::InOutQuad);
    const double full = m_view->width();
    // A width of 0 means full, so it is replaced by the view's real width to give the animation a
    // true starting point.
    const double from = m_view->videoLayerWidth() > 0 ? m_view->videoLayerWidth() : full;
    narrow->setStartValue(from);
    narrow->setEndValue(show ? full - kPanelWidth : full);
    QPointer<AFVideoPlayerView> view = m_view;
    connect(narrow, &QVariantAnimation::valueChanged, m_view, [view](const QVariant &value) {
        if (view)
            view->adjustVideoLayerWidth(value.toDouble());
    });
    group->addAnimation(fade);
    group->addAnimation(narrow);
    // Set before the start, so clicks and resizes during a fade-out already see it; it is cleared
    // when that fade ends.
    m_panelHiding = !show;
    QPointer<QWidget> panel = m_panel;
    connect(group, &QAbstractAnimation::finished, this, [this, show, panel] {
        if (show) {
            // Computed again from the present width, because the window may have been resized
            // during the fade.
            m_view->adjustVideoLayerWidth(m_view->width() - kPanelWidth);
            return;
        }
        m_view->adjustVideoLayerWidth(0);
        m_panelHiding = false;
        // The animation group is the panel's child and is still sending this signal, so the panel
        // may only be deleted later. The members are cleared at once, which lets the next click
        // build a new panel.
        if (panel)
            panel->deleteLater();
        m_panel = nullptr;
        m_table = nullptr;
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void AFVideoPlayerController::loadVideoFilesForTableView()
{
    // m_panelVideos maps a row to its file for episodeChosen(), so list and table have to be
    // refilled from the same order.
    if (!m_filesInDirectory.isEmpty())
        m_panelVideos = getVideoFilesFromDirectory();
    if (!m_table)
        return;
    // clear() and addItem() can change the current row, which would reach episodeChosen() and
    // switch the video.
    const QSignalBlocker blocker(m_table);
    m_table->clear();
    for (const auto &video : m_panelVideos) {
        auto *item = new QListWidgetItem(video->fileName());
        item->setToolTip(video->fileName());
        item->setSizeHint(QSize(kPanelWidth, 40));
        // Files are matched by ID, not by pointer. Without a current file, no row is highlighted.
        const bool playing = m_fileNode && video->fileID() == m_fileNode->fileID();
        QFont font = item->font();
        font.setPixelSize(13);
        font.setBold(playing);
        item->setFont(font);
        item->setForeground(playing ? kSystemBlue : QColor(Qt::white));
        item->setBackground(playing ? QColor::fromRgbF(0.1f, 0.1f, 0.1f) : QColor(Qt::black));
        item->setData(Qt::UserRole, playing);
        m_table->addItem(item);
    }
}

void AFVideoPlayerController::episodeChosen(int row)
{
    // The table reports row -1 when it has no current row.
    if (row < 0 || row >= m_panelVideos.size())
        return;
    const auto video = m_panelVideos.at(row);
    if (m_fileNode && video->fileID() == m_fileNode->fileID())
        return; // the playing row does not reload
    // A chosen row starts a new run for auto-next, as Next does.
    m_firstPlayedFile = video;
    switchToVideo(video);
    // switchToVideo() refreshes the rows only while the panel counts as visible; this call also
    // covers a row chosen during the fade-out.
    loadVideoFilesForTableView();
}

// ---- full screen ----

void AFVideoPlayerController::enterFullScreen()
{
    if (m_isFullScreen)
        return;
    m_isFullScreen = true;
    // The button is not touched here: the state change event reaches eventFilter(), which updates
    // it. exitFullScreen() relies on the same path.
    m_window->showFullScreen();
}

void AFVideoPlayerController::exitFullScreen()
{
    if (!m_isFullScreen)
        return;
    m_isFullScreen = false;
    m_window->showNormal();
}
