/*
 * Shows the pictures of a list one at a time, with wrap-around paging, zoom and quarter turns.
 * loadImageAtCurrentIndex builds the entry's address and loads it from the preloaded pictures or
 * the image cache; the result arrives on a later event loop turn and goes to showImage or
 * showErrorImage. Fitting, zooming, turning and resizing all end in updateImageDisplay, which
 * places the picture from m_currentZoomLevel and m_currentRotation. hasPicture guards those paths
 * while a load runs or the error picture is up.
 */
#include "viewers/AFSimpleImageViewerController.h"

#include "files/AFFileOperationManager.h"
#include "net/AFLogRedaction.h"
#include "platform/standard_paths.h"
#include "platform/ui/progress_indicator.h"
#include "transfer/AFTransferManager.h"
#include "ui/AFImageCacheManager.h"
#include "ui/AFToastView.h"
#include "ui/AFUIUtility.h"
#include "viewers/AFSimpleImageViewerController_p.h"
#include "viewers/core/AFSimpleImageViewerLayout.h"
#include "viewers/core/AFSimpleImageViewerRules.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSimpleViewer, "halvern.viewers.simple")

namespace Layout = AFSimpleImageViewerLayout;
namespace Rules = AFSimpleImageViewerRules;

namespace {

// In seconds: the signing time of an address is rounded down to a multiple of this.
constexpr qint64 kSigningStep = 600;
// Below the loads of the picture on screen.
constexpr int kPreloadPriority = -4;

// The content's colour: red 0.13, green 0.15, blue 0.18.
const QColor kBackground = QColor::fromRgbF(0.13f, 0.15f, 0.18f);

// Passes resizes and accepted closes on to the controller. The controller is held by QPointer, so
// events that come after it is gone are ignored.
class SimpleViewerWindow : public QWidget {
public:
    explicit SimpleViewerWindow(AFSimpleImageViewerController *controller) : m_controller(controller) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_controller)
            m_controller->windowDidResize();
    }
    void closeEvent(QCloseEvent *event) override
    {
        // The base class decides first; a refused close leaves the window open, so the controller
        // must not drop its picture then.
        QWidget::closeEvent(event);
        if (event->isAccepted() && m_controller)
            m_controller->windowWillClose();
    }

private:
    QPointer<AFSimpleImageViewerController> m_controller;
};

} // namespace

// Replaceable time source for signing addresses. It starts empty, and generateImageURLForFile then
// reads the system clock; returning a reference lets a caller install a fixed time.
std::function<qint64()> &simpleimageviewer::signingClock()
{
    static std::function<qint64()> clock;
    return clock;
}

AFSimpleImageViewerController::AFSimpleImageViewerController(QObject *parent) : QObject(parent)
{
    buildWindow();
}

AFSimpleImageViewerController::~AFSimpleImageViewerController()
{
    // The window has no parent widget, so the controller deletes it. If it has already gone, the
    // pointer is null and the delete does nothing.
    delete m_window.data();
}

QWidget *AFSimpleImageViewerController::window() const
{
    return m_window;
}

// Runs once from the constructor and creates the widgets that the other methods use without
// testing them for null.
void AFSimpleImageViewerController::buildWindow()
{
    auto *window = new SimpleViewerWindow(this);
    m_window = window;
    window->setObjectName(QStringLiteral("simpleImageViewerWindow"));
    window->setWindowTitle(QStringLiteral("图片查看器"));
    window->setMinimumSize(800, 600);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kBackground);
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    m_scrollView = new QScrollArea(window);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The document view must keep the size updateImageDisplay gives it; a resizable widget would
    // be stretched to the viewport and a zoomed picture could not be scrolled.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll view shows the window's colour through it.
    m_scrollView->setPalette(palette);
    m_scrollView->viewport()->setPalette(palette);
    m_scrollView->viewport()->setAutoFillBackground(true);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    m_documentView = new QWidget;
    m_documentView->setObjectName(QStringLiteral("documentView"));
    m_documentView->setAutoFillBackground(false);
    m_documentView->resize(1200, 800);
    m_scrollView->setWidget(m_documentView);
    m_imageView = new AFRotatedImageView(m_documentView);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    // A placeholder in the middle of the 1200 by 800 document: 550 + 50 = 600 and 350 + 50 = 400.
    // The first layout of a picture replaces it.
    m_imageView->setFrame(QRectF(550, 350, 100, 100), 0);

    m_loadingIndicator = new platform::ui::ProgressIndicator(window);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    m_loadingIndicator->setDisplayedWhenStopped(false);

    m_titleLabel = new QLabel(window);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // Lets the mouse reach what lies under the title, which floats over the scroll view.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(14);
    m_titleLabel->setFont(titleFont);
    QPalette titlePalette = m_titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    m_titleLabel->setPalette(titlePalette);

    buildToolbar(window);

    window->resize(1200, 800);
    // Half of 1200 by 800 is taken from the screen's centre, which puts the window's centre there.
    // With no screen the window keeps its default place.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(600, 400));
    // Called directly because Qt holds back the resize event of a hidden window until it is shown.
    layoutOverlays();
}

