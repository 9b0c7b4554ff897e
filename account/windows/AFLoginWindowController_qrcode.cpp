// The login window's QR-code pane: the card with the code, its requests and its pictures.
//
//   request (refreshQRCode / generateDemoQRCode): loading picture → loginWithQRCodeCompletion
//   → AFQRCodeURLGeneratedNotification: code picture
//   → completion: none → loginSuccessfully; network error → network picture; other → expired
//   click on the picture, in any state: a new request
#include "account/windows/AFLoginWindowController.h"

#include "account/AFAuthenticationManager.h"
#include "account/windows/AFQRCodePictures.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "ui/AFUITheme.h"

#include <QLabel>
#include <QTimer>

using namespace platform::ui;

// Builds container, card, picture view and hint; no code is requested here, so the view stays
// without a picture until one of the request methods runs.
void AFLoginWindowController::createQRCodeLoginControls()
{
    auto *container = new QWidget(m_rightContentView);
    container->setObjectName(QStringLiteral("1000"));
    setFrame(container, Rect(125, 100, 300, 340));
    // Both side margins are flexible, so the container keeps its width of 300 and shares any extra
    // space between left and right.
    setAutoresizingMask(container, AutoresizingMask(Autoresizing::MinXMargin) | Autoresizing::MaxXMargin);

    // Centred in the container: 50 + 200 + 50 = 300.
    auto *card = new LayerView(Rect(50, 80, 200, 200), container);
    card->setObjectName(QStringLiteral("qrCodeCard"));
    Layer *layer = card->layer();
    layer->setBackgroundColor(AFUITheme::backgroundCard());
    layer->setBorderWidth(2);
    layer->setBorderColor(colorWithAlpha(AFUITheme::borderLight(), 0.3));
    layer->setCornerRadius(AFUITheme::borderRadiusForSize(12));
    layer->setShadowColor(Qt::black);
    layer->setShadowOffset(QSizeF(0, 6));
    layer->setShadowRadius(20);
    layer->setShadowOpacity(0.1);
    Layer *outline = layer->addSublayer();
    // The outline begins 15 points inside the card and the picture 20 points, so a gap of 5 points
    // stays between them on each side.
    outline->setFrame(Rect(15, 15, 170, 170));
    outline->setBorderWidth(1);
    outline->setBorderColor(colorWithAlpha(AFUITheme::primaryColor(), 0.1));
    outline->setCornerRadius(8);

    m_qrCodeImageView = new ImageView(card);
    m_qrCodeImageView->setObjectName(QStringLiteral("qrCodeImageView"));
    setFrame(m_qrCodeImageView, Rect(20, 20, 160, 160));
    Layer::of(m_qrCodeImageView)->setCornerRadius(4);
    m_qrCodeImageView->setClickHandler([this] { qrCodeImageClicked(); });

    QLabel *hint = createLabel(QStringLiteral("请使用HalvernApp存储页面右上角扫一扫扫码登录"), systemFont(13),
                               secondaryLabelColor());
    hint->setParent(container);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    setFrame(hint, Rect(0, 30, 300, 40));

    addSubview(m_rightContentView, container);

    QPointer<AFLoginWindowController> weakSelf(this);
    // The weak pointer makes the block do nothing if the controller is gone when it runs.
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->createSimpleTabSwitcher();
    });
}

void AFLoginWindowController::generateDemoQRCode() { requestQRCode(); }

void AFLoginWindowController::refreshQRCode() { requestQRCode(); }

void AFLoginWindowController::qrCodeImageClicked() { refreshQRCode(); }

// The loading picture goes up before the request, so an old code can't be scanned while the new
// one is on its way. The completion reports the end of the login; the code itself arrives earlier
// through qrCodeGenerated.
void AFLoginWindowController::requestQRCode()
{
    showQRCodeLoading();
    QPointer<AFLoginWindowController> weakSelf(this);
    AFAuthenticationManager::sharedManager()->loginWithQRCodeCompletion(
        [weakSelf](const AFAuthenticationManager::UserPtr &, const platform::OptionalError &error) {
            // The controller is tested on the main thread, where the completion goes on to change
            // widgets and may close the window.
            platform::runOnMain([weakSelf, error] {
                if (weakSelf)
                    weakSelf->handleQRCodeCompletion(error);
            });
        });
}

// The empty case must be tested first, because the next branch dereferences the optional.
void AFLoginWindowController::handleQRCodeCompletion(const platform::OptionalError &error)
{
    if (!error)
        loginSuccessfully();
    else if (AFQRCodePictures::isNetworkError(*error))
        showQRCodeNetworkError();
    else
        showQRCodeError();
}

// Takes the encoded image bytes from the notification. Empty or undecodable bytes change nothing,
// so the loading picture stays up.
void AFLoginWindowController::qrCodeGenerated(const platform::Notification &notification)
{
    const QByteArray bytes = notification.userInfo.value(QStringLiteral("image")).toByteArray();
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf, bytes] {
        if (!weakSelf || !weakSelf->m_qrCodeImageView || bytes.isEmpty())
            return;
        // Decoding yields a QImage; the pixmap is made only here, inside the main-thread block,
        // since QPixmap belongs to the GUI thread.
        const QPixmap image = QPixmap::fromImage(platform::ui::imageFromData(bytes));
        if (image.isNull())
            return;
        weakSelf->setQRPicture(image, QRPicture::Code);
    });
}

// The one place where picture and m_qrPicture change, so the two stay in step; without a view
// neither changes. The 200-point loading picture is shrunk into the 160-point view, while the
// network picture keeps its size, its painted square being 150 points wide.
void AFLoginWindowController::setQRPicture(const QPixmap &picture, QRPicture state)
{
    if (!m_qrCodeImageView)
        return;
    // The code is scaled into the view; only the network picture is shown at its own size.
    m_qrCodeImageView->setImageScaling(state == QRPicture::Network ? ImageScaling::None
                                                                   : ImageScaling::ProportionallyDown);
    m_qrCodeImageView->setImage(picture);
    m_qrPicture = state;
    m_qrCodeImageView->update();
}

// Set at once, without the hop the two error pictures make, so it must be called on the main
// thread.
void AFLoginWindowController::showQRCodeLoading() { setQRPicture(AFQRCodePictures::loadingPicture(), QRPicture::Loading); }

void AFLoginWindowController::showQRCodeError()
{
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf || !weakSelf->m_qrCodeImageView)
            return;
        // The picture now in the view is the base for the expired one, so the old code stays
        // visible under the tint. It is read inside the block, and so is the one on screen at that
        // moment.
        weakSelf->setQRPicture(AFQRCodePictures::expiredPicture(weakSelf->m_qrCodeImageView->image()),
                               QRPicture::Expired);
    });
}

void AFLoginWindowController::showQRCodeNetworkError()
{
    // No test of the view is needed here, since setQRPicture makes it; showQRCodeError needs its
    // own because it reads the view's image first.
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->setQRPicture(AFQRCodePictures::networkPicture(), QRPicture::Network);
    });
}
