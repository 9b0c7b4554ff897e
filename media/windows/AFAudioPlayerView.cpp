#include "media/windows/AFAudioPlayerView.h"

#include "media/AFAudioPlayerModel.h"
#include "media/windows/AFAudioLyrics.h"
#include "media/windows/AFAudioPlayerRules.h"
#include "media/windows/AFCoverImageView.h"
#include "platform/ui/colors.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/truncating_label.h"
#include "ui/AFCustomSliderCell.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTextEdit>

Q_LOGGING_CATEGORY(lcAudioPlayerView, "halvern.media.player.view")

namespace {

constexpr int kProgressSteps = 1000;
constexpr int kVolumeSteps = 100;
constexpr int kSpeedListMargin = 24;

QLabel *makeLabel(QWidget *parent, const QString &objectName, const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QWidget *makeBand(QWidget *parent, const QString &objectName)
{
    auto *band = new QWidget(parent);
    band->setObjectName(objectName);
    return band;
}

// The drawing behind each image name of the controls.
QString symbolForImage(const QString &imageName)
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("play"), QStringLiteral("play.fill")},
        {QStringLiteral("pause"), QStringLiteral("pause.fill")},
        {QStringLiteral("previous"), QStringLiteral("backward.fill")},
        {QStringLiteral("next"), QStringLiteral("forward.fill")},
        {QStringLiteral("volume"), QStringLiteral("speaker.wave.3.fill")},
        {QStringLiteral("muted"), QStringLiteral("speaker.wave.1.fill")},
        {QStringLiteral("playlist"), QStringLiteral("sidebar.left")},
        {QStringLiteral("sequence"), QStringLiteral("arrow.clockwise")},
        {QStringLiteral("repeat"), QStringLiteral("arrow.clockwise")},
        {QStringLiteral("shuffle"), QStringLiteral("arrow.clockwise")},
        {QStringLiteral("minimize"), QStringLiteral("arrow.down.right.and.arrow.up.left")},
    };
    return symbols.value(imageName);
}

} // namespace

AFAudioPlayerView::AFAudioPlayerView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("audioPlayerView"));
    setGeometry(frame);
    setupUI();
    layoutContent();
}

AFAudioPlayerView::~AFAudioPlayerView() = default;

// ---- structure ---------------------------------------------------------------------------------

void AFAudioPlayerView::setupUI()
{
    setAutoFillBackground(false);
    setupMainLayout();
    setupTopContent();
    setupMiddleControl();
    setupBottomControl();
}

void AFAudioPlayerView::setupMainLayout()
{
    m_sidebarView = makeBand(this, QStringLiteral("sidebarView"));
    m_sidebarView->setAutoFillBackground(true);
    QPalette sidebarPalette = m_sidebarView->palette();
    sidebarPalette.setColor(QPalette::Window, QColor::fromRgbF(0.08f, 0.08f, 0.12f, 1.0f));
    m_sidebarView->setPalette(sidebarPalette);
    m_sidebarView->hide();
    m_sidebarVisible = false;

    m_mainContentView = makeBand(this, QStringLiteral("mainContentView"));
    m_topContentView = makeBand(m_mainContentView, QStringLiteral("topContentView"));
    m_middleControlView = makeBand(m_mainContentView, QStringLiteral("middleControlView"));
    m_bottomControlView = makeBand(m_mainContentView, QStringLiteral("bottomControlView"));
    setupSidebar();
}

void AFAudioPlayerView::setupTopContent()
{
    m_coverInfoView = makeBand(m_topContentView, QStringLiteral("coverInfoView"));
    m_coverImageView = new AFCoverImageView(m_coverInfoView);
    m_coverImageView->setObjectName(QStringLiteral("coverImageView"));
    m_coverImageView->resize(200, 200);
    m_coverImageView->setImage(defaultCoverImage());

    m_songNameLabel = new platform::ui::MiddleTruncatingLabel(QStringLiteral("云端旋律"), m_coverInfoView);
    m_songNameLabel->setObjectName(QStringLiteral("songNameLabel"));
    m_songNameLabel->setFont(platform::ui::systemFont(20, QFont::Medium));
    m_songNameLabel->setAlignment(Qt::AlignCenter);
    QPalette titlePalette = m_songNameLabel->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    m_songNameLabel->setPalette(titlePalette);
    m_songInfoLabel = makeLabel(m_coverInfoView, QStringLiteral("songInfoLabel"), QStringLiteral("44.1KHz | 16bits | 256kbps"),
                                platform::ui::systemFont(12), platform::ui::colorWithWhite(0.5));

    m_lyricsView = makeBand(m_topContentView, QStringLiteral("lyricsView"));
    setupLyricsView();
}

