/*
 * Fills the user area of the window: name, avatar, VIP button, chat badge and the account popover.
 * updateUserInterface and updateUserProfileOnTopBar take their data from a user record and fetch
 * the picture through downloadAvatarFromURL, which answers later with an image or a null one; the
 * callbacks therefore hold their targets weakly. The avatar reader is created on first use and
 * shared by the downloads. The last method repaints the window when the system's appearance
 * changes.
 */
#include "mainwindow/AFMainWindowController.h"

#include "browser/AFDrivePage.h"
#include "fileactions/AFDriveFileActions.h"

#include "account/windows/AFUserInfoPopoverController.h"
#include "app/AFDataCenter.h"
#include "browser/AFAllFilesHeaderView.h"
#include "browser/AFSpaceUsage.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/image_object.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFAvatarReader.h"
#include "ui/AFSidebarNavigationButton.h"
#include "ui/AFTopNavigationButton.h"
#include "ui/AFUITheme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPainter>
#include <QThread>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

namespace {
constexpr QSize kAvatarSize(40, 40);

bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The picture drawn whole into a new one of `size`, smoothly scaled.
QPixmap resized(const QImage &image, const QSize &size)
{
    QPixmap out(size);
    // A new QPixmap has undefined content, so it is cleared first; otherwise the transparent parts
    // of a picture would show leftovers.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole picture is stretched to the target without keeping its proportions: an 80 by 40
    // image is squeezed to 40 by 40.
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return out;
}

// The grey person symbol of an empty user area; a null pixmap when the symbol is missing.
QPixmap avatarPlaceholder()
{
    const platform::ui::Image symbol = platform::ui::systemSymbolImage(QStringLiteral("person.circle.fill"));
    return symbol.isNull() ? QPixmap() : symbol.pixmapTinted(platform::ui::grayColor(), QSizeF(kAvatarSize));
}
} // namespace

// Each call creates a new badge on the button, so it should run once for a given button. Without a
// chat button it does nothing.
void AFMainWindowController::addMessageRedDotToChatButton()
{
    QWidget *chat = m_sidebar.chatButton;
    if (!chat)
        return;
    auto *badge = new QWidget(chat);
    badge->setObjectName(QStringLiteral("chatBadge"));
    platform::ui::Layer::of(badge)->setBackgroundColor(AFUITheme::dangerColor());
    // Half of the 16 pixel side, which makes the square badge a circle.
    platform::ui::Layer::of(badge)->setCornerRadius(8);
    // The left edge is 44 - 2 - 16 = 26, so the badge ends at 42, two pixels short of 44, and sits
    // two pixels below the top.
    badge->setGeometry(44 - 2 - 16, 2, 16, 16);
    auto *five = new QLabel(QStringLiteral("5"), badge);
    five->setObjectName(QStringLiteral("chatBadgeLabel"));
    five->setFont(platform::ui::systemFont(11));
    five->setAlignment(Qt::AlignCenter);
    five->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    five->setGeometry(0, 0, 16, 16);
    badge->raise();
}

// Takes the current user from the data centre. Without an avatar address the present picture
// stays, where updateUserInterface would put the placeholder in its place.
void AFMainWindowController::updateUserProfileOnTopBar()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user)
        return;
    // Only a null name becomes the "unknown user" text here; a name that is empty but not null is
    // shown as it is.
    if (m_sidebar.sidebarUserNameLabel)
        m_sidebar.sidebarUserNameLabel->setText(user->userName().isNull() ? QStringLiteral("未知用户") : user->userName());
    const QString address = user->avatarURL();
    if (address.isEmpty())
        return;
    QPointer<AFMainWindowController> weakSelf(this);
    downloadAvatarFromURL(address, [weakSelf](const QImage &image) {
        if (!weakSelf || image.isNull())
            return;
        // The label is looked up when the picture arrives, so a label replaced during the download
        // still gets it.
        if (auto *avatar = qobject_cast<QLabel *>(weakSelf->m_sidebar.sidebarUserAvatarView.data()))
            avatar->setPixmap(resized(image, kAvatarSize));
    });
}

// The completion receives a null image when the address is refused, so callers must test for it.
// It can run before this method returns, because a refusal is reported at once.
void AFMainWindowController::downloadAvatarFromURL(const QString &address, std::function<void(const QImage &)> completion)
{
    QString upgraded = address;
    // Plain http is raised to https before the address is checked, so the check and the download
    // see the same final address.
    if (upgraded.startsWith(QLatin1String("http://")))
        upgraded.replace(QLatin1String("http://"), QLatin1String("https://"));
    if (!AFAvatarReader::isReadableAddress(upgraded)) {
        if (completion)
            completion(QImage());
        return;
    }
    // The shared avatar reader: no cookies, a time-out and a size ceiling, decoded off the main
    // thread, the answer on the main queue.
    if (!m_userArea.avatarReader)
        m_userArea.avatarReader = m_options.avatarReader ? m_options.avatarReader : std::make_shared<AFAvatarReader>();
    // The completion is moved away here and must not be used after this line.
    m_userArea.avatarReader->read(upgraded, std::move(completion));
}

