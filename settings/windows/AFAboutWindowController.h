#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;


// The small About window: icon, name and version. One controller and one window for the life of
// the process; closing the window only hides it.
class AFAboutWindowController : public QObject {
    Q_OBJECT
public:
    static AFAboutWindowController *sharedController();

    QWidget *window() const { return m_window; }
    QString versionText() const;
    void showAboutWindow();

private:
    AFAboutWindowController();
    void setupWindow();

    QPointer<QWidget> m_window;
    QLabel *m_appNameLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
};
