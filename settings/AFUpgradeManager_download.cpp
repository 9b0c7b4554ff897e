// The update package: download with pause, resume and cancel, verification and installation.
#include "settings/AFUpgradeManager.h"

#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "platform/url_session.h"
#include "settings/AFUpdatePackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

Q_DECLARE_LOGGING_CATEGORY(lcUpgrade)

using namespace std::chrono_literals;

namespace {

AFUpgradeManager::FileOpener &fileOpener()
{
    static AFUpgradeManager::FileOpener opener;
    return opener;
}

std::function<void()> &terminationHandler()
{
    static std::function<void()> handler;
    return handler;
}

platform::Error packageError(const QString &description)
{
    return platform::Error(AFUpgradeManagerErrorDomain, AFUpgradeManagerErrorPackage, description);
}

// startDownloadWithProgress() recognises this case by comparing the error's text with this
// constant, so the error set in targetOfCurrentVersion() must keep using it too.
const QString kNoUpdateInformation = QStringLiteral("没有可用的更新信息");
const QString kVerificationFailed = QStringLiteral("更新包校验失败");
const QString kUnreadableInformation = QStringLiteral("解析更新信息失败");

QString partialFolder()
{
    return QDir(AFUpdatePackage::updateFolder()).filePath(QStringLiteral(".partial"));
}

// Removes the package together with its signature file, so that an old signature is not left
// beside a new package.
void removePackage(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    QFile::remove(AFUpdatePackage::signaturePath(path));
}

// Version, address and size identify a download; the package path is left out because it follows
// from the version code. The same version offered with a size of 2000 instead of 1000 is another
// target, and resume data made for the first does not serve it.
bool sameTarget(const AFUpgradeManager::DownloadTarget &a, const AFUpgradeManager::DownloadTarget &b)
{
    return a.versionCode == b.versionCode && a.url == b.url && a.fileSize == b.fileSize;
}

} // namespace

// The session's events, carried to the manager on the main queue (the session's delegate queue).
class AFUpgradeManager::SessionDelegate : public platform::URLSessionDelegate {
public:
    // The manager owns this delegate, so a strong pointer back would keep both alive for ever.
    // With the weak one, events that arrive after the manager has gone are dropped.
    explicit SessionDelegate(std::weak_ptr<AFUpgradeManager> manager) : m_manager(std::move(manager)) {}

    void downloadTaskDidWriteData(platform::URLSession &, platform::URLSessionDownloadTask &task, qint64,
                                  qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) override
    {
        if (auto manager = m_manager.lock())
            manager->downloadProgress(std::static_pointer_cast<platform::URLSessionDownloadTask>(task.shared_from_this()),
                                      totalBytesWritten, totalBytesExpectedToWrite);
    }
    void downloadTaskDidFinishDownloadingToURL(platform::URLSession &, platform::URLSessionDownloadTask &task,
                                               const QString &location) override
    {
        if (auto manager = m_manager.lock())
            manager->downloadFinished(std::static_pointer_cast<platform::URLSessionDownloadTask>(task.shared_from_this()),
                                      location);
    }
    void taskDidCompleteWithError(platform::URLSession &, platform::URLSessionTask &task,
                                  const platform::OptionalError &error) override
    {
        // Completion is reported for data tasks too, and the signature is fetched by one that has
        // its own completion handler. Leaving here for them also keeps the cast below valid.
        if (task.kind() != platform::URLSessionTask::Kind::Download)
            return;
        if (auto manager = m_manager.lock())
            manager->downloadCompleted(std::static_pointer_cast<platform::URLSessionDownloadTask>(task.shared_from_this()),
                                       error);
    }

private:
    std::weak_ptr<AFUpgradeManager> m_manager;
};

void AFUpgradeManager::setFileOpener(FileOpener opener)
{
    fileOpener() = std::move(opener);
}

void AFUpgradeManager::setTerminationHandler(std::function<void()> handler)
{
    terminationHandler() = std::move(handler);
}

void AFUpgradeManager::requestTermination()
{
    if (terminationHandler())
        terminationHandler()();
    else
        QCoreApplication::quit();
}

QString AFUpgradeManager::downloadPath() const
{
    return AFUpdatePackage::updateFolder();
}