void AFAudioPlayerView::setupMiddleControl()
{
    const QColor timeColor = platform::ui::colorWithWhite(0.7);
    m_currentTimeLabel = makeLabel(m_middleControlView, QStringLiteral("currentTimeLabel"), QStringLiteral("00:15"),
                                   platform::ui::systemFont(12), timeColor);
    m_durationLabel = makeLabel(m_middleControlView, QStringLiteral("durationLabel"), QStringLiteral("05:15"),
                                platform::ui::systemFont(12), timeColor);

    m_progressSlider = new QSlider(Qt::Horizontal, m_middleControlView);
    m_progressSlider->setObjectName(QStringLiteral("progressSlider"));
    m_progressSlider->setRange(0, kProgressSteps);
    m_progressSlider->setValue(0);
    m_progressSlider->setTracking(true);
    auto *progressCell = new AFCustomSliderCell;
    progressCell->setTrackColor(platform::ui::colorWithWhite(1.0, 0.3));
    progressCell->setProgressColor(platform::ui::systemBlueColor());
    progressCell->setKnobColor(Qt::white);
    progressCell->setTrackHeight(6);
    progressCell->setControlView(m_progressSlider);
    connect(m_progressSlider, &QSlider::sliderMoved, this, [this] { progressSliderChanged(); });
    connect(m_progressSlider, &QSlider::sliderPressed, this, [this] { progressSliderPressed(); });
    connect(m_progressSlider, &QSlider::sliderReleased, this, [this] { progressSliderReleased(); });
}

void AFAudioPlayerView::setupBottomControl()
{
    m_playlistButton = createControlButton(QStringLiteral("playlist"), QStringLiteral("playlistButton"), QStringLiteral("音乐列表"));
    m_playModeButton = createControlButton(QStringLiteral("sequence"), QStringLiteral("playModeButton"), QStringLiteral("播放模式"));
    m_previousButton = createControlButton(QStringLiteral("previous"), QStringLiteral("previousButton"), QStringLiteral("上一曲"));
    m_playPauseButton = createControlButton(QStringLiteral("play"), QStringLiteral("playPauseButton"), QStringLiteral("播放"));
    m_nextButton = createControlButton(QStringLiteral("next"), QStringLiteral("nextButton"), QStringLiteral("下一曲"));
    m_volumeButton = createControlButton(QStringLiteral("volume"), QStringLiteral("volumeButton"), QString());
    m_minimizeButton = createControlButton(QStringLiteral("minimize"), QStringLiteral("minimizeButton"), QStringLiteral("缩小"));
    m_playPauseButton->setIconSize(QSize(28, 28));
    m_volumeButton->setIconSize(QSize(18, 18));
    m_minimizeButton->setIconSize(QSize(16, 16));
    connect(m_playlistButton, &QPushButton::clicked, this, [this] { playlistButtonClicked(); });
    connect(m_playModeButton, &QPushButton::clicked, this, [this] { playModeButtonClicked(); });
    connect(m_previousButton, &QPushButton::clicked, this, [this] { previousButtonClicked(); });
    connect(m_playPauseButton, &QPushButton::clicked, this, [this] { playPauseButtonClicked(); });
    connect(m_nextButton, &QPushButton::clicked, this, [this] { nextButtonClicked(); });
    connect(m_volumeButton, &QPushButton::clicked, this, [this] { volumeButtonClicked(); });
    connect(m_minimizeButton, &QPushButton::clicked, this, [this] { minimizeButtonClicked(); });

    setupSpeedButton();

    m_volumeSlider = new QSlider(Qt::Horizontal, m_bottomControlView);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setRange(0, kVolumeSteps);
    m_volumeSlider->setValue(kVolumeSteps);
    auto *volumeCell = new AFCustomSliderCell;
    volumeCell->setControlView(m_volumeSlider);
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this] { volumeSliderChanged(); });
}

