// The extraction flow: start, push and password roads, the progress registration and its two
// pollers, the contents and destination steps.
#include "offline/AFCloudExtractManager.h"

#include "offline/extract/AFCloudExtractPresenter.h"
#include "offline/extract/AFExtractClock.h"
#include "offline/extract/AFExtractStatusTables.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCloudExtract)

namespace {

using namespace AFExtractStatusTables;

void log(const QString &line)
{
    qCInfo(lcCloudExtract).noquote() << QStringLiteral("AFCloudExtractManager: ") + line;
}

QString describe(const platform::OptionalError &error)
{
    return error ? error->localizedDescription : QStringLiteral("(null)");
}

} // namespace

AFCloudExtractManager::AFCloudExtractManager() : AFCloudExtractManager(Options{}) {}

// The clock is settled here once, but a missing presenter is left unset and looked up at each use,
// so one installed after construction is still found.
AFCloudExtractManager::AFCloudExtractManager(Options options) : m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = AFExtractClock::mainRunLoop();
    observeNotifications();
}

// The observers hold a bare this, so they must be removed before the members go. The timers are
// invalidated too, since dropping the map's reference alone need not stop them.
AFCloudExtractManager::~AFCloudExtractManager()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(m_statusObserver);
    center.removeObserver(m_backgroundObserver);
    for (const auto &timer : std::as_const(m_statusCheckTimers))
        timer->invalidate();
}

// Runs inside the constructor, when weak_from_this() still yields an empty pointer, so the
// callbacks capture this and rely on the destructor to remove them by the two stored ids.
void AFCloudExtractManager::observeNotifications()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    m_statusObserver = center.addObserver(AFExtractStatusCheckNeeded, nullptr, nullptr,
                                          [this](const platform::Notification &n) { handleStatusCheckNotification(n); });
    m_backgroundObserver = center.addObserver(AFExtractInBackground, nullptr, nullptr,
                                              [this](const platform::Notification &n) { handleBackgroundExtractNotification(n); });
}

// May return null when no presenter was passed in and none is installed. The window and toast
// methods test for that and then show nothing.
std::shared_ptr<AFCloudExtractPresenter> AFCloudExtractManager::presenter() const
{
    return m_options.presenter ? m_options.presenter : AFCloudExtractPresenter::installed();
}

// Returns an empty string for a null file, so callers can test the key alone. A record with pick
// code "" and file ID "77" gets the key "77", which then serves as the pickCode of requests, maps
// and notifications alike.
QString AFCloudExtractManager::archiveKey(const AFFileNodePtr &file)
{
    if (!file)
        return QString();
    return file->pickCode().isEmpty() ? file->fileID() : file->pickCode();
}

// ---- requests ---------------------------------------------------------------------------------

void AFCloudExtractManager::checkExtractStatus(const QString &pickCode, AFCloudExtractRequests::StatusCompletion completion)
{
    AFCloudExtractRequests::checkExtractStatus(pickCode, std::move(completion));
}

void AFCloudExtractManager::pushExtractTask(const QString &pickCode, const std::optional<QString> &password,
                                            AFCloudExtractRequests::PushCompletion completion)
{
    AFCloudExtractRequests::pushExtractTask(pickCode, password, std::move(completion));
}

void AFCloudExtractManager::getExtractFileList(const QString &pickCode, AFCloudExtractRequests::ListCompletion completion)
{
    AFCloudExtractRequests::getExtractFileList(pickCode, std::move(completion));
}

void AFCloudExtractManager::addExtractFilesToDisk(const QString &pickCode, const QList<AFExtractFileInfoPtr> &selectedFiles,
                                                  const QString &destinationPid, const QString &paths,
                                                  AFCloudExtractRequests::SubmitCompletion completion)
{
    AFCloudExtractRequests::addExtractFilesToDisk(pickCode, selectedFiles, destinationPid, paths, std::move(completion));
}

// ---- start --------------------------------------------------------------------------------------