// Creates the session on first use and keeps it, so the configuration is read only once. The
// manager must be owned by a shared_ptr by then: weak_from_this() would otherwise give the
// delegate an empty pointer, and the session's events would go nowhere.
platform::URLSession &AFUpgradeManager::downloadSession()
{
    if (!m_downloadSession) {
        QDir().mkpath(AFUpdatePackage::updateFolder());
        platform::URLSessionConfiguration configuration = platform::URLSessionConfiguration::ephemeralConfiguration();
        // The same trust as the request client (a stand-in's certificate in tests); no cookies.
        if (const auto client = AFNetworkManager::sharedManager()->session())
            configuration.additionalCACertificates = client->configuration().additionalCACertificates;
        configuration.maximumDataTaskBodySize = AFUpdatePackage::kMaximumSignatureSize;
        m_sessionDelegate = std::make_shared<SessionDelegate>(weak_from_this());
        m_downloadSession = platform::URLSession::create(configuration, platform::OperationQueue::mainQueue(), m_sessionDelegate);
        // A package address is https; a redirect may not take it elsewhere in the clear.
        m_downloadSession->setRedirectPolicy(platform::URLSession::refuseHTTPSToHTTPRedirects());
    }
    return *m_downloadSession;
}

std::optional<AFUpgradeManager::DownloadTarget> AFUpgradeManager::targetOfCurrentVersion(platform::OptionalError &error) const
{
    const AFVersionInfoPtr info = m_currentVersionInfo;
    if (!info || info->downloadURL.isEmpty()) {
        error = packageError(kNoUpdateInformation);
        return std::nullopt;
    }
    DownloadTarget target;
    target.versionCode = info->versionCode;
    // Strict parsing leaves a malformed address as an invalid URL instead of repairing it. The
    // address is judged later, in startDownloadWithProgress(), since a package already on disk
    // needs none.
    target.url = QUrl(info->downloadURL, QUrl::StrictMode);
    target.fileSize = info->fileSize;
    const std::optional<QString> path = AFUpdatePackage::packagePath(AFUpdatePackage::updateFolder(), info->versionCode);
    if (!path) {
        error = packageError(kUnreadableInformation);
        return std::nullopt;
    }
    target.packagePath = *path;
    return target;
}

void AFUpgradeManager::reportStatus(qint64 state, const platform::OptionalError &error)
{
    if (m_statusHandler)
        m_statusHandler(state, error);
}

void AFUpgradeManager::failDownload(const platform::Error &error)
{
    m_currentProcess = 7;
    m_isDownloading = false;
    qCWarning(lcUpgrade).noquote() << QStringLiteral("[AFUpgradeManager] 下载更新失败: %1").arg(error.localizedDescription);
    reportStatus(7, error);
}

void AFUpgradeManager::dropResumeData()
{
    // Data that cannot be parsed is forgotten without touching a file. Otherwise the parent folder
    // must be exactly the partial folder: .partial/a is deleted, while .partial/b/a or a file
    // elsewhere stays, whatever path the data holds.
    if (!m_resumeData.isEmpty()) {
        // The partial file goes with its resume data, when it lies in the update folder.
        if (const auto info = platform::parseDownloadResumeData(m_resumeData)) {
            const QString partial = QFileInfo(info->partialFilePath).absoluteFilePath();
            if (QFileInfo(partial).absolutePath() == QFileInfo(partialFolder()).absoluteFilePath())
                QFile::remove(partial);
        }
    }
    m_resumeData.clear();
    m_resumeTarget.reset();
}

// Takes the shortest way to a ready package: a running download of the same target goes on, a file
// already on disk is only verified, and a transfer starts when there is neither. The address is
// checked only before a transfer.
void AFUpgradeManager::startDownloadWithProgress(ProgressHandler progress, StatusHandler status)
{
    platform::OptionalError problem;
    const std::optional<DownloadTarget> target = targetOfCurrentVersion(problem);
    // Having nothing to download is told to this caller alone. The stored handlers and the state
    // stay as they are, so a download already running keeps reporting to its own handlers.
    if (!target && problem && problem->localizedDescription == kNoUpdateInformation) {
        if (status)
            status(7, problem);
        return;
    }
    // From here the new handlers replace the old ones, even when a running download simply goes
    // on: its further events go to the latest caller.
    m_progressHandler = std::move(progress);
    m_statusHandler = std::move(status);
    if (!target) {
        // A version name that cannot be a file name: the update information is unusable.
        m_currentProcess = 2;
        reportStatus(2, problem);
        return;
    }
    if (m_isDownloading && m_downloadTask && m_target && sameTarget(*m_target, *target))
        return; // already on its way
    if (QFileInfo(target->packagePath).isFile()) {
        m_target = target;
        // A new generation makes answers still on their way from earlier work stale. If this start
        // takes 4 and a cancel then raises the member to 5, the callback sees that 4 is not 5 and
        // drops its answer.
        const quint64 generation = ++m_generation;
        std::weak_ptr<AFUpgradeManager> weak = weak_from_this();
        verifyInBackground(*target, [weak, target = *target, generation](bool verified) {
            auto self = weak.lock();
            if (!self || self->m_generation != generation)
                return;
            if (verified) {
                self->m_currentProcess = 8;
                self->reportStatus(8, std::nullopt);
            } else {
                // A file that fails the check is deleted, so the next start downloads it anew
                // instead of verifying the same bytes again.
                removePackage(target.packagePath);
                self->failDownload(packageError(kVerificationFailed));
            }
        });
        return;
    }
    if (!AFUpdatePackage::isAcceptablePackageURL(target->url)) {
        m_target = target;
        failDownload(packageError(QStringLiteral("更新包下载地址无效")));
        return;
    }
    startTask(*target);
}

