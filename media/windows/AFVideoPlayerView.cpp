/*
 * The view paints the current frame itself and lays child widgets over it as controls. User
 * actions go out through tell() to a weakly held delegate, and the view does not carry out
 * playback commands itself; the owner answers through the update, show and hide methods, which
 * change icons, texts and slider positions. Because those methods also move sliders and refill
 * menus, signals are chosen or blocked so that such changes are not reported as user actions.
 * Painting, frame updates and letterboxing all share pictureRect(), which depends on the frame,
 * the widget's size and the optional picture width.
 */
#include "media/windows/AFVideoPlayerView.h"

#include "media/windows/AFCachedPaintEffect.h"
#include "ui/AFCustomSliderCell.h"
#include "ui/AFIconManager.h"

#include <QApplication>

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <tuple>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace {

const QString kButtonStyle = QStringLiteral("QToolButton { color: white; background: transparent; border: none; font-size: 16px; }");
// The menus' lists are dark, as the bars are, so that their white titles read.
const QString kMenuStyle = QStringLiteral("QComboBox { color: white; background: %1; border: none; border-radius: 4px; "
                                          "font-size: 12px; padding: 0 4px; } QComboBox::drop-down { width: 0; border: none; }"
                                          "QComboBox QAbstractItemView { color: white; background: #2a2a36; "
                                          "selection-background-color: #3d7bf5; }");
const QString kSystemBlueCss = QStringLiteral("rgb(0,122,255)");
// Sliders hold integers, so the progress from 0 to 1 is carried in thousandths: position 250 means
// 0.25.
constexpr int kSliderSteps = 1000;
constexpr int kMenuListMargin = 24;

// The drawn replacements for missing artwork: white shapes in a square of `size` points, from
// coordinates with the origin at the bottom left.
QPixmap drawnIcon(const QString &name, int size)
{
    // The pixmap is allocated in device pixels but drawn in points, which keeps the shapes sharp
    // on scaled screens. Without an application object the ratio falls back to 1.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // QPainter counts y downwards from the top, so these helpers flip it. A bar is given by its
    // bottom left corner: at size 20, bar(5, 3, 4, 14) has its top at 20 - 3 - 14 = 3.
    auto up = [size](qreal x, qreal y) { return QPointF(x, size - y); };
    auto bar = [&](qreal x, qreal y, qreal w, qreal h) { painter.drawRect(QRectF(x, size - y - h, w, h)); };
    auto triangle = [&](QPointF a, QPointF b, QPointF c) {
        const QPointF points[] = {up(a.x(), a.y()), up(b.x(), b.y()), up(c.x(), c.y())};
        painter.drawPolygon(points, 3);
    };
    // The shapes use fixed coordinates, one set for the 30-point centre button and one for the
    // 20-point small one.
    const bool large = size >= 30;
    if (name == QLatin1String("bofang")) {
        if (large)
            triangle({10, 5}, {10, 25}, {25, 15});
        else
            triangle({6, 3}, {6, 17}, {17, 10});
    } else if (name == QLatin1String("zhanting")) {
        if (large) {
            bar(8, 5, 6, 20);
            bar(16, 5, 6, 20);
        } else {
            bar(5, 3, 4, 14);
            bar(11, 3, 4, 14);
        }
    } else if (name == QLatin1String("next")) {
        triangle({2, 4}, {2, 16}, {9, 10});
        triangle({9, 4}, {9, 16}, {16, 10});
        bar(16, 4, 2, 12);
    } else if (name == QLatin1String("yinliang") || name == QLatin1String("yinliang_jy")) {
        // A speaker with its sound, the same in both states.
        const qreal u = size / 16.0;
        const QPointF speaker[] = {up(1 * u, 6 * u),  up(4 * u, 6 * u),  up(8 * u, 2 * u),
                                   up(8 * u, 14 * u), up(4 * u, 10 * u), up(1 * u, 10 * u)};
        painter.drawPolygon(speaker, 6);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1.4 * u, Qt::SolidLine, Qt::RoundCap));
        // Two sound waves around the grid's centre (8, 8). drawArc takes sixteenths of a degree,
        // with 0 at three o'clock, so each arc runs from -50 to +50 degrees and opens to the
        // right.
        for (const qreal r : {3.0, 6.0})
            painter.drawArc(QRectF((8 - r) * u, (8 - r) * u, 2 * r * u, 2 * r * u), -50 * 16, 100 * 16);
    } else if (name == QLatin1String("fangda") || name == QLatin1String("suoxiao")) {
        // Four corners pointing out (enter) or in (leave).
        const bool leave = name == QLatin1String("suoxiao");
        const qreal u = size / 16.0;
        painter.setPen(QPen(Qt::white, 1.5 * u, Qt::SolidLine, Qt::SquareCap));
        const qreal a = 2 * u, b = 14 * u, l = 4 * u;
        // For the top left corner, "enter" puts the angle at 2u with arms reaching to 6u, while
        // "leave" moves the angle in to 6u and turns the arms back to 2u. Both fill the same area;
        // dx and dy mirror this for the other three corners.
        const qreal in = leave ? l : 0;
        for (const auto &[x, y, dx, dy] :
             {std::tuple{a, a, 1, 1}, std::tuple{b, a, -1, 1}, std::tuple{a, b, 1, -1}, std::tuple{b, b, -1, -1}}) {
            const QPointF corner(x + dx * in, y + dy * in);
            const qreal sx = leave ? -dx : dx;
            const qreal sy = leave ? -dy : dy;
            painter.drawLine(corner, corner + QPointF(sx * l, 0));
            painter.drawLine(corner, corner + QPointF(0, sy * l));
        }
    }
    // A name without a drawing above gives a fully transparent pixmap, not a null one.
    return pixmap;
}

