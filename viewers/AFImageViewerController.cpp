#include "viewers/AFImageViewerController.h"

#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/file_util.h"
#include "platform/ui/progress_indicator.h"
#include "viewers/AFImagePreviewRules.h"
#include "viewers/core/AFImageViewerRules.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcImageViewer, "halvern.viewers.zoomable")

namespace ViewerRules = AFImageViewerRules;

// The image at the scroll view's magnification: its size is the image's times the magnification,
// and it paints only the part that is exposed, scaled from the matching part of the image.
class AFMagnifiedImageView : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(const QImage &image)
    {
        m_image = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        relayout();
    }
    bool hasImage() const { return !m_image.isNull(); }
    void setMagnification(double magnification)
    {
        m_magnification = magnification;
        relayout();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_magnification < 4.0);
        const QRectF target = event->rect();
        const QRectF source(target.x() / m_magnification, target.y() / m_magnification,
                            target.width() / m_magnification, target.height() / m_magnification);
        painter.drawImage(target, m_image, source);
    }

private:
    void relayout()
    {
        const QSize size = m_image.isNull() ? QSize(0, 0)
                                            : QSize(qMax(1, qRound(m_image.width() * m_magnification)),
                                                    qMax(1, qRound(m_image.height() * m_magnification)));
        resize(size);
        update();
    }

    QImage m_image;
    double m_magnification = 1.0;
};

// A scroll view that magnifies its image between 0.1 and 10 and reports pinches.
class AFMagnifyingScrollArea : public QScrollArea {
public:
    explicit AFMagnifyingScrollArea(QWidget *parent) : QScrollArea(parent)
    {
        m_imageView = new AFMagnifiedImageView;
        m_imageView->setObjectName(QStringLiteral("imageView"));
        setWidget(m_imageView);
        setWidgetResizable(false);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Keys belong to the viewer (arrows page rather than scroll).
        setFocusPolicy(Qt::NoFocus);
        m_imageView->installEventFilter(this);
    }
    AFMagnifiedImageView *imageView() const { return m_imageView; }
    double magnification() const { return m_magnification; }
    void setMagnification(double magnification)
    {
        m_magnification = ViewerRules::clampZoom(magnification);
        m_imageView->setMagnification(m_magnification);
    }
    std::function<void(bool began, double delta)> onPinch;

protected:
    bool viewportEvent(QEvent *event) override
    {
        if (handlePinch(event))
            return true;
        return QScrollArea::viewportEvent(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_imageView && handlePinch(event))
            return true;
        return QScrollArea::eventFilter(watched, event);
    }

private:
    bool handlePinch(QEvent *event)
    {
        if (event->type() != QEvent::NativeGesture)
            return false;
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::BeginNativeGesture) {
            m_pinch = 0;
            if (onPinch)
                onPinch(true, 0);
        } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Qt reports each step's change; the viewer works on the pinch so far.
            m_pinch += gesture->value();
            if (onPinch)
                onPinch(false, m_pinch);
        } else {
            return false;
        }
        event->accept();
        return true;
    }

    AFMagnifiedImageView *m_imageView = nullptr;
    double m_magnification = 1.0;
    double m_pinch = 0;
};

namespace {

// The window: it hands its keys to the viewer, reports its closing once per close and keeps the
// spinner and the error line over the content.
class ViewerWindow : public QWidget {
public:
    ViewerWindow(AFImageViewerController *controller, std::function<void()> layout)
        : m_controller(controller), m_layout(std::move(layout))
    {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_controller)
            m_controller->keyDown(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        if (event->isAccepted() && m_controller)
            m_controller->windowWillClose();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_layout)
            m_layout();
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // The content takes the keys whenever the window is shown or comes to the front.
        setFocus(Qt::ActiveWindowFocusReason);
    }

private:
    QPointer<AFImageViewerController> m_controller;
    std::function<void()> m_layout;
};

} // namespace

AFImageViewerController::AFImageViewerController(QObject *parent) : QObject(parent)
{
    buildWindow();
}

AFImageViewerController::~AFImageViewerController()
{
    delete m_window.data();
}