void AFUpgradeManager::startTask(const DownloadTarget &target)
{
    platform::URLSession &session = downloadSession();
    // Resume data serves only the download it was made for; other data goes with its partial file.
    if (!m_resumeData.isEmpty() && !(m_resumeTarget && sameTarget(*m_resumeTarget, target)))
        dropResumeData();
    // A paused task is still held here, as is one for another target. Events it sends later are
    // ignored, because m_downloadTask points to the new task by then.
    if (m_downloadTask)
        m_downloadTask->cancel();
    ++m_generation;
    m_target = target;
    m_currentProcess = 5;
    m_isDownloading = true;
    if (!m_resumeData.isEmpty())
        m_downloadTask = session.downloadTaskWithResumeData(m_resumeData);
    else
        m_downloadTask = session.downloadTaskIntoFolder(platform::URLRequest(target.url), partialFolder());
    if (!m_downloadTask) {
        failDownload(packageError(QStringLiteral("无法开始下载")));
        return;
    }
    qCInfo(lcUpgrade).noquote() << QStringLiteral("[AFUpgradeManager] 开始下载更新包: %1").arg(target.versionCode);
    m_downloadTask->resume();
}

void AFUpgradeManager::pauseDownload()
{
    // Pausing works only while the package itself is being transferred. Once downloadFinished()
    // has reset the task, the signature fetch and the verification run on.
    if (!m_downloadTask || !m_isDownloading)
        return;
    std::weak_ptr<AFUpgradeManager> weak = weak_from_this();
    const auto task = m_downloadTask;
    const std::optional<DownloadTarget> target = m_target;
    // Cancels the task and receives its resume data in the callback. Comparing the task discards
    // the answer if a cancel or a new start came in between; storing it then would bring back data
    // that no longer belongs here.
    task->cancelByProducingResumeData([weak, task, target](const QByteArray &resumeData) {
        auto self = weak.lock();
        if (!self || self->m_downloadTask != task)
            return;
        // The task is kept, but with m_isDownloading false a later start does not take it for a
        // running one. Empty data leaves no resume target, and startTask() then begins afresh.
        self->m_resumeData = resumeData;
        self->m_resumeTarget = resumeData.isEmpty() ? std::nullopt : target;
        self->m_isDownloading = false;
        self->m_currentProcess = 6;
    });
}

// The handlers are passed by value, so the members are copied before startDownloadWithProgress()
// moves the copies back into them.
void AFUpgradeManager::resumeDownload()
{
    // Without resume data (the server gave none) this starts again rather than stay paused.
    startDownloadWithProgress(m_progressHandler, m_statusHandler);
}

void AFUpgradeManager::cancelDownload()
{
    // Raised so that progress already queued, a signature reply or a verification under way is
    // found out of date and ignored when it reaches the main queue.
    ++m_generation;
    if (m_downloadTask)
        m_downloadTask->cancel();
    if (m_signatureTask)
        m_signatureTask->cancel();
    m_downloadTask.reset();
    m_signatureTask.reset();
    dropResumeData();
    m_isDownloading = false;
    m_currentProcess = 0;
    platform::OptionalError ignored;
    // The version record may have changed since the download began, so the package of the last
    // target and that of the current version are both removed.
    if (m_target)
        removePackage(m_target->packagePath);
    if (const auto current = targetOfCurrentVersion(ignored))
        removePackage(current->packagePath);
}

