#include "viewers/AFImagePreviewWindowController.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"
#include "platform/ui/progress_indicator.h"
#include "viewers/AFImagePreviewRules.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

Q_LOGGING_CATEGORY(lcImagePreview, "halvern.viewers.image")

namespace PreviewRules = AFImagePreviewRules;

// The picture, scaled to fit the view with its proportions kept, centred; no frame.
class AFFittedImageView : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

namespace {

QString text(const char16_t *utf16)
{
    return QString::fromUtf16(utf16);
}

// The window: it tells its controller when it closes and lays out its views on every resize.
class PreviewWindow : public QWidget {
public:
    PreviewWindow(AFImagePreviewWindowController *controller, std::function<void()> layout)
        : m_controller(controller), m_layout(std::move(layout))
    {
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_controller)
            m_controller->windowWillClose();
        QWidget::closeEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_layout)
            m_layout();
    }

private:
    QPointer<AFImagePreviewWindowController> m_controller;
    std::function<void()> m_layout;
};

QLabel *makeLabel(QWidget *parent, const QString &name, int pointSize, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, bold ? palette.color(QPalette::WindowText) : QColor(0, 0, 0, 128));
    label->setPalette(palette);
    return label;
}

// The login cookie pairs as a "Cookie" header value ("name=value; ..."), empty without any.
QString cookieHeaderValue(const AFUserInfoPtr &user)
{
    QStringList pairs;
    const QMap<QString, QString> cookies = user ? user->loginCookiesDictionary() : QMap<QString, QString>();
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    return pairs.join(QStringLiteral("; "));
}

bool signedIn(const AFUserInfoPtr &user)
{
    return user && !user->userIDString().isEmpty();
}

} // namespace

AFImagePreviewWindowController::AFImagePreviewWindowController(const AFFileNodeList &files, qint64 currentIndex,
                                                               QObject *parent)
    : QObject(parent), m_files(files), m_currentIndex(currentIndex)
{
    buildWindow();
    loadCurrentImage();
}

AFImagePreviewWindowController::AFImagePreviewWindowController(const AFFileNodePtr &file, QObject *parent)
    : AFImagePreviewWindowController(AFFileNodeList{file}, 0, parent)
{
}

AFImagePreviewWindowController::~AFImagePreviewWindowController()
{
    delete m_window.data();
}

void AFImagePreviewWindowController::buildWindow()
{
    auto *window = new PreviewWindow(this, [this] {
        if (!m_window)
            return;
        const int w = m_window->width(), h = m_window->height();
        m_imageView->setGeometry(0, 0, w, h);
        const int side = m_loadingIndicator->sizeHint().width();
        m_loadingIndicator->setGeometry((w - side) / 2, (h - side) / 2, side, side);
        m_statusLabel->setGeometry(0, h - 40, w, 20);
        m_titleLabel->setGeometry(0, 15, w, 25);
        if (m_previousButton)
            m_previousButton->setGeometry(20, h / 2 - 20, 40, 40);
        if (m_nextButton)
            m_nextButton->setGeometry(w - 60, h / 2 - 20, 40, 40);
    });
    m_window = window;
    window->setObjectName(QStringLiteral("imagePreviewWindow"));
    window->setWindowTitle(QStringLiteral("图片预览"));
    window->setMinimumSize(400, 300);
    window->setAutoFillBackground(true);

    m_imageView = new AFFittedImageView(window);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_loadingIndicator = new platform::ui::ProgressIndicator(window);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    m_loadingIndicator->setControlSize(platform::ui::ProgressIndicator::ControlSize::Large);
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->hide();
    m_statusLabel = makeLabel(window, QStringLiteral("statusLabel"), 12, false);
    m_titleLabel = makeLabel(window, QStringLiteral("titleLabel"), 14, true);
    if (m_files.size() > 1) {
        m_previousButton = new QPushButton(QStringLiteral("◀"), window);
        m_previousButton->setObjectName(QStringLiteral("previousButton"));
        m_nextButton = new QPushButton(QStringLiteral("▶"), window);
        m_nextButton->setObjectName(QStringLiteral("nextButton"));
        for (QPushButton *button : {m_previousButton, m_nextButton})
            button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 20px; border: 1px solid #c8c8c8;"
                                                 " background: rgba(255,255,255,0.9); font-size: 16px; }"
                                                 "QPushButton:disabled { color: #b0b0b0; }"));
        connect(m_previousButton, &QPushButton::clicked, this, &AFImagePreviewWindowController::showPreviousImage);
        connect(m_nextButton, &QPushButton::clicked, this, &AFImagePreviewWindowController::showNextImage);
        updateNavigationButtons();
    }
    window->resize(800, 600);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(400, 300));
}

