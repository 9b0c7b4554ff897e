// The listen page and the listen road: from a clicked card to the audio engine and the player
// window, or to the listen detail page.
#include "mainwindow/AFMediaPage.h"

#include "mainwindow/AFListenRoadRules.h"
#include "mainwindow/AFMainWindowContext.h"
#include "mainwindow/AFMediaPage_p.h"
#include "media/AFAudioInfo.h"
#include "media/AFAudioPlayerManager.h"
#include "media/AFAudioPlayerModel.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFAudioPlayerRecords.h"
#include "media/windows/AFListenDetailViewController.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>
#include <QLayout>
#include <QLoggingCategory>
#include <QWidget>

#include <algorithm>

// Carries a chosen listen card to sound or to a detail page. Clicks from the page views and from
// the selection notification meet in myListenViewDidSelectAudio, which either plays a known pick
// code at once or asks the server for the card's files. Network replies are moved to the main
// thread before they touch widgets or state, and a counter in m_state ties a listen reply to the
// card that asked for it. Playback fills the shared engine's playlist first and opens the player
// window after that, because the window is built from the engine's model. The collection functions
// at the end use another request and join the same engine and window.
Q_DECLARE_LOGGING_CATEGORY(lcMediaPages)

namespace {

// A missing "title" key gives an empty string, which myListenViewDidSelectAudio takes as a reason
// to stop.
QString titleOf(const QVariantMap &item) { return item.value(QStringLiteral("title")).toString(); }

// "<path>?<key>=<value>&..." on the webapi host, every value through the strict escaper.
QString webapiAddress(const QString &path, const platform::QueryItems &query)
{
    // Only the query goes through the escaper; the path is joined as it stands, so callers must
    // pass one that needs no escaping. For example, "/multimedia/listen" with multimedia_id 42
    // becomes "/multimedia/listen?multimedia_id=42" before the host is added.
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI,
                                   path + QLatin1Char('?') + QString::fromLatin1(platform::formEncode(query)));
}

} // namespace

// ---- the listen page ----------------------------------------------------------------------------

void AFMediaPage::showMyListenPage()
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[我听] 显示我听页面 - 使用新的重设计版本");
    // Has to run before the page is pinned and shown below; run afterwards, it would act on the
    // page that was just put up.
    m_context.hideAllContentPages();
    // The QPointer is null on the first show and also if the widget was destroyed in the meantime,
    // so both cases build a page. An existing page is reused with the content it has; no refresh
    // is asked for here.
    if (!m_myListenViewRevised) {
        m_myListenViewRevised = AFMyListenViewRevised::revisedListenView();
        m_myListenViewRevised->setDelegate(m_delegates);
        // Belongs to the creation branch because it is set up once for each page instance, not on
        // each show.
        keepWhenDetached(m_myListenViewRevised);
        qCInfo(lcMediaPages).noquote() << QStringLiteral("[我听] 创建了新的AFMyListenViewRevised实例");
    }
    // Repeated on each show, since the page may have been taken out of the drive area after the
    // last one.
    pinToFileMainArea(m_myListenViewRevised);
    // Qt hides a widget when its parent changes, and a kept page waits hidden, so it must be shown
    // explicitly after pinning.
    m_myListenViewRevised->setHidden(false);
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[我听] 我听页面显示完成");
}

void AFMediaPage::myListenViewRevisedDidSelectAudio(AFMyListenViewRevised *, const QVariantMap &item)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[我听] AFMyListenViewRevised - 选择了音频: %1")
                                          .arg(item.value(QStringLiteral("n")).toString());
    // The view argument is unused by the callee, so null will do. Whether the card plays depends
    // on its "title" there, not on the "n" logged here.
    myListenViewDidSelectAudio(nullptr, item);
}

void AFMediaPage::myListenViewRevisedDidSelectCollection(AFMyListenViewRevised *, const QVariantMap &item)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[我听] AFMyListenViewRevised - 选择了听单合集: %1")
                                          .arg(item.value(QStringLiteral("n")).toString());
    // A collection takes the same road as a single audio card: its pick code, or else the server's
    // reply, decides between playing and the detail page.
    myListenViewDidSelectAudio(nullptr, item);
}

