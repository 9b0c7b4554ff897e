/*
 * Routes the window's family-share notifications to pages and runs the paged listing of shared
 * folders. A notification's name picks a handler; a folder handler builds an address function and
 * hands it to listShareFolder, whose result ends in a share file list page, in rows on the drive
 * page, in an alert or in a plain jump to the drive folder. One listing is current at a time: a
 * newer request from either folder path replaces it. Opened page controllers are kept in m_state,
 * and a replaced one is let go on a later turn of the main queue.
 */
#include "mainwindow/AFFamilyShareBrowsingPage.h"

#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveRowRecord.h"
#include "share/AFFamilyShareNotifications.h"
#include "share/AFFamilyShareRules.h"
#include "share/AFShareFileListRules.h"
#include "share/AFShareFolderListing.h"
#include "share/AFShareFolderRecords.h"
#include "share/windows/AFFamilyShareViewController.h"
#include "share/windows/AFShareFileListViewController.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "net/AFLogRedaction.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "ui/AFPageViewController.h"
#include "ui/AFSidebarNavigationButton.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFamilyShareBrowsing, "halvern.mainwindow.familyshare")

namespace {

// Every share-folder listing of the window asks this many entries a page.
constexpr qint64 kPageSize = 30;

// A missing key or a value that cannot be converted yields a null pointer, not an error, and
// callers have to allow for it.
AFFamilyShareItemPtr itemOf(const QVariantMap &userInfo, const QString &key)
{
    return userInfo.value(key).value<AFFamilyShareItemPtr>();
}

QString textOrEmpty(const QString &text) { return text.isNull() ? QString(QLatin1String("")) : text; }

bool signedIn()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    return user && user->hasUserID();
}

QString emptyFolderMessage(const AFFamilyShareItemPtr &item)
{
    return QStringLiteral("共享文件夹 \"%1\" 中没有文件").arg(item ? item->fileName() : QString());
}

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array: return QStringLiteral("Array");
    case QJsonValue::Object: return QStringLiteral("Dictionary");
    case QJsonValue::String: return QStringLiteral("String");
    case QJsonValue::Double: return QStringLiteral("Number");
    case QJsonValue::Bool: return QStringLiteral("Bool");
    case QJsonValue::Null: return QStringLiteral("Null");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("(null)");
}

// The share listings' entries: the data value as an array, or its "list" (else "data") array.
std::optional<QJsonArray> listingEntries(const QJsonObject &reply)
{
    return AFShareFolderRecords::listOfData(reply.value(QLatin1String("data")));
}

// A shared pointer released on the next turn of the main queue: the page it holds may be the one
// whose button is being handled right now.
template <class T>
void releaseLater(std::shared_ptr<T> &pointer)
{
    // The empty closure owns the moved pointer, so the object lives at least until the queue has
    // run and destroyed it; another owner can keep it longer. The field itself is empty as soon as
    // this returns.
    if (pointer)
        platform::runOnMain([released = std::move(pointer)] {});
    pointer.reset();
}

} // namespace

AFFamilyShareBrowsingPage::AFFamilyShareBrowsingPage(AFMainWindowContext &context, QObject *parent)
    : QObject(parent), m_context(context)
{
    setObjectName(QStringLiteral("familyShareBrowsingPage"));
}

AFFamilyShareBrowsingPage::~AFFamilyShareBrowsingPage()
{
    // Stops the request with the page; a result that still arrives finds the QPointer in
    // listShareFolder null and is dropped.
    if (m_listing)
        m_listing->cancel();
}

const QStringList &AFFamilyShareBrowsingPage::notificationNames()
{
    // Has to match the keys of the table in handleNotification: a name listed here without an
    // entry there is dropped silently.
    static const QStringList names = {OpenShareFolderNotification,       ShowOthersShareFolderNotification,
                                      SwitchToWatchDetailNotification,   SwitchToListenDetailNotification,
                                      PreviewShareImageNotification,     PlayShareVideoNotification,
                                      PlayShareAudioNotification,        BackToFamilyShareListNotification};
    return names;
}