QWidget *AFImagePreviewWindowController::window() const
{
    return m_window;
}

void AFImagePreviewWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

AFFileNodePtr AFImagePreviewWindowController::currentRecord() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_files.size())
        return nullptr;
    return m_files.at(m_currentIndex);
}

bool AFImagePreviewWindowController::isCurrent(const AFFileNodePtr &record) const
{
    return record && currentRecord() == record;
}

void AFImagePreviewWindowController::showPreviousImage()
{
    if (m_currentIndex <= 0)
        return;
    --m_currentIndex;
    loadCurrentImage();
    updateNavigationButtons();
}

void AFImagePreviewWindowController::showNextImage()
{
    if (m_currentIndex >= m_files.size() - 1)
        return;
    ++m_currentIndex;
    loadCurrentImage();
    updateNavigationButtons();
}

void AFImagePreviewWindowController::refreshCurrentImage()
{
    if (const AFFileNodePtr record = currentRecord())
        m_imageCache.remove(record->fileID());
    loadCurrentImage();
}

void AFImagePreviewWindowController::updateNavigationButtons()
{
    if (m_previousButton)
        m_previousButton->setEnabled(m_currentIndex > 0);
    if (m_nextButton)
        m_nextButton->setEnabled(m_currentIndex < m_files.size() - 1);
}

void AFImagePreviewWindowController::windowWillClose()
{
    m_imageCache.clear();
}

void AFImagePreviewWindowController::loadCurrentImage()
{
    const AFFileNodePtr record = currentRecord();
    if (!record)
        return;
    m_titleLabel->setText(record->fileName().isEmpty() ? QStringLiteral("未知文件") : record->fileName());
    if (m_fullLoadRecord != record)
        m_fullLoadRecord.reset();
    if (const CachedImage *cached = m_imageCache.object(record->fileID())) {
        displayImage(record, cached->image, cached->originalSize);
        return;
    }
    m_loadingIndicator->show();
    m_loadingIndicator->startAnimation();
    m_statusLabel->setText(text(PreviewRules::kStatusLoading));
    m_shownImage = {};
    m_imageView->setImage({});
    loadImageWithMultipleMethods(record);
}

void AFImagePreviewWindowController::loadImageWithMultipleMethods(const AFFileNodePtr &record)
{
    if (!record->thumbnailURL().isEmpty()) {
        qCInfo(lcImagePreview).noquote() << QStringLiteral("[图片预览] 优先使用缩略图URL加载");
        loadImageFromGeneratedURL(record);
        return;
    }
    if (PreviewRules::chooseSource(*record) == PreviewRules::Source::Download) {
        qCInfo(lcImagePreview).noquote() << QStringLiteral("[图片预览] 使用pickcode下载原图");
        QPointer<AFImagePreviewWindowController> self(this);
        downloadImageWithPickcode(record->pickCode(), [self, record](const QImage &image) {
            if (!self)
                return;
            if (image.isNull()) {
                self->loadImageFromGeneratedURL(record);
                return;
            }
            self->storeImage(record, image, image.size());
        });
        return;
    }
    loadImageFromGeneratedURL(record);
}