void AFImageViewerController::buildWindow()
{
    auto *window = new ViewerWindow(this, [this] {
        if (!m_window)
            return;
        const QSize hint = m_loadingIndicator->sizeHint();
        m_loadingIndicator->setGeometry((m_window->width() - hint.width()) / 2,
                                        (m_window->height() - hint.height()) / 2, hint.width(), hint.height());
        const int lineHeight = m_errorLabel->sizeHint().height();
        m_errorLabel->setGeometry(20, (m_window->height() - lineHeight) / 2, qMax(0, m_window->width() - 40), lineHeight);
    });
    m_window = window;
    window->setObjectName(QStringLiteral("imageViewerWindow"));
    window->setWindowTitle(QStringLiteral("图片查看器"));
    window->setMinimumSize(400, 300);

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *toolbar = new QWidget(window);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setFixedHeight(40);
    toolbar->setAutoFillBackground(true);
    toolbar->setBackgroundRole(QPalette::Button);
    auto *buttons = new QHBoxLayout(toolbar);
    buttons->setContentsMargins(8, 0, 8, 0);
    const struct {
        const char *name;
        QString title;
        void (AFImageViewerController::*action)();
    } items[] = {{"zoomInButton", QStringLiteral("放大"), &AFImageViewerController::zoomIn},
                 {"zoomOutButton", QStringLiteral("缩小"), &AFImageViewerController::zoomOut},
                 {"fitButton", QStringLiteral("适应窗口"), &AFImageViewerController::zoomToFit},
                 {"actualSizeButton", QStringLiteral("实际大小"), &AFImageViewerController::zoomToActualSize}};
    for (const auto &item : items) {
        auto *button = new QPushButton(item.title, toolbar);
        button->setObjectName(QLatin1String(item.name));
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, item.action);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    layout->addWidget(toolbar);

    m_scrollView = new AFMagnifyingScrollArea(window);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    QPointer<AFImageViewerController> self(this);
    m_scrollView->onPinch = [self](bool began, double pinch) {
        if (self)
            self->handleMagnification(began, pinch);
    };
    layout->addWidget(m_scrollView, 1);

    m_loadingIndicator = new platform::ui::ProgressIndicator(window);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->hide();

    m_errorLabel = new QLabel(window);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_errorLabel->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    m_errorLabel->setPalette(palette);
    m_errorLabel->hide();

    window->resize(800, 600);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(400, 300));
}

QWidget *AFImageViewerController::window() const
{
    return m_window;
}

void AFImageViewerController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

double AFImageViewerController::magnification() const
{
    return m_scrollView->magnification();
}

// ---- loading -------------------------------------------------------------------------------

void AFImageViewerController::loadImageFromURL(const QString &address)
{
    const quint64 generation = ++m_loadGeneration;
    if (address.isEmpty()) {
        showError(QStringLiteral("图片URL为空"));
        return;
    }
    showLoading();
    qCInfo(lcImageViewer).noquote() << QStringLiteral("[图片查看器] 加载图片: %1").arg(AFLogRedaction::url(address));
    QPointer<AFImageViewerController> self(this);
    // The request client decides which cookies go with it: the login only to the service's hosts.
    AFNetworkManager::RequestOptions options;
    options.canEcEncode = false;
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), {}, std::nullopt, options,
        [self, generation](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!self)
                return;
            if (generation != self->m_loadGeneration) {
                qCInfo(lcImageViewer).noquote() << QStringLiteral("[图片查看器] 丢弃过期的图片响应");
                return;
            }
            self->hideLoading();
            if (error) {
                qCWarning(lcImageViewer).noquote()
                    << QStringLiteral("[图片查看器] 加载图片失败: %1").arg(error->localizedDescription);
                self->showError(QStringLiteral("加载图片失败"));
                return;
            }
            const std::optional<QByteArray> bytes = ViewerRules::imageBytesFromReply(data.value_or(QByteArray()));
            if (!bytes) {
                self->showError(QStringLiteral("无效的响应数据"));
                return;
            }
            const QImage image = AFImagePreviewRules::decodeImage(*bytes).image;
            if (image.isNull()) {
                self->showError(QStringLiteral("无法解析图片数据"));
                return;
            }
            self->loadImage(image);
        });
}

void AFImageViewerController::loadImageFromPath(const QString &path)
{
    ++m_loadGeneration;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        showError(QStringLiteral("文件不存在"));
        return;
    }
    const std::optional<QByteArray> bytes = platform::readWholeFile(path);
    const QImage image = bytes ? AFImagePreviewRules::decodeImage(*bytes).image : QImage();
    if (image.isNull()) {
        showError(QStringLiteral("无法加载图片文件"));
        return;
    }
    loadImage(image);
}