// Passes on the progress of the current task as a fraction with the byte counts: 50 of 200 bytes
// give 0.25. A length of 0 gives 0.0 rather than a division by zero.
void AFUpgradeManager::downloadProgress(const std::shared_ptr<platform::URLSessionDownloadTask> &task, qint64 written,
                                        qint64 expected)
{
    if (task != m_downloadTask || !m_progressHandler)
        return;
    std::weak_ptr<AFUpgradeManager> weak = weak_from_this();
    // An unknown length (-1) gives a negative fraction.
    const double fraction = expected == 0 ? 0.0 : double(written) / double(expected);
    // Later than the event itself, as its own turn of the main queue; the last one may come after
    // the task has finished, but not after a new start or a cancel.
    const quint64 generation = m_generation;
    platform::DispatchQueue::main()->async([weak, generation, fraction, written, expected] {
        auto self = weak.lock();
        if (self && self->m_generation == generation && self->m_progressHandler)
            self->m_progressHandler(fraction, written, expected);
    });
}

// Takes over the transferred file. On success m_isDownloading stays true, since the download
// counts as done only after the signature has been fetched and checked.
void AFUpgradeManager::downloadFinished(const std::shared_ptr<platform::URLSessionDownloadTask> &task,
                                        const QString &location)
{
    if (task != m_downloadTask || !m_target)
        return;
    const DownloadTarget target = *m_target;
    // A reply that is no success is not a package (an error page).
    const auto response = task->response();
    // A 404 ends here with its number in the message, a missing response with 0. Resume data is
    // dropped so that a retry does not continue an error page.
    if (!response || response->statusCode < 200 || response->statusCode > 299) {
        m_downloadTask.reset();
        dropResumeData();
        failDownload(packageError(QStringLiteral("下载更新包失败: %1").arg(response ? response->statusCode : 0)));
        return;
    }
    // Neither QFile::rename() nor QFile::copy() overwrites an existing file, so an older package
    // has to go first.
    removePackage(target.packagePath);
    QDir().mkpath(AFUpdatePackage::updateFolder());
    if (!QFile::rename(location, target.packagePath) && !QFile::copy(location, target.packagePath)) {
        m_downloadTask.reset();
        failDownload(platform::Error(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                     QStringLiteral("无法移动更新包")));
        return;
    }
    m_downloadTask.reset();
    dropResumeData();
    fetchSignatureAndVerify(target);
}

void AFUpgradeManager::fetchSignatureAndVerify(const DownloadTarget &target)
{
    const quint64 generation = m_generation;
    std::weak_ptr<AFUpgradeManager> weak = weak_from_this();
    m_signatureTask = downloadSession().dataTask(
        platform::URLRequest(AFUpdatePackage::signatureURL(target.url)),
        [weak, target, generation](const QByteArray &data, const platform::URLResponsePtr &response,
                                   const platform::OptionalError &error) {
            // The reply is handed to the main queue first, where the manager's other events run
            // too, so the members are not changed from two threads.
            platform::DispatchQueue::main()->async([weak, target, generation, data, response, error] {
                auto self = weak.lock();
                if (!self || self->m_generation != generation)
                    return;
                self->m_signatureTask.reset();
                // An empty body must be refused at this point, because verifyInBackground() takes
                // empty data to mean that a signature is already stored. Any status but 200 is
                // refused as well, even another success such as 204.
                const bool fetched = !error && response && response->statusCode == 200 && !data.isEmpty()
                                     && data.size() <= AFUpdatePackage::kMaximumSignatureSize;
                if (!fetched) {
                    removePackage(target.packagePath);
                    self->failDownload(packageError(kVerificationFailed));
                    return;
                }
                // The signature is saved beside the package on the verifying thread: its commit
                // syncs, and with the package's pages just written that can wait for their writeback.
                self->verifyInBackground(target, data, [weak, target, generation](bool verified) {
                    auto self = weak.lock();
                    // A cancel or a new start may also have come while the file was being read, so
                    // the generation is compared a second time.
                    if (!self || self->m_generation != generation)
                        return;
                    if (!verified) {
                        removePackage(target.packagePath);
                        self->failDownload(packageError(kVerificationFailed));
                        return;
                    }
                    qCInfo(lcUpgrade).noquote() << QStringLiteral("[AFUpgradeManager] 更新包已下载并校验: %1").arg(target.packagePath);
                    self->m_isDownloading = false;
                    self->m_currentProcess = 8;
                    self->reportStatus(8, std::nullopt);
                });
            });
        });
    if (!m_signatureTask) {
        removePackage(target.packagePath);
        failDownload(packageError(kVerificationFailed));
        return;
    }
    m_signatureTask->resume();
}

void AFUpgradeManager::verifyInBackground(const DownloadTarget &target, std::function<void(bool verified)> done)
{
    verifyInBackground(target, QByteArray(), std::move(done));
}

