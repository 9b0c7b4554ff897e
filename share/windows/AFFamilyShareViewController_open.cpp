// Opening family-share entries: a folder asks for the share's details and then goes to the main
// window (one's own) or is listed first (another member's); files open by their extension.
#include "share/windows/AFFamilyShareViewController.h"

#include "platform/ui/progress_indicator.h"
#include "share/windows/AFFamilyShareTabButton.h"

#include "share/AFFamilyShareNotifications.h"
#include "share/AFShareFolderListing.h"

#include "app/AFDataCenter.h"
#include "media/windows/AFListenDetailViewController.h"
#include "model/AFUserInfo.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>

Q_DECLARE_LOGGING_CATEGORY(lcFamilySharePage)

namespace rules = AFFamilyShareRules;

namespace {

// A user object alone is not enough, it must carry an ID. The state is read anew on each call, so
// a sign-out between the details request and the listing is noticed.
bool signedIn()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    return user && user->hasUserID();
}

// Posts without a sender, so observers have to go by the name and the keys in userInfo.
void post(const QString &name, const QVariantMap &userInfo)
{
    platform::NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

} // namespace

// Makes earlier opens stale and returns the number of the new one. A listing under way is
// cancelled; a details request is not, its reply is merely ignored once isLatestOpen() no longer
// accepts its number. If open 4 still waits for details and another folder is opened as 5, the
// late reply to 4 changes nothing.
quint64 AFFamilyShareViewController::beginOpen()
{
    if (m_folderListing) {
        m_folderListing->cancel();
        m_folderListing.reset();
    }
    return ++m_latestOpen;
}

// The row comes from the table and is checked against the list as it is now. With five entries,
// rows -1 and 5 are logged and dropped without an alert.
void AFFamilyShareViewController::tableViewDoubleClick(qint64 row)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("========== 表格双击事件触发 ==========");
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("双击行号: %1, 总行数: %2").arg(row).arg(m_currentItems.size());
    if (row < 0 || row >= m_currentItems.size()) {
        qCWarning(lcFamilySharePage).noquote() << QStringLiteral("错误：双击行号超出范围");
        return;
    }
    const AFFamilyShareItemPtr item = m_currentItems.at(row);
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("双击的项目: %1").arg(item->fileName());
    handleItemDoubleClick(item);
}

void AFFamilyShareViewController::handleItemDoubleClick(const AFFamilyShareItemPtr &item)
{
    if (!item)
        return;
    const bool folder = item->isFolder();
    qCInfo(lcFamilySharePage).noquote()
        << QStringLiteral("双击了共享项: %1, 类型: %2, isFolder: %3").arg(item->fileName(), item->fileType()).arg(int(folder));
    qCInfo(lcFamilySharePage).noquote()
        << QStringLiteral("  shareID: %1, shareFID: %2, shareUID: %3").arg(item->shareID(), item->shareFID(), item->shareUID());
    if (folder)
        openShareFolder(item);
    else
        openShareFile(item);
}

void AFFamilyShareViewController::openShareFolder(const AFFamilyShareItemPtr &item) { fetchShareDetailAndOpen(item); }