void AFFamilyShareBrowsingPage::handleNotification(const platform::Notification &notification)
{
    using Handler = void (AFFamilyShareBrowsingPage::*)(const platform::Notification &);
    static const QHash<QString, Handler> handlers = {
        {OpenShareFolderNotification, &AFFamilyShareBrowsingPage::handleOpenShareFolder},
        {ShowOthersShareFolderNotification, &AFFamilyShareBrowsingPage::handleShowOthersShareFolder},
        {SwitchToWatchDetailNotification, &AFFamilyShareBrowsingPage::handleSwitchToWatchDetail},
        {SwitchToListenDetailNotification, &AFFamilyShareBrowsingPage::handleSwitchToListenDetail},
        {PreviewShareImageNotification, &AFFamilyShareBrowsingPage::handlePreviewShareImage},
        {PlayShareVideoNotification, &AFFamilyShareBrowsingPage::handlePlayShareVideo},
        {PlayShareAudioNotification, &AFFamilyShareBrowsingPage::handlePlayShareAudio},
        {BackToFamilyShareListNotification, &AFFamilyShareBrowsingPage::handleBackToFamilyShareList},
    };
    if (const Handler handler = handlers.value(notification.name))
        (this->*handler)(notification);
}

// Starts a listing and calls done with its outcome unless a newer one has begun by then. Opening a
// top-level share and opening a subfolder both come through here, so either one supersedes the
// other.
void AFFamilyShareBrowsingPage::listShareFolder(std::function<QString(qint64, qint64)> address,
                                                std::function<void(const AFShareFolderListing::Result &)> done)
{
    if (m_listing)
        m_listing->cancel();
    // The number backs up the cancel above: if request 5 is pending when 6 starts, a late result
    // of 5 fails the comparison in the callback and is dropped.
    const quint64 request = ++m_state.latestShareFolderRequest;
    AFShareFolderListing::Options options;
    options.pageSize = kPageSize;
    options.entries = &listingEntries;
    options.address = std::move(address);
    QPointer<AFFamilyShareBrowsingPage> weak(this);
    m_listing = AFShareFolderListing::start(options, [weak, request, done](const AFShareFolderListing::Result &result) {
        // The check on weak also covers done: callers capture a bare this in it, which is valid
        // only while the page exists.
        if (!weak || request != weak->m_state.latestShareFolderRequest)
            return;
        // Cleared before done runs, so that a listing started from within done is not the one
        // thrown away here.
        weak->m_listing.reset();
        done(result);
    });
}