// Places the floating parts by hand, as no layout manages them. It must run again whenever the
// window's size or the title's text changes.
void AFSimpleImageViewerController::layoutOverlays()
{
    if (!m_window)
        return;
    const int w = m_window->width(), h = m_window->height();
    m_scrollView->setGeometry(0, 0, w, h);
    const QSize spinner = m_loadingIndicator->sizeHint();
    m_loadingIndicator->setGeometry((w - spinner.width()) / 2, (h - spinner.height()) / 2, spinner.width(),
                                    spinner.height());
    // The title takes the width it needs up to 80 percent of the window, so at most 960 in a
    // window 1200 wide, and is then centred.
    const int titleWidth = qMin(m_titleLabel->sizeHint().width(), int(w * 0.8));
    m_titleLabel->setGeometry((w - titleWidth) / 2, 8, titleWidth, m_titleLabel->sizeHint().height());
    const QSize bar = m_toolbarContainer->sizeHint();
    // The bar is 50 high and ends 30 above the bottom edge: in a window 800 high it starts at 720.
    m_toolbarContainer->setGeometry((w - bar.width()) / 2, h - 30 - 50, bar.width(), 50);
    // Each raise puts a widget on top of the ones before it, so the loading indicator ends above
    // the title and the toolbar, and all three above the scroll view.
    m_toolbarContainer->raise();
    m_titleLabel->raise();
    m_loadingIndicator->raise();
}

void AFSimpleImageViewerController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The fit waits for the next event loop turn, so that the show has been handled and the scroll
    // view has its real size. The window may be shown again with a picture already loaded, which
    // is when this matters.
    if (hasPicture()) {
        QPointer<AFSimpleImageViewerController> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->fitToWindow();
        });
    }
}

QImage AFSimpleImageViewerController::shownImage() const
{
    return m_imageView->image();
}

bool AFSimpleImageViewerController::hasPicture() const
{
    // The error picture is no picture to zoom or turn: doing so would bring back the previous
    // entry's image under this entry's name.
    return !m_imageView->image().isNull() && !m_showingError;
}

// ---- loading -------------------------------------------------------------------------------

void AFSimpleImageViewerController::loadImageAtCurrentIndex()
{
    // An empty list or an index outside it changes nothing, so the picture and title stay as they
    // were.
    if (m_imageList.isEmpty() || m_currentImageIndex < 0 || m_currentImageIndex >= m_imageList.size())
        return;
    // Set first because the title, the load's record and the trimming in preloadAdjacentImages all
    // read m_fileNode.
    m_fileNode = m_imageList.at(m_currentImageIndex);
    updateWindowTitle();
    const QString address = generateImageURLForFile(m_fileNode);
    if (!address.isEmpty())
        loadImageFromURL(address);
    preloadAdjacentImages();
    updateNavigationButtons();
}

QString AFSimpleImageViewerController::generateImageURLForFile(const AFFileNodePtr &file) const
{
    // An empty address means there is nothing to load. Callers test for it, so neither a load nor
    // a preload is started for such an entry.
    if (!file || file->sha1().size() < 5)
        return {};
    // The image cache keys originals by address: signed on a ten-minute step, the address of a
    // picture stays the same long enough for a preloaded neighbour to be found under it (it is
    // valid for 50 to 60 minutes).
    const auto &clock = simpleimageviewer::signingClock();
    const qint64 now = clock ? clock() : QDateTime::currentSecsSinceEpoch();
    // With a step of 600, a clock of 1234 signs as 1200, and so does every second up to 1799; at
    // 1800 the address changes and pictures kept under the old one are no longer found.
    return file->generateImageURLWithSize(0, double(now - now % kSigningStep));
}