void AFCloudExtractManager::beginExtractProcess(const AFFileNodePtr &file)
{
    log(QStringLiteral("开始处理文件: %1").arg(file ? file->fileName() : QString()));
    if (!isCompressedFile(file)) {
        log(QStringLiteral("文件不是压缩文件，退出处理"));
        return;
    }
    const QString key = archiveKey(file);
    if (key.isEmpty()) {
        showExtractStatusToast(QStringLiteral("无法获取文件信息"), false);
        return;
    }
    // Checked before any request is sent, so starting an archive that is already being extracted,
    // even in the background, just brings its window back.
    if (const auto window = m_progressControllers.value(key)) {
        log(QStringLiteral("进度窗口已存在，重新显示 - pickCode: %1").arg(key));
        window->showAgain();
        return;
    }
    // The callbacks take a weak pointer, so a request in flight does not keep the manager alive,
    // and a reply that comes after its end is dropped without a message.
    std::weak_ptr<AFCloudExtractManager> weak = weak_from_this();
    checkExtractStatus(key, [weak, file, key](int status, qint64 progress, const platform::OptionalError &error) {
        const auto self = weak.lock();
        if (!self)
            return;
        log(QStringLiteral("checkExtractStatus返回 - status: %1, progress: %2, error: %3")
                .arg(status).arg(progress).arg(describe(error)));
        // For an archive the service has not extracted yet, status 0 selects Push; if the push
        // then returns 1, the progress window opens. For status 4 the push and the progress window
        // are both skipped and the contents open at once.
        switch (actionForStart(status, error.has_value())) {
        case StartAction::Push:
            self->pushExtractTask(key, std::nullopt, [weak, file](int pushed, const platform::OptionalError &pushError) {
                const auto self = weak.lock();
                if (!self)
                    return;
                log(QStringLiteral("pushExtractTask返回 - status: %1, error: %2").arg(pushed).arg(describe(pushError)));
                switch (actionForPush(pushed, pushError.has_value())) {
                case PushAction::Progress: self->showProgressWindow(file); break;
                case PushAction::Password: self->showPasswordWindow(file); break;
                case PushAction::UnsupportedToast:
                    self->showExtractStatusToast(QStringLiteral("暂不支持该格式文件解压"), false);
                    break;
                case PushAction::FailedToast: self->showExtractStatusToast(QStringLiteral("解压失败，请重试"), false); break;
                case PushAction::Nothing: break;
                }
            });
            break;
        case StartAction::Progress: self->showProgressWindow(file); break;
        case StartAction::FailedToast: self->showExtractStatusToast(QStringLiteral("解压失败，请重试"), false); break;
        case StartAction::Contents: self->showFileSelectionWindow(file); break;
        case StartAction::Password: self->showPasswordWindow(file); break;
        case StartAction::UnsupportedToast:
            self->showExtractStatusToast(QStringLiteral("暂不支持该格式文件解压"), false);
            break;
        case StartAction::UnknownToast: self->showExtractStatusToast(QStringLiteral("获取解压状态失败"), false); break;
        }
    });
}

// ---- password -----------------------------------------------------------------------------------

void AFCloudExtractManager::showPasswordWindow(const AFFileNodePtr &file)
{
    const auto shower = presenter();
    if (!shower || !file)
        return;
    log(QStringLiteral("显示密码输入窗口 - %1").arg(file->fileName()));
    std::weak_ptr<AFCloudExtractManager> weak = weak_from_this();
    shower->showPasswordWindow(file->fileName(), [weak, file](const QString &password, bool cancelled) {
        const auto self = weak.lock();
        // Cancelling and an empty password are treated alike: the flow ends silently, nothing is
        // pushed and the window is not shown again.
        if (!self || cancelled || password.isEmpty())
            return;
        self->pushExtractTask(archiveKey(file), password, [weak, file](int status, const platform::OptionalError &error) {
            const auto self = weak.lock();
            if (!self)
                return;
            log(QStringLiteral("密码解压返回 - status: %1, error: %2").arg(status).arg(describe(error)));
            // The third argument lets the table tell a push the service refused from a request
            // that failed, so that a network fault need not be reported as a wrong password.
            switch (actionForPasswordPush(status, error.has_value(), AFCloudExtractIsRefusal(error))) {
            case PasswordAction::Progress: self->showProgressWindow(file); break;
            case PasswordAction::WrongPassword:
                self->showExtractStatusToast(QStringLiteral("密码错误，请重新输入"), false);
                // Asking again calls this same method, so the user can retry without limit until a
                // push leads to progress or the window is cancelled or left empty.
                self->showPasswordWindow(file);
                break;
            case PasswordAction::RequestFailed:
                self->showExtractStatusToast(QStringLiteral("解压失败，请重试"), false);
                self->showPasswordWindow(file);
                break;
            }
        });
    });
}

// ---- progress -----------------------------------------------------------------------------------