void AFMediaPage::myListenViewRevisedDidRequestRefresh(AFMyListenViewRevised *view)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[我听] AFMyListenViewRevised - 请求刷新数据");
    // Refreshes the view that asked, not the stored page; a null view is ignored.
    if (view)
        view->refreshAllData();
}

void AFMediaPage::myListenViewDidRequestRefresh(AFMyListenView *view)
{
    if (view)
        view->refreshAllData();
}

void AFMediaPage::handleMyListenAudioSelection(const platform::Notification &notification)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("收到我听音频选择通知: %1").arg(titleOf(notification.userInfo));
    // The notification's userInfo is itself the item, so the sender must put "title", "pick_code"
    // and the ID at its top level.
    myListenViewDidSelectAudio(nullptr, notification.userInfo);
}

// ---- the play road ------------------------------------------------------------------------------

void AFMediaPage::myListenViewDidSelectAudio(AFMyListenView *, const QVariantMap &item)
{
    const QString title = titleOf(item);
    qCInfo(lcMediaPages).noquote() << QStringLiteral("📻 选择了音频合集: %1").arg(title);
    qCInfo(lcMediaPages).noquote() << QStringLiteral("   合集ID: %1").arg(AFListenRoadRules::idText(item));
    qCInfo(lcMediaPages).noquote()
        << QStringLiteral("   文件数: %1").arg(item.value(QStringLiteral("files_count")).toString());
    // Stops before any state changes: the selection counter stays as it is, so a reply still
    // awaited for an earlier card remains valid.
    if (title.isEmpty())
        return;
    qCInfo(lcMediaPages).noquote() << QStringLiteral("   -> 直接播放音频");
    playAudioDirectlyWithFallback(item);
}

void AFMediaPage::playAudioDirectlyWithFallback(const QVariantMap &item)
{
    const QString title = titleOf(item);
    const QString pickCode = item.value(QStringLiteral("pick_code")).toString();
    const QString idText = AFListenRoadRules::idText(item);
    // Recorded before it is known whether the item can be played, so it also names items that end
    // at the detail page.
    m_state.currentPlayingAudioInfo = item;
    // A newer choice: whatever an earlier card still waits for is dropped.
    ++m_state.listenSelection;
    // With a pick code no request is needed. The counter has already moved on by now, so a reply
    // still pending for an earlier card cannot replace this track later.
    if (!pickCode.isEmpty()) {
        qCInfo(lcMediaPages).noquote() << QStringLiteral("   使用item中的pickCode: %1").arg(pickCode);
        playWithPickCode(pickCode, title, idText);
        return;
    }
    qCInfo(lcMediaPages).noquote() << QStringLiteral("   无pickCode，尝试通过API获取");
    tryPlayWithAPIFallback(idText, title, item);
}

// Replaces the engine's playlist with a single track and opens the player. It is reached directly
// from a card that has a pick code, or from handleListenReply with values taken from the server's
// entry.
void AFMediaPage::playWithPickCode(const QString &pickCode, const QString &fileName, const QString &audioId)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("🎵 使用pickCode播放: %1").arg(fileName);
    auto track = std::make_shared<AFAudioInfo>();
    // Turns a null ID into an empty, non-null string, so the track's file ID is not null even when
    // the caller had none.
    track->setFileID(audioId.isNull() ? QString(QLatin1String("")) : audioId);
    track->setPickCode(pickCode);
    track->setTitle(fileName);
    track->setFileName(fileName);
    const std::shared_ptr<AFAudioPlayerManager> engine = AFAudioPlayerManager::sharedManager();
    engine->clearPlaylist();
    engine->setPlaylist({track});
    // Index 0 is the only valid one in this one-track list. The listen road uses this call, while
    // loadAudioCollectionFiles starts its list with playAudioAtIndex.
    engine->playListenAudioAtIndex(0);
    // Comes last because the window, when first made, takes its playlist and current track from
    // the engine.
    showAudioPlayerWindow();
}