void AFAudioPlayerView::setupSpeedButton()
{
    m_speedButton = new QComboBox(m_bottomControlView);
    m_speedButton->setObjectName(QStringLiteral("speedButton"));
    m_speedButton->setFont(platform::ui::systemFont(12));
    m_speedButton->setFrame(false);
    for (const QString &title : AFAudioPlayerRules::speedTitles())
        m_speedButton->addItem(title);
    for (int i = 0; i < m_speedButton->count(); ++i)
        m_speedButton->setItemData(i, QColor(Qt::white), Qt::ForegroundRole);
    m_speedButton->setCurrentText(AFAudioPlayerRules::kDefaultSpeedTitle);
    // The list is as wide as its longest title needs, not as narrow as the button.
    m_speedButton->view()->setMinimumWidth(m_speedButton->view()->sizeHintForColumn(0) + kSpeedListMargin);
    m_speedButton->setStyleSheet(QStringLiteral("QComboBox { color: white; background: transparent; border: none; padding: 0 2px; }"
                                                "QComboBox::drop-down { border: none; width: 10px; }"
                                                "QComboBox QAbstractItemView { color: white; background: #2a2a36; "
                                                "selection-background-color: #3d7bf5; }"));
    connect(m_speedButton, &QComboBox::activated, this, [this] { speedButtonChanged(); });
}

QPushButton *AFAudioPlayerView::createControlButton(const QString &imageName, const QString &objectName, const QString &toolTip)
{
    auto *button = new QPushButton(m_bottomControlView);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                         "QPushButton:pressed { background: rgba(255,255,255,0.08); border-radius: 6px; }"));
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    setButtonImage(button, imageName);
    return button;
}

void AFAudioPlayerView::setButtonImage(QPushButton *button, const QString &imageName)
{
    // Every control shows its drawing filled with white.
    const platform::ui::Image image = platform::ui::systemSymbolImage(symbolForImage(imageName));
    button->setIcon(image.isNull() ? QIcon() : QIcon(image.pixmapTinted(Qt::white, QSizeF(button->iconSize()))));
    button->setProperty("imageName", imageName);
}

void AFAudioPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void AFAudioPlayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.12f, 0.12f, 0.18f, 1.0f));
}

void AFAudioPlayerView::setMainContentLeading(double leading)
{
    m_mainContentLeading = leading;
    layoutContent();
}

// The constraints of the window, solved for the view's present size.
void AFAudioPlayerView::layoutContent()
{
    const int width = this->width();
    const int height = this->height();
    const int leading = int(std::lround(m_mainContentLeading));
    m_sidebarView->setGeometry(0, 0, kSidebarWidth, height);
    m_sidebarTableView->setGeometry(0, 15 + 25 + 10, kSidebarWidth, qMax(0, height - 50));
    m_mainContentView->setGeometry(leading, 0, qMax(0, width - leading), height);

    const int bandWidth = qMax(0, m_mainContentView->width() - 40);
    m_topContentView->setGeometry(20, 20, bandWidth, 300);
    m_middleControlView->setGeometry(20, 20 + 300 + 20, bandWidth, 40);
    m_bottomControlView->setGeometry(20, 340 + 40 + 20, bandWidth, 60);

    // The track band: cover part, and the lyrics 40 to its right.
    m_coverInfoView->setGeometry(0, 0, 300, 300);
    m_lyricsView->setGeometry(340, 0, qMax(0, bandWidth - 340), 300);
    m_coverImageView->setGeometry((300 - 200) / 2, 20, 200, 200);
    const int titleHeight = m_songNameLabel->sizeHint().height();
    m_songNameLabel->setGeometry(0, 240, 300, titleHeight);
    m_songInfoLabel->setGeometry(0, 240 + titleHeight + 8, 300, m_songInfoLabel->sizeHint().height());
    m_lyricsTextView->setGeometry(0, 0, m_lyricsView->width(), 300);

    // The progress band.
    const auto centred = [](QWidget *item, int x, int w, int h, int bandHeight) {
        item->setGeometry(x, (bandHeight - h) / 2, w, h);
    };
    const int timeHeight = m_currentTimeLabel->sizeHint().height();
    centred(m_currentTimeLabel, 0, 50, timeHeight, 40);
    centred(m_durationLabel, bandWidth - 50, 50, timeHeight, 40);
    const int sliderX = 50 + 10;
    centred(m_progressSlider, sliderX, qMax(0, bandWidth - 50 - 10 - sliderX), 20, 40);

    // The control band: the transport centred, the rest at the edges.
    const int playX = (bandWidth - 50) / 2;
    centred(m_playlistButton, 0, 40, 40, 60);
    centred(m_playPauseButton, playX, 50, 50, 60);
    centred(m_previousButton, playX - 15 - 40, 40, 40, 60);
    centred(m_playModeButton, playX - 15 - 40 - 15 - 40, 40, 40, 60);
    centred(m_nextButton, playX + 50 + 15, 40, 40, 60);
    centred(m_speedButton, playX + 50 + 15 + 40 + 15, 50, m_speedButton->sizeHint().height(), 60);
    centred(m_minimizeButton, bandWidth - 24, 24, 24, 60);
    centred(m_volumeSlider, bandWidth - 24 - 15 - 100, 100, 20, 60);
    centred(m_volumeButton, bandWidth - 24 - 15 - 100 - 5 - 30, 30, 30, 60);
}