void AFSimpleImageViewerController::loadImageFromURL(const QString &address)
{
    if (address.isEmpty())
        return;
    // Each load takes a new number, so a slower reply to an earlier load can be told from the
    // current one.
    const quint64 generation = ++m_loadGeneration;
    const AFFileNodePtr record = m_fileNode;
    m_loadingIndicator->show();
    m_loadingIndicator->startAnimation();
    // Emptying the view makes hasPicture false, so zooming, turning and resizing leave the display
    // alone until the new picture arrives.
    m_imageView->setImage({}, true);
    m_showingError = false;
    // The label's width depends on its text, which is why the overlays are laid out again right
    // after.
    m_titleLabel->setText(record ? record->fileName() : QString());
    layoutOverlays();
    qCInfo(lcSimpleViewer).noquote() << QStringLiteral("[图片查看器] 加载图片: %1").arg(AFLogRedaction::url(address));
    QPointer<AFSimpleImageViewerController> self(this);
    const auto deliver = [self, generation, record](const QImage &image) {
        if (!self)
            return;
        // Two tests are needed. The number rejects replies to earlier loads; the record rejects a
        // reply when paging has moved to an entry with no address, which changes m_fileNode
        // without starting a load.
        if (generation != self->m_loadGeneration || record != self->m_fileNode) {
            qCInfo(lcSimpleViewer).noquote()
                << QStringLiteral("[图片查看器] 丢弃过期的图片: %1").arg(record ? record->fileName() : QString());
            return;
        }
        self->m_loadingIndicator->stopAnimation();
        self->m_loadingIndicator->hide();
        if (image.isNull()) {
            self->showErrorImage();
            return;
        }
        self->showImage(image);
    };
    // A preloaded picture is also delivered on the next turn, so both routes finish after this
    // method returns and pass the same tests.
    if (const QImage preloaded = m_preloadedImages.value(address); !preloaded.isNull()) {
        QTimer::singleShot(0, this, [deliver, preloaded] { deliver(preloaded); });
        return;
    }
    // Through the cache's lookup by address, where the preloaded neighbours are.
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, QString(), 1, [deliver](const QImage &image, bool, const platform::OptionalError &) {
            // Brings the reply to the application's thread before any widget is touched; deliver
            // itself checks that the viewer still exists.
            QTimer::singleShot(0, qApp, [deliver, image] { deliver(image); });
        });
}

void AFSimpleImageViewerController::showImage(const QImage &image)
{
    // Keeps the unturned picture, from which updateImageDisplay draws each time. The size, the
    // rotation and the error flag must be set before fitToWindow, which computes the zoom from
    // them and does nothing while hasPicture is false.
    m_originalImage = image;
    m_showingError = false;
    m_imageView->setImage(image, true);
    m_originalImageSize = image.size();
    m_currentRotation = 0;
    updateWindowTitle();
    updateNavigationButtons();
    fitToWindow();
}

void AFSimpleImageViewerController::showErrorImage()
{
    QImage picture(400, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkGray);
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setPointSize(20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("无法加载图片"));
    // Painting has to be finished before the image is copied into the view.
    painter.end();
    // From here hasPicture is false, so a resize or a zoom doesn't send the error picture through
    // updateImageDisplay.
    m_showingError = true;
    m_imageView->setImage(picture, false);
    // Shown at its own size in the middle of what is visible.
    const QRectF visible(m_scrollView->horizontalScrollBar()->value(), m_scrollView->verticalScrollBar()->value(),
                         m_scrollView->viewport()->width(), m_scrollView->viewport()->height());
    // Half of 400 by 300 is taken from the centre. With 1200 by 800 visible at the origin, the
    // centre is (600, 400) and the picture starts at (400, 250).
    m_imageFrame = QRectF(visible.center() - QPointF(200, 150), QSizeF(400, 300));
    m_imageView->setFrame(m_imageFrame, 0);
}