void AFMediaPage::tryPlayWithAPIFallback(const QString &listID, const QString &title, const QVariantMap &item)
{
    const QString address
        = webapiAddress(QStringLiteral("/multimedia/listen"), {{QStringLiteral("multimedia_id"), listID}});
    qCInfo(lcMediaPages).noquote() << QStringLiteral("🎵 尝试获取听单文件: %1").arg(address);
    // The page may be destroyed before the reply arrives; the QPointer then turns null and the
    // reply is ignored.
    QPointer<AFMediaPage> self(this);
    // Copied by value at the time of sending. The caller has just advanced the counter, so this
    // number belongs to this card alone.
    const quint64 selection = m_state.listenSelection;
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), {}, std::nullopt,
        [self, selection, title, item](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // The handler changes widgets and m_state, which belong to the main thread, and self
            // is tested there too. The data and error are copied into the closure, because the
            // references need not outlive the network callback.
            platform::runOnMain([self, selection, title, item, data, error] {
                if (self)
                    self->handleListenReply(selection, title, item, data, error);
            });
        });
}

// Decides what a listen reply leads to. A stale reply does nothing; a current one either plays the
// first audio entry or opens the detail page with the original card, so the user still gets a
// result when the request or the parsing fails.
void AFMediaPage::handleListenReply(quint64 selection, const QString &title, const QVariantMap &item,
                                    const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    // Card A sets the counter to 1 and waits, then card B sets it to 2. A's reply arrives carrying
    // 1, which differs from 2, and is dropped; B's reply carries 2 and goes on. This test must
    // stay ahead of the others, or a failed old request would open a detail page over the newer
    // choice.
    if (selection != m_state.listenSelection) {
        qCInfo(lcMediaPages).noquote() << QStringLiteral("   已选择其他听单，丢弃旧的回复: %1").arg(title);
        return;
    }
    // Data can be absent without an error, so the log reads the description only when there is an
    // error and is otherwise left blank.
    if (error || !data) {
        qCWarning(lcMediaPages).noquote() << QStringLiteral("⚠️ API获取失败，进入详情页: %1")
                                                 .arg(error ? error->localizedDescription : QString());
        showListenDetailView(item);
        return;
    }
    const AFListenRoadRules::ListReply reply = AFListenRoadRules::readListReply(*data);
    if (reply.status == AFListenRoadRules::ListReply::Status::Unreadable) {
        qCWarning(lcMediaPages).noquote() << QStringLiteral("⚠️ 解析失败，进入详情页");
        showListenDetailView(item);
        return;
    }
    if (reply.status == AFListenRoadRules::ListReply::Status::Empty) {
        qCWarning(lcMediaPages).noquote() << QStringLiteral("⚠️ 合集为空，进入详情页");
        showListenDetailView(item);
        return;
    }
    qCInfo(lcMediaPages).noquote() << QStringLiteral("   📝 API返回 %1 个文件").arg(reply.files.size());
    // Logs at most three entries: a reply of 2 files gives 2 lines, one of 10 gives 3. The
    // explicit qsizetype lets std::min compare the literal with the array size.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, reply.files.size()); ++i) {
        const QJsonObject entry = reply.files.at(i).toObject();
        // The test is for the key's presence, so a "file_type" that is present but null still wins
        // over "fileType". With neither key the value is undefined and is logged as "?".
        const QJsonValue type = entry.contains(QLatin1String("file_type")) ? entry.value(QLatin1String("file_type"))
                                                                           : entry.value(QLatin1String("fileType"));
        // Name and type are filled in by one two-argument arg call, so a "%3" inside a file name
        // is not taken for a placeholder.
        qCInfo(lcMediaPages).noquote() << QStringLiteral("     文件%1: %2 (type=%3)")
                                              .arg(i + 1)
                                              .arg(AFListenRoadRules::entryName(entry, QStringLiteral("?")),
                                                   type.isUndefined() ? QStringLiteral("?")
                                                                      : type.toVariant().toString());
    }
    // -1 means no audio entry found yet; 0 is a valid result, so later tests must compare with <
    // 0.
    qsizetype found = -1;
    // The break statements below leave only the switch; it is the found < 0 condition that ends
    // the loop. The first audio entry in reply order wins, whichever of the three audio kinds it
    // is.
    for (qsizetype i = 0; i < reply.files.size() && found < 0; ++i) {
        const QJsonObject entry = reply.files.at(i).toObject();
        const QString name = AFListenRoadRules::entryName(entry);
        switch (AFListenRoadRules::classifyListenEntry(entry)) {
        // Folders are passed over and not opened, so audio inside them does not count as found.
        case AFListenRoadRules::EntryKind::Folder:
            qCInfo(lcMediaPages).noquote() << QStringLiteral("     跳过文件夹: %1").arg(name);
            break;
        case AFListenRoadRules::EntryKind::AudioByClass:
            qCInfo(lcMediaPages).noquote() << QStringLiteral("     通过class=3识别为音频: %1").arg(name);
            found = i;
            break;
        case AFListenRoadRules::EntryKind::AudioByExtension:
            qCInfo(lcMediaPages).noquote() << QStringLiteral("     通过扩展名识别为音频: %1 (.%2)")
                                                  .arg(name, AFListenRoadRules::lowerExtension(name));
            found = i;
            break;
        case AFListenRoadRules::EntryKind::AudioByIcon:
            qCInfo(lcMediaPages).noquote() << QStringLiteral("     通过ico识别为音频: %1 (ico=%2)")
                                                  .arg(name, entry.value(QLatin1String("ico")).toVariant().toString());
            found = i;
            break;
        case AFListenRoadRules::EntryKind::Other:
            break;
        }
    }
    // Reached when the reply holds only folders and entries of other kinds; the detail page then
    // leaves the choice to the user.
    if (found < 0) {
        qCInfo(lcMediaPages).noquote() << QStringLiteral(
            "   ⚠️ 未找到音频文件，显示详情页让用户选择");
        showListenDetailView(item);
        return;
    }
    const QJsonObject entry = reply.files.at(found).toObject();
    qCInfo(lcMediaPages).noquote() << QStringLiteral("   ✅ 找到音频文件: %1").arg(AFListenRoadRules::entryName(entry));
    const AFListenRoadRules::ListenTrack track = AFListenRoadRules::trackOfEntry(entry, title);
    // Only the entry found above is considered. If the list is a folder, an audio entry without a
    // pick code and one with a pick code, the search stops at the second and the detail page
    // opens.
    if (track.pickCode.isEmpty()) {
        qCWarning(lcMediaPages).noquote() << QStringLiteral("⚠️ API返回的文件无pickCode，进入详情页");
        showListenDetailView(item);
        return;
    }
    qCInfo(lcMediaPages).noquote() << QStringLiteral("   从API获取到pickCode: %1").arg(track.pickCode);
    playWithPickCode(track.pickCode, track.fileName, track.fileID);
}