// ---- controls ----------------------------------------------------------------------------------

void AFAudioPlayerView::playlistButtonClicked()
{
    showOrHideMusicList();
}

void AFAudioPlayerView::playModeButtonClicked()
{
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidClickPlayMode(this);
}

void AFAudioPlayerView::previousButtonClicked()
{
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidClickPrevious(this);
}

void AFAudioPlayerView::playPauseButtonClicked()
{
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidClickPlayPause(this);
}

void AFAudioPlayerView::nextButtonClicked()
{
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidClickNext(this);
}

void AFAudioPlayerView::volumeButtonClicked()
{
    m_volumeSlider->setVisible(m_volumeSlider->isHidden());
}

void AFAudioPlayerView::minimizeButtonClicked()
{
    if (QWidget *window = this->window())
        window->showMinimized();
}

void AFAudioPlayerView::speedButtonChanged()
{
    const float rate = AFAudioPlayerRules::rateForSpeedTitle(m_speedButton->currentText());
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidChangePlaybackRate(this, rate);
}

void AFAudioPlayerView::volumeSliderChanged()
{
    const float volume = float(m_volumeSlider->value()) / kVolumeSteps;
    setButtonImage(m_volumeButton, volume == 0.0f ? QStringLiteral("muted") : QStringLiteral("volume"));
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidChangeVolume(this, volume);
}

void AFAudioPlayerView::progressSliderChanged()
{
    const double fraction = double(m_progressSlider->sliderPosition()) / kProgressSteps;
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidSeekToProgress(this, fraction);
}

void AFAudioPlayerView::progressSliderPressed()
{
    m_isSliderDragging = true;
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[AudioPlayer] Mouse down on slider - starting drag");
}

void AFAudioPlayerView::progressSliderReleased()
{
    if (!m_isSliderDragging)
        return;
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[AudioPlayer] Mouse up - ending drag, triggering seek");
    m_isSliderDragging = false;
    progressSliderChanged();
}

// ---- display -----------------------------------------------------------------------------------

QString AFAudioPlayerView::formatTime(double seconds)
{
    return AFAudioPlayerRules::formatTime(seconds);
}

void AFAudioPlayerView::updatePlayState(qint64 state)
{
    m_currentState = state;
    // A track started again may play this time; the engine shows it again right after.
    if (state == AFAudioPlayStateLoading)
        m_playbackError.clear();
    const AFAudioPlayerRules::PlayStateDisplay display = AFAudioPlayerRules::playStateDisplay(state);
    if (display.imageName)
        setButtonImage(m_playPauseButton, *display.imageName);
    if (display.toolTip)
        m_playPauseButton->setToolTip(*display.toolTip);
    if (display.shouldRotate)
        m_shouldRotate = *display.shouldRotate;
    applyCoverAction(int(display.cover));
}

void AFAudioPlayerView::updatePlayMode(qint64 mode)
{
    m_currentMode = mode;
    const AFAudioPlayerRules::PlayModeDisplay display = AFAudioPlayerRules::playModeDisplay(mode);
    setButtonImage(m_playModeButton, display.imageName);
    m_playModeButton->setToolTip(display.toolTip);
}