// Keeps m_preloadedImages down to the neighbours and the current picture, then asks the cache for
// the neighbours still lacking. It runs after the current load has been started.
void AFSimpleImageViewerController::preloadAdjacentImages()
{
    QStringList addresses;
    for (qint64 index : Rules::adjacentIndexes(m_currentImageIndex, m_imageList.size())) {
        const QString address = generateImageURLForFile(m_imageList.at(index));
        if (!address.isEmpty())
            addresses << address;
    }
    // Only the current neighbours and the picture shown stay decoded.
    const QString current = generateImageURLForFile(m_fileNode);
    // erase returns the following iterator, so the loop advances in just one of the two ways.
    // Addresses are rebuilt on each call, so pictures signed in an earlier step no longer match
    // and are dropped too.
    for (auto it = m_preloadedImages.begin(); it != m_preloadedImages.end();)
        it = addresses.contains(it.key()) || it.key() == current ? std::next(it) : m_preloadedImages.erase(it);
    if (addresses.isEmpty())
        return;
    QPointer<AFSimpleImageViewerController> self(this);
    for (const QString &address : std::as_const(addresses)) {
        if (m_preloadedImages.contains(address))
            continue;
        // The reply captures the viewer weakly and the address by value, since the request may
        // outlast both the viewer and this position in the list.
        AFImageCacheManager::sharedManager()->loadImageFromURL(
            address, QString(), 1, kPreloadPriority, [self, address](const QImage &image, bool, const platform::OptionalError &) {
                QTimer::singleShot(0, qApp, [self, address, image] {
                    // A failed preload is dropped without a message; if the user pages to that
                    // entry, the ordinary load reports the failure.
                    if (!self || image.isNull())
                        return;
                    // Still a neighbour of the entry shown?
                    for (qint64 index : Rules::adjacentIndexes(self->m_currentImageIndex, self->m_imageList.size())) {
                        // The user may have paged on while the request ran, and storing the
                        // picture then would keep one that is no longer a neighbour. The address
                        // is built afresh, so a reply from an earlier signing step is refused as
                        // well.
                        if (self->generateImageURLForFile(self->m_imageList.at(index)) == address) {
                            self->m_preloadedImages.insert(address, image);
                            return;
                        }
                    }
                });
            });
    }
}

bool AFSimpleImageViewerController::hasPreloadedImage(const AFFileNodePtr &file) const
{
    // Answers for the address of the current signing step. An entry with an empty address is never
    // stored, so it gives false.
    return m_preloadedImages.contains(generateImageURLForFile(file));
}

void AFSimpleImageViewerController::updateNavigationButtons()
{
    // Paging wraps at both ends, so the buttons are enabled or disabled together and don't depend
    // on the index.
    const bool paging = m_imageList.size() > 1;
    m_previousButton->setEnabled(paging);
    m_nextButton->setEnabled(paging);
}

void AFSimpleImageViewerController::updateWindowTitle()
{
    if (!m_window)
        return;
    // The list title needs at least two entries. Otherwise the file's own name is used, or the
    // general title when there is no file or its name is empty.
    if (m_imageList.size() > 1)
        m_window->setWindowTitle(Rules::windowTitle(m_imageList, m_currentImageIndex));
    else
        m_window->setWindowTitle(m_fileNode && !m_fileNode->fileName().isEmpty() ? m_fileNode->fileName()
                                                                                 : QStringLiteral("图片查看器"));
}

// ---- paging, zoom and rotation ---------------------------------------------------------------

void AFSimpleImageViewerController::previousImage()
{
    if (m_imageList.size() <= 1)
        return;
    // Wraps to the end: with five pictures, index 0 goes to 4 and index 3 to 2.
    m_currentImageIndex = m_currentImageIndex <= 0 ? m_imageList.size() - 1 : m_currentImageIndex - 1;
    loadImageAtCurrentIndex();
}

void AFSimpleImageViewerController::nextImage()
{
    if (m_imageList.size() <= 1)
        return;
    // Wraps to the start: with five pictures, index 4 gives 5, which is past the end, and becomes
    // 0.
    m_currentImageIndex = m_currentImageIndex + 1 >= m_imageList.size() ? 0 : m_currentImageIndex + 1;
    loadImageAtCurrentIndex();
}

void AFSimpleImageViewerController::zoomIn()
{
    // Zooming is multiplicative, so one step in followed by one step out returns to the same level
    // as long as neither was clamped.
    m_currentZoomLevel *= Layout::kZoomStep;
    applyZoomLevel();
}

void AFSimpleImageViewerController::zoomOut()
{
    m_currentZoomLevel /= Layout::kZoomStep;
    applyZoomLevel();
}

