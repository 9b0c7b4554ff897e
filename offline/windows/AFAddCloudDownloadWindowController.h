#pragma once

#include "offline/AFOfflineTask.h"
#include "offline/windows/AFAddCloudDownloadRules.h"

#include "platform/error.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AFAddCloudDownloadWindowController;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// What the opener hears of the window; both optional. The window never sends the cancel: closing
// it only hides it.
class AFAddCloudDownloadWindowControllerDelegate {
public:
    virtual ~AFAddCloudDownloadWindowControllerDelegate() = default;
    // After the window closed itself on a successful add.
    virtual void addCloudDownloadWindowControllerDidAddTasksSuccessfully(AFAddCloudDownloadWindowController &controller,
                                                                          const AFOfflineTaskList &tasks)
    {
        (void)controller;
        (void)tasks;
    }
    virtual void addCloudDownloadWindowControllerDidCancel(AFAddCloudDownloadWindowController &controller)
    {
        (void)controller;
    }
};

// The window in which the user adds cloud downloads: links typed or pasted into a text box (one a
// line), or a torrent file, to be fetched by the service into a folder of the drive chosen in a
// pop-up; it shows the month's quota and opens the purchase page.
//
// showWindow → quota + root folders (again at every showing) → start (Return in the box) →
// checks (empty box, quota used up, no usable line) → AFOfflineManager → close + delegate | alert
//
// Built once; closing only hides it, so the text, the pop-up and the quota survive between
// showings. Replies hold the controller weakly and are dropped once it has gone.
class AFAddCloudDownloadWindowController {
public:
    struct Options {
        // Opens a page in the default browser (the purchase page, the agreement).
        std::function<void(const QUrl &url)> openURL;
    };

    AFAddCloudDownloadWindowController();
    explicit AFAddCloudDownloadWindowController(Options options);
    ~AFAddCloudDownloadWindowController();
    AFAddCloudDownloadWindowController(const AFAddCloudDownloadWindowController &) = delete;
    AFAddCloudDownloadWindowController &operator=(const AFAddCloudDownloadWindowController &) = delete;

    QWidget *window() const { return m_window; }
    void setDelegate(std::weak_ptr<AFAddCloudDownloadWindowControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    // The folder to preselect (the one the opener shows).
    QString defaultSaveDirectoryID() const { return m_defaultSaveDirectoryID; }
    void setDefaultSaveDirectoryID(const QString &folderID) { m_defaultSaveDirectoryID = folderID; }
    // The last quota reply ({"total", "used", "remain", "count", "surplus"}), none before one came.
    std::optional<QVariantMap> quotaInfo() const { return m_quotaInfo; }
    QList<AFAddCloudDownloadRules::FolderItem> folderItems() const { return m_folderItems; }

    // Centres the window, brings it forward, puts the cursor into the text box and asks for the
    // quota and the folders again.
    void showWindow();

    // ---- actions -----------------------------------------------------------------------------
    void startDownloadAction();
    void addBTTaskAction();
    void buyQuotaAction();
    void openServiceAgreement();
    // Reads the chosen torrent and adds it.
    void handleTorrentFile(const QUrl &fileURL);
    void loadQuotaInfo();
    void loadDirectoryList();

private:
    void createWindow();
    void placeQuotaRow();
    void setupInitialState();
    void showQuota(const std::optional<QVariantMap> &quota, const platform::OptionalError &error);
    void showFolders(const AFAddCloudDownloadRules::FolderChoices &choices);
    // The chosen folder (the root when nothing is chosen), logged with `prefix`.
    QString targetFolderID(const QString &prefix) const;
    void setStarting(bool starting);
    void showSheet(const QString &message, const QString &informative, const QStringList &buttons = {},
                   std::function<void(int response)> completion = {});
    void showModalAlert(const QString &message, const QString &informative);
    void finishWithTasks(const AFOfflineTaskList &tasks);

    Options m_options;
    std::weak_ptr<AFAddCloudDownloadWindowControllerDelegate> m_delegate;
    QString m_defaultSaveDirectoryID;
    std::optional<QVariantMap> m_quotaInfo;
    QList<AFAddCloudDownloadRules::FolderItem> m_folderItems;
    quint64 m_folderRequest = 0; // only the latest folder listing is shown
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QPointer<QWidget> m_window;
    QFrame *m_agreementBox = nullptr;
    QLabel *m_agreementLabel = nullptr;
    QPushButton *m_agreementLinkButton = nullptr;
    QLabel *m_hintLabel = nullptr;
    QPlainTextEdit *m_urlTextView = nullptr;
    QLabel *m_saveLocationLabel = nullptr;
    QComboBox *m_saveDirectoryPopUpButton = nullptr;
    QPushButton *m_addBTTaskButton = nullptr;
    QLabel *m_quotaTipLabel = nullptr;
    QLabel *m_quotaLabel = nullptr;
    QLabel *m_quotaInfoIcon = nullptr;
    QPushButton *m_buyQuotaButton = nullptr;
    QPushButton *m_startDownloadButton = nullptr;
};
