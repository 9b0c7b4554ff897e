#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>



// The settings window. Its window is built on the first showing and kept; each showing centres it
// and brings it to the front.
class AFSettingsWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFSettingsWindowController(QObject *parent = nullptr);
    ~AFSettingsWindowController() override;

    QWidget *window() const { return m_window; }
    void showWindow(QObject *sender = nullptr);

    int maxUploadTasks() const { return m_maxUploadTasks; }
    int maxDownloadTasks() const { return m_maxDownloadTasks; }

private:
    void buildWindow();

    QPointer<QWidget> m_window;
    int m_maxUploadTasks = 3;
    int m_maxDownloadTasks = 3;
};
