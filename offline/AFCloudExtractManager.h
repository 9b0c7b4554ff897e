#pragma once

#include "model/AFFileNode.h"
#include "offline/extract/AFCloudExtractRequests.h"
#include "offline/extract/AFExtractFileInfo.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class AFCloudExtractPresenter;
class AFExtractClock;
class AFExtractProgressWindow;
class AFExtractTimer;
namespace platform {
struct Notification;
}

// Posted on the main thread once an extraction into a drive folder has been submitted and
// confirmed; user info "destinationPid" (the folder's ID, "0" for the root) and "pickCode" (the
// archive key). A view showing that folder loads it again.
inline const QString AFCloudExtractDidAddFilesNotification = QStringLiteral("AFCloudExtractDidAddFilesNotification");
inline const QString AFCloudExtractDestinationKey = QStringLiteral("destinationPid");
inline const QString AFCloudExtractPickCodeKey = QStringLiteral("pickCode");

// Extraction of archives stored in the drive, done by the service. The manager asks for an
// archive's state, starts the extraction (with a password when the archive has one), keeps the
// progress window and polls until the archive is ready, then opens the contents step. Its windows
// and toasts come from the presenter the windows layer installs (AFCloudExtractPresenter).
//
// Per archive key (the pick code, else the file ID):
//   startExtractProcess → checkExtractStatus ─┬ 0 → pushExtractTask ─┬ 1/4 → progress
//                                             │                       └ 6 → password
//                                             ├ 1 → progress          (registered window + 2 s timer,
//                                             ├ 4 → contents           the window's own 1 s notification)
//                                             ├ 6 → password → push(secret) ─┬ 1/4 → progress
//                                             │                               └ else → password again
//                                             └ 2/7/other → toast
//   progress ─┬ 4 and progress ≥ 100 → completeWithSuccess(true) → contents
//             ├ 2 (manager timer) → "解压失败", completeWithSuccess(false)
//             ├ "后台解压" / close → both pollers go on; the registration stays
//             └ "取消" → both pollers stop and the registration goes: no contents, no toast
// A failed request while polling changes nothing. One progress window per archive: a second start
// shows the registered one again.
class AFCloudExtractManager : public std::enable_shared_from_this<AFCloudExtractManager> {
public:
    struct Options {
        std::shared_ptr<AFCloudExtractPresenter> presenter; // none: the installed one
        std::shared_ptr<AFExtractClock> clock;              // none: the main run loop
    };

    static std::shared_ptr<AFCloudExtractManager> sharedManager();

    AFCloudExtractManager();
    explicit AFCloudExtractManager(Options options);
    ~AFCloudExtractManager();
    AFCloudExtractManager(const AFCloudExtractManager &) = delete;
    AFCloudExtractManager &operator=(const AFCloudExtractManager &) = delete;

    // A file (not a folder) whose extension, lower-cased, is zip, rar, 7z, tar, gz, bz2, xz or iso.
    static bool isCompressedFile(const AFFileNodePtr &file);
    // Starts the extraction flow for an archive of the drive.
    void startExtractProcess(const AFFileNodePtr &file);

    // ---- the requests ------------------------------------------------------------------------
    void checkExtractStatus(const QString &pickCode, AFCloudExtractRequests::StatusCompletion completion);
    void pushExtractTask(const QString &pickCode, const std::optional<QString> &password,
                         AFCloudExtractRequests::PushCompletion completion);
    void getExtractFileList(const QString &pickCode, AFCloudExtractRequests::ListCompletion completion);
    void addExtractFilesToDisk(const QString &pickCode, const QList<AFExtractFileInfoPtr> &selectedFiles,
                               const QString &destinationPid, const QString &paths,
                               AFCloudExtractRequests::SubmitCompletion completion);

    // ---- the windows -------------------------------------------------------------------------
    void showPasswordWindow(const AFFileNodePtr &file);
    void showProgressWindow(const AFFileNodePtr &file);
    void showFileSelectionWindow(const AFFileNodePtr &file);
    void showDestinationWindow(const AFFileNodePtr &file, const QList<AFExtractFileInfoPtr> &selectedFiles,
                               bool extractAll);
    void showExtractStatusToast(const QString &message, bool isSuccess);

    // ---- polling -----------------------------------------------------------------------------
    void startStatusCheckTimer(const QString &pickCode);
    void handleStatusCheckNotification(const platform::Notification &notification);
    void handleBackgroundExtractNotification(const platform::Notification &notification);
    void handleBackgroundExtract(const QString &pickCode, const QString &fileName);

    // The archive key of a file record: its pick code, else its file ID; empty when it has neither.
    static QString archiveKey(const AFFileNodePtr &file);

    QMap<QString, std::shared_ptr<AFExtractProgressWindow>> progressControllers() const { return m_progressControllers; }
    QMap<QString, std::shared_ptr<AFExtractTimer>> statusCheckTimers() const { return m_statusCheckTimers; }

private:
    void beginExtractProcess(const AFFileNodePtr &file);
    void observeNotifications();
    void checkExtractStatusTimer(const QString &pickCode);
    void handlePoll(const QString &pickCode, int status, qint64 progress, const platform::OptionalError &error,
                    bool fromManagerTimer);
    void dropStatusCheckTimer(const QString &pickCode);
    std::shared_ptr<AFCloudExtractPresenter> presenter() const;

    Options m_options;
    QMap<QString, std::shared_ptr<AFExtractProgressWindow>> m_progressControllers;
    QMap<QString, std::shared_ptr<AFExtractTimer>> m_statusCheckTimers;
    quint64 m_statusObserver = 0;
    quint64 m_backgroundObserver = 0;
};
