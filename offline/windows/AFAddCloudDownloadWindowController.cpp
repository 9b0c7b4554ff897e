// The add cloud download window's behaviour: showing, the quota and folder replies, and the two
// add roads.
#include "offline/windows/AFAddCloudDownloadWindowController.h"

#include "app/AFDataCenter.h"
#include "files/AFFileOperationManager.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "offline/AFOfflineManager.h"

#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/modal.h"
#include "platform/ui/open_panel.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcAddCloudDownload, "halvern.offline.add")

using namespace AFAddCloudDownloadRules;

namespace {

constexpr qint64 kFolderPageSize = 100;
// The prefixes tell in the log which of the two add roads chose a folder.
const QString kLinkPrefix = QStringLiteral("云下载 - ");
const QString kTorrentPrefix = QStringLiteral("BT任务 - ");

} // namespace

AFAddCloudDownloadWindowController::AFAddCloudDownloadWindowController() : AFAddCloudDownloadWindowController(Options{}) { }

AFAddCloudDownloadWindowController::AFAddCloudDownloadWindowController(Options options) : m_options(std::move(options))
{
    // Filling the gap here lets the page actions call openURL without testing it; calling an empty
    // std::function would throw.
    if (!m_options.openURL)
        m_options.openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    createWindow();
    setupInitialState();
}

AFAddCloudDownloadWindowController::~AFAddCloudDownloadWindowController()
{
    // The token goes first, so a reply that runs from here on finds it expired and leaves the
    // members alone. m_window is a QPointer and is null if the window is already gone, which makes
    // the delete harmless. The controls go with the window as its children.
    m_alive.reset();
    delete m_window.data();
}

void AFAddCloudDownloadWindowController::setupInitialState()
{
    loadQuotaInfo();
    loadDirectoryList();
}