void AFAudioPlayerView::updateProgress(double currentTime, double duration)
{
    if (duration > 0 && !m_isSliderDragging) {
        const QSignalBlocker blocker(m_progressSlider);
        m_progressSlider->setValue(int(std::lround(qBound(0.0, currentTime / duration, 1.0) * kProgressSteps)));
    }
    m_currentTimeLabel->setText(formatTime(currentTime));
    m_durationLabel->setText(formatTime(duration));
    m_currentPlayTime = currentTime;
    updateLyricHighlight();
}

namespace {

// Whether `shown` and `audio` are one track: the same record, or records of the same file.
bool sameTrack(const AFAudioInfoPtr &shown, const AFAudioInfoPtr &audio)
{
    if (shown == audio)
        return true;
    return shown && audio && !audio->fileID().isEmpty() && shown->fileID() == audio->fileID();
}

} // namespace

void AFAudioPlayerView::resetProgress(double duration)
{
    {
        const QSignalBlocker blocker(m_progressSlider);
        if (!m_isSliderDragging)
            m_progressSlider->setValue(0);
    }
    m_currentTimeLabel->setText(formatTime(0));
    m_durationLabel->setText(duration > 0 ? formatTime(duration) : formatTime(-1));
    m_currentPlayTime = 0;
}

void AFAudioPlayerView::showPlaybackError(const QString &message)
{
    m_playbackError = message;
    m_parsedLyricLines.clear();
    m_currentLyricIndex = -1;
    m_lyricsHighlightStyled = false;
    m_lyricsTextView->setHtml(QStringLiteral("<p align=\"center\" style=\"font-size:16px; color:rgb(255,59,48);\">%1</p>")
                                  .arg(message.toHtmlEscaped()));
    resetProgress(m_shownAudio ? m_shownAudio->duration() : 0);
}

void AFAudioPlayerView::updateWithAudioInfo(const AFAudioInfoPtr &audio)
{
    if (!sameTrack(m_shownAudio, audio)) {
        // What the band showed belongs to the track before.
        m_playbackError.clear();
        resetProgress(audio ? audio->duration() : 0);
    }
    m_shownAudio = audio;
    m_parsedLyricLines.clear();
    m_currentLyricIndex = -1;
    m_lyricsHighlightStyled = false;
    m_lyricsTextView->clear();
    if (!audio) {
        m_songNameLabel->setText(AFAudioPlayerRules::titleLine(nullptr));
        m_songInfoLabel->setText(AFAudioPlayerRules::artistLine(nullptr));
        m_pendingCoverURL.clear();
        m_coverImageView->setImage(defaultCoverImage());
        stopCoverRotation();
        return;
    }
    m_songNameLabel->setText(AFAudioPlayerRules::titleLine(audio.get()));
    m_songInfoLabel->setText(AFAudioPlayerRules::artistLine(audio.get()));
    if (!audio->coverImageURL().isEmpty()) {
        loadCoverImageFromURL(audio->coverImageURL());
    } else {
        m_pendingCoverURL.clear();
        m_coverImageView->setImage(audio->coverImage().isNull() ? defaultCoverImage() : audio->coverImage());
    }
    if (!m_playbackError.isEmpty())
        showPlaybackError(m_playbackError);
    else if (!audio->lyricText().isEmpty())
        updateLyricsDisplay(audio->lyricText());
    else
        showLyricsPlaceholder(QStringLiteral("暂无歌词"));
}

void AFAudioPlayerView::updateBufferProgress(float)
{
}

void AFAudioPlayerView::updateVolume(float volume)
{
    {
        const QSignalBlocker blocker(m_volumeSlider);
        m_volumeSlider->setValue(int(std::lround(qBound(0.0f, volume, 1.0f) * kVolumeSteps)));
    }
    setButtonImage(m_volumeButton, m_volumeSlider->value() == 0 ? QStringLiteral("muted") : QStringLiteral("volume"));
}

void AFAudioPlayerView::updatePlaylistData(const QList<AFMusicPlaylistPtr> &)
{
}

void AFAudioPlayerView::updatePlaybackRate(float rate)
{
    for (int i = 0; i < m_speedButton->count(); ++i) {
        if (AFAudioPlayerRules::rateForSpeedTitle(m_speedButton->itemText(i)) == rate) {
            m_speedButton->setCurrentIndex(i);
            return;
        }
    }
}