void AFSimpleImageViewerController::applyZoomLevel()
{
    if (!hasPicture())
        return;
    // The limit is applied after the step, so repeated steps on a shown picture stop at the ends
    // of the range instead of running past them.
    m_currentZoomLevel = Layout::clampZoom(m_currentZoomLevel);
    updateImageDisplay();
}

void AFSimpleImageViewerController::actualSize()
{
    if (!hasPicture())
        return;
    if (m_originalImageSize.isEmpty())
        m_originalImageSize = m_imageView->image().size();
    // One picture pixel to one unit of the view; the rotation is kept.
    m_currentZoomLevel = 1.0;
    updateImageDisplay();
}

void AFSimpleImageViewerController::fitToWindow()
{
    if (!hasPicture())
        return;
    if (m_originalImageSize.isEmpty())
        m_originalImageSize = m_imageView->image().size();
    // The rotation is passed because a quarter turn swaps the sides: a 4000 by 3000 picture takes
    // up 3000 by 4000 when turned. If no fit can be computed, the previous level stays.
    if (const std::optional<double> zoom = Layout::fitZoom(m_scrollView->size(), m_originalImageSize, m_currentRotation))
        m_currentZoomLevel = *zoom;
    updateImageDisplay();
}

void AFSimpleImageViewerController::rotateRight()
{
    // The angle may leave the range of one turn here, as 270 + 90 = 360; applyRotation normalizes
    // it before the layout uses it. The zoom level isn't fitted again.
    m_currentRotation += 90;
    applyRotation();
}

void AFSimpleImageViewerController::rotateLeft()
{
    m_currentRotation -= 90;
    applyRotation();
}

void AFSimpleImageViewerController::applyRotation()
{
    if (!hasPicture())
        return;
    m_currentRotation = Layout::normalizedRotation(m_currentRotation);
    updateImageDisplay();
}

// The one place where zoom and rotation become geometry. Callers change the two fields first and
// then call this, so the frame, the document size and the scroll position come from the same
// values.
void AFSimpleImageViewerController::updateImageDisplay()
{
    if (!hasPicture())
        return;
    if (m_originalImageSize.isEmpty())
        m_originalImageSize = m_imageView->image().size();
    const Layout::Layout layout =
        Layout::layoutFor(m_scrollView->size(), m_originalImageSize, m_currentZoomLevel, m_currentRotation);
    for (const QString &line : layout.logLines)
        qCWarning(lcSimpleViewer).noquote() << line;
    // When the layout could not use the requested zoom, its own is stored, so the next zoom step
    // starts from what is on screen.
    if (layout.zoomFellBack)
        m_currentZoomLevel = layout.zoom;
    // Must come before the scroll bars are read and set, because their ranges follow from the
    // document's size.
    m_documentView->resize(layout.documentSize.toSize());
    m_imageFrame = layout.imageFrame();
    // The view gets the unturned picture each time and the angle goes in with the frame, so
    // repeated turns don't work on an already turned image.
    if (!m_originalImage.isNull())
        m_imageView->setImage(m_originalImage, true);
    m_imageView->setFrame(m_imageFrame, m_currentRotation);
    m_documentView->update();
    const QRectF visible(m_scrollView->horizontalScrollBar()->value(), m_scrollView->verticalScrollBar()->value(),
                         m_scrollView->viewport()->width(), m_scrollView->viewport()->height());
    // No target means the current scroll position stays. Positions are rounded because scroll bars
    // take whole numbers.
    if (const std::optional<QPointF> target = Layout::scrollTarget(layout, visible)) {
        m_scrollView->horizontalScrollBar()->setValue(qRound(target->x()));
        m_scrollView->verticalScrollBar()->setValue(qRound(target->y()));
    }
}

// ---- window --------------------------------------------------------------------------------

void AFSimpleImageViewerController::windowDidResize()
{
    // The overlays go first because they give the scroll view its new size, which the picture's
    // layout then reads. The zoom level is kept, not fitted to the new size.
    layoutOverlays();
    if (hasPicture())
        updateImageDisplay();
}

void AFSimpleImageViewerController::windowWillClose()
{
    // Empties the view on closing, and hasPicture then answers false. The window is hidden by the
    // close, not deleted, so these widgets are still there.
    m_imageView->setImage({}, true);
    m_showingError = false;
}