// A menu button's list is as wide as its longest title needs, not as narrow as the button.
void fitListToTitles(QComboBox *menu)
{
    // The width is measured from the entries present now, so this has to run again after the menu
    // is refilled.
    menu->view()->setMinimumWidth(menu->view()->sizeHintForColumn(0) + kMenuListMargin);
}

} // namespace

QPixmap AFVideoPlayerView::iconImage(const QString &name, int size)
{
    // The artwork first, read again on every request; the drawn replacement when it is missing.
    const platform::ui::Image artwork
        = AFIconManager::sharedManager().loadSVGIconOnly(name, QStringLiteral("video_player"));
    if (!artwork.isNull())
        return artwork.pixmap(QSizeF(size, size));
    return drawnIcon(name, size);
}

int AFVideoPlayerView::iconSize(const QString &name)
{
    static const QStringList small = {QStringLiteral("yinliang"), QStringLiteral("yinliang_jy"),
                                      QStringLiteral("fangda"), QStringLiteral("suoxiao")};
    return small.contains(name) ? 16 : 20;
}

void AFVideoPlayerView::setButtonIcon(QToolButton *button, const QString &name, int size)
{
    // The property records which icon the button shows, since a QIcon built from a pixmap does not
    // carry this name.
    button->setProperty("iconName", name);
    button->setText(QString());
    button->setIcon(QIcon(iconImage(name, size)));
    button->setIconSize(QSize(size, size));
}