void AFUpgradeManager::verifyInBackground(const DownloadTarget &target, const QByteArray &signatureToSave,
                                          std::function<void(bool verified)> done)
{
    // The key is fetched before the work leaves the calling thread, and the task gets copies of
    // what it needs, so it does not touch the manager.
    const QByteArray key = AFUpdatePackage::configuredPublicKey();
    // Reading a large package takes a while: off the main thread, the answer back on it.
    platform::DispatchQueue::global()->async([target, key, signatureToSave, done = std::move(done)] {
        bool saved = true;
        if (!signatureToSave.isEmpty()) {
            // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed
            // write leaves no half-written signature.
            QSaveFile file(AFUpdatePackage::signaturePath(target.packagePath));
            saved = file.open(QIODevice::WriteOnly) && file.write(signatureToSave) == signatureToSave.size() && file.commit();
        }
        // A signature that could not be saved counts as not verified, and the check is then not
        // run at all.
        const bool verified = saved
                              && AFUpdatePackage::verifyWithStoredSignature(target.packagePath, target.fileSize, key)
                                     == AFUpdatePackage::Verdict::Verified;
        platform::DispatchQueue::main()->async([done, verified] { done(verified); });
    });
}

void AFUpgradeManager::downloadCompleted(const std::shared_ptr<platform::URLSessionDownloadTask> &task,
                                         const platform::OptionalError &error)
{
    if (task != m_downloadTask)
        return;
    // Success needs nothing here, as downloadFinished() deals with the file. A cancelled task is
    // no failure either: pauseDownload(), cancelDownload() and startTask() set the state
    // themselves.
    if (!error || error->is(platform::kURLErrorDomain, platform::URLErrorCancelled))
        return;
    m_downloadTask.reset();
    // A failed transfer may leave resume data: the retry continues from it.
    const QByteArray resumeData = error->userInfo.value(platform::kURLSessionDownloadTaskResumeData).toByteArray();
    if (!resumeData.isEmpty() && m_target) {
        m_resumeData = resumeData;
        m_resumeTarget = m_target;
    }
    failDownload(*error);
}

// Gives the path whenever the file is there, whether or not it has been verified; installUpdate()
// does its own check.
QString AFUpgradeManager::downloadedPackagePath() const
{
    platform::OptionalError ignored;
    const auto target = targetOfCurrentVersion(ignored);
    return target && QFileInfo(target->packagePath).isFile() ? target->packagePath : QString();
}

void AFUpgradeManager::installUpdate(InstallFailure failed)
{
    platform::OptionalError ignored;
    std::optional<DownloadTarget> target = targetOfCurrentVersion(ignored);
    // The version record may be gone or unusable by now; the target last worked on then still
    // names the package.
    if (!target && m_target)
        target = m_target;
    if (!target || !QFileInfo(target->packagePath).isFile())
        return;
    const DownloadTarget package = *target;
    const quint64 generation = m_generation;
    std::weak_ptr<AFUpgradeManager> weak = weak_from_this();
    // The package is verified again right before it is opened, since the file may have changed on
    // disk after the download. If a cancel comes meanwhile, the answer is stale and nothing is
    // opened.
    verifyInBackground(package, [weak, package, generation, failed](bool verified) {
        auto self = weak.lock();
        if (!self || self->m_generation != generation)
            return;
        if (!verified) {
            removePackage(package.packagePath);
            const platform::Error error = packageError(kVerificationFailed);
            self->failDownload(error);
            // The flag tells the caller whether the package is still there: false after this
            // removal, true below when only the opening failed.
            if (failed)
                failed(error, false);
            return;
        }
        const FileOpener &open = fileOpener();
        if (!open || !open(package.packagePath)) {
            // The download did not fail: the package stays ready (state 8) for another try or
            // for the user to install by hand.
            const platform::Error error = packageError(QStringLiteral("无法打开更新包"));
            self->m_currentProcess = 8;
            qCWarning(lcUpgrade).noquote() << QStringLiteral("[AFUpgradeManager] 无法打开更新包: %1").arg(package.packagePath);
            if (failed)
                failed(error, true);
            return;
        }
        qCInfo(lcUpgrade).noquote() << QStringLiteral("[AFUpgradeManager] 已打开更新包，即将退出: %1").arg(package.packagePath);
        // Quitting comes half a second after the opening and does not need the manager, which may
        // be gone by then.
        platform::DispatchQueue::main()->after(500ms, [] { AFUpgradeManager::requestTermination(); });
    });
}