void AFImagePreviewWindowController::downloadImageWithPickcode(const QString &pickCode, ImageCompletion completion)
{
    const AFUserInfoPtr user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!signedIn(user)) {
        completion({});
        return;
    }
    AFNetworkManager::Headers headers;
    if (const QString cookie = cookieHeaderValue(user); !cookie.isEmpty())
        headers.insert(QStringLiteral("Cookie"), cookie);
    headers.insert(QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent());
    const QString address = AFServiceHosts::address(
        AFServiceHosts::Role::WebAPI,
        QStringLiteral("/files/download?pickcode=") + QString::fromLatin1(platform::percentEncode(pickCode)));
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), headers, std::nullopt,
        [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (error || !data || data->isEmpty()) {
                qCWarning(lcImagePreview).noquote()
                    << QStringLiteral("[图片预览] 获取下载地址失败: %1")
                           .arg(error ? error->localizedDescription : QStringLiteral("无数据"));
                completion({});
                return;
            }
            const QJsonDocument document = QJsonDocument::fromJson(*data);
            const QString fileURL = document.object().value(QLatin1String("file_url")).toString();
            if (!document.isObject() || fileURL.isEmpty()) {
                qCWarning(lcImagePreview).noquote() << QStringLiteral("[图片预览] 解析下载地址失败");
                completion({});
                return;
            }
            AFNetworkManager::RequestOptions options;
            options.canEcEncode = false;
            AFNetworkManager::sharedManager()->sendRequest(
                fileURL, QStringLiteral("GET"), {{QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent()}},
                std::nullopt, options,
                [completion](const std::optional<QByteArray> &bytes, const platform::OptionalError &fileError) {
                    if (fileError || !bytes) {
                        qCWarning(lcImagePreview).noquote()
                            << QStringLiteral("[图片预览] 下载图片失败: %1")
                                   .arg(fileError ? fileError->localizedDescription : QStringLiteral("无数据"));
                        completion({});
                        return;
                    }
                    completion(PreviewRules::decodeImage(*bytes).image);
                });
        });
}

void AFImagePreviewWindowController::loadImageFromGeneratedURL(const AFFileNodePtr &record)
{
    const PreviewRules::Addresses addresses = PreviewRules::addressesFor(*record, double(QDateTime::currentSecsSinceEpoch()));
    if (!record->sha1().isEmpty())
        qCInfo(lcImagePreview).noquote() << QStringLiteral("[图片预览] 渐进式加载 - 缩略图: size=800, 原图: size=0");
    else if (!record->thumbnailURL().isEmpty())
        qCInfo(lcImagePreview).noquote() << QStringLiteral("[图片预览] 使用API返回的缩略图URL");

    if (addresses.thumbnail.isEmpty() && addresses.full.isEmpty()) {
        showStatusFor(record, text(PreviewRules::kStatusNoAddress));
        return;
    }
    if (addresses.thumbnail.isEmpty()) {
        loadImageFromURL(record, addresses.full, true, {});
        return;
    }
    QPointer<AFImagePreviewWindowController> self(this);
    const QString full = addresses.full;
    loadImageFromURL(record, addresses.thumbnail, false, [self, record, full](const QImage &image) {
        if (!self || image.isNull() || full.isEmpty())
            return;
        QTimer::singleShot(100, self, [self, record, full] {
            if (!self)
                return;
            if (self->isCurrent(record)) {
                self->m_statusLabel->setText(text(PreviewRules::kStatusLoadingFull));
                self->m_fullLoadRecord = record;
            }
            self->loadImageFromURL(record, full, true, [self, record](const QImage &fullImage) {
                if (self && !fullImage.isNull() && self->isCurrent(record))
                    self->m_statusLabel->setText(PreviewRules::sizeText(self->m_imageCache.object(record->fileID())
                                                                     ? self->m_imageCache.object(record->fileID())->originalSize
                                                                     : fullImage.size()));
            });
        });
    });
}