AFVideoPlayerView::AFVideoPlayerView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoPlayerView"));
    // Qt no longer clears the background before painting, so paintEvent has to cover every pixel
    // of the area it is asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("topControlsView"));
    // The "#topControlsView" selector limits the background to the bar; a bare rule would also
    // reach the widgets inside it.
    m_topBar->setStyleSheet(QStringLiteral("#topControlsView { background: rgba(0,0,0,128); }"));
    m_title = new QLabel(m_topBar);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: bold;"));
    m_title->setAlignment(Qt::AlignCenter);
    auto *topLayout = new QHBoxLayout(m_topBar);
    topLayout->setContentsMargins(80, 0, 80, 0);
    topLayout->addWidget(m_title);

    m_centerButton = iconButton(QStringLiteral("playPauseButton"), QStringLiteral("bofang"), kCentreIconSize);
    // This replaces the style and the 24-point size that iconButton set. The radius of 40 is half
    // of the 80-point side, which makes the button a circle.
    m_centerButton->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(0,0,0,128); border: none; border-radius: 40px; }"));
    m_centerButton->setFixedSize(80, 80);
    m_spinner = new QLabel(QStringLiteral("加载中…"), this);
    m_spinner->setObjectName(QStringLiteral("loadingIndicator"));
    m_spinner->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    m_spinner->setAlignment(Qt::AlignCenter);
    m_spinner->hide();
    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setStyleSheet(QStringLiteral("color: rgb(255,59,48); font-size: 14px;"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->hide();
    connect(m_centerButton, &QToolButton::clicked, this, [this] { tell([&](auto &d) { d.videoPlayerViewDidClickPlayPause(this); }); });

    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomControlsView"));
    m_bottomBar->setStyleSheet(QStringLiteral("#bottomControlsView { background: rgba(0,0,0,153); }"));
    m_progress = new QSlider(Qt::Horizontal, m_bottomBar);
    m_progress->setObjectName(QStringLiteral("progressSlider"));
    m_progress->setRange(0, kSliderSteps);
    // The cell draws both bars and puts the knob under the pointer on a press, so a click seeks
    // to where it lands as a drag does.
    auto *progressCell = new AFCustomSliderCell;
    progressCell->setControlView(m_progress);
    // sliderMoved is emitted while the user holds the knob, not when setValue moves a released
    // one, so playback progress does not turn into seeks. Position 250 is reported as 0.25.
    connect(m_progress, &QSlider::sliderMoved, this, [this](int value) {
        const double progress = double(value) / kSliderSteps;
        tell([&](auto &d) { d.videoPlayerViewDidSeekToProgress(this, progress); });
    });
    m_playPauseSmall = iconButton(QStringLiteral("playPauseSmallButton"), QStringLiteral("bofang"),
                                  iconSize(QStringLiteral("bofang")));
    // iconButton creates its buttons as children of the view. Under the bar, the button moves with
    // the bar and belongs to the bar's cached rendering.
    m_playPauseSmall->setParent(m_bottomBar);
    connect(m_playPauseSmall, &QToolButton::clicked, this, [this] { tell([&](auto &d) { d.videoPlayerViewDidClickPlayPause(this); }); });
    m_next = iconButton(QStringLiteral("nextButton"), QStringLiteral("next"), iconSize(QStringLiteral("next")));
    m_next->setParent(m_bottomBar);
    connect(m_next, &QToolButton::clicked, this, [this] { tell([&](auto &d) { d.videoPlayerViewDidClickNext(this); }); });
    m_timeLabel = new QLabel(QStringLiteral("00:00 / 00:00"), m_bottomBar);
    m_timeLabel->setObjectName(QStringLiteral("timeLabel"));
    m_timeLabel->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
    m_speed = new QComboBox(m_bottomBar);
    m_speed->setObjectName(QStringLiteral("speedButton"));
    m_speed->setStyleSheet(kMenuStyle.arg(kSystemBlueCss));
    m_speed->addItems(AFVideoPlayerRules::speedTitles());
    m_speed->setCurrentIndex(AFVideoPlayerRules::kDefaultSpeedIndex);
    m_speed->setFixedSize(45, 24);
    fitListToTitles(m_speed);
    // activated fires when the user picks an entry, not when code sets the index, so the default
    // chosen above sends no message.
    connect(m_speed, &QComboBox::activated, this, [this](int index) {
        const float speed = AFVideoPlayerRules::speedFromTitle(m_speed->itemText(index));
        tell([&](auto &d) { d.videoPlayerViewDidSelectSpeed(this, speed); });
    });
    m_episode = new QPushButton(QStringLiteral("选集"), m_bottomBar);
    m_episode->setObjectName(QStringLiteral("episodeButton"));
    m_episode->setFixedSize(45, 24);
    connect(m_episode, &QPushButton::clicked, this, [this] { tell([&](auto &d) { d.videoPlayerViewDidClickEpisode(this); }); });
    // Gives the button its closed look; it works on m_episode, which therefore has to exist by
    // now.
    updateEpisodeButtonState(false);
    m_quality = new QComboBox(m_bottomBar);
    m_quality->setObjectName(QStringLiteral("qualityButton"));
    m_quality->setStyleSheet(kMenuStyle.arg(QStringLiteral("rgba(51,51,51,204)")));
    // This entry carries no item data. Read as a number it would be 0, which qualityTitle names
    // "原画", so the handler below must not report it.
    m_quality->addItem(QStringLiteral("4K"));
    m_quality->setFixedSize(45, 24);
    connect(m_quality, &QComboBox::activated, this, [this](int index) {
        if (!m_qualitiesFilled)
            return; // the first entry stands alone until the play data is known
        const qint64 quality = m_quality->itemData(index).toLongLong();
        tell([&](auto &d) { d.videoPlayerViewDidSelectQuality(this, quality); });
    });
    m_volumeButton
        = iconButton(QStringLiteral("volumeButton"), QStringLiteral("yinliang"), iconSize(QStringLiteral("yinliang")));
    m_volumeButton->setParent(m_bottomBar);
    m_volumeSlider = new QSlider(Qt::Horizontal, m_bottomBar);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setValue(100);
    m_volumeSlider->setFixedWidth(80);
    auto *volumeCell = new AFCustomSliderCell;
    volumeCell->setControlView(m_volumeSlider);
    // Unlike sliderMoved on the progress slider, valueChanged also fires for changes made in code.
    // Each one that is not blocked updates the mute state and sends a volume, so code that moves
    // this slider has to decide whether to block it.
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int value) {
        const float volume = m_volume.sliderMoved(float(value) / 100.0f);
        refreshVolumeIcon();
        tell([&](auto &d) { d.videoPlayerViewDidChangeVolume(this, volume); });
    });
    connect(m_volumeButton, &QToolButton::clicked, this, [this] {
        // The slider is read before it is moved, because its present value is what a muting click
        // remembers. From 60, the first click stores 0.6 and goes to 0; the second brings back
        // 0.6.
        const float target = m_volume.buttonClicked(float(m_volumeSlider->value()) / 100.0f);
        {
            // Without the blocker, setValue would run the handler above and the delegate would get
            // the volume twice for one click.
            const QSignalBlocker blocker(m_volumeSlider);
            // Rounding matters because a float such as 0.29 times 100 may land just below the
            // whole number, and truncating it would lose a step.
            m_volumeSlider->setValue(qRound(target * 100));
        }
        refreshVolumeIcon();
        tell([&](auto &d) { d.videoPlayerViewDidChangeVolume(this, target); });
    });
    m_fullScreen
        = iconButton(QStringLiteral("fullScreenButton"), QStringLiteral("fangda"), iconSize(QStringLiteral("fangda")));
    m_fullScreen->setParent(m_bottomBar);
    // The click is only reported. The icon changes once the owner has set the new state and called
    // updateFullScreenButton().
    connect(m_fullScreen, &QToolButton::clicked, this, [this] { tell([&](auto &d) { d.videoPlayerViewDidClickFullScreen(this); }); });

    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 6);
    row->setSpacing(8);
    for (QWidget *w : std::initializer_list<QWidget *>{m_playPauseSmall, m_next, m_timeLabel})
        row->addWidget(w);
    // The stretch takes the spare width, keeping playback controls at the left and the menus,
    // volume and full screen at the right.
    row->addStretch(1);
    for (QWidget *w : std::initializer_list<QWidget *>{m_speed, m_episode, m_quality, m_volumeButton, m_volumeSlider, m_fullScreen})
        row->addWidget(w);
    auto *bottomLayout = new QVBoxLayout(m_bottomBar);
    bottomLayout->setContentsMargins(10, 4, 10, 0);
    bottomLayout->setSpacing(2);
    bottomLayout->addWidget(m_progress);
    bottomLayout->addLayout(row);

    // The bars and the centre controls lie over the picture: each paints from its own cached
    // rendering, so that a new picture costs one blit of them, not a paint of every control.
    for (QWidget *layer : std::initializer_list<QWidget *>{m_topBar, m_centerButton, m_spinner, m_errorLabel, m_bottomBar})
        layer->setGraphicsEffect(new AFCachedPaintEffect(layer));
}