// ---- the listen detail page ---------------------------------------------------------------------

void AFMediaPage::showListenDetailPage(const QVariantMap &item)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("🎵 显示音频合集详情页: %1").arg(titleOf(item));
    if (m_myListenView)
        m_myListenView->setHidden(true);
    // A detail page still stored (left through another page) gives way to the new one.
    closeListenDetailPage();
    // Parented to this object, so a detail page that is still open goes away with it. It is
    // created after the old page is closed, because closing clears the stored pointer and the
    // observer that are set for the new page below.
    auto *detail = new AFListenDetailViewController(item, this);
    QWidget *view = detail->view();
    keepWhenDetached(view);
    // The drive area stacks its pages: the listen page waits under the detail page, hidden.
    if (m_myListenViewRevised)
        m_myListenViewRevised->setHidden(true);
    pinToFileMainArea(view);
    m_currentListenDetailController = detail;
    QPointer<AFMediaPage> self(this);
    // The sender filter is this controller, so the back notification of another detail page does
    // not close this one. The guard is held in a member, which keeps the observer registered until
    // closeListenDetailPage resets it.
    m_listenBackObserver = platform::ObserverGuard(platform::NotificationCenter::defaultCenter(),
                                                   platform::NotificationCenter::defaultCenter().addObserver(
                                                       ListenDetailBackNotification, static_cast<const void *>(detail),
                                                       nullptr, [self](const platform::Notification &n) {
                                                           if (self)
                                                               self->handleListenDetailBack(n);
                                                       }));
}