void AFImageViewerController::loadImage(const QImage &image)
{
    // Whatever web load is still under way is replaced by this image.
    ++m_loadGeneration;
    if (image.isNull()) {
        showError(QStringLiteral("图片为空"));
        return;
    }
    m_currentImage = image;
    m_scrollView->imageView()->setImage(image);
    m_errorLabel->hide();
    zoomToFit();
    if (m_fileNode)
        m_window->setWindowTitle(m_fileNode->fileName());
    else if (!m_windowTitle.isEmpty())
        m_window->setWindowTitle(m_windowTitle);
}

void AFImageViewerController::showLoading()
{
    m_isLoading = true;
    m_loadingIndicator->show();
    m_loadingIndicator->raise();
    m_loadingIndicator->startAnimation();
    m_errorLabel->hide();
    m_scrollView->imageView()->setImage({});
}

void AFImageViewerController::hideLoading()
{
    m_isLoading = false;
    m_loadingIndicator->stopAnimation();
    m_loadingIndicator->hide();
}

void AFImageViewerController::showError(const QString &message)
{
    // An error ends whatever load was showing its spinner.
    hideLoading();
    m_errorLabel->setText(message);
    m_errorLabel->show();
    m_errorLabel->raise();
    m_scrollView->imageView()->setImage({});
}

// ---- zoom --------------------------------------------------------------------------------

void AFImageViewerController::setZoomScale(double scale)
{
    m_currentZoomScale = ViewerRules::clampZoom(scale);
    m_scrollView->setMagnification(m_currentZoomScale);
}

void AFImageViewerController::zoomIn()
{
    setZoomScale(m_currentZoomScale * ViewerRules::kZoomStep);
}

void AFImageViewerController::zoomOut()
{
    setZoomScale(m_currentZoomScale / ViewerRules::kZoomStep);
}

void AFImageViewerController::zoomToActualSize()
{
    setZoomScale(1.0);
}

void AFImageViewerController::zoomToFit()
{
    if (m_currentImage.isNull())
        return;
    if (const std::optional<double> scale = ViewerRules::fitScale(m_scrollView->size(), m_currentImage.size()))
        setZoomScale(*scale);
}

void AFImageViewerController::handleMagnification(bool began, double magnification)
{
    if (began)
        m_initialMagnification = m_scrollView->magnification();
    const double m = ViewerRules::pinchMagnification(m_initialMagnification, magnification);
    m_scrollView->setMagnification(m);
    m_currentZoomScale = m;
}

// ---- paging ------------------------------------------------------------------------------

void AFImageViewerController::showNextImage()
{
    page(+1);
}

void AFImageViewerController::showPreviousImage()
{
    page(-1);
}

void AFImageViewerController::page(int step)
{
    const qint64 count = m_imageFiles.size();
    if (count <= 1) {
        qCInfo(lcImageViewer).noquote() << QStringLiteral("[图片查看器] 没有更多图片");
        return;
    }
    m_currentImageIndex = ViewerRules::wrappedIndex(m_currentImageIndex, count, step);
    m_fileNode = m_imageFiles.at(m_currentImageIndex);
    m_window->setWindowTitle(ViewerRules::pageTitle(m_fileNode ? m_fileNode->fileName() : QString(), m_currentImageIndex, count));
    const QString address = m_fileNode ? m_fileNode->downloadURL() : QString();
    if (address.isEmpty()) {
        qCInfo(lcImageViewer).noquote() << (step > 0 ? QStringLiteral("[图片查看器] 无法获取下一张图片的URL")
                                                     : QStringLiteral("[图片查看器] 无法获取上一张图片的URL"));
        return;
    }
    loadImageFromURL(address);
}

// ---- keys and window -----------------------------------------------------------------------

void AFImageViewerController::keyDown(QKeyEvent *event)
{
    switch (ViewerRules::keyAction(event->key(), event->text(), event->modifiers().testFlag(Qt::ControlModifier))) {
    case ViewerRules::KeyAction::PreviousImage:
        showPreviousImage();
        break;
    case ViewerRules::KeyAction::NextImage:
        showNextImage();
        break;
    case ViewerRules::KeyAction::ZoomIn:
        zoomIn();
        break;
    case ViewerRules::KeyAction::ZoomOut:
        zoomOut();
        break;
    case ViewerRules::KeyAction::ActualSize:
        zoomToActualSize();
        break;
    case ViewerRules::KeyAction::Fit:
        zoomToFit();
        break;
    case ViewerRules::KeyAction::Close:
        if (m_window)
            m_window->close();
        break;
    case ViewerRules::KeyAction::None:
        break;
    }
    // Every key stops here, handled or not.
    event->accept();
}

void AFImageViewerController::windowWillClose()
{
    m_currentImage = {};
    m_scrollView->imageView()->setImage({});
}
