#pragma once

#include "model/AFErrors.h"
#include "platform/error.h"
#include "settings/AFVersionInfo.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace platform {
class URLSession;
class URLSessionDownloadTask;
class URLSessionDataTask;
} // namespace platform

// The process-wide update manager: asks the version-check host whether a newer release exists,
// keeps the answer, downloads the package and installs it. Main thread only.
//
// Process states: 0 idle, 1 checking, 2 check failed, 3 up to date, 4 newer version available,
// 5 downloading, 6 paused, 7 download failed, 8 package ready.
//
// A download, with the version, size and address taken when it starts (a check meanwhile may
// drop or replace currentVersionInfo):
//   startDownloadWithProgress → [package already there: verify → 8]
//     → download task (or continued from resume data of the same address and version) → 5
//     → pauseDownload: resume data kept → 6 → resumeDownload → 5
//     → finished: moved to Halvern_<version>.deb → signature fetched (<address>.sig) → verify → 8
//     → any failure: 7 (a package that fails verification is deleted)
//   installUpdate: verify again → the desktop's handler of .deb files → quit 0.5 s later.
// Nothing is run or handed on before its size and signature checked out.
class AFUpgradeManager : public std::enable_shared_from_this<AFUpgradeManager> {
public:
    using CheckCompletion =
        std::function<void(bool hasNewVersion, const AFVersionInfoPtr &info, const platform::OptionalError &error)>;

    static std::shared_ptr<AFUpgradeManager> sharedManager();

    AFUpgradeManager() = default; // hold it by shared_ptr (checks keep it alive)

    // GET <version host>/1/mac/1.0.0/api/getVer?... with the request client's 30-second time-out
    // and without request encoding; the completion runs on the main queue, exactly once.
    // `method` is 1 for the launch checks and 0 for the main window (the answer does not depend
    // on it).
    void checkForUpdateWithMethod(qint64 method, CheckCompletion completion);
    QString buildCheckUpdateURL() const;
    static QString buildCheckUpdateURL(qint64 time, const QString &systemVersion);

    QString systemVersion() const;
    QString currentAppVersion() const;
    AFVersionInfoPtr currentVersionInfo() const { return m_currentVersionInfo; }
    AFVersionInfoPtr getCachedVersionInfo() const { return m_currentVersionInfo; }
    qint64 currentProcess() const { return m_currentProcess; }
    void setCurrentProcess(qint64 state) { m_currentProcess = state; }

    // True when `toVersion` is newer than `fromVersion` (dotted numeric comparison).
    static bool isNeedUpdateFromVersion(const QString &fromVersion, const QString &toVersion);

    // Handles a reply of the version check (on the main queue).
    void handleCheckReply(const std::optional<QByteArray> &data, const platform::OptionalError &error,
                          const CheckCompletion &completion);

    // ---- Package download and installation (AFUpgradeManager_download.cpp) ----
    using ProgressHandler = std::function<void(double fraction, qint64 bytesWritten, qint64 bytesExpected)>;
    using StatusHandler = std::function<void(qint64 state, const platform::OptionalError &error)>;
    // Opens a file with the desktop's default application for it; false when nothing took it.
    using FileOpener = std::function<bool(const QString &path)>;

    void startDownloadWithProgress(ProgressHandler progress, StatusHandler status);
    void pauseDownload();
    // Continues from the resume data of a pause; without any, starts the download afresh.
    void resumeDownload();
    // Stops the download and removes the partial and the package file of its version; state 0.
    void cancelDownload();
    // The package file of the current version when it exists (not yet verified); empty otherwise.
    QString downloadedPackagePath() const;
    bool hasDownloadedPackage() const { return !downloadedPackagePath().isEmpty(); }
    // Verifies the package once more, hands it to the file opener, then asks the application to
    // quit 0.5 seconds later. A package that fails verification is deleted (state 7).
    // Told, on the main queue, when the installation did not start: `packageKept` when the package
    // is still there (nothing on this desktop opens it: the user can install it by hand), false
    // when it failed its check and was deleted (state 7: it must be downloaded again).
    using InstallFailure = std::function<void(const platform::Error &error, bool packageKept)>;
    void installUpdate(InstallFailure failed = {});

    bool isDownloading() const { return m_isDownloading; }
    QByteArray resumeData() const { return m_resumeData; }
    QString downloadPath() const;

    // Installed by the application (the desktop's opener; the quit sequence). Without an opener
    // nothing is installed; without a termination handler the event loop is quit.
    static void setFileOpener(FileOpener opener);
    static void setTerminationHandler(std::function<void()> handler);
    static void requestTermination();

    struct DownloadTarget {
        QString versionCode;
        QUrl url;
        qint64 fileSize = 0;
        QString packagePath;
    };

private:
    class SessionDelegate;
    friend class SessionDelegate;

    platform::URLSession &downloadSession();
    void startTask(const DownloadTarget &target);
    void reportStatus(qint64 state, const platform::OptionalError &error);
    void failDownload(const platform::Error &error);
    void dropResumeData();
    void downloadFinished(const std::shared_ptr<platform::URLSessionDownloadTask> &task, const QString &location);
    void downloadCompleted(const std::shared_ptr<platform::URLSessionDownloadTask> &task,
                           const platform::OptionalError &error);
    void downloadProgress(const std::shared_ptr<platform::URLSessionDownloadTask> &task, qint64 written, qint64 expected);
    void fetchSignatureAndVerify(const DownloadTarget &target);
    void verifyInBackground(const DownloadTarget &target, std::function<void(bool verified)> done);
    // The same, saving `signatureToSave` beside the package first (on the same background thread).
    void verifyInBackground(const DownloadTarget &target, const QByteArray &signatureToSave,
                            std::function<void(bool verified)> done);
    std::optional<DownloadTarget> targetOfCurrentVersion(platform::OptionalError &error) const;

    AFVersionInfoPtr m_currentVersionInfo;
    qint64 m_currentProcess = 0;
    bool m_isDownloading = false;
    ProgressHandler m_progressHandler;
    StatusHandler m_statusHandler;
    std::shared_ptr<SessionDelegate> m_sessionDelegate;
    std::shared_ptr<platform::URLSession> m_downloadSession;
    std::shared_ptr<platform::URLSessionDownloadTask> m_downloadTask;
    std::shared_ptr<platform::URLSessionDataTask> m_signatureTask;
    std::optional<DownloadTarget> m_target;       // of the running or last download
    QByteArray m_resumeData;
    std::optional<DownloadTarget> m_resumeTarget; // what m_resumeData continues
    quint64 m_generation = 0;                     // bumped by every start and cancel
};