// Takes down the open detail page, if there is one, and does nothing harmful to state when there
// is none. It does not bring the listen page back; that is up to handleListenDetailBack, because
// showListenDetailPage also calls this to make room for a new page.
void AFMediaPage::closeListenDetailPage()
{
    m_listenBackObserver.reset();
    if (m_currentListenDetailController) {
        // isViewLoaded is asked first so that closing does not load a view merely to remove it.
        QWidget *view
            = m_currentListenDetailController->isViewLoaded() ? m_currentListenDetailController->view() : nullptr;
        if (view) {
            view->hide();
            // The view is taken out of its parent's layout while the parent is still known; after
            // setParent(nullptr) that link is gone.
            if (QWidget *parent = view->parentWidget(); parent && parent->layout())
                parent->layout()->removeWidget(view);
            view->setParent(nullptr);
        }
        // This can run inside the page's own back notification, with the controller still on the
        // call stack. Deferred deletion lets that call return before the object goes.
        m_currentListenDetailController->deleteLater();
        // The QPointer would clear itself only once the deferred deletion runs. Clearing it now
        // keeps currentListenDetailController from handing out a page that is being closed.
        m_currentListenDetailController = nullptr;
    }
}

void AFMediaPage::handleListenDetailBack(const platform::Notification &)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("返回我听列表页");
    closeListenDetailPage();
    if (m_myListenView)
        m_myListenView->setHidden(false);
    // The listen page is shown again only while it still sits in the drive area. If it has been
    // detached since, it stays hidden until showMyListenPage pins it again.
    if (m_myListenViewRevised && m_myListenViewRevised->parentWidget() == m_context.fileMainArea())
        m_myListenViewRevised->setHidden(false);
}

// ---- the player window --------------------------------------------------------------------------

void AFMediaPage::showAudioPlayerWindow()
{
    // The player window is made once and kept; later calls skip the building and just show it.
    if (!m_audioPlayerController) {
        AFAudioPlayerModel *model = AFAudioPlayerManager::sharedManager()->playerModel();
        const QList<AFAudioInfoPtr> playlist = model ? model->playlist() : QList<AFAudioInfoPtr>();
        const AFAudioInfoPtr current = model ? model->currentAudio() : nullptr;
        // Without a playlist and a current track there is nothing to build the window from, so the
        // member stays null and the next call tries again. A null model ends here too, as it
        // yields an empty list and no track.
        if (!playlist.isEmpty() && current) {
            m_audioPlayerController = new AFAudioPlayerController(AFAudioPlayerRecords::fileNodeFromAudioInfo(current),
                                                                  AFAudioPlayerRecords::convertAudioInfosToFileNodes(playlist), this);
        }
    }
    if (m_audioPlayerController)
        m_audioPlayerController->showPlayer();
}

// ---- the collection road ------------------------------------------------------------------------

bool AFMediaPage::isAudioFile(const QString &extension) { return AFListenRoadRules::isAudioFile(extension); }

