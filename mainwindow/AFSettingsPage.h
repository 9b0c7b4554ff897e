#pragma once

#include <QObject>
#include <QPointer>

class AFMainWindowContext;
class QPushButton;
class QWidget;

// The in-window settings page: the download folder, the two task counts and the version row with
// its update check. The page object keeps the version status from the window's load on, before
// its views are first built.
class AFSettingsPage : public QObject {
    Q_OBJECT
public:
    AFSettingsPage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFSettingsPage() override;

    // Builds the page's views, hidden and without a parent; the shell places them. Once only.
    void createSettingsPage();
    // The page's root view; nullptr before createSettingsPage.
    QWidget *view() const { return m_container; }
    QWidget *createSettingsGroupWithTitle(const QString &title, const QString &icon);
    void selectDownloadPath(QObject *sender);
    void browseDownloadLocation(QObject *sender);
    void uploadTasksChanged(QObject *sender);
    void downloadTasksChanged(QObject *sender);
    void checkForUpdates(QObject *sender);
    void loadVersionStatusFromCache();
    void checkForLatestVersion();
    static bool isVersionGreaterThan(const QString &a, const QString &b);
    void updateCheckUpdateButton();

    bool hasNewVersion() const { return m_hasNewVersion; }
    QString latestVersion() const { return m_latestVersion; }

private:
    void postSettingsDidChange(const QVariantMap &userInfo);

    AFMainWindowContext &m_context;
    QPointer<QWidget> m_container;
    QPointer<QPushButton> m_checkUpdateButton;
    bool m_hasNewVersion = false;
    QString m_latestVersion;
};