// Goes through three steps: build the address, check the sign-in, send the request. The reply then
// decides between the main window and a listing of the folder.
void AFFamilyShareViewController::fetchShareDetailAndOpen(const AFFamilyShareItemPtr &item)
{
    if (!item)
        return;
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("打开共享文件夹: %1").arg(item->fileName());
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("  shareID: %1, shareFID: %2").arg(item->shareID(), item->shareFID());
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("  是否为他人共享: %1").arg(int(item->isOthersShare()));
    // No address means the entry lacks the identifiers to ask with. The user is told here, while a
    // missing sign-in below is just logged.
    const std::optional<QString> url = rules::detailsAddress(*item);
    if (!url) {
        qCWarning(lcFamilySharePage).noquote() << QStringLiteral("错误：缺少shareID和shareFID");
        showAlertWithTitle(QStringLiteral("打开失败"), QStringLiteral("缺少必要的共享信息"));
        return;
    }
    // The address goes through the redaction helper before it reaches the log; keep it that way
    // when changing this line.
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("获取共享详情 URL: %1").arg(AFLogRedaction::url(*url));
    if (!signedIn()) {
        qCWarning(lcFamilySharePage).noquote() << QStringLiteral("用户未登录");
        return;
    }
    // Taken after the checks, so an attempt that fails early does not cancel an open that is still
    // under way.
    const quint64 open = beginOpen();
    QPointer<AFFamilyShareViewController> weak(this);
    AFNetworkManager::sharedManager()->sendRequest(
        *url, QStringLiteral("GET"), {}, std::nullopt,
        [weak, open, item](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // A page that went away, or an open that a later one replaced, acts no more.
            if (!weak || !weak->isLatestOpen(open))
                return;
            // detailsReply() weighs the entry, the data and the error; the code below only carries
            // out its decision. Its log text is independent of that decision and can come with an
            // outcome that shows the user nothing.
            const rules::DetailsOutcome outcome = rules::detailsReply(*item, data, error);
            if (!outcome.log.isEmpty())
                qCWarning(lcFamilySharePage).noquote() << outcome.log;
            switch (outcome.next) {
            case rules::DetailsOutcome::Next::ShowAlert:
                weak->showAlertWithTitle(outcome.alert.title, outcome.alert.message);
                return;
            case rules::DetailsOutcome::Next::Silent:
                return;
            case rules::DetailsOutcome::Next::OpenOwnFolder:
                weak->openNormalShareFolder(item);
                return;
            // The identifiers are taken from the outcome, not from the entry, so the folder listed
            // is the one detailsReply() settled on.
            case rules::DetailsOutcome::Next::ListOthersFolder:
                weak->openOthersShareFolderWithShareID(outcome.shareID, outcome.shareFID, item);
                return;
            }
        });
}

// Sends no request: the entry goes to whoever observes the notification, and that observer opens
// the folder.
void AFFamilyShareViewController::openNormalShareFolder(const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("打开我的共享文件夹: %1").arg(item->fileName());
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("  shareID: %1, shareFID: %2").arg(item->shareID(), item->shareFID());
    post(OpenShareFolderNotification, {{AFFamilyShareKeys::item, QVariant::fromValue(item)}});
}

// Second half of opening another member's folder, also reached directly through
// openOthersShareFolder(). It takes an open number of its own: details asked for as open 7 lead to
// a listing as open 8, and a double click during the listing makes 8 stale in turn.
void AFFamilyShareViewController::openOthersShareFolderWithShareID(const QString &shareID, const QString &shareFID,
                                                                   const AFFamilyShareItemPtr &item)
{
    // An empty folder identifier is sent as "0".
    const QString cid = shareFID.isEmpty() ? QStringLiteral("0") : shareFID;
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("请求他人共享文件夹内容 - shareID: %1, cid: %2").arg(shareID, cid);
    if (!signedIn()) {
        qCWarning(lcFamilySharePage).noquote() << QStringLiteral("用户未登录");
        return;
    }
    // Must come before the listing starts: beginOpen() cancels and drops whatever m_folderListing
    // holds, so calling it afterwards would end the new listing.
    const quint64 open = beginOpen();
    QPointer<AFFamilyShareViewController> weak(this);
    AFShareFolderListing::Options options;
    options.pageSize = rules::kFolderPageSize;
    // Kept by the listing beyond this function, hence the copies of both identifiers; offset and
    // limit are filled in per call.
    options.address = [shareID, cid](qint64 offset, qint64 limit) { return rules::folderListAddress(shareID, cid, offset, limit); };
    // The handle is kept so that the next beginOpen() can cancel the listing.
    m_folderListing = AFShareFolderListing::start(options, [weak, open, shareID, item](const AFShareFolderListing::Result &result) {
        if (!weak || !weak->isLatestOpen(open))
            return;
        const rules::FolderOutcome outcome = rules::folderReply(result, shareID);
        if (!outcome.log.isEmpty())
            qCInfo(lcFamilySharePage).noquote() << outcome.log;
        // An alert ends the matter even if there is content too. With neither an alert nor
        // content, the page stays as it is.
        if (outcome.alert) {
            weak->showAlertWithTitle(outcome.alert->title, outcome.alert->message);
            return;
        }
        if (outcome.content)
            weak->showOthersShareFolderContent(*outcome.content, item->fileName(), item);
    });
}