// Decides from the title's extension where it can: an audio extension plays, another one opens the
// detail page. Only a title without an extension costs a request, which looks at the first file of
// the collection.
void AFMediaPage::checkAndPlayOrShowDetail(const QVariantMap &item)
{
    const QString extension = AFListenRoadRules::lowerExtension(titleOf(item));
    if (isAudioFile(extension)) {
        qCInfo(lcMediaPages).noquote() << QStringLiteral("   ✅ 检测到音频文件扩展名: %1，直接播放").arg(extension);
        playAudioDirectlyWithFallback(item);
        return;
    }
    if (!extension.isEmpty()) {
        qCInfo(lcMediaPages).noquote()
            << QStringLiteral("   ⚠️ 非音频文件扩展名: %1，显示详情页").arg(extension);
        showListenDetailView(item);
        return;
    }
    qCInfo(lcMediaPages).noquote() << QStringLiteral("   ⚠️ 无扩展名，通过API检查文件类型");
    // One entry is enough, since only the first file is examined to judge the whole collection.
    const QString address = webapiAddress(QStringLiteral("/multimedia/files"),
                                          {{QStringLiteral("collection_id"), AFListenRoadRules::idText(item)},
                                           {QStringLiteral("offset"), QStringLiteral("0")},
                                           {QStringLiteral("limit"), QStringLiteral("1")}});
    QPointer<AFMediaPage> self(this);
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), {}, std::nullopt,
        [self, item](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            platform::runOnMain([self, item, data, error] {
                if (!self)
                    return;
                if (error || !data) {
                    qCWarning(lcMediaPages).noquote() << QStringLiteral("   ❌ API检查失败，默认进入详情页");
                    self->showListenDetailView(item);
                    return;
                }
                // No value means the reply could not be read, while an empty array means it was
                // read but lists nothing. Both lead to the detail page, with separate log lines.
                const std::optional<QJsonArray> files = AFListenRoadRules::readCollectionFiles(*data);
                if (!files) {
                    qCWarning(lcMediaPages).noquote() << QStringLiteral("   ❌ 解析失败，默认进入详情页");
                    self->showListenDetailView(item);
                    return;
                }
                // Must precede the access to element 0 below, which needs a non-empty array.
                if (files->isEmpty()) {
                    qCWarning(lcMediaPages).noquote()
                        << QStringLiteral("   ⚠️ 无文件信息，默认进入详情页");
                    self->showListenDetailView(item);
                    return;
                }
                const QJsonObject first = files->at(0).toObject();
                if (!AFListenRoadRules::isCollectionAudioEntry(first)) {
                    qCInfo(lcMediaPages).noquote()
                        << QStringLiteral("   ⚠️ 不是音频文件（class=%1, type=%2），显示详情页")
                               .arg(first.value(QLatin1String("class")).toVariant().toString(),
                                    first.value(QLatin1String("ico")).toVariant().toString());
                    self->showListenDetailView(item);
                    return;
                }
                qCInfo(lcMediaPages).noquote()
                    << QStringLiteral("   ✅ API确认是音频文件: %1，直接播放").arg(AFListenRoadRules::entryName(first));
                // Works on a copy, because the captured item is const in this lambda and the pick
                // code has to be added to it.
                QVariantMap copy = item;
                const QString pickCode = AFListenRoadRules::collectionEntryPickCode(first);
                // A code from the entry replaces the card's own. If the entry has none, the copy
                // keeps what the card had, and without any code playAudioDirectlyWithFallback goes
                // on to the listen request.
                if (!pickCode.isEmpty())
                    copy.insert(QStringLiteral("pick_code"), pickCode);
                self->playAudioDirectlyWithFallback(copy);
            });
        });
}

void AFMediaPage::playAudioDirectly(const QVariantMap &item)
{
    const QString idText = AFListenRoadRules::idText(item);
    qCInfo(lcMediaPages).noquote() << QStringLiteral("🎵 开始播放音频: %1").arg(titleOf(item));
    // The ID is required because the request is built on it. An empty pick code is let through, as
    // loadAudioCollectionFiles uses it only for its log.
    if (idText.isEmpty()) {
        qCWarning(lcMediaPages).noquote() << QStringLiteral("❌ 播放失败：缺少音频ID");
        return;
    }
    loadAudioCollectionFiles(idText, item.value(QStringLiteral("pick_code")).toString(), titleOf(item));
}

// Opens no page itself: with a pick code present it ends in the same load as playAudioDirectly,
// which starts playback when audio is found.
void AFMediaPage::showAudioCollectionDetail(const QVariantMap &item)
{
    const QString pickCode = item.value(QStringLiteral("pick_code")).toString();
    qCInfo(lcMediaPages).noquote() << QStringLiteral("🎵 显示音频合集详情: %1, 包含%2个文件")
                                          .arg(titleOf(item), item.value(QStringLiteral("files_count")).toString());
    if (pickCode.isEmpty()) {
        qCWarning(lcMediaPages).noquote() << QStringLiteral("❌ 无法获取合集详情：缺少pickCode");
        return;
    }
    loadAudioCollectionFiles(AFListenRoadRules::idText(item), pickCode, titleOf(item));
}