QToolButton *AFVideoPlayerView::iconButton(const QString &name, const QString &iconName, int size)
{
    // The parent is the view for now; callers that want the button in a bar move it there. `name`
    // identifies the widget, while `iconName` selects the picture and can change later.
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    setButtonIcon(button, iconName, size);
    button->setStyleSheet(kButtonStyle);
    button->setFixedSize(24, 24);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void AFVideoPlayerView::tell(const std::function<void(AFVideoPlayerViewDelegate &)> &call)
{
    // The locked pointer keeps the delegate alive until the call returns, even if its owner lets
    // go of it meanwhile. With no delegate the message is dropped.
    if (const auto delegate = m_delegate.lock())
        call(*delegate);
}

void AFVideoPlayerView::setFrame(const QImage &frame)
{
    // Only where the picture was and is: the letterbox bands and the bars over them stay as they
    // are. The controls over the picture are blitted from their cached renderings.
    const QRect before = pictureRect();
    m_frame = frame;
    const QRect after = pictureRect();
    // When the shape changes, the old rectangle is included so that parts the new picture no
    // longer covers are painted black.
    update(before == after ? QRegion(after) : QRegion(before).united(after));
}

void AFVideoPlayerView::clearPicture()
{
    // Going through setFrame repaints the old picture's rectangle, which turns black because the
    // empty image has no rectangle of its own.
    setFrame(QImage());
    m_timeLabel->setText(QStringLiteral("%1 / %2").arg(AFVideoPlayerRules::formatTime(0), AFVideoPlayerRules::formatTime(0)));
    // A knob the user is holding stays under the pointer, as in updateWithCurrentTime.
    if (!m_progress->isSliderDown()) {
        const QSignalBlocker blocker(m_progress);
        m_progress->setValue(0);
    }
}

void AFVideoPlayerView::updateTitle(const QString &title)
{
    m_title->setText(title);
}

void AFVideoPlayerView::updateWithCurrentTime(double currentTime, double duration)
{
    // One unusable value leaves both the label and the knob as they were.
    if (!std::isfinite(currentTime) || !std::isfinite(duration))
        return;
    m_timeLabel->setText(QStringLiteral("%1 / %2").arg(AFVideoPlayerRules::formatTime(currentTime), AFVideoPlayerRules::formatTime(duration)));
    // While the user holds the knob it follows the mouse only.
    if (duration > 0 && !m_progress->isSliderDown()) {
        const QSignalBlocker blocker(m_progress);
        // 30 s of 120 s gives 0.25 * 1000 = 250. A time beyond the duration is held at the end by
        // the slider's range.
        m_progress->setValue(qRound(currentTime / duration * kSliderSteps));
    }
}

void AFVideoPlayerView::updatePlayPauseButton(bool playing)
{
    m_playing = playing;
    const QString name = playing ? QStringLiteral("zhanting") : QStringLiteral("bofang");
    // Both buttons show the action a click asks for, so a playing video shows the pause icon. They
    // change together here, each at its own size.
    setButtonIcon(m_centerButton, name, kCentreIconSize);
    setButtonIcon(m_playPauseSmall, name, iconSize(name));
}

void AFVideoPlayerView::setAvailableQualities(const QList<qint64> &qualities, qint64 currentQuality)
{
    // Clearing and refilling changes the current index several times; the blocker keeps these
    // steps from being signalled.
    const QSignalBlocker blocker(m_quality);
    m_quality->clear();
    // The first entry stays selected when currentQuality is not in the list.
    int selected = 0;
    for (const qint64 quality : qualities) {
        // The number travels with the entry as item data, and the activated handler reads it back.
        // Qualities that share the title "自动" therefore remain distinct.
        m_quality->addItem(AFVideoPlayerRules::qualityTitle(quality), QVariant::fromValue(quality));
        if (quality == currentQuality)
            selected = m_quality->count() - 1;
    }
    m_quality->setCurrentIndex(selected);
    fitListToTitles(m_quality);
    // From here on the entries carry real numbers, so picks are passed to the delegate.
    m_qualitiesFilled = true;
}

void AFVideoPlayerView::showLoadingIndicator()
{
    m_spinner->show();
    // The button and the spinner share the centre. hideLoadingIndicator does not bring the button
    // back; that takes a call to showCenterPlayButton.
    m_centerButton->hide();
}

void AFVideoPlayerView::hideLoadingIndicator()
{
    m_spinner->hide();
}

void AFVideoPlayerView::showError(const QString &message)
{
    // An empty message gets a general text, so the error line is never shown blank.
    m_errorLabel->setText(message.isEmpty() ? QStringLiteral("播放出错") : message);
    m_errorLabel->show();
    // An error replaces both centre controls. hideError removes just the line, so the play button
    // has to be shown again separately.
    m_centerButton->hide();
    m_spinner->hide();
    layoutOverlay();
}

void AFVideoPlayerView::hideError()
{
    m_errorLabel->hide();
}

void AFVideoPlayerView::showCenterPlayButton()
{
    m_centerButton->show();
}

void AFVideoPlayerView::hideCenterPlayButton()
{
    m_centerButton->hide();
}

void AFVideoPlayerView::updateEpisodeButtonState(bool open)
{
    // The property exposes the open state by name; the colour does not depend on it, as the style
    // is rebuilt with the matching background on every call.
    m_episode->setProperty("open", open);
    m_episode->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 4px; font-size: 12px; }")
                                 .arg(open ? kSystemBlueCss : QStringLiteral("rgb(77,77,77)")));
}