void AFCloudExtractManager::showProgressWindow(const AFFileNodePtr &file)
{
    const auto shower = presenter();
    const QString key = archiveKey(file);
    if (!shower || key.isEmpty())
        return;
    // beginExtractProcess looked before its request went out, but two quick starts can both pass
    // that test while no window is registered. The second reply then finds the first one's window
    // here instead of making another.
    if (const auto registered = m_progressControllers.value(key)) {
        registered->showAgain();
        return;
    }
    const auto window = shower->makeProgressWindow(file->fileName(), key, m_options.clock);
    if (!window)
        return;
    window->setFileNode(file);
    // Registered before the window is shown and the timer starts, because handlePoll discards a
    // reply whose key has no registered window, and the two handlers below look the window up
    // here.
    m_progressControllers.insert(key, window);
    log(QStringLiteral("显示进度窗口 - pickCode: %1").arg(key));
    std::weak_ptr<AFCloudExtractManager> weak = weak_from_this();
    // A strong pointer in the window's own handlers would make the window keep itself alive.
    std::weak_ptr<AFExtractProgressWindow> weakWindow = window;
    // "取消" lets the archive go: no contents window and no message follow. The service may go on
    // extracting; the next start finds the archive ready and opens its contents directly.
    window->setCancelHandler([weak, weakWindow, key] {
        const auto self = weak.lock();
        if (!self)
            return;
        log(QStringLiteral("取消解压 - pickCode: %1").arg(key));
        const auto registered = self->m_progressControllers.value(key);
        // The key alone is not enough: after a cancel and a new start the same key may belong to
        // another window, and a late call from the old one must not remove that window or stop its
        // timer. Testing registered first keeps two null pointers from counting as a match.
        if (registered && registered == weakWindow.lock()) {
            self->m_progressControllers.remove(key);
            self->dropStatusCheckTimer(key);
        }
    });
    window->showWindowWithCompletion([weak, weakWindow, key, file](bool success) {
        const auto self = weak.lock();
        if (!self)
            return;
        log(QStringLiteral("解压%1 - pickCode: %2").arg(success ? QStringLiteral("完成") : QStringLiteral("失败"), key));
        const auto registered = self->m_progressControllers.value(key);
        if (registered && registered == weakWindow.lock()) {
            self->m_progressControllers.remove(key);
            self->dropStatusCheckTimer(key);
        }
        if (success)
            self->showFileSelectionWindow(file);
    });
    startStatusCheckTimer(key);
}

void AFCloudExtractManager::dropStatusCheckTimer(const QString &pickCode)
{
    // take() removes the entry and yields null when there is none, so a second call for the same
    // key does nothing. The failure branch of handlePoll relies on this, as the completion handler
    // may have dropped the timer already.
    if (const auto timer = m_statusCheckTimers.take(pickCode))
        timer->invalidate();
}

void AFCloudExtractManager::startStatusCheckTimer(const QString &pickCode)
{
    // Inserting over an old entry would release that timer without invalidating it. Dropping it
    // first keeps one timer per key, which matters because going to the background calls this
    // again for an archive that already has one.
    dropStatusCheckTimer(pickCode);
    std::weak_ptr<AFCloudExtractManager> weak = weak_from_this();
    m_statusCheckTimers.insert(pickCode, m_options.clock->scheduleRepeating(2.0, [weak, pickCode] {
        if (const auto self = weak.lock())
            self->checkExtractStatusTimer(pickCode);
    }));
}

void AFCloudExtractManager::checkExtractStatusTimer(const QString &pickCode)
{
    std::weak_ptr<AFCloudExtractManager> weak = weak_from_this();
    // The final true marks the reply as the manager timer's own; the notification road passes
    // false, and the status table uses the difference for a failed extraction.
    checkExtractStatus(pickCode, [weak, pickCode](int status, qint64 progress, const platform::OptionalError &error) {
        if (const auto self = weak.lock())
            self->handlePoll(pickCode, status, progress, error, true);
    });
}

void AFCloudExtractManager::handleStatusCheckNotification(const platform::Notification &notification)
{
    const QString pickCode = notification.userInfo.value(QStringLiteral("pickCode")).toString();
    if (pickCode.isEmpty())
        return;
    std::weak_ptr<AFCloudExtractManager> weak = weak_from_this();
    checkExtractStatus(pickCode, [weak, pickCode](int status, qint64 progress, const platform::OptionalError &error) {
        if (const auto self = weak.lock())
            self->handlePoll(pickCode, status, progress, error, false);
    });
}