// Skips the details request and lists with the identifiers the entry already has.
void AFFamilyShareViewController::openOthersShareFolder(const AFFamilyShareItemPtr &item)
{
    if (item)
        openOthersShareFolderWithShareID(item->shareID(), item->shareFID(), item);
}

// The entry travels with the content, so the receiver still knows which share the listing belongs
// to.
void AFFamilyShareViewController::showOthersShareFolderContent(const QVariantMap &data, const QString &folderName,
                                                               const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("显示他人共享文件夹内容: %1").arg(folderName);
    post(ShowOthersShareFolderNotification, {{AFFamilyShareKeys::data, data},
                                             {AFFamilyShareKeys::folderName, folderName},
                                             {AFFamilyShareKeys::shareItem, QVariant::fromValue(item)}});
}

// The file's name alone picks the action; no request is made to find out its type.
void AFFamilyShareViewController::openShareFile(const AFFamilyShareItemPtr &item)
{
    if (!item)
        return;
    const rules::FileAction action = rules::actionForFileName(item->fileName());
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("打开共享文件: %1").arg(item->fileName());
    switch (action) {
    // m_fileOpener, when set, receives the node in place of the shared open manager. The node is
    // declared in the if statement and so is valid in both branches.
    case rules::FileAction::WatchDetail:
        // Played at once, through the share when it is another member's: the watch detail page
        // finds no episode list for a single shared file and leaves the user on an empty page.
        if (const AFFileNodePtr node = rules::fileNode(*item); m_fileOpener)
            m_fileOpener(node);
        else
            AFSimpleFileOpenManager::sharedManager()->openFile(node);
        return;
    case rules::FileAction::ListenDetail:
        openAudioDetail(item);
        return;
    case rules::FileAction::PreviewImage:
        previewImage(item);
        return;
    case rules::FileAction::ShowDetail:
        showFileDetail(item);
        return;
    }
}

void AFFamilyShareViewController::openAudioDetail(const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("打开音频详情页: %1").arg(item->fileName());
    // The page is shared with the notification. This function's own reference ends when it
    // returns, so an observer that shows the page must keep a copy of the pointer.
    std::shared_ptr<QObject> page(new AFListenDetailViewController(rules::mediaDetailInfo(*item)));
    post(SwitchToListenDetailNotification, {{AFFamilyShareKeys::controller, QVariant::fromValue(page)},
                                            {AFFamilyShareKeys::item, QVariant::fromValue(item)}});
}

void AFFamilyShareViewController::previewImage(const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("预览图片: %1").arg(item->fileName());
    post(PreviewShareImageNotification, {{AFFamilyShareKeys::item, QVariant::fromValue(item)}});
}

// Plays nothing itself: an observer of the notification has to start the video from the entry.
void AFFamilyShareViewController::playVideo(const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("播放视频: %1").arg(item->fileName());
    post(PlayShareVideoNotification, {{AFFamilyShareKeys::item, QVariant::fromValue(item)}});
}

void AFFamilyShareViewController::playAudio(const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("播放音频: %1").arg(item->fileName());
    post(PlayShareAudioNotification, {{AFFamilyShareKeys::item, QVariant::fromValue(item)}});
}

// The text is built from what the entry already holds, so it needs no request.
void AFFamilyShareViewController::showFileDetail(const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("显示文件详情: %1").arg(item->fileName());
    platform::ui::Alert alert;
    alert.setMessageText(item->fileName());
    alert.setInformativeText(rules::fileDetailText(*item));
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

// runModal() returns once the alert is dismissed, and other events are handled while it is up. The
// reply handlers here return right after it and do not touch the page again, which could be gone
// by then.
void AFFamilyShareViewController::showAlertWithTitle(const QString &title, const QString &message)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(title);
    alert.setInformativeText(message);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}
