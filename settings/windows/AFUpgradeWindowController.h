#pragma once

#include "settings/AFVersionInfo.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AFUpgradeManager;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;


// The "软件更新" window: runs its own version check when it opens and shows the result. A
// forced update (upgrade type 2) turns the window into a gate: once the check has found the
// version, closing the window or pressing the second button quits the application.
//
// The controller keeps itself alive while its window is open (showWindow) and deletes itself
// after the window has closed; owners hold it by QPointer.
class AFUpgradeWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFUpgradeWindowController(qint64 upgradeMethod, QObject *parent = nullptr);
    ~AFUpgradeWindowController() override;

    qint64 upgradeMethod() const { return m_upgradeMethod; }
    AFVersionInfoPtr versionInfo() const { return m_versionInfo; }
    bool isForcedUpdate() const;
    QWidget *window();

    void showWindow();
    void checkForUpdate();
    void confirmButtonClicked();
    void cancelButtonClicked();
    // False (and the application asked to quit) in a forced update.
    bool windowShouldClose();
    void windowWillClose();

    void showCheckingUI();
    void showCheckFailedUI();
    void showNoNewVersionUI();
    void showNewVersionUI();
    void showDownloadingUI();
    void showDownloadPausedUI();
    void showDownloadFailedUI();
    void showDownloadSuccessUI();
    // Installs the ready package; an installation that does not start is shown here.
    void installUpdate();
    // Shows the downloading state and starts (or continues) the manager's download.
    void startDownload();
    void websiteButtonClicked();
    void helpButtonClicked();

    // "%ldB", "%.1fKB", "%.1fMB", "%.1fGB" (binary steps); negative counts as bytes.
    static QString formatFileSize(qint64 bytes);
    // The window's state as the main button last set it (the manager's values).
    qint64 currentProcess() const { return m_currentProcess; }
    QString progressText() const;

    static QString formatUpdateContent(const QString &text);

    QString headline() const;
    QPushButton *updateButton() const { return m_updateButton; }
    QPushButton *laterButton() const { return m_laterButton; }

private:
    void buildWindow();

    qint64 m_upgradeMethod = 0;
    std::shared_ptr<AFUpgradeManager> m_upgradeManager;
    AFVersionInfoPtr m_versionInfo;
    bool m_selfRetain = false;
    QPointer<QWidget> m_window;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_currentVersionLabel = nullptr;
    QLabel *m_latestVersionLabel = nullptr;
    QTextEdit *m_contentView = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_laterButton = nullptr;
    QPushButton *m_websiteButton = nullptr;
    QPushButton *m_helpButton = nullptr;
    QWidget *m_headerView = nullptr;
    QProgressBar *m_downloadProgressBar = nullptr;
    QLabel *m_downloadProgressLabel = nullptr;
    qint64 m_currentProcess = 0;
    qint64 m_windowType = 0;
};