// Updates each part separately: a missing label, avatar or button is logged and skipped, and the
// others are still filled. It touches widgets, so call it on the main thread.
void AFMainWindowController::updateUserInterface(const std::shared_ptr<AFUserInfo> &user)
{
    if (!user)
        return;
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🎨 [DEBUG] updateUserInterface 开始更新界面，用户: %1").arg(user->userName());
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🎨 [DEBUG] updateUserInterface 线程: %1, 主线程: %2")
                                          .arg(onMainThread() ? QStringLiteral("main") : QStringLiteral("background"))
                                          .arg(onMainThread() ? 1 : 0);
    if (QLabel *label = m_sidebar.sidebarUserNameLabel) {
        QString text;
        // The name falls back in steps: the user name, then the ID behind a prefix (ID 123 gives
        // "用户123"), then the bare prefix.
        if (!user->userName().isEmpty())
            text = user->userName();
        else if (!user->userIDString().isEmpty())
            text = QStringLiteral("用户%1").arg(user->userIDString());
        else
            text = QStringLiteral("用户");
        qCInfo(lcMainWindow).noquote() << QStringLiteral("🏷️ [DEBUG] 正在更新侧边栏用户名标签: %1").arg(text);
        label->setText(text);
        qCInfo(lcMainWindow).noquote() << QStringLiteral("✅ [DEBUG] 侧边栏用户名标签已更新为: %1").arg(label->text());
    } else {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("⚠️ [DEBUG] sidebarUserNameLabel为nil");
    }
    if (auto *avatar = qobject_cast<QLabel *>(m_sidebar.sidebarUserAvatarView.data())) {
        const QString address = user->avatarURL();
        qCInfo(lcMainWindow).noquote() << QStringLiteral("🖼️ [DEBUG] 准备更新头像，avatarURL: %1").arg(address);
        const QPixmap placeholder = avatarPlaceholder();
        // Marks the picture as pending. It turns true only after a downloaded image has been set,
        // so it stays false with no address or after a failed download.
        avatar->setProperty("avatarLoaded", false);
        // The placeholder goes in before the download starts, so the previous user's picture is
        // not shown beside the new name in the meantime.
        if (!placeholder.isNull()) {
            avatar->setPixmap(placeholder);
            qCInfo(lcMainWindow).noquote() << (address.isEmpty() ? QStringLiteral("✅ [DEBUG] 没有avatarURL，已设置默认头像")
                                                                 : QStringLiteral("✅ [DEBUG] 已设置默认头像"));
        }
        if (!address.isEmpty()) {
            // The label may be destroyed while the download is running; the callback then drops
            // the image.
            QPointer<QLabel> view(avatar);
            downloadAvatarFromURL(address, [view](const QImage &image) {
                if (image.isNull()) {
                    qCInfo(lcMainWindow).noquote() << QStringLiteral("⚠️ [DEBUG] 头像下载失败");
                    return;
                }
                if (!view)
                    return;
                view->setPixmap(resized(image, kAvatarSize));
                view->setProperty("avatarLoaded", true);
                qCInfo(lcMainWindow).noquote() << QStringLiteral("✅ [DEBUG] 头像下载并设置成功");
            });
        }
    } else {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("⚠️ [DEBUG] sidebarUserAvatarView为nil");
    }
    if (QWidget *vip = m_shell.vipButton) {
        // The button is visible for VIP users only. The log line prints the opposite value as
        // hidden, so a VIP gives hidden=0, isVIP=1.
        vip->setVisible(user->isVIP());
        qCInfo(lcMainWindow).noquote() << QStringLiteral("✅ [DEBUG] VIP按钮更新: hidden=%1, isVIP=%2")
                                              .arg(user->isVIP() ? 0 : 1)
                                              .arg(user->isVIP() ? 1 : 0);
    } else {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("⚠️ [DEBUG] vipButton为nil");
    }
}

void AFMainWindowController::loadUserFiles()
{
    qCInfo(lcMainWindow).noquote() << QStringLiteral("📁 [DEBUG] loadUserFiles 开始加载用户文件...");
    drivePage().loadFileListData();
    qCInfo(lcMainWindow).noquote() << QStringLiteral("📁 [DEBUG] loadUserFiles 已调用 loadFileListData");
}

// The popover controller is made on the first click, as a child of this object, and reused; later
// clicks only show it again at the avatar.
void AFMainWindowController::userAvatarClicked(QObject *)
{
    if (!m_userArea.userInfoPopoverController)
        m_userArea.userInfoPopoverController = new AFUserInfoPopoverController(m_userArea.avatarReader, this);
    m_userArea.userInfoPopoverController->showRelativeToView(m_sidebar.sidebarUserAvatarView);
}

void AFMainWindowController::vipBuyButtonClicked(QObject *) {}

void AFMainWindowController::observeAppearanceChanges()
{
    // The window's palette follows the system's light or dark appearance; its change events reach
    // the controller's event filter on the window.
    m_shell.observesAppearance = true;
}

// Posts its work to the main queue, so the colours change after the call has returned. The set of
// views differs from that of updateUIColorsForCurrentTheme: the files header and the settings page
// are painted here as well, while the sidebar and the central widget are not.
void AFMainWindowController::updateUIForCurrentAppearance()
{
    QPointer<AFMainWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        auto paint = [](QWidget *view, const QColor &color) {
            if (view)
                platform::ui::Layer::of(view)->setBackgroundColor(color);
        };
        paint(weakSelf->drivePage().views().fileSidebarView, AFUITheme::backgroundCard());
        paint(weakSelf->m_shell.topNavigationBar, AFUITheme::backgroundSecondary());
        paint(weakSelf->drivePage().views().fileMainArea, AFUITheme::backgroundTertiary());
        paint(weakSelf->drivePage().views().allFilesHeaderView, platform::ui::windowBackgroundColor());
        paint(weakSelf->m_routing.settingsPageContainer, platform::ui::controlBackgroundColor());
        if (weakSelf->m_window)
            weakSelf->m_window->update();
    });
}
