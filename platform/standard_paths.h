#pragma once

#include <QString>
#include <QVariantMap>

// Standard folders by the freedesktop rules and the application bundle layout.
// Every function reads the environment at the time of the call (nothing is cached), so tests can
// redirect HOME and the XDG_* variables. Returned folders carry no trailing separator, except
// temporaryDirectory(), which ends in "/" as the macOS call it stands in for does.

namespace platform {

inline const QString kApplicationFolderName = QStringLiteral("Halvern");
inline const QString kBundleIdentifier = QStringLiteral("com.vexo.Halvern-MacOS");

QString homeDirectory();              // $HOME, else the password database's home
QString dataHomeDirectory();          // $XDG_DATA_HOME, else ~/.local/share
QString configHomeDirectory();        // $XDG_CONFIG_HOME, else ~/.config
QString cacheHomeDirectory();         // $XDG_CACHE_HOME, else ~/.cache

// Application support (the data home), caches and preferences (the config home).
inline QString applicationSupportBaseDirectory() { return dataHomeDirectory(); }
inline QString cachesDirectory() { return cacheHomeDirectory(); }
inline QString preferencesDirectory() { return configHomeDirectory(); }
// <data home>/Halvern, created (with parents, mode 0700) on demand; empty when it cannot be.
QString applicationSupportDirectory();

// The user's folders: $XDG_DOCUMENTS_DIR / $XDG_DOWNLOAD_DIR / $XDG_PICTURES_DIR, then the entry
// in <config home>/user-dirs.dirs, then ~/Documents, ~/Downloads and ~/Pictures. Not created.
QString documentsDirectory();
QString downloadsDirectory();
QString picturesDirectory();

// $TMPDIR (when set and absolute), else "/tmp"; always with a trailing "/".
QString temporaryDirectory();
// Per-user runtime files (single-instance lock, activation socket): $XDG_RUNTIME_DIR when set and
// absolute; else "<temporary folder>/halvern-<uid>", a folder of this user's own with mode 0700
// (created on demand; one that is a link or belongs to someone else is never used), and failing
// that "<cache home>/Halvern/run". Empty when none can be had.
QString runtimeDirectory();

// The application bundle: <bundle>/bin/Halvern, <bundle>/Frameworks, <bundle>/Resources.
// The bundle folder is, in this order: the override a test sets (platform/test_seams.h), the
// environment variable HALVERN_BUNDLE_DIR, or the parent of the folder holding the executable
// (/proc/self/exe).
class Bundle {
public:
    static Bundle mainBundle();

    QString bundlePath() const { return m_path; }
    QString executablePath() const;        // the running executable
    QString frameworksPath() const;        // <bundle>/Frameworks
    QString resourcesPath() const;         // <bundle>/Resources
    QString bundleIdentifier() const { return kBundleIdentifier; }
    // <Resources>/Info.plist as a dictionary (empty when it is missing or unreadable).
    QVariantMap infoDictionary() const;
    // QCoreApplication::applicationVersion() when set, else the record's
    // "CFBundleShortVersionString", else "1.0.0".
    QString shortVersionString() const;
    // The record's build number "CFBundleVersion", else "1".
    QString bundleVersion() const;
    // <Resources>/<name>.<extension> when that file exists, else an empty string.
    QString pathForResource(const QString &name, const QString &extension = {}) const;

private:
    explicit Bundle(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

} // namespace platform
