#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;

// The small About window: icon, name and version, placed by frames from the bottom left. One
// controller and one window for the life of the process, built and centred once; closing the
// window only hides it, and showing it again brings it back where it was left.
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
    QLabel *m_iconImageView = nullptr;
    QLabel *m_appNameLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    // Kept empty: the window shows no copyright line.
    QLabel *m_copyrightLabel = nullptr;
};