void AFVideoPlayerView::updateFullScreenButton()
{
    // setIsFullScreen only stores the flag, so it has to be called before this for the icon to
    // match.
    const QString name = m_isFullScreen ? QStringLiteral("suoxiao") : QStringLiteral("fangda");
    setButtonIcon(m_fullScreen, name, iconSize(name));
}

void AFVideoPlayerView::adjustVideoLayerWidth(double width)
{
    m_videoLayerWidth = width;
    // A new width can move the picture and both bands, so the whole view is repainted, not just
    // the picture's rectangle as in setFrame.
    update();
}

void AFVideoPlayerView::refreshVolumeIcon()
{
    // Called after each change to m_volume, since the icon name is derived from its mute flag.
    setButtonIcon(m_volumeButton, m_volume.iconName(), iconSize(m_volume.iconName()));
}

QRect AFVideoPlayerView::videoLayerRect() const
{
    QRect area = rect();
    // A width above 0 keeps the picture in the left part of the view; 0 or less gives it the full
    // width.
    if (m_videoLayerWidth > 0)
        area.setWidth(int(m_videoLayerWidth));
    return area;
}

QRect AFVideoPlayerView::pictureRect() const
{
    const QRect area = videoLayerRect();
    // A null rectangle stands for "nothing to draw"; setFrame and paintEvent both work with it
    // unchanged.
    if (m_frame.isNull() || area.isEmpty())
        return QRect();
    // In an 800 by 600 area, a 1920 by 1080 frame is fitted to 800 by 450 and placed at y = (600 -
    // 450) / 2 = 75, leaving equal bands above and below.
    const QSize fitted = m_frame.size().scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2, fitted.width(),
                 fitted.height());
}

