#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
#include <QMainWindow>
class QMenu;


// The main window of the signed-in session. Created hidden; showWindow() lays out its content
// the first time in the process and shows it.
class AFMainWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFMainWindowController(QObject *parent = nullptr);
    ~AFMainWindowController() override;

    QWidget *window() const;
    bool isWindowVisible() const;
    void showWindow();
    void close();
    // An action of the application menu's "偏好设置..." item; does nothing.
    void showPreferences();

    qint64 filesPerPage() const { return m_filesPerPage; }
    // The page on show: 0 the file list.
    qint64 currentActiveTab() const { return m_currentActiveTab; }
    void setCurrentActiveTab(qint64 tab) { m_currentActiveTab = tab; }

    // Fills the (emptied) File menu: a disabled "请切换到文件列表" when the file list is not on
    // show, else the file actions for the current selection.
    void buildFileMenuItems(QMenu *menu);

    // The signed-in user's name as the window shows it.
    QString userNameText() const;

    // Lets a test start again from a process where no main window has been laid out.
    static void resetLayoutOnceForTesting();

signals:
    void labelAreaRefreshed();

private:
    void setupContent();
    void refreshLabelArea();

    QPointer<QMainWindow> m_window;
    QLabel *m_userLabel = nullptr;
    qint64 m_filesPerPage = 50;
    qint64 m_currentActiveTab = 0;
    bool m_contentReady = false;
};
