#pragma once

#include <QString>

#include <functional>
#include <memory>

class AFAvatarReader;
class QUrl;
class QWidget;
struct AFMainWindowProcessOnce;
namespace platform {
class NotificationCenter;
class UserDefaults;
}

// What the application (or a test) hands the main window: its services and the desktop's openers,
// each with the application's own when left empty.
struct AFMainWindowOptions {
    // Where the window's notifications are observed; the default centre when empty.
    platform::NotificationCenter *notificationCenter = nullptr;
    // Steps that run once per process; the process-wide record when empty.
    std::shared_ptr<AFMainWindowProcessOnce> processOnce;
    // Where the sidebar's collapse state is kept; the standard defaults when empty.
    platform::UserDefaults *defaults = nullptr;
    // Shows the re-login alert and returns the index of the chosen button (0 "重新登录").
    std::function<int(QWidget *window, const QString &message, const QString &informative)> reloginAlert;
    // Shows a login window for a required re-login; by default the application's own way.
    std::function<void()> showLoginWindow;
    // Runs the folder chooser of the settings page as a sheet on `window`, starting in
    // `startFolder`; hands the chosen folder, or an empty text when cancelled, to `done`.
    std::function<void(QWidget *window, const QString &startFolder, std::function<void(const QString &)> done)>
        chooseFolder;
    // Opens an address with the desktop (a web address in the user's browser, a local file in
    // its application, a folder in the file manager); the desktop's own way when empty.
    std::function<void(const QUrl &)> openURL;
    // Reads the user's avatar; a reader of its own (made on first use) when empty.
    std::shared_ptr<AFAvatarReader> avatarReader;
};
