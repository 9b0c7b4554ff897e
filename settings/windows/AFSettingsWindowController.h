#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The preferences window ("偏好设置"): the download folder and the numbers of uploads and
// downloads that run at once. It has no OK button: every change is written to the preferences at
// once, synchronised, and then announced with AFSettingsDidChangeNotification carrying all four
// values, so the transfer engines pick up their counts.
//
// The window is built with the controller and kept when it is closed; every showWindow() reloads
// the controls from the preferences, centres the window and brings it to the front.
class AFSettingsWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFSettingsWindowController(QObject *parent = nullptr);
    ~AFSettingsWindowController() override;

    QWidget *window() const { return m_window; }
    void showWindow(QObject *sender = nullptr);

    // Reads the four preferences into the controls; corrected values are not written back.
    void loadSettings();
    // Writes all four preferences from the controls and announces them.
    void saveSettings();

    // The control actions.
    void browseButtonClicked(QObject *sender = nullptr);
    void useDefaultLocationChanged(QObject *sender = nullptr);
    void uploadTasksChanged(QObject *sender = nullptr);
    void downloadTasksChanged(QObject *sender = nullptr);

    QString selectedDownloadPath() const { return m_selectedDownloadPath; }
    qint64 maxUploadTasks() const { return m_maxUploadTasks; }
    qint64 maxDownloadTasks() const { return m_maxDownloadTasks; }

private:
    void createWindow();
    void createUI();
    void setupConstraints(QLabel *downloadTitle, QLabel *transferTitle, QLabel *locationLabel, QLabel *uploadLabel,
                          QLabel *downloadLabel, QLabel *infoLabel);
    static void setupTaskCountPopUpButton(QComboBox *popUp);
    void setLocationControlsEnabled(bool enabled);
    // The pop-up's count into `count` and the preference `key`, announced; nothing outside 1 to 5.
    void storeTaskCount(const QComboBox *popUp, qint64 &count, const QString &key);
    void postSettingsDidChange();

    QPointer<QWidget> m_window;
    QLineEdit *m_downloadLocationTextField = nullptr;
    QPushButton *m_browseButton = nullptr;
    QCheckBox *m_useDefaultLocationCheckBox = nullptr;
    QComboBox *m_maxUploadTasksPopUpButton = nullptr;
    QComboBox *m_maxDownloadTasksPopUpButton = nullptr;
    QString m_selectedDownloadPath;
    qint64 m_maxUploadTasks = 3;
    qint64 m_maxDownloadTasks = 3;
};