// Loads a collection's files, keeps the audio ones as a playlist and plays from the first. Every
// failure on the way is logged and returns before the engine is touched, so the playlist already
// there stays as it was; no detail page is opened.
void AFMediaPage::loadAudioCollectionFiles(const QString &collectionID, const QString &pickCode, const QString &title)
{
    qCInfo(lcMediaPages).noquote()
        << QStringLiteral("🎵 加载音频合集文件: %1, collectionId: %2, pickCode: %3").arg(title, collectionID, pickCode);
    // Asks for a single batch from offset 0 with a limit of 100, so a collection of 250 files is
    // asked for its first 100 entries only.
    const QString address = webapiAddress(QStringLiteral("/multimedia/files"),
                                          {{QStringLiteral("collection_id"), collectionID},
                                           {QStringLiteral("offset"), QStringLiteral("0")},
                                           {QStringLiteral("limit"), QStringLiteral("100")}});
    QPointer<AFMediaPage> self(this);
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), {}, std::nullopt,
        [self](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            platform::runOnMain([self, data, error] {
                if (!self)
                    return;
                if (error || !data) {
                    qCWarning(lcMediaPages).noquote() << QStringLiteral("❌ 加载合集文件失败: %1")
                                                             .arg(error ? error->localizedDescription : QString());
                    return;
                }
                const std::optional<QJsonArray> files = AFListenRoadRules::readCollectionFiles(*data);
                if (!files) {
                    qCWarning(lcMediaPages).noquote() << QStringLiteral("❌ 解析合集文件响应失败");
                    return;
                }
                if (files->isEmpty()) {
                    qCWarning(lcMediaPages).noquote() << QStringLiteral("❌ 合集中没有找到音频文件");
                    return;
                }
                qCInfo(lcMediaPages).noquote() << QStringLiteral("🔍 API返回了%1个文件").arg(files->size());
                qCDebug(lcMediaPages).noquote()
                    << QStringLiteral("🔍 第一个文件数据结构: %1")
                           .arg(QString::fromUtf8(
                               QJsonDocument(files->at(0).toObject()).toJson(QJsonDocument::Compact)));
                QList<AFAudioInfoPtr> tracks;
                for (const QJsonValue &value : *files) {
                    const QJsonObject entry = value.toObject();
                    const QString name = AFListenRoadRules::collectionEntryName(entry);
                    const QString extension = AFListenRoadRules::lowerExtension(name);
                    qCInfo(lcMediaPages).noquote() << QStringLiteral("🔍 检查文件: %1, 扩展名: %2").arg(name, extension);
                    // Here the file name's extension alone decides, unlike the listen road, which
                    // can also accept an entry by class or icon. For 5 files of which 3 have audio
                    // extensions, the playlist gets those 3 in reply order.
                    if (!isAudioFile(extension))
                        continue;
                    auto track = std::make_shared<AFAudioInfo>();
                    track->setFileID(AFReplyValue::stringValue(entry.value(QLatin1String("fid"))));
                    track->setPickCode(AFReplyValue::stringValue(entry.value(QLatin1String("pc"))));
                    track->setTitle(name);
                    track->setFileName(name);
                    track->setFileSize(AFReplyValue::integerValue(entry.value(QLatin1String("s"))));
                    tracks << track;
                }
                // Checked before clearPlaylist, so a collection without audio does not wipe the
                // current playlist. It also guarantees that index 0 exists below.
                if (tracks.isEmpty()) {
                    qCWarning(lcMediaPages).noquote() << QStringLiteral("❌ 合集中没有找到可播放的音频文件");
                    return;
                }
                const std::shared_ptr<AFAudioPlayerManager> engine = AFAudioPlayerManager::sharedManager();
                engine->clearPlaylist();
                engine->setPlaylist(tracks);
                engine->playAudioAtIndex(0);
                // Follows the engine calls because a newly made window copies the playlist and
                // current track from the engine's model.
                self->showAudioPlayerWindow();
                qCInfo(lcMediaPages).noquote()
                    << QStringLiteral("🎵 已加载合集音频列表，共%1首，开始播放").arg(tracks.size());
            });
        });
}
