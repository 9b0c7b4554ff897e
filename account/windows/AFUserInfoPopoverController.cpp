/*
 * Builds a fixed-size panel for the current user and shows it in a popover. The constructor lays
 * the panel out with placeholder texts, then overwrites them from the data centre's user if there
 * is one; the avatar is set from the reader's callback. The panel exists from construction on,
 * while the popover is made at the first showing and then owns the panel, which decides what the
 * destructor deletes.
 */
#include "account/windows/AFUserInfoPopoverController.h"

#include "account/AFAuthenticationManager.h"
#include "account/windows/AFUserInfoPopoverContent.h"
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/popover.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFAvatarReader.h"

#include <QLabel>

#include <cmath>
#include <QPainter>
#include <QPushButton>

using namespace platform::ui;

namespace {

constexpr double kSideInset = 20;
constexpr double kLineHeightFactor = 1.2;
constexpr int kButtonHeight = 24; // a rounded push button of the regular size

QLabel *popoverLabel(const QString &objectName, const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAutoFillBackground(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Gives a null pixmap when the symbol cannot be found; the avatar view then starts without a
// picture.
QPixmap placeholderAvatar()
{
    const Image symbol = systemSymbolImage(QStringLiteral("person.circle.fill"));
    if (symbol.isNull())
        return {};
    return symbol.pixmapTinted(grayColor(), QSizeF(AFUserInfoPopoverController::kAvatarSide, AFUserInfoPopoverController::kAvatarSide));
}

} // namespace

AFUserInfoPopoverController::AFUserInfoPopoverController(std::shared_ptr<AFAvatarReader> avatarReader, QObject *parent)
    : QObject(parent), m_avatarReader(std::move(avatarReader))
{
    if (!m_avatarReader)
        m_avatarReader = std::make_shared<AFAvatarReader>();
    // The order matters: loadUserInfo() writes into the labels and the image view that setupUI()
    // creates.
    setupUI();
    loadUserInfo();
}

AFUserInfoPopoverController::~AFUserInfoPopoverController()
{
    // One branch alone may delete the panel: once shown it belongs to the popover, and before that
    // it has no parent to free it.
    if (m_popover) {
        m_popover->close();
        delete m_popover; // owns the content view
    } else {
        delete m_contentView;
    }
}

void AFUserInfoPopoverController::setupUI()
{
    m_contentView = new LayerView;
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_contentView->resize(int(kWidth), int(kHeight));
    Layer::of(m_contentView)->setBackgroundColor(controlBackgroundColor());

    m_avatarImageView = new ImageView(m_contentView);
    m_avatarImageView->setObjectName(QStringLiteral("avatarImageView"));
    m_avatarImageView->setAccessibleDescription(QStringLiteral("用户头像"));
    m_avatarImageView->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    Layer *avatarLayer = Layer::of(m_avatarImageView);
    // A radius of half the side, 60 / 2 = 30, together with masking to the bounds cuts the square
    // picture to a circle.
    avatarLayer->setCornerRadius(kAvatarSide / 2);
    avatarLayer->setMasksToBounds(true);
    avatarLayer->setBorderWidth(2);
    avatarLayer->setBorderColor(separatorColor());
    m_avatarImageView->setImage(placeholderAvatar());
    m_avatarImageView->setGeometry(int((kWidth - kAvatarSide) / 2), 20, int(kAvatarSide), int(kAvatarSide));

    const AFUserInfoPopoverContent start = AFUserInfoPopoverContent::placeholder();
    m_nicknameLabel = popoverLabel(QStringLiteral("nicknameLabel"), start.nickname, systemFont(16, QFont::Medium), labelColor());
    m_userIDLabel = popoverLabel(QStringLiteral("userIDLabel"), start.userIDText, systemFont(12), secondaryLabelColor());
    m_levelLabel = popoverLabel(QStringLiteral("levelLabel"), start.levelText, systemFont(12), secondaryLabelColor());
    // Top to bottom below the avatar: 12, then 4 and 4. Each label is one line of the system
    // font tall (its point size and a fifth); the CJK font's own line gap would push the last
    // label into the button.
    int top = 20 + int(kAvatarSide) + 12;
    const int width = int(kWidth - 2 * kSideInset);
    for (QLabel *label : {m_nicknameLabel, m_userIDLabel, m_levelLabel}) {
        label->setParent(m_contentView);
        // With pixel sizes 16, 12 and 12 the heights round up to 20, 15 and 15, so the labels
        // start at 92, 116 and 135 and the last ends at 150. pixelSize() is -1 for a font set in
        // points, so the layout relies on systemFont() giving pixel sizes.
        const int height = int(std::ceil(label->font().pixelSize() * kLineHeightFactor));
        label->setGeometry(int(kSideInset), top, width, height);
        top += height + 4;
    }

    m_logoutButton = new QPushButton(QStringLiteral("退出登录"), m_contentView);
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    const int buttonHeight = kButtonHeight;
    // The button's top is 200 - 20 - 24 = 156, which leaves 6 below the last label; a taller label
    // or button uses up that gap first.
    m_logoutButton->setGeometry(int((kWidth - 100) / 2), int(kHeight) - 20 - buttonHeight, 100, buttonHeight);
    connect(m_logoutButton, &QPushButton::clicked, this, &AFUserInfoPopoverController::logoutButtonClicked);
}

void AFUserInfoPopoverController::loadUserInfo()
{
    // Without a user the placeholder texts from setupUI() stay, and no avatar is requested.
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user)
        return;
    const AFUserInfoPopoverContent content = AFUserInfoPopoverContent::forUser(user.get());
    m_nicknameLabel->setText(content.nickname);
    m_userIDLabel->setText(content.userIDText);
    m_levelLabel->setText(content.levelText);
    if (!content.avatarURL.isEmpty())
        downloadAvatarFromURL(content.avatarURL);
}

void AFUserInfoPopoverController::downloadAvatarFromURL(const QString &address)
{
    // The reader may be shared with other owners and so outlive this controller; the callback
    // therefore checks a QPointer instead of capturing `this` alone.
    QPointer<AFUserInfoPopoverController> weakSelf(this);
    m_avatarReader->read(address, [weakSelf](const QImage &image) {
        if (!weakSelf || image.isNull())
            return; // the placeholder stays
        const QImage resized = resizeImage(image, QSize(int(kAvatarSide), int(kAvatarSide)));
        // The picture shows in its own colours: no tint.
        weakSelf->m_avatarImageView->setImage(QPixmap::fromImage(resized));
    });
}

// The aspect ratio is not kept: a 120 × 60 picture is squeezed into 60 × 60.
QImage AFUserInfoPopoverController::resizeImage(const QImage &image, const QSize &size)
{
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is drawn.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Source mode replaces the cleared pixels, alpha included, instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return result;
}

void AFUserInfoPopoverController::showRelativeToView(QWidget *view)
{
    if (!view)
        return;
    if (!m_popover) {
        // From setContentView() on, the popover owns the panel. Later calls skip this block and
        // can show the same popover beside another view.
        m_popover = new Popover(this);
        m_popover->setAnimates(true);
        m_popover->setContentSize(kWidth, kHeight);
        m_popover->setContentView(m_contentView);
    }
    m_popover->show(Rect(), view, RectEdge::MaxX);
}

void AFUserInfoPopoverController::dismiss()
{
    if (m_popover)
        m_popover->close();
}

platform::ui::Popover *AFUserInfoPopoverController::popover() const { return m_popover; }

bool AFUserInfoPopoverController::isShown() const { return m_popover && m_popover->isShown(); }

void AFUserInfoPopoverController::logoutButtonClicked()
{
    // Closing comes first, so the popover is not left up over whatever logout() changes. Nothing
    // happens here if no popover was ever made, so the method can also be called directly.
    dismiss();
    AFAuthenticationManager::sharedManager()->logout();
}