void AFImagePreviewWindowController::loadImageFromURL(const AFFileNodePtr &record, const QString &address,
                                                      bool isFullImage, ImageCompletion completion)
{
    if (address.isEmpty()) {
        if (completion)
            completion({});
        return;
    }
    const AFUserInfoPtr user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!signedIn(user)) {
        qCWarning(lcImagePreview).noquote() << QStringLiteral("[图片预览] 用户未登录");
        showStatusFor(record, text(PreviewRules::kStatusSignedOut));
        if (completion)
            completion({});
        return;
    }
    const QString tag = isFullImage ? QStringLiteral("[图片预览-原图]") : QStringLiteral("[图片预览-缩略图]");
    AFNetworkManager::Headers headers;
    // The login cookie goes only where the service's own cookie may go: a thumbnail address the
    // listing gave may point anywhere.
    if (AFServiceHosts::acceptsLoginCookie(QUrl(address))) {
        if (const QString cookie = cookieHeaderValue(user); !cookie.isEmpty())
            headers.insert(QStringLiteral("Cookie"), cookie);
    }
    headers.insert(QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent());
    const QUrl site = AFServiceHosts::url(AFServiceHosts::Role::Site, QString());
    headers.insert(QStringLiteral("Referer"), QStringLiteral("https://%1").arg(site.host()));
    qCInfo(lcImagePreview).noquote() << QStringLiteral("%1 开始加载: %2").arg(tag, AFLogRedaction::url(address));

    AFNetworkManager::RequestOptions options;
    options.canEcEncode = false;
    QPointer<AFImagePreviewWindowController> self(this);
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), headers, std::nullopt, options,
        [self, record, tag, isFullImage, completion](const std::optional<QByteArray> &data,
                                                     const platform::OptionalError &error) {
            if (!self)
                return;
            if (error || !data || data->isEmpty()) {
                qCWarning(lcImagePreview).noquote()
                    << QStringLiteral("%1 加载失败: %2").arg(tag, error ? error->localizedDescription : QStringLiteral("无数据"));
                if (!isFullImage)
                    self->showStatusFor(record, text(PreviewRules::kStatusLoadFailed));
                if (completion)
                    completion({});
                return;
            }
            const PreviewRules::ReplyOutcome outcome = PreviewRules::classifyReply(*data);
            if (outcome.kind != PreviewRules::ReplyKind::Image) {
                if (outcome.kind == PreviewRules::ReplyKind::Undecodable)
                    qCWarning(lcImagePreview).noquote()
                        << QStringLiteral("%1 数据解析失败，数据长度: %2").arg(tag).arg(data->size());
                else
                    qCWarning(lcImagePreview).noquote()
                        << QStringLiteral("%1 收到错误响应: %2").arg(tag, QString::fromUtf8(*data).left(200));
                if (!isFullImage)
                    self->showStatusFor(record, PreviewRules::statusForFailure(outcome.kind));
                if (completion)
                    completion({});
                return;
            }
            const QImage image = outcome.decoded.image;
            qCInfo(lcImagePreview).noquote() << QStringLiteral("%1 加载成功 - 尺寸: %2x%3")
                                                    .arg(tag)
                                                    .arg(outcome.decoded.originalSize.width())
                                                    .arg(outcome.decoded.originalSize.height());
            self->storeImage(record, image, outcome.decoded.originalSize);
            if (completion)
                completion(image);
        });
}

void AFImagePreviewWindowController::storeImage(const AFFileNodePtr &record, const QImage &image,
                                                const QSize &originalSize)
{
    if (!record->fileID().isEmpty())
        m_imageCache.insert(record->fileID(), new CachedImage{image, originalSize});
    QPointer<AFImagePreviewWindowController> self(this);
    QTimer::singleShot(0, this, [self, record, image, originalSize] {
        if (self)
            self->displayImage(record, image, originalSize);
    });
}

void AFImagePreviewWindowController::displayImage(const AFFileNodePtr &record, const QImage &image,
                                                  const QSize &originalSize)
{
    if (!isCurrent(record))
        return;
    m_loadingIndicator->stopAnimation();
    m_loadingIndicator->hide();
    m_shownImage = image;
    m_imageView->setImage(image);
    if (m_statusLabel->text() != text(PreviewRules::kStatusLoadingFull) || m_fullLoadRecord != record)
        m_statusLabel->setText(PreviewRules::sizeText(originalSize.isValid() ? originalSize : image.size()));
}

void AFImagePreviewWindowController::showStatusFor(const AFFileNodePtr &record, const QString &status)
{
    if (!isCurrent(record))
        return;
    m_loadingIndicator->stopAnimation();
    m_loadingIndicator->hide();
    m_statusLabel->setText(status);
}