void AFVideoPlayerView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect picture = m_frame.isNull() ? QRect() : pictureRect();
    // Black around the picture only: an opaque picture covers its own rectangle.
    const QRegion band
        = m_frame.hasAlphaChannel() ? QRegion(event->rect()) : QRegion(event->rect()).subtracted(picture);
    // A frame with an alpha channel gets black under the whole area, so its translucent pixels
    // blend with black and not with what was painted before. With no picture nothing is subtracted
    // and the area becomes black.
    for (const QRect &r : band)
        painter.fillRect(r, Qt::black);
    if (!picture.isNull())
        painter.drawImage(picture, m_frame);
}

void AFVideoPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay widgets are placed by hand, not by a layout of the view, so each resize has to
    // position them again. The picture needs no such step, as its rectangle is computed when asked
    // for.
    layoutOverlay();
}

void AFVideoPlayerView::layoutOverlay()
{
    // The bars span the whole view, even when videoLayerRect() limits the picture to its left
    // part.
    m_topBar->setGeometry(0, 0, width(), kTopBarHeight);
    m_bottomBar->setGeometry(0, height() - kBottomBarHeight, width(), kBottomBarHeight);
    const QPoint centre = rect().center();
    // Offsets are half of each control's size: 40 for the 80-point button, and 60 and 15 for the
    // 120 by 30 spinner.
    m_centerButton->move(centre.x() - 40, centre.y() - 40);
    m_spinner->setGeometry(centre.x() - 60, centre.y() - 15, 120, 30);
    // The error line starts 50 points below the centre, which clears the button's lower edge at
    // about 40, and keeps 20 points free on each side.
    m_errorLabel->setGeometry(20, centre.y() + 50, width() - 40, 30);
}