void AFAddCloudDownloadWindowController::showWindow()
{
    // The QPointer turns null when something else deleted the window. The control pointers are
    // then stale too, so the whole window is built anew before any of them is used.
    if (!m_window) {
        createWindow();
        setupInitialState();
    }
    platform::ui::centerWindow(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The focus is set 100 ms later, when the window has had time to become active. The timer is
    // bound to the window and lapses with it; the QPointer covers a text box that went before.
    QPointer<QPlainTextEdit> box = m_urlTextView;
    QTimer::singleShot(100, m_window, [box] {
        if (box)
            box->setFocus(Qt::OtherFocusReason);
    });
    loadQuotaInfo();
    loadDirectoryList();
}

// ---- the quota --------------------------------------------------------------------------------

void AFAddCloudDownloadWindowController::loadQuotaInfo()
{
    // The reply may come after the controller was destroyed. The lambda holds a bare this, so it
    // has to test the token before it touches any member; the weak pointer doesn't prolong the
    // controller's life.
    std::weak_ptr<bool> alive = m_alive;
    AFOfflineManager::sharedManager()->fetchQuotaInfoWithCompletion(
        [this, alive](const std::optional<QVariantMap> &quota, const platform::OptionalError &error) {
            if (!alive.expired())
                showQuota(quota, error);
        });
}

void AFAddCloudDownloadWindowController::showQuota(const std::optional<QVariantMap> &quota,
                                                   const platform::OptionalError &error)
{
    QPalette palette = m_quotaLabel->palette();
    // A failure changes just the label. m_quotaInfo keeps the last good reply, and
    // startDownloadAction goes on judging by that.
    if (error || !quota) {
        m_quotaLabel->setText(QStringLiteral("配额信息加载失败"));
        palette.setColor(QPalette::WindowText, platform::ui::labelColor());
    } else {
        m_quotaInfo = quota;
        m_quotaLabel->setText(quotaText(*quota));
        switch (quotaTone(quota->value(QStringLiteral("remain")).toLongLong())) {
        case QuotaTone::Exhausted: palette.setColor(QPalette::WindowText, platform::ui::systemRedColor()); break;
        case QuotaTone::Low: palette.setColor(QPalette::WindowText, platform::ui::systemOrangeColor()); break;
        case QuotaTone::Normal: palette.setColor(QPalette::WindowText, platform::ui::labelColor()); break;
        }
    }
    m_quotaLabel->setPalette(palette);
    // The new text may be wider or narrower, so the icon and the purchase link have to move with
    // it.
    placeQuotaRow();
}

// ---- the folders ------------------------------------------------------------------------------

void AFAddCloudDownloadWindowController::loadDirectoryList()
{
    // The number is taken before the sign-in test, so showing the signed-out choices also outdates
    // a listing still on its way. With two showings the requests are 1 and 2; if reply 1 comes
    // late it finds m_folderRequest at 2 and is dropped.
    const quint64 request = ++m_folderRequest;
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user) {
        showFolders(folderChoices(false, std::nullopt, QString(), QString()));
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    AFFileOperationManager::sharedManager()->getFileListInDirectory(
        QStringLiteral("0"), 0, kFolderPageSize, QStringLiteral("name"), true,
        [this, alive, request](const AFFileNodeList &files, qint64, const platform::OptionalError &error) {
            if (alive.expired() || request != m_folderRequest)
                return;
            // A failed listing becomes nullopt, which folderChoices treats differently from an
            // empty root. The cloud-download and default folder IDs are read now, not at the
            // request, so changes made in between count.
            const std::optional<AFFileNodeList> entries = error ? std::nullopt : std::optional<AFFileNodeList>(files);
            showFolders(folderChoices(true, entries, AFDataCenter::sharedDataCenter()->cloudDownloadDirectoryID(),
                                      m_defaultSaveDirectoryID));
        });
}

// Each item carries its folder ID as item data, which targetFolderID reads back; titles alone
// couldn't tell two folders of the same name apart. Refilling replaces whatever the user had
// picked. The selected index is valid because the choices hold at least the root.
void AFAddCloudDownloadWindowController::showFolders(const FolderChoices &choices)
{
    m_folderItems = choices.items;
    m_saveDirectoryPopUpButton->clear();
    for (const FolderItem &item : choices.items)
        m_saveDirectoryPopUpButton->addItem(item.title, item.folderID);
    m_saveDirectoryPopUpButton->setCurrentIndex(choices.selected);
}

QString AFAddCloudDownloadWindowController::targetFolderID(const QString &prefix) const
{
    QString folderID = QStringLiteral("0");
    const int index = m_saveDirectoryPopUpButton->currentIndex();
    // The index is -1 while the pop-up is empty, which it is until the first showFolders. The root
    // ID set above then stands.
    if (index >= 0 && !m_saveDirectoryPopUpButton->itemData(index).toString().isEmpty()) {
        folderID = m_saveDirectoryPopUpButton->itemData(index).toString();
        qCInfo(lcAddCloudDownload).noquote() << prefix + QStringLiteral("使用选中的目录: %1, ID: %2")
                                                             .arg(m_saveDirectoryPopUpButton->itemText(index), folderID);
    } else {
        qCInfo(lcAddCloudDownload).noquote() << prefix + QStringLiteral("没有选中目录或目录无效，使用根目录 ID: 0");
    }
    qCInfo(lcAddCloudDownload).noquote() << prefix + QStringLiteral("最终使用的目录ID: %1").arg(folderID);
    return folderID;
}

// ---- alerts -----------------------------------------------------------------------------------

void AFAddCloudDownloadWindowController::showSheet(const QString &message, const QString &informative,
                                                   const QStringList &buttons, std::function<void(int)> completion)
{
    // The completion holds a share of the alert, so the alert lives for as long as that callback
    // is kept, even after this method has returned.
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setMessageText(message);
    alert->setInformativeText(informative);
    for (const QString &button : buttons.isEmpty() ? QStringList{QStringLiteral("确定")} : buttons)
        alert->addButtonWithTitle(button);
    alert->beginSheetModalForWindow(m_window, [alert, completion = std::move(completion)](int response) {
        if (completion)
            completion(response);
    });
}

void AFAddCloudDownloadWindowController::showModalAlert(const QString &message, const QString &informative)
{
    platform::ui::Alert alert;
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

// ---- adding links -----------------------------------------------------------------------------

void AFAddCloudDownloadWindowController::setStarting(bool starting)
{
    // The disabled button is also the mark of an add in progress, which startDownloadAction tests.
    m_startDownloadButton->setEnabled(!starting);
    m_startDownloadButton->setText(starting ? QStringLiteral("添加中...") : QStringLiteral("开始下载"));
}

void AFAddCloudDownloadWindowController::startDownloadAction()
{
    // Return in the text box calls this method directly, not through the button, so a disabled
    // button alone wouldn't stop a second add.
    if (!m_startDownloadButton->isEnabled())
        return; // an add is under way
    const QString text = m_urlTextView->toPlainText();
    // This catches a box with nothing in it. Text made of blanks or line breaks passes here and,
    // if the quota allows, ends at the links.isEmpty() test with its own message.
    if (text.isEmpty()) {
        showSheet(QStringLiteral("请输入下载链接"), QStringLiteral("请输入要下载的HTTP/HTTPS/FTP链接或磁力链接"));
        return;
    }
    if (quotaExhausted(m_quotaInfo)) {
        std::weak_ptr<bool> alive = m_alive;
        showSheet(QStringLiteral("配额不足"), QStringLiteral("您的云下载配额已用完，请购买配额后继续使用"),
                  {QStringLiteral("购买配额"), QStringLiteral("取消")}, [this, alive](int response) {
                      if (!alive.expired() && response == platform::ui::AlertFirstButtonReturn)
                          buyQuotaAction();
                  });
        return;
    }
    const QStringList links = linesOfText(text);
    if (links.isEmpty()) {
        showSheet(QStringLiteral("请输入有效的下载链接"), QStringLiteral("请输入至少一个有效的下载链接"));
        return;
    }
    // The folder is fixed before the request goes out; changing the pop-up while the add runs has
    // no effect on it.
    const QString folderID = targetFolderID(kLinkPrefix);
    setStarting(true);
    std::weak_ptr<bool> alive = m_alive;
    AFOfflineManager::sharedManager()->addOfflineTasksWithURLs(
        links, folderID, [this, alive](const std::optional<AFOfflineTaskList> &tasks, const platform::OptionalError &error) {
            if (alive.expired())
                return;
            // Restored on success as well as on failure, since the window is merely hidden and
            // shows the same button next time.
            setStarting(false);
            if (error || !tasks) {
                showSheet(QStringLiteral("添加任务失败"),
                          error ? error->localizedDescription : QStringLiteral("添加任务失败"));
                return;
            }
            finishWithTasks(*tasks);
        });
}

void AFAddCloudDownloadWindowController::finishWithTasks(const AFOfflineTaskList &tasks)
{
    // Both add roads end here. The delegate is called last and no member is used after it, so it
    // may act on the controller freely; lock() keeps the delegate itself alive during the call.
    m_window->close();
    if (const auto delegate = m_delegate.lock())
        delegate->addCloudDownloadWindowControllerDidAddTasksSuccessfully(*this, tasks);
}

// ---- adding a torrent -------------------------------------------------------------------------

void AFAddCloudDownloadWindowController::addBTTaskAction()
{
    platform::ui::OpenPanel::Options options;
    options.title = QStringLiteral("选择BT种子文件");
    options.message = QStringLiteral("请选择要添加的BT种子文件");
    options.allowedFileTypes = {QStringLiteral("torrent")};
    auto *panel = new platform::ui::OpenPanel(options, m_window);
    std::weak_ptr<bool> alive = m_alive;
    panel->begin([this, alive, panel](int response, const QList<QUrl> &urls) {
        // This runs in the panel's own callback, where a direct delete would destroy the object
        // still executing. It comes before the checks so that a cancelled panel is released too.
        panel->deleteLater();
        if (alive.expired() || response != platform::ui::ModalResponseOK || urls.isEmpty())
            return;
        handleTorrentFile(urls.first());
    });
}

void AFAddCloudDownloadWindowController::handleTorrentFile(const QUrl &fileURL)
{
    // toLocalFile is empty for a URL that isn't a local file; the open then fails and the alert
    // below is shown.
    QFile file(fileURL.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        showModalAlert(QStringLiteral("读取种子文件失败"), QStringLiteral("无法读取选中的文件"));
        return;
    }
    const QByteArray torrent = file.readAll();
    // readAll returns what it got even when reading broke off, so the error state is what tells a
    // cut-short torrent from a whole one.
    if (file.error() != QFileDevice::NoError) {
        showModalAlert(QStringLiteral("读取种子文件失败"), QStringLiteral("无法读取选中的文件"));
        return;
    }
    const QString folderID = targetFolderID(kTorrentPrefix);
    std::weak_ptr<bool> alive = m_alive;
    AFOfflineManager::sharedManager()->addTorrentTaskWithData(
        torrent, folderID, [this, alive](const AFOfflineTaskPtr &task, const platform::OptionalError &error) {
            if (alive.expired())
                return;
            if (error || !task) {
                showModalAlert(QStringLiteral("添加BT任务失败"),
                               error ? error->localizedDescription : QStringLiteral("添加BT任务失败"));
                return;
            }
            // The one task is wrapped in a list so that the delegate hears of it in the same form
            // as of added links.
            finishWithTasks({task});
        });
}

// ---- pages ------------------------------------------------------------------------------------

void AFAddCloudDownloadWindowController::buyQuotaAction()
{
    m_options.openURL(AFServiceHosts::url(AFServiceHosts::Role::VIP, QStringLiteral("/?p=offline")));
}

void AFAddCloudDownloadWindowController::openServiceAgreement()
{
    m_options.openURL(AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/agreement.html")));
}