void AFFamilyShareBrowsingPage::showAlert(const QString &message, const QString &informative)
{
    platform::ui::Alert alert;
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

// ---- a shared folder in the shared-folder list -------------------------------------------------

void AFFamilyShareBrowsingPage::handleOpenShareFolder(const platform::Notification &notification)
{
    const AFFamilyShareItemPtr item = itemOf(notification.userInfo, AFFamilyShareKeys::item);
    if (!item)
        return;
    const bool others = item->isOthersShare();
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("\n========== 主窗口处理打开共享文件夹 ==========");
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("文件名: %1").arg(item->fileName());
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("shareID: %1").arg(item->shareID());
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("shareFID: %1").arg(item->shareFID());
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("shareUID: %1").arg(item->shareUID());
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("pickCode: %1").arg(item->pickCode());
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("isFolder: %1").arg(int(item->isFolder()));
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("isOthersShare: %1").arg(int(others));
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("当前用户ID: %1").arg(user ? user->userIDString() : QString());
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("===========================================\n");

    const QString shareID = textOrEmpty(item->shareID());
    std::function<QString(qint64, qint64)> address;
    // Another member's share is addressed by its share ID, with "0" in the place where
    // openOthersShareSubFolder passes a folder's own ID; the user's own share goes through a
    // different address rule that takes the whole item.
    if (others) {
        address = [shareID](qint64 offset, qint64 limit) {
            return AFFamilyShareRules::folderListAddress(shareID, QStringLiteral("0"), offset, limit);
        };
    } else {
        qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("我的共享文件夹，获取共享详情");
        // A copy by value: address is called again for later pages, after this handler has
        // returned, and must go on describing the same share.
        const AFFamilyShareItem share = *item;
        address = [share](qint64 offset, qint64 limit) { return AFShareFileListRules::topLevelAddress(share, offset, limit); };
    }
    // Building the first page's address here, with offset 0 and limit 30, serves the log alone;
    // the listing gets the function itself. The address is redacted before it is written.
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("请求共享文件夹内容: %1").arg(AFLogRedaction::url(address(0, kPageSize)));
    listShareFolder(address, [this, item](const AFShareFolderListing::Result &result) {
        using Kind = AFShareFolderListing::Result::Kind;
        // Each failure kind falls back to the plain drive folder. A listing that succeeds with no
        // entries does not: it reaches showShareFileListControllerWithData, which reports the
        // folder as empty.
        switch (result.kind) {
        case Kind::TransportError:
            qCWarning(lcFamilyShareBrowsing).noquote()
                << QStringLiteral("获取共享文件夹内容失败: %1").arg(result.error ? result.error->localizedDescription : QString());
            tryDirectNavigationToShareFolder(item);
            return;
        case Kind::NotJSON:
            qCWarning(lcFamilyShareBrowsing).noquote() << QStringLiteral("解析共享文件夹响应失败: %1").arg(result.body);
            tryDirectNavigationToShareFolder(item);
            return;
        case Kind::Refused:
            qCWarning(lcFamilyShareBrowsing).noquote()
                << QStringLiteral("获取共享文件夹失败: %1").arg(result.refusal.value(QLatin1String("error")).toVariant().toString());
            tryDirectNavigationToShareFolder(item);
            return;
        case Kind::Listed:
            qCInfo(lcFamilyShareBrowsing).noquote()
                << QStringLiteral("共享文件夹响应: %1 个条目, %2 次请求").arg(result.entries.size()).arg(result.requests);
            showShareFileListControllerWithData(result.entries, item);
            return;
        }
    });
}

// Fallback when a share cannot be listed: acts as if the storage button had been clicked, then
// loads the shared folder by its directory ID as an ordinary drive folder.
void AFFamilyShareBrowsingPage::tryDirectNavigationToShareFolder(const AFFamilyShareItemPtr &item)
{
    using namespace std::chrono_literals;
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("尝试直接导航到共享文件夹");
    for (AFSidebarNavigationButton *button : m_context.navigationButtons()) {
        if (button->buttonIdentifier() == QLatin1String("storage")) {
            m_context.notificationCenter().post(AFSidebarNavigationButtonClicked, button);
            break;
        }
    }
    const QString shareFID = item ? item->shareFID() : QString();
    QPointer<AFFamilyShareBrowsingPage> weak(this);
    // Runs after the click has been posted, 300 ms later on the main queue; the page may be gone
    // by then, hence the weak pointer. Without a directory ID there is nowhere to go, and the user
    // gets an alert instead.
    platform::DispatchQueue::main()->after(300ms, [weak, shareFID] {
        if (!weak)
            return;
        if (!shareFID.isEmpty()) {
            qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("尝试导航到目录ID: %1").arg(shareFID);
            weak->m_context.loadDriveFolderWithoutHistory(shareFID);
            return;
        }
        qCWarning(lcFamilyShareBrowsing).noquote() << QStringLiteral("无法导航：shareFID为空");
        weak->showAlert(QStringLiteral("无法打开共享文件夹"), QStringLiteral("共享文件夹信息不完整，请稍后重试"));
    });
}

// Opens a new file list page for entries that came either from a listing (a bare array) or with a
// notification (possibly an object wrapping the array). listOfData reduces both to one array.
void AFFamilyShareBrowsingPage::showShareFileListControllerWithData(const QJsonValue &data, const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("========== 使用新架构显示共享文件列表 ==========");
    qCInfo(lcFamilyShareBrowsing).noquote()
        << QStringLiteral("shareItem: %1, fileName: %2").arg(item ? QStringLiteral("AFFamilyShareItem") : QStringLiteral("(null)"),
                                                              item ? item->fileName() : QString());
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("data类型: %1").arg(typeName(data));
    const std::optional<QJsonArray> list = AFShareFolderRecords::listOfData(data);
    // No list at all and an empty list are treated alike: the alert appears, and the page on
    // display stays, with its controller.
    if (!list || list->isEmpty()) {
        qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("文件列表为空");
        showAlert(QStringLiteral("文件夹为空"), emptyFolderMessage(item));
        return;
    }
    const QList<AFFileNodePtr> nodes = AFShareFolderRecords::listRecords(*list, item ? *item : AFFamilyShareItem());
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("解析完成，共 %1 个文件").arg(nodes.size());
    auto controller = std::make_shared<AFShareFileListViewController>(item, nodes);
    m_context.openFileAreaPage(controller->view());
    // The order counts: the new view is opened first, the old controller is handed off next, and
    // only then does the field take the new one; assigning first would put the new controller up
    // for release.
    releaseLater(m_state.currentShareFileListViewController);
    m_state.currentShareFileListViewController = controller;
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("========== 共享文件列表视图已显示 ==========");
}

void AFFamilyShareBrowsingPage::handleShowOthersShareFolder(const platform::Notification &notification)
{
    const QVariantMap &info = notification.userInfo;
    // Both keys are required, though the folder name serves only the log line. The item is
    // optional and may reach the next step as null.
    if (!info.contains(AFFamilyShareKeys::data) || !info.contains(AFFamilyShareKeys::folderName))
        return;
    qCInfo(lcFamilyShareBrowsing).noquote()
        << QStringLiteral("显示他人共享文件夹内容: %1").arg(info.value(AFFamilyShareKeys::folderName).toString());
    showShareFileListControllerWithData(QJsonValue::fromVariant(info.value(AFFamilyShareKeys::data)),
                                        itemOf(info, AFFamilyShareKeys::shareItem));
}

// ---- detail pages, the way back, and what only logs -------------------------------------------

void AFFamilyShareBrowsingPage::showDetailPage(const platform::Notification &notification, const QString &logLine)
{
    const auto controller = notification.userInfo.value(AFFamilyShareKeys::controller).value<std::shared_ptr<QObject>>();
    if (!controller)
        return;
    const AFFamilyShareItemPtr item = itemOf(notification.userInfo, AFFamilyShareKeys::item);
    qCInfo(lcFamilyShareBrowsing).noquote() << logLine.arg(item ? item->fileName() : QString());
    if (auto *page = qobject_cast<AFPageViewController *>(controller.get()))
        m_context.openFileAreaPage(page->view());
    // Posting the controller that is already held works: the local pointer still owns it while the
    // old reference is released.
    releaseLater(m_state.currentDetailViewController);
    m_state.currentDetailViewController = controller;
}

void AFFamilyShareBrowsingPage::handleSwitchToWatchDetail(const platform::Notification &notification)
{
    showDetailPage(notification, QStringLiteral("切换到视频详情页: %1"));
}

void AFFamilyShareBrowsingPage::handleSwitchToListenDetail(const platform::Notification &notification)
{
    showDetailPage(notification, QStringLiteral("切换到音频详情页: %1"));
}

void AFFamilyShareBrowsingPage::handleBackToFamilyShareList(const platform::Notification &)
{
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("返回家庭共享列表");
    std::shared_ptr<QObject> page(AFFamilyShareViewController::familyShareViewController());
    m_context.openFileAreaPage(static_cast<AFFamilyShareViewController *>(page.get())->view());
    // The list goes on the next turn: its own "返回" may be what is being handled.
    releaseLater(m_state.currentShareFileListViewController);
    releaseLater(m_state.currentFamilyShareViewController);
    m_state.currentFamilyShareViewController = page;
    // No module button is the family share's: the sidebar shows none selected.
    selectNavigationButton(QStringLiteral("familyShare"));
}

void AFFamilyShareBrowsingPage::selectNavigationButton(const QString &identifier)
{
    // Writes the state of every button, so the old selection is cleared in the same pass. With
    // "storage" that one button is selected; an identifier no button carries leaves none selected.
    for (AFSidebarNavigationButton *button : m_context.navigationButtons()) {
        button->setSelected(button->buttonIdentifier() == identifier);
        button->update();
    }
}

// This handler and the two below open nothing and keep no state; a notification without an item is
// dropped without a log line.
void AFFamilyShareBrowsingPage::handlePlayShareVideo(const platform::Notification &notification)
{
    if (const AFFamilyShareItemPtr item = itemOf(notification.userInfo, AFFamilyShareKeys::item))
        qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("播放共享视频: %1").arg(item->fileName());
}

void AFFamilyShareBrowsingPage::handlePlayShareAudio(const platform::Notification &notification)
{
    if (const AFFamilyShareItemPtr item = itemOf(notification.userInfo, AFFamilyShareKeys::item))
        qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("播放共享音频: %1").arg(item->fileName());
}

void AFFamilyShareBrowsingPage::handlePreviewShareImage(const platform::Notification &notification)
{
    if (const AFFamilyShareItemPtr item = itemOf(notification.userInfo, AFFamilyShareKeys::item))
        qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("预览共享图片: %1").arg(item->fileName());
}

// ---- a folder of another member's share in the drive page --------------------------------------

void AFFamilyShareBrowsingPage::openOthersShareSubFolder(const AFFileNodePtr &folder)
{
    // Both IDs are needed, as the address names the share and the folder inside it. The check
    // precedes any request, so a row without them does not cancel a listing already under way.
    if (!folder || folder->shareID().isEmpty() || folder->fileID().isEmpty()) {
        qCWarning(lcFamilyShareBrowsing).noquote() << QStringLiteral("错误：缺少shareID或fileID");
        return;
    }
    const QString shareID = folder->shareID();
    const QString folderID = folder->fileID();
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("打开他人共享子文件夹 - shareID: %1, cid: %2").arg(shareID, folderID);
    if (!signedIn()) {
        qCWarning(lcFamilyShareBrowsing).noquote() << QStringLiteral("用户未登录");
        return;
    }
    const QString folderName = folder->fileName();
    // The IDs are captured by value because the address function outlives this call and does not
    // hold the folder node.
    const auto address = [shareID, folderID](qint64 offset, qint64 limit) {
        return AFFamilyShareRules::folderListAddress(shareID, folderID, offset, limit);
    };
    listShareFolder(address, [this, shareID, folderID, folderName](const AFShareFolderListing::Result &result) {
        using Kind = AFShareFolderListing::Result::Kind;
        switch (result.kind) {
        case Kind::TransportError:
            qCWarning(lcFamilyShareBrowsing).noquote()
                << QStringLiteral("获取他人共享子文件夹内容失败: %1").arg(result.error ? result.error->localizedDescription : QString());
            showAlert(QStringLiteral("打开失败"), QStringLiteral("无法获取共享文件夹内容"));
            return;
        case Kind::NotJSON:
            qCWarning(lcFamilyShareBrowsing).noquote() << QStringLiteral("解析响应失败: %1").arg(result.body);
            return;
        case Kind::Refused: {
            // Going through a variant also turns a numeric error into text, so 404 becomes "404";
            // a missing or null one comes out empty and gets the general message.
            QString error = result.refusal.value(QLatin1String("error")).toVariant().toString();
            if (error.isEmpty())
                error = QStringLiteral("打开失败");
            qCWarning(lcFamilyShareBrowsing).noquote() << QStringLiteral("API返回错误: %1").arg(error);
            showAlert(QStringLiteral("打开失败"), error);
            return;
        }
        case Kind::Listed:
            break;
        }
        // showShareFolderContent and the state it sets work with share items, while the subfolder
        // came as a file node, so an item is put together from the node's IDs and name.
        auto item = std::make_shared<AFFamilyShareItem>();
        item->setShareID(shareID);
        item->setShareFID(folderID);
        item->setFileName(folderName);
        item->setShareType(0);
        // The data object with every page's entries as its list; an array is the list itself;
        // anything else lists nothing.
        const QJsonValue first = result.firstReply.value(QLatin1String("data"));
        QJsonObject data = first.isObject() ? first.toObject() : QJsonObject();
        // For a folder of 45 entries the first reply lists 30; inserting the collected entries
        // under "list" replaces those with all 45 and keeps the object's other fields. Since
        // listOfData looks at "list" before "data", entries the reply kept under "data" do not
        // win.
        if (AFShareFolderRecords::listOfData(first))
            data.insert(QStringLiteral("list"), result.entries);
        data.insert(QStringLiteral("shareID"), shareID);
        showShareFolderContent(data, item);
    });
}

// Shows the entries as rows of the drive page, not in a page of their own as
// showShareFileListControllerWithData does. It creates no controller; what it leaves in m_state is
// the share-folder mark and the item.
void AFFamilyShareBrowsingPage::showShareFolderContent(const QJsonValue &data, const AFFamilyShareItemPtr &item)
{
    if (!item)
        return;
    const QJsonObject object = data.toObject();
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("显示共享文件夹内容: %1").arg(item->fileName());
    qCInfo(lcFamilyShareBrowsing).noquote()
        << QStringLiteral("  shareID: %1, isOthersShare: %2").arg(item->shareID()).arg(int(item->isOthersShare()));
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("  收到的data类型: %1").arg(typeName(data));
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("  data字典的所有键: %1").arg(object.keys().join(QStringLiteral(", ")));
    const std::optional<QJsonArray> list = AFShareFolderRecords::listOfData(data);
    const QString dataShareID = AFShareFolderRecords::entryText(object, {"shareID"});
    // Returning here leaves the sidebar, the drive page and the share-folder state as they were.
    if (!list || list->isEmpty()) {
        qCInfo(lcFamilyShareBrowsing).noquote()
            << QStringLiteral("共享文件夹为空 - fileList: %1, count: %2").arg(list ? QStringLiteral("[]") : QStringLiteral("(null)")).arg(0);
        showAlert(QStringLiteral("文件夹为空"), emptyFolderMessage(item));
        return;
    }
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("共享文件夹包含 %1 个文件").arg(list->size());
    const QList<AFSidebarNavigationButton *> buttons = m_context.navigationButtons();
    // Asked first because selectNavigationButton clears every button that does not match; without
    // a storage button the call would leave the sidebar with no selection.
    const bool hasStorage = std::any_of(buttons.begin(), buttons.end(), [](AFSidebarNavigationButton *button) {
        return button->buttonIdentifier() == QLatin1String("storage");
    });
    if (hasStorage)
        selectNavigationButton(QStringLiteral("storage"));

    const QList<AFFileNodePtr> nodes = AFShareFolderRecords::driveRecords(*list, *item, dataShareID);
    // Set before the rows are handed over, so code that consults this state while the drive page
    // fills sees the new folder.
    m_state.isShowingShareFolder = true;
    m_state.currentShareItem = item;
    // The drive's list and grid read every row in the browser's own row form.
    QVariantList rows;
    rows.reserve(nodes.size());
    for (const AFFileNodePtr &node : nodes)
        rows << AFDriveRowRecord::createDisplayDictForFileNode(node);
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("========== 开始切换到文件列表视图 ==========");
    // Gives the rows away; the count logged afterwards is therefore taken from nodes.
    m_context.showRowsInDrivePage(std::move(rows));
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("========== 视图切换完成 ==========");
    qCInfo(lcFamilyShareBrowsing).noquote() << QStringLiteral("已显示共享文件夹内容，共 %1 个文件").arg(nodes.size());
}