void AFCloudExtractManager::handlePoll(const QString &pickCode, int status, qint64 progress,
                                       const platform::OptionalError &error, bool fromManagerTimer)
{
    // Gate for both pollers: a reply that arrives after cancel or completion finds no entry and is
    // ignored. The local pointer also keeps the window alive through the switch, since
    // completeWithSuccess can lead to its entry being removed.
    const auto window = m_progressControllers.value(pickCode);
    if (!window)
        return;
    // A refusal by the service counts as an answer about the archive, so just the other errors are
    // passed as a failed request. Say a poll times out: the flag is true, the action is Keep, and
    // the window waits for the next tick.
    switch (actionForPoll(status, progress, error.has_value() && !AFCloudExtractIsRefusal(error), fromManagerTimer)) {
    case PollAction::Keep:
        log(QStringLiteral("状态查询失败，继续等待 - %1").arg(describe(error)));
        break;
    case PollAction::Move: window->updateProgress(progress); break;
    case PollAction::Complete:
        window->updateProgress(progress);
        window->completeWithSuccess(true);
        break;
    case PollAction::Fail:
        window->updateProgress(progress);
        window->updateStatus(QStringLiteral("解压失败"));
        window->completeWithSuccess(false);
        dropStatusCheckTimer(pickCode);
        break;
    }
}

// ---- background ---------------------------------------------------------------------------------

void AFCloudExtractManager::handleBackgroundExtractNotification(const platform::Notification &notification)
{
    const QString pickCode = notification.userInfo.value(QStringLiteral("pickCode")).toString();
    const QString fileName = notification.userInfo.value(QStringLiteral("fileName")).toString();
    if (!notification.userInfo.contains(QStringLiteral("pickCode")) || !notification.userInfo.contains(QStringLiteral("fileName")))
        return;
    handleBackgroundExtract(pickCode, fileName);
}

void AFCloudExtractManager::handleBackgroundExtract(const QString &pickCode, const QString &fileName)
{
    log(QStringLiteral("后台解压 - pickCode: %1").arg(pickCode));
    // Replaces the running timer, so its next query comes 2 s from now. The registered window is
    // left alone, which lets a later start show it again and a finished poll still complete it.
    startStatusCheckTimer(pickCode);
    showExtractStatusToast(QStringLiteral("%1 正在后台解压").arg(fileName), true);
}

// ---- contents and destination -------------------------------------------------------------------

void AFCloudExtractManager::showFileSelectionWindow(const AFFileNodePtr &file)
{
    const QString key = archiveKey(file);
    log(QStringLiteral("显示文件选择窗口 - fileName: %1, pickCode: %2").arg(file ? file->fileName() : QString(), key));
    const auto shower = presenter();
    if (!shower || !file)
        return;
    std::weak_ptr<AFCloudExtractManager> weak = weak_from_this();
    shower->showFileSelectionWindow(file, key, [weak, file](const QList<AFExtractFileInfoPtr> &entries, bool extractAll) {
        const auto self = weak.lock();
        if (!self)
            return false;
        // An empty list is valid together with extractAll, where the whole archive is meant and no
        // entries need naming; without it there is nothing to extract. The returned bool tells the
        // presenter whether the destination step was started.
        if (entries.isEmpty() && !extractAll) {
            log(QStringLiteral("没有选中文件，不显示目录选择窗口"));
            return false;
        }
        self->showDestinationWindow(file, entries, extractAll);
        return true;
    });
}

void AFCloudExtractManager::showDestinationWindow(const AFFileNodePtr &file, const QList<AFExtractFileInfoPtr> &selectedFiles,
                                                  bool extractAll)
{
    const QString key = archiveKey(file);
    log(QStringLiteral("显示目录选择窗口 - pickCode: %1, 文件数: %2").arg(key).arg(selectedFiles.size()));
    const auto shower = presenter();
    if (!shower)
        return;
    // The callback captures the key alone, so the notification goes out even if the manager has
    // been destroyed while the window was open. The root folder's "0" is not an empty string and
    // so is announced like any other folder; cancelling, or an empty ID, posts nothing.
    shower->showDestinationWindow(key, selectedFiles, currentPathForSelection(selectedFiles),
                                  [key](const QString &destinationPid, bool cancelled) {
                                      log(QStringLiteral("目录选择完成 - destinationPid: %1, cancelled: %2")
                                              .arg(destinationPid).arg(int(cancelled)));
                                      // A list showing that folder loads it again to show the new files.
                                      if (!cancelled && !destinationPid.isEmpty())
                                          platform::NotificationCenter::defaultCenter().post(
                                              AFCloudExtractDidAddFilesNotification, nullptr,
                                              {{AFCloudExtractDestinationKey, destinationPid}, {AFCloudExtractPickCodeKey, key}});
                                  });
}

// ---- messages -----------------------------------------------------------------------------------

void AFCloudExtractManager::showExtractStatusToast(const QString &message, bool isSuccess)
{
    log(QStringLiteral("提示: %1").arg(message));
    if (const auto shower = presenter())
        shower->showToast(message, 2.0, 0, isSuccess);
}
